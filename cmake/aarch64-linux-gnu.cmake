# Cross build for the board (aarch64 Linux) with Debian's cross compiler, against a sysroot of
# Debian's arm64 packages (scripts/cross-build.sh makes it and passes PHONE_SYSROOT). Programs
# that run during the build (moc, rcc, uic, soapcpp2) are the build machine's; the tests run
# through qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Try-compiles configure a project of their own: hand the sysroot on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PHONE_SYSROOT)
if(NOT PHONE_SYSROOT)
  message(FATAL_ERROR "PHONE_SYSROOT: the folder of the unpacked arm64 packages (scripts/cross-build.sh)")
endif()
set(CMAKE_SYSROOT ${PHONE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${PHONE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PHONE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    ${PHONE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${PHONE_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# lld has no built-in search path: give it the sysroot's library folders, where a library's own
# dependencies are found.
foreach(dir /usr/lib/aarch64-linux-gnu /lib/aarch64-linux-gnu)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${PHONE_SYSROOT}${dir} -Wl,-rpath-link,${PHONE_SYSROOT}${dir}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -L${PHONE_SYSROOT}${dir} -Wl,-rpath-link,${PHONE_SYSROOT}${dir}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -L${PHONE_SYSROOT}${dir} -Wl,-rpath-link,${PHONE_SYSROOT}${dir}")
endforeach()

# qemu's -L makes the sysroot the programs' root for the files they open: the dynamic loader,
# the libraries, the time-zone database. It does not redirect access(), by which Qt tells
# whether its plugin folder exists, so the folder is named where it really is: without it a
# widgets program finds no platform plugin and aborts, and no SQLite driver loads.
# no-pidfd.so (scripts/cross/no-pidfd.c, built beside the sysroot) keeps Qt from starting its
# children by a clone that qemu refuses.
find_program(PHONE_QEMU qemu-aarch64 REQUIRED)
get_filename_component(PHONE_CROSS_CACHE ${PHONE_SYSROOT} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PHONE_QEMU} -L ${PHONE_SYSROOT}
    -E QT_PLUGIN_PATH=${PHONE_SYSROOT}/usr/lib/aarch64-linux-gnu/qt5/plugins
    -E LD_PRELOAD=${PHONE_CROSS_CACHE}/no-pidfd.so)

# The board's code under qemu runs several times slower than natively: the tests' time limits
# grow by this factor (cmake/Testing.cmake), and so do the UI tests' waits (ui/autotests).
set(PHONE_TEST_SLOWDOWN 3)

# The libFuzzer tree is an x86 clang build: not for the board.
set(PHONE_FUZZ_CLANG OFF)
