#pragma once
// A panel: up to two one-pixel bevels with a border between them, and an
// optional one-line caption. Its children lie inside the bevels and the border
// (the panel's contents margins).

#include <QFrame>

namespace toolkit {

class TPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(TBevelCut bevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(TBevelCut bevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(int borderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(QString caption READ Caption WRITE SetCaption)
    Q_PROPERTY(Qt::Alignment alignment READ Alignment WRITE SetAlignment)

public:
    enum TBevelCut { bvNone, bvLowered, bvRaised };
    Q_ENUM(TBevelCut)

    explicit TPanel(QWidget* parent = nullptr);

    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut bevel);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);

    // Border width plus one pixel for each bevel present.
    int Inset() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateInset();

    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
    int borderWidth_ = 0;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
};

}  // namespace toolkit
