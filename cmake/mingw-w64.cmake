# Cross-compiling for Windows with Debian's MinGW-w64 (posix-threads variant, so std::thread works),
# included by the toolchain file of each processor after it set CMAKE_SYSTEM_PROCESSOR. Programs are
# linked statically: they need no MinGW DLL at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(PCK_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${PCK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PCK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PCK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PCK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
