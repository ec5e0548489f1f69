# What a Windows user downloads. QXPort.exe is linked statically and needs
# nothing beside it but the system's own DLLs, so cmake --install puts it
# and its notices into one flat folder, which runs from wherever it is copied
# (started from an application's folder, the program preselects that
# application). cpack makes of that folder a portable zip and an installer
# (packaging/windows/NSIS.template.in), both into packages/.
set(QXPORT_WINDOWS_PACKAGING ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows)

# The notices with Windows line ends, so that every editor there shows them.
set(QXPORT_NOTICES README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)
foreach(notice ${QXPORT_NOTICES})
  configure_file(${QXPORT_WINDOWS_PACKAGING}/${notice} notices/${notice} @ONLY NEWLINE_STYLE CRLF)
endforeach()
list(TRANSFORM QXPORT_NOTICES PREPEND ${CMAKE_CURRENT_BINARY_DIR}/notices/)

install(TARGETS QXPort qxport-cli RUNTIME DESTINATION .)
install(FILES ${QXPORT_NOTICES} DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME QXPort)
set(CPACK_PACKAGE_VENDOR ${QXPORT_VENDOR})
set(CPACK_PACKAGE_INSTALL_DIRECTORY QXPort)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY QXPort)
set(CPACK_PACKAGE_FILE_NAME QXPort-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_PROJECT_CONFIG_FILE ${QXPORT_WINDOWS_PACKAGING}/CPackOptions.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/notices/LICENSE.txt)

# The installer, from the template beside the notices.
set(CPACK_MODULE_PATH ${QXPORT_WINDOWS_PACKAGING})
set(CPACK_QXPORT_PROGRAM QXPort.exe)
# The installer's version resource, as the programs' (cmake/WindowsVersion.cmake).
set(CPACK_QXPORT_VERSION_DOTTED ${QXPORT_VERSION_DOTTED})
set(CPACK_QXPORT_COPYRIGHT ${QXPORT_COPYRIGHT})
set(CPACK_QXPORT_RUNNING_MARKER ${QXPORT_RUNNING_MARKER})
set(CPACK_NSIS_MUI_ICON ${CMAKE_CURRENT_LIST_DIR}/../app/windows/QXPort.ico)
set(CPACK_NSIS_MUI_UNIICON ${CPACK_NSIS_MUI_ICON})
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CPACK_QXPORT_NSIS_TARGET amd64-unicode)
else()
  set(CPACK_QXPORT_NSIS_TARGET x86-unicode)
endif()
include(CPack)

# The packages' own tests: made, unpacked, installed and removed under Wine.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tests/package ${CMAKE_BINARY_DIR}/tests/package)
