# Fails when a file of the program includes one that its side may not see, so that the
# includes run one way: the console reaches the model only through markov.hpp, the model
# knows nothing of the console, and both may use the shared writer and random source.
#
# The sides, by file under src/:
#   shared    output.hpp, output.cpp, random.hpp, random.cpp, split_mix.hpp: may include
#             shared files only;
#   model     everything under model/: may include model and shared files;
#   contract  markov.hpp, markov.cpp, corpus_text.hpp and markov_for_tests.hpp: may include
#             model and shared files, and each other;
#   console   every other file: may include console and shared files, markov.hpp and
#             corpus_text.hpp.
# An include is resolved as the compiler finds it: beside the including file first, then
# from src/. One that resolves to no file of src/ is a system header and is left alone.
#
# usage: cmake -DSOURCE_DIR=<src> -DSTAMP=<file written when every include is allowed>
#              -P check_includes.cmake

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

# Sets `out` to why `from` may not include `to`, or to nothing when it may.
function(refusal from to out)
  side_of("${from}" fromSide)
  side_of("${to}" toSide)
  set(why "")
  if(fromSide STREQUAL "shared" AND NOT toSide STREQUAL "shared")
    set(why "what is shared includes nothing of either side")
  elseif(fromSide MATCHES "^(model|contract)$" AND toSide STREQUAL "console")
    set(why "the model knows nothing of the console")
  elseif(fromSide STREQUAL "model" AND toSide STREQUAL "contract")
    set(why "the model's internals do not include its interface")
  elseif(fromSide STREQUAL "console" AND (toSide STREQUAL "model" OR
                                           to STREQUAL "markov_for_tests.hpp"))
    set(why "the console reaches the model only through markov.hpp")
  elseif(to STREQUAL "markov.cpp")
    set(why "a source file is not included")
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(file IN LISTS files)
  get_filename_component(dir "${SOURCE_DIR}/${file}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(name "${CMAKE_MATCH_2}")
    set(found "")
    if(CMAKE_MATCH_1 STREQUAL "\"" AND EXISTS "${dir}/${name}")
      get_filename_component(found "${dir}/${name}" ABSOLUTE)
    elseif(EXISTS "${SOURCE_DIR}/${name}")
      get_filename_component(found "${SOURCE_DIR}/${name}" ABSOLUTE)
    endif()
    if(found STREQUAL "")
      continue()
    endif()
    file(RELATIVE_PATH target "${SOURCE_DIR}" "${found}")
    if(target MATCHES "^\\.\\./")
      continue()
    endif()
    refusal("${file}" "${target}" why)
    if(NOT why STREQUAL "")
      string(APPEND faults "  src/${file} includes src/${target}: ${why}\n")
    endif()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes that run the wrong way:\n${faults}")
endif()
file(TOUCH "${STAMP}")
