# The include check (cmake/check_includes.cmake) against the ways round it: in a scratch
# copy of the program's sources, each include that runs the wrong way, however it is
# spelt and whatever file holds it, must fail the check's build and be named there, and
# the clean copy must pass. Only the check's target is built, not the program.
#
# usage: cmake -DSOURCE_DIR=<the repository> -DWORK_DIR=<a scratch directory>
#              -DCOMPILER=<c++> -DCXX_FLAGS=<flags> -DBUILD_TYPE=<type> -P include_check_test.cmake

cmake_minimum_required(VERSION 3.21)

set(copy "${WORK_DIR}/source")
set(build "${WORK_DIR}/build")

# Puts the program's own CMake files and sources in the copy, undoing any change made.
function(restore)
  file(REMOVE_RECURSE "${copy}")
  file(MAKE_DIRECTORY "${copy}")
  file(COPY "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/cmake" "${SOURCE_DIR}/src"
       DESTINATION "${copy}")
endfunction()

function(build_check output status)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target markov_include_check
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
  set(${output} "${out}" PARENT_SCOPE)
  set(${status} "${result}" PARENT_SCOPE)
endfunction()

# Puts `text` at the top of the copy's `file` (a new file when there is none), and expects
# the check to fail, saying `fault`.
function(expect_refused file text fault)
  restore()
  set(old "")
  if(EXISTS "${copy}/${file}")
    file(READ "${copy}/${file}" old)
  endif()
  file(WRITE "${copy}/${file}" "${text}${old}")
  build_check(output status)
  string(FIND "${output}" "${fault}" at)
  if(status EQUAL 0)
    message(SEND_ERROR "the include check let this through, at the top of ${file}:\n${text}")
  elseif(at EQUAL -1)
    message(SEND_ERROR "the include check failed on ${file}, but without saying "
                       "\"${fault}\":\n${output}")
  endif()
endfunction()

restore()
file(REMOVE_RECURSE "${build}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${copy}" -B "${build}" -DMARKOV_TESTS=OFF
                        -DMARKOV_WERROR=ON "-DCMAKE_CXX_COMPILER=${COMPILER}"
                        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the scratch copy does not configure:\n${output}")
endif()
build_check(output status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the include check fails on the sources as they are:\n${output}")
endif()

# None of these headers is one that markov.hpp includes.
set(toWords "src/dialogue.cpp depends on src/model/words.hpp")
expect_refused(src/dialogue.cpp "%:include \"model/words.hpp\"\n" "${toWords}")
expect_refused(src/dialogue.cpp "#/**/include \"model/words.hpp\"\n" "${toWords}")
expect_refused(src/dialogue.cpp "#define WORDS_HEADER \"model/words.hpp\"\n#include WORDS_HEADER\n"
               "${toWords}")
expect_refused(src/console_helpers.h "#pragma once\n#include \"model/choice.hpp\"\n"
               "src/console_helpers.h depends on src/model/choice.hpp")
expect_refused(src/model/words.cpp "#include \"../answer.hpp\"\n"
               "src/model/words.cpp depends on src/answer.hpp")
