# Cross-build for 32-bit Windows (cmake/mingw-w64.cmake), where the system's
# entry points use their own calling convention.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
