#pragma once
// The one rule that places a form's controls whenever the form is resized or
// its screen's density changes: a control keeps its design distances, scaled
// by the density, to the edges of its parent that it is anchored to. Anchored
// to both edges of a direction it stretches with its parent; to the far edge
// only it moves with it; otherwise it stays. Free of the system's headers.

#include "FormDescription.h"

namespace form {

// A length at 96 dots per inch, at another density, rounded half away from 0.
int Scaled(int length, int dpi);

struct Size {
    int width, height;
};

// The place of a control in its parent, in device pixels: from its design
// place in its parent's design size, given the parent's size now.
Rect Anchored(const Rect& design, unsigned anchors, Size designParent, Size parent, int dpi);

}  // namespace form
