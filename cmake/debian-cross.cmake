# Cross-building with Debian's cross compilers (g++-TRIPLE) and running the
# results under qemu-user. Included by the toolchain-*.cmake files, which set
# dbfread_triple (the GNU triple), dbfread_processor, dbfread_qemu (the
# suffix of the qemu-user program) and dbfread_loader (the target's dynamic
# loader).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${dbfread_processor})
set(CMAKE_C_COMPILER ${dbfread_triple}-gcc)
set(CMAKE_CXX_COMPILER ${dbfread_triple}-g++)

# The target's libraries: its C library under /usr/TRIPLE, GoogleTest where
# GTest_DIR points (cmake/build-googletest makes it).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${dbfread_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and ctest run the target's programs through the emulator,
# which starts the target's dynamic loader by its full name. qemu's -L would
# find the loader too, but would also show its folder in place of "/" to a
# program that lists the root directory, as the case-insensitive open does.
set(dbfread_target_libraries /usr/${dbfread_triple}/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${dbfread_qemu}
  ${dbfread_target_libraries}/${dbfread_loader} --library-path ${dbfread_target_libraries})
