# Cross-building the Windows program with Debian's mingw-w64 (x86_64).
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
#         -DVELQ_HOST_TOOLS=build/tools
# The build-time programs (description compiler, icon builder) must run on
# the build machine, so they come from a native build: see cmake/host_tools.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELQ_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix thread model's compilers where installed, else the default ones.
find_program(CMAKE_C_COMPILER NAMES ${VELQ_MINGW_TRIPLE}-gcc-posix ${VELQ_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELQ_MINGW_TRIPLE}-g++-posix ${VELQ_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELQ_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VELQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
