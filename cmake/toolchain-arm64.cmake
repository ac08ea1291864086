# Cross build for 64-bit ARM (aarch64-linux-gnu) with Debian's cross compiler. The target's
# libraries come from Debian multiarch (/usr/lib/aarch64-linux-gnu), so no sysroot is
# needed, and the programs run on this machine under qemu-user: CTest starts
# every test through the emulator, and the tests start the programs they
# drive through it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ZILODEC_DEBIAN_ARCH arm64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config of the target")

find_program(ZILODEC_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZILODEC_QEMU})
