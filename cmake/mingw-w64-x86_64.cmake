# Cross-building for 64-bit Windows with Debian's mingw-w64. The "-posix" compilers: the win32
# thread model has no std::mutex or std::thread. The runtime is linked statically, so that the
# programs run on a Windows that has none of mingw's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KR_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KR_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KR_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KR_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and headers come from the compiler's own tree and the prefix of cross-built
# dependencies (KR_WINDOWS_DEPS, made by scripts/windows-deps), never from the build machine's.
if(DEFINED ENV{KR_WINDOWS_DEPS} AND NOT KR_WINDOWS_DEPS)
  set(KR_WINDOWS_DEPS $ENV{KR_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${KR_MINGW_TRIPLET} ${KR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(KR_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${KR_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KR_WINDOWS_DEPS)

# On the build machine the programs and tests run under wine (Debian installs wine64 outside the
# search path); ctest runs each test through it.
find_program(KR_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KR_WINE64 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KR_WINE64})
endif()
