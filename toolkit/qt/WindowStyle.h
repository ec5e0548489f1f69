#pragma once
// The desktop's style, with the window's frames on whole device pixels and
// radio circles that stand out from the window under any palette.

#include <QProxyStyle>

namespace toolkit {

class WindowStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // Over the style of the given name (the application's own).
    explicit WindowStyle(const QString& baseStyle);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    bool DrawsFrame(const QStyleOption* option, QPainter* painter) const;
    bool OverFusion() const;
};

}  // namespace toolkit
