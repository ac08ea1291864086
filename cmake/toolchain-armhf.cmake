# Cross build for 32-bit ARM (arm-linux-gnueabihf), run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZILODEC_TRIPLET arm-linux-gnueabihf)
set(ZILODEC_DEBIAN_ARCH armhf)
set(ZILODEC_QEMU_PROGRAM qemu-arm)
# gcc notes on every std::map of 64-bit keys that GCC 7.1 changed how such
# arguments are passed; it matters only beside code built by an older gcc.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
