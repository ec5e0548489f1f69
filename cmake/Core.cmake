# The layers under the window, in standard C++ only: the services (sys/), the
# system layer with the backend of the system being built for, and the parts
# of toolkit/ they use. The program, its tests and the benchmark link it.
if(WIN32)
  set(QXPORT_BACKEND win32)
else()
  set(QXPORT_BACKEND linux)
endif()

set(QXPORT_CORE_TOOLKIT toolkit/SysUtils.cpp toolkit/SysUtils.h toolkit/MessageSeam.cpp toolkit/MessageSeam.h)
file(GLOB QXPORT_SYS_SOURCES CONFIGURE_DEPENDS
  sys/*.cpp sys/*.h
  platform/*.cpp platform/*.h
  platform/${QXPORT_BACKEND}/*.cpp platform/${QXPORT_BACKEND}/*.h)

# The warnings, in each compiler's own spelling (MSVC and clang-cl take /W4;
# their /Wall would mean every warning there is).
if(MSVC)
  set(QXPORT_WARNINGS /W4)
else()
  set(QXPORT_WARNINGS -Wall -Wextra)
endif()

add_library(qxport_sys STATIC ${QXPORT_SYS_SOURCES} ${QXPORT_CORE_TOOLKIT})
target_include_directories(qxport_sys PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(qxport_sys PUBLIC ${QXPORT_WARNINGS})
if(WIN32)
  # advapi32: the service manager, for the services of processes.
  target_link_libraries(qxport_sys PUBLIC iphlpapi ws2_32 user32 advapi32)
else()
  # The system bus, for the privileged helper and its client.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  target_link_libraries(qxport_sys PUBLIC PkgConfig::SYSTEMD)
endif()
