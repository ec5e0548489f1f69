#pragma once
// The window's form description for the system's own controls. A test on
// any system holds it to Qt Designer's file of the same window.

#include "toolkit/win32/FormDescription.h"

namespace form {

const Description& PortKontrolForm();

}  // namespace form
