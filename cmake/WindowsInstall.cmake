# The program as a folder that runs on any Windows machine: cmake --install
# puts QXPort.exe into bin/ and then runs Qt's deploy script, which gathers
# the Qt libraries and plugins it needs beside it (windeployqt); cpack makes
# a zip of that folder.
include(GNUInstallDirs)
install(TARGETS QXPort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
qt_generate_deploy_app_script(TARGET QXPort OUTPUT_SCRIPT QXPORT_DEPLOY_SCRIPT)
install(SCRIPT ${QXPORT_DEPLOY_SCRIPT})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QXPort)
set(CPACK_PACKAGE_VENDOR Zendra)
set(CPACK_PACKAGE_FILE_NAME QXPort-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
include(CPack)
