#!/bin/sh
# The demonstration: writes a sample medium of 3 x 3 sheets, runs one
# conversion on it with its answers piped in and draws its picture, inside
# <build>/demo/.
# Usage: sh tools/demo.sh <build directory>
# DEMO_NAMES spells the medium's names as make_medium --names does (lower,
# upper, iso or upper-data): the run is the same whichever.
set -eu
build=$(cd "${1:-build}" && pwd)
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

# Sheets 533935 to 533957 (3 x 3), centre 35.7083 N 139.8125 E: the window spans
# all nine sheets and its coast.
"$build/make_medium" medium 533935 3 3 50 --names "${DEMO_NAMES:-lower}" >/dev/null

# The medium, the centre latitude and longitude, the output name, Enter at the end.
printf 'medium\n35.7083\n139.8125\nmesh\n\n' > answers.txt
status=0
"$build/mesh50txt" < answers.txt > transcript.txt || status=$?

echo "== answers ($demo/answers.txt)"
cat answers.txt
echo "== console transcript ($demo/transcript.txt, CR LF line ends)"
tr -d '\r' < transcript.txt | cut -c1-200
echo "== exit status: $status"
if [ -f mesh_log.txt ]; then
  echo "== run log ($demo/mesh_log.txt)"
  tr -d '\r\032' < mesh_log.txt | iconv -f CP932 -t UTF-8
  echo "== grid file: $demo/mesh.txt ($(wc -l < mesh.txt) lines, $(wc -c < mesh.txt) bytes)"
  # The picture of the conversion, from the grid and its run log.
  "$build/mesh50view" mesh.txt
  echo "== picture of the grid: $demo/mesh.png"
fi
