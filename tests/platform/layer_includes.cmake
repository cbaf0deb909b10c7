# An include that steps up through ".." from a layer into its neighbour does
# not compile, whether it starts from an include folder or from the source's
# own folder; the layer's own headers and those below it still do. (A path
# that climbs out of the build tree cannot be refused by the compiler: the
# layering test refuses every "..".) Each include is
# preprocessed as a source of the song library is: from the song layer's
# folder of the build tree (where the library's sources are compiled), with
# the library's include folders.
#   cmake -DCOMPILER=... -DINCLUDES=dir|dir|... -DFOLDER=<build>/layers/song/song
#         -DSOURCES=<src>/src/song -DCOMMANDS=<build>/compile_commands.json -P layer_includes.cmake
set(_flags)
string(REPLACE "|" ";" _dirs "${INCLUDES}")
foreach(_dir IN LISTS _dirs)
  list(APPEND _flags "-I${_dir}")
endforeach()
set(_probe ${CMAKE_CURRENT_BINARY_DIR}/layer_include_probe.cpp)

# preprocess(include result): result is the compiler's error text, or "" when it preprocessed.
function(preprocess include result)
  file(WRITE ${_probe} "#include \"${include}\"\n")
  execute_process(COMMAND ${COMPILER} -x c++ -std=c++20 -E -o /dev/null ${_flags} -
                  INPUT_FILE ${_probe} WORKING_DIRECTORY ${FOLDER}
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(_rc EQUAL 0)
    set(${result} "" PARENT_SCOPE)
  else()
    set(${result} "failed: ${_err}" PARENT_SCOPE)
  endif()
endfunction()

set(_faults)
# The build compiles the song sources from the layer's folder, not from src/song.
file(STRINGS ${COMMANDS} _files REGEX "\"file\": ")
list(FILTER _files INCLUDE REGEX "/song/[^/]*\\.cpp\"$")
set(_fromLayer 0)
foreach(_line IN LISTS _files)
  string(REGEX REPLACE "^.*\"file\": (\".*\")$" "\\1" _file "${_line}")
  string(FIND "${_file}" "\"${SOURCES}/" _inSources)
  string(FIND "${_file}" "\"${FOLDER}/" _inLayer)
  if(NOT _inSources EQUAL -1)
    list(APPEND _faults "compiled from its source folder: ${_file}")
  elseif(NOT _inLayer EQUAL -1)
    math(EXPR _fromLayer "${_fromLayer} + 1")
  endif()
endforeach()
if(_fromLayer EQUAL 0)
  list(APPEND _faults "no source is compiled from ${FOLDER}")
endif()
foreach(_include "song/songstate.h" "songstate.h" "platform/basic.h")
  preprocess(${_include} _out)
  if(NOT _out STREQUAL "")
    list(APPEND _faults "\"${_include}\" should compile; ${_out}")
  endif()
endforeach()
foreach(_include "song/../composer/commands.h" "../composer/commands.h" "song/../backends/backends.h")
  preprocess(${_include} _out)
  if(_out STREQUAL "")
    list(APPEND _faults "\"${_include}\" compiles")
  elseif(NOT _out MATCHES "No such file or directory")
    list(APPEND _faults "\"${_include}\" fails for another reason; ${_out}")
  endif()
endforeach()
file(REMOVE ${_probe})
if(_faults)
  list(JOIN _faults "\n" _text)
  message(FATAL_ERROR "${_text}")
endif()
message(STATUS "every include through .. out of the song layer is refused")
