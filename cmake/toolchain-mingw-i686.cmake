# Cross-building the Windows program with Debian's mingw-w64 (i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
#         -DVELQ_HOST_TOOLS=build/tools
# The build-time programs (description compiler, icon builder) must run on
# the build machine, so they come from a native build: see cmake/host_tools.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VELQ_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
