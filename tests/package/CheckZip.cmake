# cmake -DZIP=... -DTOP=... -DVERSION=... -DUNPACKED=... -DOBJDUMP=... -DSYSTEM_DLLS=... -P CheckZip.cmake
# Unpacks the portable zip into UNPACKED (made anew) and checks what a user
# finds in it: one folder TOP holding the program and its notices, nothing
# else; the notices with Windows line ends, the README in Turkish and then
# in English; the program stripped, importing only DLLs that the system
# itself has (SYSTEM_DLLS, Wine's own copies).
file(REMOVE_RECURSE ${UNPACKED})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${UNPACKED})

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${UNPACKED} ${UNPACKED}/*)
list(SORT entries)
set(expected QXPort.exe qxport-cli.exe LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt)
list(TRANSFORM expected PREPEND ${TOP}/)
list(SORT expected)
if(NOT entries STREQUAL expected)
  fail("the zip holds [${entries}], not [${expected}]")
endif()

foreach(notice LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt)
  # As bytes: file(READ) as text would hide the carriage returns.
  file(READ ${UNPACKED}/${TOP}/${notice} bytes HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
  string(REGEX MATCHALL "0d 0a " crlf "${bytes}")
  string(REPLACE "0d 0a " "" rest "${bytes}")
  list(LENGTH crlf lines)
  if(lines EQUAL 0 OR rest MATCHES "(^| )0[ad] ")
    fail("${notice} is empty or has line ends other than CR LF")
  endif()
endforeach()

# Turkish first, after a byte order mark, so that every Notepad reads it as
# UTF-8; English after it.
file(READ ${UNPACKED}/${TOP}/README.txt mark LIMIT 3 HEX)
file(READ ${UNPACKED}/${TOP}/README.txt readme)
string(FIND "${readme}" "QXPort ${VERSION}, Windows için" turkish)
string(FIND "${readme}" "\nQXPort ${VERSION} for Windows" english)
if(NOT mark STREQUAL "efbbbf" OR NOT turkish EQUAL 3 OR english EQUAL -1)
  fail("README.txt is not in Turkish first and then in English")
endif()

set(program ${UNPACKED}/${TOP}/QXPort.exe)
execute_process(COMMAND ${OBJDUMP} -p -h ${program} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("${OBJDUMP} cannot read the program")
endif()
if(dump MATCHES "\\.debug_")
  fail("the program keeps its debugging sections")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(imports STREQUAL "")
  fail("the program imports no DLL at all")
endif()
foreach(import ${imports})
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT EXISTS ${SYSTEM_DLLS}/${dll})
    fail("the program needs ${dll}, which is no DLL of the system")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The portable zip ${ZIP}:\n${failures}")
endif()
file(SIZE ${program} size)
message(STATUS "The portable zip holds ${expected}; QXPort.exe has ${size} bytes and imports only system DLLs")
