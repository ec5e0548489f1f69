// The window's wait on the system's own controls: the layers under it wait
// on no descriptor (no privileged helper answers on Windows), so there is
// no wait to keep the window alive through.

#include "toolkit/LiveWait.h"

namespace toolkit {

void UseLiveWait() {}

bool InLiveWait() { return false; }

}  // namespace toolkit
