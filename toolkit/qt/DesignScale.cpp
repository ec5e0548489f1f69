#include "DesignScale.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <cmath>

namespace toolkit {

namespace {

constexpr double DesignDpi = 96;

QSize ScaledSize(const QSize& size, double scale)
{
    return {Scaled(size.width(), scale), Scaled(size.height(), scale)};
}

// Edges rather than lengths are scaled, so that controls that meet at the
// design size still meet.
QRect ScaledPlace(const QRect& place, double scale)
{
    return QRect(QPoint(Scaled(place.left(), scale), Scaled(place.top(), scale)),
                 QPoint(Scaled(place.right() + 1, scale) - 1, Scaled(place.bottom() + 1, scale) - 1));
}

QSize ScaledLimit(const QSize& size, double scale)
{
    return {size.width() == QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : Scaled(size.width(), scale),
            size.height() == QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : Scaled(size.height(), scale)};
}

// The glyphs are pictures at the design's density and at twice it; at
// another one the nearest picture above it is scaled to the glyph's size.
QIcon ScaledGlyph(const QIcon& glyph, const QSize& designSize, double scale)
{
    QPixmap picture = glyph.pixmap(designSize, std::ceil(scale));
    picture.setDevicePixelRatio(1);
    return QIcon(picture.scaled(ScaledSize(designSize, scale), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The description's controls have its names; the parts that Qt's controls
// make for themselves have none, or Qt's own.
bool FromTheDescription(const QWidget* control)
{
    const QString name = control->objectName();
    return !name.isEmpty() && !name.startsWith(QStringLiteral("qt_"));
}

void ScaleControl(QWidget* control, double scale)
{
    // All read before any is set: a new least size resizes the control.
    const QRect place = ScaledPlace(control->geometry(), scale);
    const QSize size = ScaledSize(control->size(), scale);
    control->setMinimumSize(ScaledLimit(control->minimumSize(), scale));
    control->setMaximumSize(ScaledLimit(control->maximumSize(), scale));
    if (control->isWindow())
        control->resize(size);
    else
        control->setGeometry(place);
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && !button->icon().isNull()) {
        button->setIcon(ScaledGlyph(button->icon(), button->iconSize(), scale));
        button->setIconSize(ScaledSize(button->iconSize(), scale));
    }
}

}  // namespace

double DesignScale(const QWidget* form) { return form->logicalDpiY() / DesignDpi; }

int Scaled(int length, double scale) { return static_cast<int>(std::lround(length * scale)); }

void ScaleDesign(QWidget* form, double scale)
{
    if (scale == 1)
        return;
    ScaleControl(form, scale);
    for (QWidget* control : form->findChildren<QWidget*>())
        if (FromTheDescription(control))
            ScaleControl(control, scale);
}

}  // namespace toolkit
