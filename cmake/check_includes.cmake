# Fails when a source includes a header by climbing out of its folder
# ("../"): every layer reaches only the include folders of the layers it
# links, and a relative climb would go around that.
#
#   cmake -DROOT=<source dir> -DSTAMP=<file> -P check_includes.cmake
file(GLOB_RECURSE sources
     ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.cpp ${ROOT}/bench/*.c)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${ROOT} ${source})
    string(STRIP "${line}" line)
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes that climb out of their folder (name the header "
                      "by its layer, e.g. \"platform/files.h\"):\n${found}")
endif()
file(TOUCH ${STAMP})
