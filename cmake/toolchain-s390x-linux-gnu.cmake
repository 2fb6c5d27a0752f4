# s390x-linux-gnu with Debian's g++-s390x-linux-gnu, run under qemu-s390x.
set(dbfread_triple s390x-linux-gnu)
set(dbfread_processor s390x)
set(dbfread_qemu s390x)
set(dbfread_loader ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
