#!/usr/bin/env bash
# Builds the Windows programs and tests them, all on Linux:
#  1. installs mingw-w64 and wine where missing (tools/setup.sh windows);
#  2. builds the build-time tools natively (velq-describe, velq-icon), with
#     the resource check and the wine tests, in build/ (VELQ_HOST_BUILD);
#  3. cross-builds Velquoran.exe for 32-bit Windows in build-win32/ and for
#     64-bit Windows in build-win64/;
#  4. checks the manifest, version information and icon both programs carry;
#  5. runs the 64-bit program under wine in a private X server (Xvfb and
#     openbox) through the real-window tests, once with the screen at 96 dpi
#     and once at 144 dpi. The 32-bit program is not run: these machines'
#     kernels do not execute 32-bit programs.
# Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="$(nproc)"
host="${VELQ_HOST_BUILD:-build}"

declare -a timings=()
step_start=$SECONDS
step_done() {
  timings+=("$(printf '%-28s %4d s' "$1" $((SECONDS - step_start)))")
  step_start=$SECONDS
}

tools/setup.sh windows
step_done "packages"

cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQ_WERROR=ON >/dev/null
cmake --build "$host" -j"$jobs" --target velq-describe velq-icon velq-pe-check wine_test
step_done "native tools and tests"

for arch in i686:build-win32 x86_64:build-win64; do
  dir="${arch#*:}"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-${arch%%:*}.cmake" \
        -DVELQ_HOST_TOOLS="$root/$host/tools" -DCMAKE_BUILD_TYPE=Release -DVELQ_WERROR=ON >/dev/null
  cmake --build "$dir" -j"$jobs"
  step_done "cross build ${arch%%:*}"
done

"$host/tests/windows/velq-pe-check" --machine i386 build-win32/Velquoran.exe \
                                    --machine amd64 build-win64/Velquoran.exe
step_done "resource check"

# The wine tests create the prefix on first use (wineboot), and beside it
# the 144-dpi one ($WINEPREFIX-144dpi), and stop their servers when done.
export WINEPREFIX="$root/build-win64/wineprefix" WINEDEBUG=-all
VELQ_WINE_EXE="$root/build-win64/Velquoran.exe" VELQ_WINE_PROBE="$root/build-win64/velq-window-probe.exe" \
VELQ_WINE_REPORTER="$root/build-win64/velq-reporting-player.exe" \
  "$host/tests/wine_test"
step_done "wine real-window tests"

echo
echo "Windows build and tests:"
printf '  %s\n' "${timings[@]}"
