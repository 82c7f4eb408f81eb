# 64-bit Windows (x86_64): the same sources as the i686 build, for running the Windows code
# paths under 64-bit wine on machines that cannot execute 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZORN_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
