/*
 * Places a control one axis at a time: each axis turns the design distances to both edges of the
 * parent into scaled distances and applies the anchoring rule, then Anchored joins the horizontal
 * and vertical spans.
 */
#include "Anchoring.h"

#include <algorithm>

namespace form {

namespace {

struct Span {
    int start, length;
};

Span AlongAxis(bool toNear, bool toFar, int start, int length, int designParent, int parent, int dpi)
{
    const int nearDistance = Scaled(start, dpi);
    const int farDistance = Scaled(designParent - start - length, dpi);
    if (toNear && toFar)
        return {nearDistance, std::max(0, parent - nearDistance - farDistance)};
    if (toFar)
        return {parent - farDistance - Scaled(length, dpi), Scaled(length, dpi)};
    // Anchored to neither edge, the control keeps its near distance, as when anchored to the near
    // edge only.
    return {nearDistance, Scaled(length, dpi)};
}

}  // namespace

int Scaled(int length, int dpi)
{
    const long long scaled = static_cast<long long>(length) * dpi;
    // The 48 is half of 96. Length 10 at 144 dpi: 1440 + 48 = 1488, / 96 = 15. Length 1 at 144
    // dpi: 144 + 48 = 192, / 96 = 2 (1.5 rounds up). Negative lengths take the mirrored path, so
    // -1 at 144 dpi gives -2.
    return static_cast<int>(scaled >= 0 ? (scaled + 48) / 96 : -((-scaled + 48) / 96));
}

Rect Anchored(const Rect& design, unsigned anchors, Size designParent, Size parent, int dpi)
{
    const Span x = AlongAxis(anchors & akLeft, anchors & akRight, design.left, design.width, designParent.width,
                             parent.width, dpi);
    const Span y = AlongAxis(anchors & akTop, anchors & akBottom, design.top, design.height, designParent.height,
                             parent.height, dpi);
    return {x.start, y.start, x.length, y.length};
}

}  // namespace form
