# Windows i686. 32-bit Windows programs cannot run on these machines (the kernel's 32-bit emulation is
# off): no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
