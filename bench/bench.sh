#!/bin/sh
# make bench: times a full-window conversion against the I/O floor and the GDAL
# route in one run, and prints one table. Usage: bench/bench.sh <build dir> [runs]
set -eu
build=$(cd "$1" && pwd)
runs=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$build/bench
bin=$build/mesh50txt

if ! command -v gdal_translate >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q gdal-bin >/dev/null
  else
    echo "bench: gdal-bin is missing -- run: sudo apt-get install gdal-bin" >&2
    exit 1
  fi
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Media: 4 x 4 sheets all land; the same with three quarters sea; the land one
# with a catalogue of 10 000 records of which 16 touch the window.
"$build/make_medium" full 533933 4 4 1 --sea 0 >/dev/null
"$build/make_medium" sea 533933 4 4 1 --sea 0.75 >/dev/null
"$build/make_medium" big 533933 4 4 1 --sea 0 --extra 9984 >/dev/null

# Centre of the block: 35.75 N, 139.625 E.
for m in full sea big; do
  mkdir -p "run-$m"
  printf '%s\n35.75\n139.625\nout\n\n' "$work/$m" >"answers-$m"
done
runner() {  # the shell script one timed run executes
  printf 'cd %s/run-%s && rm -f out.tmp out.txt out_log.txt && exec %s <%s/answers-%s\n' \
    "$work" "$1" "$bin" "$work" "$1" >"run-$1.sh"
}
for m in full sea big; do runner "$m"; done

# One run first, for the sizes the floor must move and to check the result.
sh run-full.sh >transcript-full.txt
grid_bytes=$(wc -c <run-full/out.txt)
rows=$(grep -a '^Line' run-full/out_log.txt | tr -dc '0-9')
cols=$(grep -a '^Colum' run-full/out_log.txt | tr -dc '0-9')
points=$((rows * cols))

# The GDAL route: the sheets as ASCII grids (set-up, not timed), then a VRT over
# them and the window cut to an ASCII grid.
mkdir -p asc
for sheet in full/data/*/*.mem; do
  "$build/mem_to_asc" "$sheet" "asc/$(basename "$sheet" .mem).asc"
done
cat >gdal.sh <<GDAL
cd $work/asc && rm -f all.vrt out.asc out.prj out.asc.aux.xml &&
gdalbuildvrt -q all.vrt *.asc &&
exec gdal_translate -q -of AAIGrid -projwin 139.45 35.8666667 139.8 35.6333333 all.vrt out.asc
GDAL
cat >floor.sh <<FLOOR
rm -rf $work/floor && mkdir $work/floor && exec $build/io_floor $work/full $points $grid_bytes $work/floor
FLOOR

time_of() { "$build/timeit" "$runs" sh "$@"; }
full=$(time_of run-full.sh)
floor=$(time_of floor.sh)
gdal=$(time_of gdal.sh)
sea=$(time_of run-sea.sh)
big=$(time_of run-big.sh)

field() { echo "$1" | awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

instructions=n/a
if command -v valgrind >/dev/null 2>&1; then
  (cd run-full && rm -f out.tmp out.txt out_log.txt &&
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" <"$work/answers-full" >/dev/null 2>"$work/callgrind.log") || true
  instructions=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' callgrind.log | tail -n 1)
fi

printf '%-34s %10s %10s %10s\n' "command ($runs runs each)" "min s" "median s" "rss KiB"
for row in "mesh50txt full window:$full" "I/O floor:$floor" "GDAL vrt + translate:$gdal" \
           "mesh50txt 3/4 sea:$sea" "mesh50txt 10000-record catalogue:$big"; do
  name=${row%%:*}
  figures=${row#*:}
  printf '%-34s %10s %10s %10s\n' "$name" "$(field "$figures" min)" "$(field "$figures" median)" "$(field "$figures" rss_kib)"
done
echo "grid ${rows} x ${cols}, ${points} points, grid file ${grid_bytes} bytes"
echo "run instructions (callgrind): $instructions"
echo "sea/full $(ratio "$(field "$sea" median)" "$(field "$full" median)")  big-catalogue/full $(ratio "$(field "$big" median)" "$(field "$full" median)")"
echo "run/floor $(ratio "$(field "$full" median)" "$(field "$floor" median)") run/gdal $(ratio "$(field "$full" median)" "$(field "$gdal" median)") rss_kib $(field "$full" rss_kib)"
