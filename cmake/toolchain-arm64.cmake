# Cross build for 64-bit ARM (aarch64-linux-gnu), run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZILODEC_TRIPLET aarch64-linux-gnu)
set(ZILODEC_DEBIAN_ARCH arm64)
set(ZILODEC_QEMU_PROGRAM qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
