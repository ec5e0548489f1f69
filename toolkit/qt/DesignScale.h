#pragma once
// A form description's places and sizes are pixels at 96 dots per inch; its
// fonts are sized in points. Where Qt scales for the screen's density, a
// logical inch stays 96 pixels and texts and places grow together. With Qt's
// scaling turned off (QT_ENABLE_HIGHDPI_SCALING=0) the fonts still follow the
// desktop's font density, 144 or 192 dots per inch say, but the pixels do
// not: the design is then scaled by that density, as the platform scales a
// form made at another one, so that every text keeps its room.

class QRect;
class QSize;
class QWidget;

namespace toolkit {

// The factor from the design's pixels to the form's: its fonts' density
// over 96 dots per inch.
double DesignScale(const QWidget* form);

int Scaled(int length, double scale);

// Scales the places, sizes, least and greatest sizes and glyphs of a
// form that has just been set up, still at its design size, and of its
// controls. Qt's own parts of the controls (scroll bars, headers) are left
// to the controls, which place them.
void ScaleDesign(QWidget* form, double scale);

}  // namespace toolkit
