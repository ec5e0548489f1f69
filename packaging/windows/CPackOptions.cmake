# Read by cpack for each package it makes: the installer is named as one,
# beside the zip of the same program.
if(CPACK_GENERATOR STREQUAL "NSIS")
  string(APPEND CPACK_PACKAGE_FILE_NAME "-setup")
endif()
