# Cross build for 32-bit ARM (arm-linux-gnueabihf) with Debian's cross compiler. The target's
# libraries come from Debian multiarch (/usr/lib/arm-linux-gnueabihf), so no sysroot is
# needed, and the programs run on this machine under qemu-user: CTest starts
# every test through the emulator, and the tests start the programs they
# drive through it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(ZILODEC_DEBIAN_ARCH armhf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "pkg-config of the target")

find_program(ZILODEC_QEMU qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZILODEC_QEMU})
