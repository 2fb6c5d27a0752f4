# Compiler warnings for the project's own targets, set as compile options of
# this folder and the folders below it, never through CMAKE_CXX_FLAGS: the
# user's CXXFLAGS, CPPFLAGS and LDFLAGS stay as given, and a project that
# carries the library inside its own tree keeps its own warnings.
option(DBFREAD_WARNINGS_AS_ERRORS "Treat the compiler's warnings as errors" OFF)

if(MSVC)
  add_compile_options(/W4)
  if(DBFREAD_WARNINGS_AS_ERRORS)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic)
  if(DBFREAD_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
  endif()
endif()
