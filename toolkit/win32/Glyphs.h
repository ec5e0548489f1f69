#pragma once
// A button's glyph: a PNG of the program's resources, decoded by the
// system's imaging component and scaled to the size wanted, as an icon with
// its transparency kept, which a push button shows left of its caption.

#include <windows.h>

#include "Handles.h"

namespace toolkit::win32 {

// The picture of `resource` (or, for a larger size than its own, of
// `largerResource`, twice its size), `size` pixels square; null when the
// system cannot decode it.
IconHandle GlyphIcon(HINSTANCE module, int resource, int largerResource, int designSize, int size);

}  // namespace toolkit::win32
