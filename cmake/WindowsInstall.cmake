# The program as a folder that runs on any Windows machine: cmake --install
# puts QXPort.exe, which needs no DLL beside the system's, into bin/; cpack
# makes a zip of that folder.
include(GNUInstallDirs)
install(TARGETS QXPort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QXPort)
set(CPACK_PACKAGE_VENDOR Zendra)
set(CPACK_PACKAGE_FILE_NAME QXPort-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
include(CPack)
