# Fails the build on an include that breaks the layers:
#
# - a source that includes a header by climbing out of its folder ("../"):
#   every layer reaches only the include folders of the layers it links, and
#   a relative climb would go around that;
# - a source of the machine the program imitates (src/platform: the screen
#   model, the keys, the DOS names and errors, the seams' interfaces) that
#   includes a header of the host: a C or POSIX header (<poll.h>,
#   <termios.h>, <unistd.h>, <sys/...>, <curses.h>, ...), or one of the C++
#   headers that reach the host's files, signals and threads, or one of
#   chip's headers that touch the host's files (the board and src/host
#   share those; the machine uses chip's text rules alone).  The host's
#   side of each seam lives in src/host; a machine file that needs a host
#   service asks for it through a seam.  Its unit tests (*_test.cpp) may use
#   the host to set up what they check.
#
#   cmake -DROOT=<source dir> -DSTAMP=<file> -P check_includes.cmake
cmake_policy(SET CMP0057 NEW)
set(machine_layer platform)
set(host_cxx_headers filesystem fstream thread future csignal)
set(host_chip_headers chip/regular_file.h chip/in_place.h chip/paths.h)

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

file(GLOB machine_sources ${ROOT}/src/${machine_layer}/*.h ${ROOT}/src/${machine_layer}/*.cpp)
list(FILTER machine_sources EXCLUDE REGEX "_test\\.cpp$")
foreach(source ${machine_sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*" "\\1\\2" header
                         "${line}")
    string(SUBSTRING "${header}" 0 1 quote)
    string(SUBSTRING "${header}" 1 -1 header)
    # C++'s own headers have no ending and no folder; every C and POSIX
    # header (and every library's) has one or the other.
    if(quote STREQUAL "<" AND (header MATCHES "[./]" OR header IN_LIST host_cxx_headers))
      set(host TRUE)
    elseif(quote STREQUAL "\"" AND header IN_LIST host_chip_headers)
      set(host TRUE)
    else()
      set(host FALSE)
    endif()
    if(host)
      file(RELATIVE_PATH name ${ROOT} ${source})
      string(APPEND found "  ${name}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Host headers in src/${machine_layer}, the machine the program imitates "
                      "(its host side belongs in src/host, behind a seam):\n${found}")
endif()
file(TOUCH ${STAMP})
