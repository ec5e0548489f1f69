#include "WindowStyle.h"

#include "FrameLines.h"

#include <QFrame>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Relative luminance and contrast ratio as the accessibility guidelines
// define them.
qreal Luminance(const QColor& color)
{
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

qreal Contrast(const QColor& a, const QColor& b)
{
    const qreal lighter = std::max(Luminance(a), Luminance(b));
    const qreal darker = std::min(Luminance(a), Luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

QColor Mixed(const QColor& from, const QColor& to, qreal share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

// The window's colour moved towards its text colour until it contrasts with
// the window at 4.5:1: a thin anti-aliased circle covers no pixel whole, and
// so keeps the 3:1 that the guidelines ask of a control's outline.
QColor OutlineOn(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    constexpr int steps = 32;
    for (int step = 1; step < steps; ++step)
        if (const QColor outline = Mixed(window, text, qreal(step) / steps); Contrast(outline, window) >= 4.5)
            return outline;
    return text;
}

// A radio button's circle with the outline above, its field in the base
// colour (shaded towards the text colour while pressed) and a dot in the text
// colour when checked.
void DrawRadioCircle(const QStyleOption& option, QPainter& painter)
{
    const QPalette& palette = option.palette;
    const qreal side = std::min(option.rect.width(), option.rect.height()) - 1;
    QRectF circle(0, 0, side, side);
    circle.moveCenter(QRectF(option.rect).center());
    const bool pressed = option.state & QStyle::State_Sunken;
    const bool keyboardFocus
        = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(keyboardFocus ? palette.color(QPalette::Highlight) : OutlineOn(palette), 1));
    painter.setBrush(pressed ? Mixed(palette.color(QPalette::Base), palette.color(QPalette::Text), 0.15)
                             : palette.color(QPalette::Base));
    painter.drawEllipse(circle);
    if (option.state & QStyle::State_On) {
        const qreal dot = side * 0.45;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Text));
        painter.drawEllipse(circle.center(), dot / 2, dot / 2);
    }
    painter.restore();
}

}  // namespace

WindowStyle::WindowStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

void WindowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    if (element == CE_ShapedFrame && DrawsFrame(option, painter))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    // Fusion outlines the circle in a shade of the window's colour, which
    // under a dark palette is all but the window's colour itself.
    if (element == PE_IndicatorRadioButton && OverFusion()) {
        DrawRadioCircle(*option, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The plain and shaded frames that the window's controls use; false for the
// others, which the desktop's style draws.
bool WindowStyle::DrawsFrame(const QStyleOption* option, QPainter* painter) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (frame == nullptr)
        return false;
    const bool plain = !(frame->state & (State_Sunken | State_Raised));
    if (plain && (frame->frameShape == QFrame::Box || frame->frameShape == QFrame::Panel)) {
        DrawPlainFrame(*painter, frame->rect, frame->palette.color(QPalette::WindowText), frame->lineWidth);
        return true;
    }
    if (!plain && frame->frameShape == QFrame::Panel) {
        DrawShadeFrame(*painter, frame->rect, frame->palette, frame->state & State_Sunken, frame->lineWidth);
        return true;
    }
    return false;
}

bool WindowStyle::OverFusion() const
{
    const QStyle* style = baseStyle();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style->name() == u"fusion";
}

}  // namespace toolkit
