# The Python module dbfframe, built when Python's headers and pybind11 are
# found. The interpreter is the system's /usr/bin/python3 where there is one,
# not another found first on PATH, unless Python3_EXECUTABLE names one.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python that dbfframe is built for")
endif()
find_package(Python3 3.11 COMPONENTS Interpreter Development.Module)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  message(STATUS "dbfframe: built for Python ${Python3_VERSION}, ${Python3_EXECUTABLE}")
  add_subdirectory(python)
else()
  message(STATUS "dbfframe: not built (it needs Python 3.11 or later with its headers, and pybind11)")
endif()
