#pragma once
// The handlers' controls (toolkit/Controls.h) over the Qt widgets of a form
// set up by uic. Each adapter holds the form's own pointer member, which
// setupUi fills, so it may be made before the form is set up.

#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include "RadioGroup.h"
#include "toolkit/Controls.h"

namespace toolkit {

class QtMemoLines final : public MemoLines {
public:
    explicit QtMemoLines(QPlainTextEdit*& memo) : memo_(memo) {}
    void Clear() override { memo_->clear(); }
    void Add(const String& line) override { memo_->appendPlainText(QString::fromStdU16String(line)); }

private:
    QPlainTextEdit*& memo_;
};

class QtRadioChoice final : public RadioChoice {
public:
    explicit QtRadioChoice(TRadioGroup*& group) : group_(group) {}
    int ItemIndex() const override { return group_->ItemIndex(); }
    void SetItemIndex(int index) override { group_->SetItemIndex(index); }

private:
    TRadioGroup*& group_;
};

class QtReportRows final : public ReportRows {
public:
    explicit QtReportRows(QTreeWidget*& list) : list_(list) {}
    void Clear() override { list_->clear(); }
    void Add(const std::vector<String>& cells) override;
    int Count() const override { return list_->topLevelItemCount(); }
    int Selected() const override;
    String SubItem(int row, int index) const override;

private:
    QTreeWidget*& list_;
};

class QtClosableForm final : public ClosableForm {
public:
    explicit QtClosableForm(QWidget& form) : form_(form) {}
    void Close() override { form_.close(); }

private:
    QWidget& form_;
};

}  // namespace toolkit
