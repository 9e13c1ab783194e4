# Fails when a file of the program depends on one that its side may not see, so that the
# includes run one way: the console reaches the model only through markov.hpp, the model
# knows nothing of the console, and both may use the shared writer and random source.
#
# What a file depends on is what the compiler reports (-MM) when it preprocesses it with
# the console's own flags, so every spelling of an include counts as the compiler reads
# it (a digraph, a comment inside the directive, a macro that names the header), and every
# file under src/ is read, whatever its extension.
#
# The sides, by file under src/:
#   shared    output.*, random.*, split_mix.hpp: may depend on shared files only;
#   model     everything under model/: may depend on model and shared files;
#   contract  markov.hpp, markov.cpp, corpus_text.hpp and markov_for_tests.hpp: may depend
#             on model and shared files, and on each other;
#   console   every other file: may depend on console and shared files, on markov.hpp and
#             on the contract's files that markov.hpp itself depends on, and on nothing
#             under model/.
# No file depends on a .cpp file but its own.
#
# usage: cmake -DCOMPILER=<c++> "-DFLAGS=<the console's compile flags, a list>"
#              -DSOURCE_DIR=<src> -DSTAMP=<file written when every dependency is allowed>
#              -P check_includes.cmake

cmake_minimum_required(VERSION 3.21)

function(side_of file out)
  if(file MATCHES "^(output\\.(hpp|cpp)|random\\.(hpp|cpp)|split_mix\\.hpp)$")
    set(${out} shared PARENT_SCOPE)
  elseif(file MATCHES "^model/")
    set(${out} model PARENT_SCOPE)
  elseif(file MATCHES "^(markov\\.(hpp|cpp)|corpus_text\\.hpp|markov_for_tests\\.hpp)$")
    set(${out} contract PARENT_SCOPE)
  else()
    set(${out} console PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to why `from` may not depend on `to`, or to nothing when it may.
function(refusal from to out)
  side_of("${from}" fromSide)
  side_of("${to}" toSide)
  set(why "")
  if(to MATCHES "\\.cpp$")
    set(why "a source file is not included")
  elseif(fromSide STREQUAL "shared" AND NOT toSide STREQUAL "shared")
    set(why "what is shared depends on nothing of either side")
  elseif(fromSide MATCHES "^(model|contract)$" AND toSide STREQUAL "console")
    set(why "the model knows nothing of the console")
  elseif(fromSide STREQUAL "model" AND toSide STREQUAL "contract")
    set(why "the model's internals do not include its interface")
  elseif(fromSide STREQUAL "console" AND toSide STREQUAL "model")
    set(why "the console sees nothing of the model's internals")
  elseif(fromSide STREQUAL "console" AND toSide STREQUAL "contract"
         AND NOT to IN_LIST consoleMaySee)
    set(why "the console sees of the model only markov.hpp and what it includes")
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Reads the make rules that -MM writes, one for each file given, into the variable
# `deps_<file>` for each file: the files under SOURCE_DIR it depends on, relative to it.
function(read_rules text)
  string(REPLACE "\\\n" " " text "${text}")
  string(REPLACE "\\ " "<space>" text "${text}")  # an escaped space inside a name
  string(REPLACE "\n" ";" rules "${text}")
  foreach(rule IN LISTS rules)
    # The rule's target is the object's name; its first prerequisite, the file itself.
    if(NOT rule MATCHES "^[^ ]*: +(.*)$")
      continue()
    endif()
    string(REGEX REPLACE " +" ";" names "${CMAKE_MATCH_1}")
    set(files "")
    foreach(name IN LISTS names)
      string(REPLACE "<space>" " " name "${name}")
      cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY "${SOURCE_DIR}" NORMALIZE)
      cmake_path(IS_PREFIX SOURCE_DIR "${name}" NORMALIZE inside)
      if(inside)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${name}")
        list(APPEND files "${name}")
      endif()
    endforeach()
    list(POP_FRONT files file)
    list(REMOVE_ITEM files "${file}")
    set(deps_${file} "${files}" PARENT_SCOPE)
  endforeach()
endfunction()

file(REMOVE "${STAMP}")  # a check that fails leaves none behind
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(SORT files)
execute_process(COMMAND "${COMPILER}" ${FLAGS} -MM -x c++ ${files}
                WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE rules ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the dependencies of src/ could not be read:\n${errors}")
endif()
read_rules("${rules}")

# What the console may see of the contract: markov.hpp and what it depends on.
set(consoleMaySee markov.hpp ${deps_markov.hpp})

set(faults "")
foreach(file IN LISTS files)
  if(NOT DEFINED deps_${file})
    string(APPEND faults "  src/${file}: the compiler reported no dependencies\n")
  endif()
  foreach(dep IN LISTS deps_${file})
    refusal("${file}" "${dep}" why)
    if(NOT why STREQUAL "")
      string(APPEND faults "  src/${file} depends on src/${dep}: ${why}\n")
    endif()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes that run the wrong way:\n${faults}")
endif()
file(TOUCH "${STAMP}")
