#pragma once
// The close command: asks the window's question, ends the listed holders
// that were chosen through the same calls as the window (so an end reaches
// the listed process only), lists again, and waits if asked to.

#include "Arguments.h"
#include "Holders.h"

// The exit code (see the manual page).
int CloseHolders(const KnownApplication& application, const Arguments& arguments);
