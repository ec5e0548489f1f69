# The version resource of each Windows program, from the project's one
# version number (project() in CMakeLists.txt). app/windows/Version.rc.in,
# configured into the build folder, is included by a program's own resource
# file once that has defined what is its own (app/windows/QXPortVersion.rc
# shows which); qxport_version_resource(RC) lets that file find it.
set(QXPORT_VENDOR Zendra)
set(QXPORT_COPYRIGHT "2026 ${QXPORT_VENDOR}")

# Windows writes a version as four numbers; those the project leaves out are 0.
set(QXPORT_VERSION_NUMBERS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND QXPORT_VERSION_NUMBERS ${number})
endforeach()
list(JOIN QXPORT_VERSION_NUMBERS "," QXPORT_VERSION_COMMAS)
list(JOIN QXPORT_VERSION_NUMBERS "." QXPORT_VERSION_DOTTED)

set(QXPORT_VERSION_RC_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../app/windows/Version.rc.in ${QXPORT_VERSION_RC_DIR}/Version.rc @ONLY)

function(qxport_version_resource rc)
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${QXPORT_VERSION_RC_DIR})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${QXPORT_VERSION_RC_DIR}/Version.rc)
endfunction()
