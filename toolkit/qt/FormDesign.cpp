/*
 * Fits a form that has just been set up with the behaviour its description asks for, beyond what
 * Qt Designer's own properties give. ApplyFormDesign first names the size grips and scales the
 * design, then walks every descendant widget and reads its dynamic properties. An "anchors"
 * property gets the control recorded in an AnchorKeeper, one for each parent, which filters that
 * parent's resize events and places its children again from the distances recorded at that moment.
 * A "cancel" button gets a CancelKey filter on the form. Tree views, push buttons and read-only
 * plain text fields get their keyboard and column settings. MoveAnchored later goes through the
 * parent's keeper, so a moved control keeps its new distances.
 */
#include "FormDesign.h"

#include "Accessibility.h"
#include "DesignScale.h"
#include "ReportList.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <map>
#include <vector>

namespace toolkit {

namespace {

// Single bits, so that any choice of edges combines into one unsigned mask.
enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Names are comma-separated and trimmed, and empty parts are skipped: "akLeft, akBottom" gives 1 |
// 8 = 9. An unknown name is warned about and left out. Empty text gives 0, which In treats like a
// near-only anchor, so the control stays where it is.
unsigned ParseAnchors(const QString& text)
{
    unsigned anchors = 0;
    for (const QString& name : text.split(u',', Qt::SkipEmptyParts)) {
        const QString anchor = name.trimmed();
        if (anchor == u"akLeft")
            anchors |= akLeft;
        else if (anchor == u"akTop")
            anchors |= akTop;
        else if (anchor == u"akRight")
            anchors |= akRight;
        else if (anchor == u"akBottom")
            anchors |= akBottom;
        else
            qWarning("Unknown anchor %s", qPrintable(anchor));
    }
    return anchors;
}

// A control's place along one direction of its parent, as anchored at the
// design size.
struct AxisAnchor {
    bool toNear;
    bool toFar;
    int nearDistance;
    int farDistance;
    int length;

    static AxisAnchor At(bool toNear, bool toFar, int start, int length, int parentLength)
    {
        // The far distance is measured from the parent's length: with a parent of 200, a start of
        // 10 and a length of 50, it is 140.
        return {toNear, toFar, start, parentLength - start - length, length};
    }

    // Start and length of the control in a parent of the given length.
    std::pair<int, int> In(int parentLength) const
    {
        // Anchored to both edges, both distances are kept and the control takes the length left
        // between them, never below 0. With near 10 and far 140, a parent of 300 gives {10, 150}.
        if (toNear && toFar)
            return {nearDistance, qMax(0, parentLength - nearDistance - farDistance)};
        // Anchored to the far edge only, the far distance and the length are kept. With far 140
        // and length 50, a parent of 300 gives a start of 300 - 140 - 50 = 110.
        if (toFar)
            return {parentLength - farDistance - length, length};
        // Anchored to the near edge only, or to neither edge, the design start and length are
        // kept.
        return {nearDistance, length};
    }
};

struct AnchoredControl {
    QWidget* control;
    AxisAnchor horizontal;
    AxisAnchor vertical;
};

// Re-places a parent's anchored children whenever the parent is resized.
class AnchorKeeper final : public QObject {
public:
    // The keeper is the parent's child, so it is deleted with the parent and needs no other owner.
    explicit AnchorKeeper(QWidget* parent) : QObject(parent), parent_(parent) { parent->installEventFilter(this); }

    void Add(QWidget* control, unsigned anchors)
    {
        // The place is read when Add is called. ApplyFormDesign calls it after ScaleDesign, so the
        // distances are in scaled pixels.
        const QRect place = control->geometry();
        controls_.push_back(
            {control,
             AxisAnchor::At(anchors & akLeft, anchors & akRight, place.x(), place.width(), parent_->width()),
             AxisAnchor::At(anchors & akTop, anchors & akBottom, place.y(), place.height(), parent_->height())});
    }

    // Moves an anchored control and keeps its new distances; false when this
    // keeper does not place it.
    bool Move(QWidget* control, const QRect& place)
    {
        for (AnchoredControl& anchored : controls_) {
            if (anchored.control != control)
                continue;
            control->setGeometry(place);
            // Both distances are computed again against the parent's current size, so the next
            // resize keeps the moved place rather than the design one.
            anchored.horizontal = AxisAnchor::At(anchored.horizontal.toNear, anchored.horizontal.toFar, place.x(),
                                                 place.width(), parent_->width());
            anchored.vertical = AxisAnchor::At(anchored.vertical.toNear, anchored.vertical.toFar, place.y(),
                                               place.height(), parent_->height());
            return true;
        }
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent_ && event->type() == QEvent::Resize)
            PlaceAll();
        // Returns false, so the parent still handles its own resize.
        return false;
    }

private:
    void PlaceAll() const
    {
        for (const AnchoredControl& anchored : controls_) {
            const auto [left, width] = anchored.horizontal.In(parent_->width());
            const auto [top, height] = anchored.vertical.In(parent_->height());
            anchored.control->setGeometry(left, top, width, height);
        }
    }

    QWidget* parent_;
    std::vector<AnchoredControl> controls_;
};

// Clicks the cancel button on an Esc that no control of the form has taken.
class CancelKey final : public QObject {
public:
    CancelKey(QWidget* form, QAbstractButton* button) : QObject(form), form_(form), button_(button)
    {
        form->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only key presses delivered to the form itself are handled. An Esc that a focused control
        // accepts never reaches the form.
        if (watched != form_ || event->type() != QEvent::KeyPress
            || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        if (!TakesEscape(form_->focusWidget()) && button_->isVisible() && button_->isEnabled())
            button_->click();
        // Esc is swallowed even when the button is hidden or disabled, or the focus is in a text
        // field.
        return true;
    }

private:
    static bool TakesEscape(const QWidget* control)
    {
        return qobject_cast<const QPlainTextEdit*>(control) != nullptr
            || qobject_cast<const QTextEdit*>(control) != nullptr;
    }

    QWidget* form_;
    QAbstractButton* button_;
};

// Widths are given in design pixels: "100" at a scale of 1.5 makes a column 150 wide. Text that is
// not a number gives 0.
void ApplyColumnWidths(QTreeView* view, const QStringList& widths, double scale)
{
    for (int column = 0; column < widths.size(); ++column)
        view->header()->resizeSection(column, Scaled(widths[column].toInt(), scale));
}

// Outside a dialog Qt's push buttons ignore Enter; a form without a default
// button clicks the focused one.
void ClickOnEnter(QPushButton* button) { button->setAutoDefault(true); }

// Qt's read-only text fields select with the mouse only; the caret and the
// selection keys work there as well, without making the text editable.
void SelectableByKeyboard(QPlainTextEdit* memo)
{
    if (memo->isReadOnly())
        memo->setTextInteractionFlags(memo->textInteractionFlags() | Qt::TextSelectableByKeyboard);
}

}  // namespace

void MoveAnchored(QWidget* control, const QRect& place)
{
    // Needs a parent widget. A control that no keeper of its parent places is only moved.
    for (QObject* child : control->parentWidget()->children())
        if (auto* keeper = dynamic_cast<AnchorKeeper*>(child); keeper && keeper->Move(control, place))
            return;
    control->setGeometry(place);
}

void ApplyFormDesign(QWidget* form)
{
    NameSizeGrips(form);
    const double scale = DesignScale(form);
    // Scaled before the anchors are recorded, so that the keepers store scaled distances.
    ScaleDesign(form, scale);
    // Keyed by parent, so all anchored children of one parent share one keeper and one event
    // filter.
    std::map<QWidget*, AnchorKeeper*> keepers;  // by parent; each lives as long as its parent
    for (QWidget* control : form->findChildren<QWidget*>()) {
        if (const QVariant anchors = control->property("anchors"); anchors.isValid()) {
            AnchorKeeper*& keeper = keepers[control->parentWidget()];
            if (keeper == nullptr)
                keeper = new AnchorKeeper(control->parentWidget());
            keeper->Add(control, ParseAnchors(anchors.toString()));
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->property("cancel").toBool())
            new CancelKey(form, button);
        if (auto* view = qobject_cast<QTreeView*>(control)) {
            ApplyColumnWidths(view, view->property("columnWidths").toStringList(), scale);
            if (view->selectionBehavior() == QAbstractItemView::SelectRows)
                GiveReportListKeys(view);
        }
        if (auto* button = qobject_cast<QPushButton*>(control))
            ClickOnEnter(button);
        if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
            SelectableByKeyboard(memo);
    }
}

}  // namespace toolkit
