#pragma once
// The C library's pidfd calls. Its header of glibc 2.36 declares them without
// C linkage, so C++ would look for mangled names that do not exist.

extern "C" {
#include <sys/pidfd.h>
}
