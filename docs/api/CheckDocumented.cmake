# Fails when a public member that callers use has no comment in the API
# reference: the public functions and variables that the headers of
# VeskDBAccess/ and the error record and key headers of TarnBase declare,
# constructors, destructors and assignments aside, read from Doxygen's XML:
#   cmake -DXML_DIR=build/docs/api/xml -P CheckDocumented.cmake
cmake_minimum_required(VERSION 3.25)

set(headers "VeskDBAccess/VeskDBA(BLOBData|BaseClass|Command|DataSource|EncryptionKey|Rowset|Session)\\.h|tarn/base/TarnBaseClass\\.h|tarn/base/TarnBpEncryptionKey\\.h")
file(GLOB pages ${XML_DIR}/*.xml)
set(undocumented "")
foreach(page IN LISTS pages)
  file(READ ${page} xml)
  # One list item per member: the characters that lists treat specially go.
  string(REGEX REPLACE "[][;]" "_" xml "${xml}")
  string(REPLACE "</memberdef>" ";" members "${xml}")
  foreach(member IN LISTS members)
    string(FIND "${member}" "<memberdef " start REVERSE)
    if(start LESS 0)
      continue()
    endif()
    string(SUBSTRING "${member}" ${start} -1 member)
    if(NOT member MATCHES "^<memberdef kind=\"(function|variable)\"[^>]* prot=\"public\""
       OR NOT member MATCHES "<location file=\"(${headers})\" line=\"([0-9]+)\"")
      continue()
    endif()
    set(where "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}")
    string(REGEX MATCH "<qualifiedname>(([^<]*::)?([^<:]*))</qualifiedname>" name "${member}")
    set(name "${CMAKE_MATCH_1}")
    set(member_name "${CMAKE_MATCH_3}")
    set(class "")
    if(name MATCHES "([^:]+)::[^:]+$")
      set(class "${CMAKE_MATCH_1}")
    endif()
    if(member_name STREQUAL class OR member_name STREQUAL "~${class}"
       OR member_name STREQUAL "operator=")
      continue()
    endif()
    if(member MATCHES "<briefdescription>[ \n]*</briefdescription>"
       AND member MATCHES "<detaileddescription>[ \n]*</detaileddescription>")
      list(APPEND undocumented "${where}: ${name}")
    endif()
  endforeach()
endforeach()
if(undocumented)
  list(REMOVE_DUPLICATES undocumented)
  list(JOIN undocumented "\n  " text)
  message(FATAL_ERROR "public members without a comment:\n  ${text}")
endif()
