# Cross-compile for 64-bit Windows with Debian's clang, against the headers of
# Debian's mingw-w64 (cmake/mingw-w64.cmake): the
# second compiler the code is kept portable to.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${QXPORT_MINGW})
set(CMAKE_CXX_COMPILER_TARGET ${QXPORT_MINGW})
# clang does not find Debian's gcc installation of the target (its folder is
# named <version>-posix): its C++ headers are named here.
file(GLOB QXPORT_GCC_DIR /usr/lib/gcc/${QXPORT_MINGW}/*-posix)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${QXPORT_GCC_DIR}/include/c++ -isystem ${QXPORT_GCC_DIR}/include/c++/${QXPORT_MINGW}")
# Only compiled, not linked (no linker is set up for the target), so CMake's
# compiler checks build libraries; scripts/test-windows compiles the core
# libraries with it.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
