# 32-bit Windows (i686): the debugger host is a 32-bit process, so the driver DLL is built here.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZORN_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
