# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# QWT_WIN_PREFIX names the prefix scripts/build-windows filled with Qt and
# the libraries; everything is looked up there and nowhere on the build host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QWT_WIN_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QWT_WIN_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QWT_WIN_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QWT_WIN_TRIPLET}-windres)

# Try-compile projects get their own copy of the toolchain file: pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QWT_WIN_PREFIX)
if(NOT QWT_WIN_PREFIX)
  set(QWT_WIN_PREFIX $ENV{QWT_WIN_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${QWT_WIN_TRIPLET} ${QWT_WIN_PREFIX})
set(CMAKE_PREFIX_PATH ${QWT_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the prefix's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${QWT_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
