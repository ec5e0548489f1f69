#pragma once
// The window's wait for an answer on a descriptor (platform/linux/
// ReadableWait.h). While a handler waits for an answer that may take a
// person's decision (the helper's end call during an authentication), the
// window's thread runs a nested event loop, as under a modal box: the
// windows repaint and answer the accessibility bus, input to them is
// discarded rather than kept for later, and a handler that a control would
// start meanwhile (through the accessibility bus, say) does not run. The
// waiting handler still returns only once the answer has come, so its steps
// keep their order.

// Each toolkit's folder defines these.

namespace toolkit {

// Puts the window's wait in force for the layers under the window
// (TApplication does).
void UseLiveWait();

// Whether the window's thread is inside such a wait.
bool InLiveWait();

}  // namespace toolkit
