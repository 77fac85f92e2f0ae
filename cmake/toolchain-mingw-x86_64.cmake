# Cross-building the Windows program with Debian's mingw-w64 (x86_64).
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
#         -DVELQ_HOST_TOOLS=build/tools
# The build-time programs (description compiler, icon builder) must run on
# the build machine, so they come from a native build: see cmake/host_tools.cmake.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELQ_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
