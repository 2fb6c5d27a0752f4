# The Windows package: a zip with the programs, their manual pages as text,
# the sample table and a README, all with Windows line ends.
find_program(DBFREAD_GROFF groff REQUIRED)

set(windows_texts)
foreach(page dbfview dbfdemo dbfexport)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${DBFREAD_GROFF}
      -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1 -DOUTPUT=${text}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows/text_file.cmake
    DEPENDS man/${page}.1 cmake/windows/text_file.cmake
    COMMENT "Manual page ${page} as text"
    VERBATIM)
  list(APPEND windows_texts ${text})
endforeach()
set(readme ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
add_custom_command(OUTPUT ${readme}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows/README.txt
    -DOUTPUT=${readme} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows/text_file.cmake
  DEPENDS cmake/windows/README.txt cmake/windows/text_file.cmake
  VERBATIM)
list(APPEND windows_texts ${readme})
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})

install(TARGETS dbfread_dbfview dbfread_dbfdemo dbfread_dbfexport RUNTIME DESTINATION .)
install(FILES ${windows_texts} examples/TEST.DBF DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dbfread)
set(CPACK_PACKAGE_VENDOR "dbfread developers")
set(CPACK_PACKAGE_FILE_NAME dbfread-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
include(CPack)
