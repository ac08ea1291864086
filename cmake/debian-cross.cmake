# What both ARM toolchain files share: Debian's cross compiler for
# ZILODEC_TRIPLET, the target's libraries from Debian multiarch
# (/usr/lib/<triplet>, so no sysroot is needed), and ZILODEC_QEMU_PROGRAM as
# CTest's emulator. The programs run on this machine under qemu-user: CTest
# starts every test through the emulator, and the tests start the programs
# they drive through it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZILODEC_TRIPLET})

set(CMAKE_C_COMPILER ${ZILODEC_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZILODEC_TRIPLET}-g++)
set(PKG_CONFIG_EXECUTABLE ${ZILODEC_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config of the target")

find_program(ZILODEC_QEMU ${ZILODEC_QEMU_PROGRAM} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZILODEC_QEMU})
