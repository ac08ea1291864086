# umockdev for a cross build. Debian's umockdev development package and its
# tools install for one architecture at a time, and the host build has them.
# A cross build takes the header from the host's package (the same on every
# architecture) with the target's glib, links the target's runtime library by
# its path, and preloads the target's preload library into the emulated test,
# as umockdev-wrapper does on the host.
#
# Defines PkgConfig::UMOCKDEV and DOCK_TEST_LAUNCHER, as the host build does.
find_package(PkgConfig REQUIRED)
pkg_check_modules(UMOCKDEV_GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)
find_path(UMOCKDEV_INCLUDE_DIR umockdev.h PATH_SUFFIXES umockdev-1.0 REQUIRED)
find_library(UMOCKDEV_LIBRARY NAMES libumockdev.so.0 REQUIRED)
find_library(UMOCKDEV_PRELOAD NAMES libumockdev-preload.so.0 REQUIRED)

if(NOT TARGET PkgConfig::UMOCKDEV)
  add_library(PkgConfig::UMOCKDEV INTERFACE IMPORTED)
  target_include_directories(PkgConfig::UMOCKDEV INTERFACE ${UMOCKDEV_INCLUDE_DIR})
  target_link_libraries(PkgConfig::UMOCKDEV INTERFACE ${UMOCKDEV_LIBRARY} PkgConfig::UMOCKDEV_GOBJECT)
endif()

# qemu's -E sets the variable in the guest only; the emulator itself is a
# host program that must not preload a library of the target.
set(DOCK_TEST_LAUNCHER ${CMAKE_CROSSCOMPILING_EMULATOR} -E LD_PRELOAD=${UMOCKDEV_PRELOAD})
