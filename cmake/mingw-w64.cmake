# Cross-build for Windows with Debian's mingw-w64 (POSIX threads flavour), for
# the processor that the including toolchain file sets; tests run under
# wine64 through CMake's cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(QXPORT_MINGW ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${QXPORT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QXPORT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QXPORT_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QXPORT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The C and C++ run-times linked in, so that no DLL has to be found under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Every test program runs through this wrapper: wine64 in a private network
# and pid namespace, with one Wine prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)
