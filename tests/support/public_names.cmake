# Checks that the library keeps to its own names:
# - every symbol the libraries define is a db operation, lies in namespace
#   dbfread or is a C-named dbfread_ hook (C++ runtime names, std::
#   instantiations and compiler helpers aside);
# - the public headers define only DBFREAD_ macros beyond those of the
#   standard headers they include;
# - at global scope the public headers declare only db operations and Db
#   types; all else lies in namespace dbfread.
#   cmake -DNM=nm -DCXX=c++ -DINCLUDE_DIRS="PUBLIC;GENERATED" -DLIBRARIES="A;B" -P public_names.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# The name a mangled global function or object carries: _Z6dbopen6DbText
# gives dbopen.
function(mangled_global_name symbol out)
  set(${out} "" PARENT_SCOPE)
  if(symbol MATCHES "^_ZZ?([0-9]+)(.*)$")
    string(SUBSTRING "${CMAKE_MATCH_2}" 0 ${CMAKE_MATCH_1} name)
    set(${out} "${name}" PARENT_SCOPE)
  endif()
endfunction()

foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -g --defined-only ${library}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    # Names in a namespace: ours, the standard library's, the runtime's.
    if(symbol MATCHES "^_Z(T[VISTH]|GV|TW)?Z?N(K|V)*(7dbfread|St|9__gnu_cxx)" OR
       symbol MATCHES "^_Z(T[VIS]|GV)?Z?St" OR symbol MATCHES "^(DW\\.ref\\.)?__")
      continue()
    endif()
    # The platform's C-named hooks, which a build may wrap at link time.
    if(symbol MATCHES "^dbfread_[a-z_]+$")
      continue()
    endif()
    mangled_global_name("${symbol}" name)
    if(NOT name MATCHES "^db[a-z]+$")
      list(APPEND failures "${library} defines the global symbol ${symbol}")
    endif()
  endforeach()
endforeach()

# The standard headers the public headers include, and what they define.
set(scratch ${CMAKE_CURRENT_BINARY_DIR}/public_names)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/stub)
set(headers "")
set(include_flags "")
foreach(directory IN LISTS INCLUDE_DIRS)
  file(GLOB found ${directory}/dbfread/*.h)
  list(APPEND headers ${found})
  list(APPEND include_flags -I${directory})
endforeach()
set(standard_includes "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} includes REGEX "^#include <[^>]+>")
  list(APPEND standard_includes ${includes})
endforeach()
list(REMOVE_DUPLICATES standard_includes)
string(REPLACE ";" "\n" baseline "${standard_includes}")
file(WRITE ${scratch}/baseline.cpp "${baseline}\n")
file(WRITE ${scratch}/public.cpp "${baseline}\n#include <dbfread/dbfread.h>\n")

function(defined_macros source out)
  execute_process(COMMAND ${CXX} -std=c++17 -dM -E ${include_flags} ${source}
    OUTPUT_VARIABLE defines RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CXX} cannot preprocess ${source}")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z_][A-Za-z0-9_]*" names "${defines}")
  set(${out} ${names} PARENT_SCOPE)
endfunction()
defined_macros(${scratch}/baseline.cpp before)
defined_macros(${scratch}/public.cpp after)
list(REMOVE_ITEM after ${before})
foreach(define IN LISTS after)
  if(NOT define MATCHES "^#define DBFREAD_")
    list(APPEND failures "the public headers define the macro ${define}")
  endif()
endforeach()

# The headers' own text, the standard headers replaced by empty files.
foreach(include IN LISTS standard_includes)
  string(REGEX REPLACE "^#include <([^>]+)>" "\\1" stub "${include}")
  file(WRITE ${scratch}/stub/${stub} "")
endforeach()
execute_process(COMMAND ${CXX} -std=c++17 -E -P -nostdinc -nostdinc++
    -I${scratch}/stub ${include_flags} ${scratch}/public.cpp
  OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CXX} cannot preprocess the public headers on their own")
endif()
# Every braced body becomes @, innermost first; what lies in namespace
# dbfread is the library's own. The rest is a row of declarations.
string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" text "${text}")
while(text MATCHES "{")
  string(REGEX REPLACE "{[^{}]*}" "@" text "${text}")
endwhile()
string(REGEX REPLACE "namespace[ \t\n]+dbfread[ \t\n]*@" ";" text "${text}")
string(REPLACE "@" "@;" text "${text}")
string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
string(REPLACE ";" "\n" text "${text}")
string(REPLACE "\n" ";" declarations "${text}")
foreach(declaration IN LISTS declarations)
  string(STRIP "${declaration}" declaration)
  string(REGEX REPLACE "\\[\\[[^]]*\\]\\] *" "" declaration "${declaration}")
  if(declaration STREQUAL "" OR declaration STREQUAL "@")
    continue()
  endif()
  if(declaration MATCHES "^using namespace")
    list(APPEND failures "the public headers say '${declaration}'")
    continue()
  elseif(declaration MATCHES "^(struct|class|union|enum class|enum|namespace) ([A-Za-z_][A-Za-z0-9_]*)")
    set(name "${CMAKE_MATCH_2}")
  elseif(declaration MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) *=")
    set(name "${CMAKE_MATCH_1}")
  else()
    # A function or an object: the last name before its parameters, its
    # initialiser, its bounds or its body.
    string(REGEX REPLACE "[(=[@].*$" "" head "${declaration}")
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]* *$" name "${head}")
    string(STRIP "${name}" name)
  endif()
  if(NOT name MATCHES "^(db[a-z]+|Db[A-Za-z]+|static_assert)$")
    list(APPEND failures "the public headers declare '${name}' at global scope: ${declaration}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "Names outside the library's own:\n  ${report}")
endif()
message(STATUS "public names: only db operations, Db types, DBFREAD_ macros and namespace dbfread")
