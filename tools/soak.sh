#!/usr/bin/env bash
# Soak: builds Release into build-bench/ and runs the program for SECONDS
# (default 300) in a private Xvfb + openbox session under random keys (never
# Escape), clicks (never a double click) and pointer moves sent through
# XTest. Fails when the program dies, when its resident set moves by more
# than 1 MB after the first minute (sampled every second), or when Escape
# does not end it with status 0. Not part of the tests: run it by hand.
# --busy plays a busy machine: the program is held now and then while the
# input goes on, and clicks come back to a few places (never two within
# 600 ms at one place), so input that was read late must still mean what it
# meant when it was made.
#
#   tools/soak.sh [SECONDS] [--seed N] [--busy]
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
build="$PWD/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target velquoran velq-soak
exec "$build/bench/velq-soak" "${1:-300}" "${@:2}"
