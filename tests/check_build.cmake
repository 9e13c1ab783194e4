# Checks that a preset's build directory holds the build the preset names: that each cache
# variable CMakePresets.json gives the preset, itself or through the presets it inherits,
# has that value in the directory's CMakeCache.txt (a compiler given by name, the program
# that name finds on PATH now). CMake, finding another compiler than the one it cached,
# deletes the cache and configures again without the preset's variables, and the build
# that follows is then another one than the preset names: without its build type, its
# sanitizers, its standard library, its warnings as errors or its fuzzing.
#
# usage: cmake -DPRESET=<name> -P tests/check_build.cmake
#   prints nothing when the build is the preset's, and otherwise one line for each
#   difference, on standard error

cmake_minimum_required(VERSION 3.21)
get_filename_component(sourceDir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${sourceDir}/CMakePresets.json" presets)

string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  set(index_${name} ${i})
endforeach()

# Sets `out` to the preset `name` and those it inherits in the order their values apply,
# each over those before it: a preset's own over its parents', an earlier parent's over a
# later one's.
function(lineage name out)
  if(NOT DEFINED index_${name})
    message(FATAL_ERROR "CMakePresets.json has no configure preset ${name}")
  endif()
  string(JSON parents ERROR_VARIABLE none GET "${presets}" configurePresets ${index_${name}} inherits)
  set(order "")
  if(parents MATCHES "^\\[")  # a list of names
    string(JSON parentCount LENGTH "${parents}")
    foreach(p RANGE 1 ${parentCount})
      math(EXPR at "${parentCount} - ${p}")
      string(JSON parent GET "${parents}" ${at})
      lineage("${parent}" theirs)
      list(APPEND order ${theirs})
    endforeach()
  elseif(NOT parents MATCHES "NOTFOUND$")  # one name
    lineage("${parents}" theirs)
    list(APPEND order ${theirs})
  endif()
  list(APPEND order "${name}")
  set(${out} "${order}" PARENT_SCOPE)
endfunction()

# What the preset wants: want_<VARIABLE> for each cache variable named in `wanted`, and
# its build directory, wantBinaryDir.
lineage("${PRESET}" order)
set(wanted "")
foreach(name IN LISTS order)
  string(JSON preset GET "${presets}" configurePresets ${index_${name}})
  string(JSON binaryDir ERROR_VARIABLE none GET "${preset}" binaryDir)
  if(NOT binaryDir MATCHES "NOTFOUND$")
    string(REPLACE "\${sourceDir}" "${sourceDir}" wantBinaryDir "${binaryDir}")
  endif()
  string(JSON variables ERROR_VARIABLE none GET "${preset}" cacheVariables)
  if(variables MATCHES "NOTFOUND$")
    continue()
  endif()
  string(JSON variableCount LENGTH "${variables}")
  foreach(v RANGE 1 ${variableCount})
    math(EXPR at "${v} - 1")
    string(JSON variable MEMBER "${variables}" ${at})
    string(JSON value GET "${variables}" "${variable}")
    string(JSON type TYPE "${variables}" "${variable}")
    if(type STREQUAL "OBJECT")
      string(JSON value GET "${value}" value)
    endif()
    string(REPLACE "\${sourceDir}" "${sourceDir}" want_${variable} "${value}")
    list(APPEND wanted ${variable})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES wanted)

set(cacheFile "${wantBinaryDir}/CMakeCache.txt")
if(NOT EXISTS "${cacheFile}")
  message(NOTICE "${cacheFile} does not exist")
  return()
endif()
file(STRINGS "${cacheFile}" entries REGEX "^[A-Za-z_0-9]+:[A-Z]+=")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^([^:]+):[A-Z]+=(.*)$" entry "${entry}")
  set(have_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# Sets `out` to the program that the compiler `name` is, found on PATH when not a path.
function(resolve name out)
  if(IS_ABSOLUTE "${name}")
    set(${out} "${name}" PARENT_SCOPE)
  else()
    find_program(found NAMES "${name}" NO_CACHE)  # `found`, set nowhere else, is searched for
    set(${out} "${found}" PARENT_SCOPE)
  endif()
endfunction()

foreach(variable IN LISTS wanted)
  set(want "${want_${variable}}")
  if(variable MATCHES "^CMAKE_[A-Z]+_COMPILER$" AND DEFINED have_${variable})
    resolve("${want}" want)
    resolve("${have_${variable}}" have_${variable})
  endif()
  if(NOT DEFINED have_${variable})
    message(NOTICE "${variable} is not set, where the preset gives ${want}")
  elseif(want MATCHES "^(ON|OFF|TRUE|FALSE)$")
    if((want AND NOT have_${variable}) OR (have_${variable} AND NOT want))
      message(NOTICE "${variable} is ${have_${variable}}, where the preset gives ${want}")
    endif()
  elseif(NOT have_${variable} STREQUAL want)
    message(NOTICE "${variable} is \"${have_${variable}}\", where the preset gives \"${want}\"")
  endif()
endforeach()
