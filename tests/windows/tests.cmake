# The tests of the Windows build: the suites that need no POSIX system, the
# Windows side of the file layer, and the programs end to end, with standard
# streams under CTest and in Wine's console through a pseudo-terminal.
add_library(dbfread_test_support STATIC
  program_runner_windows.cpp
  table_builder.cpp
  test_support_common.cpp
  test_support_windows.cpp
  value_fixture.cpp)
target_include_directories(dbfread_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(dbfread_test_support PUBLIC dbfread dbfread_console GTest::gtest GTest::gtest_main)
target_compile_definitions(dbfread_test_support PUBLIC
  DBFREAD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  DBFVIEW_PATH="$<TARGET_FILE:dbfread_dbfview>"
  DBFDEMO_PATH="$<TARGET_FILE:dbfread_dbfdemo>"
  DBFEXPORT_PATH="$<TARGET_FILE:dbfread_dbfexport>")

add_executable(dbfread_tests
  listings_test.cpp
  number_format_test.cpp
  sample_table_test.cpp
  fields_test.cpp
  text_conversions_test.cpp
  corpus_test.cpp
  value_reader_test.cpp
  value_memo_test.cpp
  value_corpus_test.cpp
  windows/platform_file_test.cpp
  windows/programs_test.cpp
  windows/dbfexport_test.cpp
  export_formats_test.cpp)
target_link_libraries(dbfread_tests PRIVATE dbfread_test_support dbfread_export)
add_dependencies(dbfread_tests dbfread_dbfview dbfread_dbfdemo dbfread_dbfexport)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_CROSSCOMPILING)
  message(STATUS "Windows tests built but not run: no Wine found")
  return()
endif()

# Wine's first start in a fresh prefix takes seconds; made once here, the
# tests that start it side by side find it ready.
if(CMAKE_CROSSCOMPILING AND NOT EXISTS ${DBFREAD_WINEPREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${DBFREAD_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot.exe --init
    OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${DBFREAD_WINEPREFIX}
    ${DBFREAD_WINESERVER} --wait)
endif()

gtest_discover_tests(dbfread_tests DISCOVERY_TIMEOUT 60)

if(CMAKE_CROSSCOMPILING)
  find_program(DBFREAD_TMUX tmux)
  find_program(DBFREAD_ADDR2LINE x86_64-w64-mingw32-addr2line)
  find_program(DBFREAD_OBJDUMP x86_64-w64-mingw32-objdump)
  set(console_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/console_test)
  if(DBFREAD_TMUX)
    add_test(NAME WineConsole.Dialogue COMMAND ${console_test} dialogue)
    add_test(NAME WineConsole.BreakKey COMMAND ${console_test} break)
    add_test(NAME WineConsole.MissingFileAndFolder COMMAND ${console_test} missing)
    set_tests_properties(WineConsole.Dialogue WineConsole.BreakKey
      WineConsole.MissingFileAndFolder PROPERTIES
      TIMEOUT 120
      ENVIRONMENT "WINEPREFIX=${DBFREAD_WINEPREFIX};WINEDEBUG=-all;WINE=${DBFREAD_WINE};DBFVIEW=$<TARGET_FILE:dbfread_dbfview>;DBFDEMO=$<TARGET_FILE:dbfread_dbfdemo>;SAMPLE=${PROJECT_SOURCE_DIR}/examples/TEST.DBF;ADDR2LINE=${DBFREAD_ADDR2LINE}")
  else()
    message(STATUS "Wine console tests skipped: no tmux")
  endif()
  if(DBFREAD_OBJDUMP)
    add_test(NAME WindowsPrograms.NeedNoDllBesideThem
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/system_dlls_only ${DBFREAD_OBJDUMP}
        $<TARGET_FILE:dbfread_dbfview> $<TARGET_FILE:dbfread_dbfdemo> $<TARGET_FILE:dbfread_dbfexport>)
  endif()
endif()
