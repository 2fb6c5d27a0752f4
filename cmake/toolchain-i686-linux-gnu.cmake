# i686-linux-gnu with Debian's g++-i686-linux-gnu, run under qemu-i386.
set(dbfread_triple i686-linux-gnu)
set(dbfread_processor i686)
set(dbfread_qemu i386)
set(dbfread_loader ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
