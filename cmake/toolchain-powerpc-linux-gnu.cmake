# powerpc-linux-gnu with Debian's g++-powerpc-linux-gnu, run under qemu-ppc.
set(dbfread_triple powerpc-linux-gnu)
set(dbfread_processor powerpc)
set(dbfread_qemu ppc)
set(dbfread_loader ld.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
