#!/usr/bin/env bash
# Renders the 22 frames of the animation from assets/scene/assembly.pov and
# writes assets/frames/00.bmp ... 21.bmp and the contact sheet docs/frames.png.
#
#   tools/render_frames.sh [BUILD_DIR]
#
# BUILD_DIR holds velq-frame-encode; without it the encoder is built in
# build-frames. Needs POV-Ray 3.7 (povray) and ImageMagick, which it installs
# where missing; building and testing the program need neither, since the
# frame files are committed. Each frame file is replaced only once its new
# contents are written in full: a failed run leaves every frame either as it
# was or new and whole.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" frames
scene="$root/assets/scene/assembly.pov"
frames="$root/assets/frames"
sheet="$root/docs/frames.png"

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build="$root/build-frames"
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" --target velq-frame-encode -j"$(nproc)"
fi
encoder="$build/tools/velq-frame-encode"
[ -x "$encoder" ] || { echo "render_frames: no encoder at $encoder" >&2; exit 1; }
command -v povray >/dev/null || { echo "render_frames: povray not found" >&2; exit 1; }
# Use the real ImageMagick explicitly; other programs named convert may sit earlier in PATH.
montage=/usr/bin/montage
[ -x "$montage" ] || { echo "render_frames: $montage not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$frames" "$(dirname "$sheet")"

render() {
  local n=$1
  local name
  name=$(printf %02d "$n")
  # +FP8: 8-bit PPM. +A0.1 +AM2: adaptive antialiasing for clean edges.
  if ! povray +I"$scene" +O"$work/$name.ppm" +FP8 +W400 +H500 +A0.1 +AM2 +R3 \
       -D -V +L"$root/assets/scene" Declare=Frame="$n" >"$work/$name.log" 2>&1; then
    echo "render_frames: frame $n failed:" >&2
    cat "$work/$name.log" >&2
    return 1
  fi
  "$encoder" "$work/$name.ppm" "$frames/$name.bmp"
}

# Frame 4 is frame 0 again, byte for byte: copied, never rendered.
pids=()
for n in $(seq 0 21); do
  [ "$n" -eq 4 ] && continue
  render "$n" &
  pids+=($!)
  # keep at most nproc renders running
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do sleep 0.2; done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || exit 1
# Through a temporary file and a rename, as the encoder writes: a failed copy
# must not leave a truncated frame in place of a good one.
copy="$frames/04.bmp.tmp-$$"
if ! cp "$frames/00.bmp" "$copy" || ! mv -f "$copy" "$frames/04.bmp"; then
  rm -f "$copy"
  exit 1
fi

# Contact sheet of the encoded frames, each labelled with its number.
labelled=()
for n in $(seq 0 21); do
  name=$(printf %02d "$n")
  labelled+=(-label "$n" "BMP:$frames/$name.bmp")
done
"$montage" "${labelled[@]}" -tile 6x -geometry 200x250+4+4 -background '#303030' \
  -fill white -pointsize 14 "$sheet"

ls -l "$frames"/*.bmp | awk '{ total += $5; print $5, $NF } END { print total, "bytes in all" }'
