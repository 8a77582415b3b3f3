#!/bin/sh
# make bench: times a full-window conversion against the I/O floor and GDAL's
# route over the same sheets in one run, and the GeoTIFF's cost, and prints one
# table; the micro benchmarks of the hot conversions come first. Usage: bench/bench.sh <build dir> [runs]
# BENCH_PROGRAM names another mesh50txt to time (an earlier build, say); the
# media, the floor and the GDAL route stay the same.
set -eu
build=$(cd "$1" && pwd)
runs=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$build/bench-run
bin=${BENCH_PROGRAM:-$build/mesh50txt}

# Set-up: what the measurements need from Debian, when missing (root only).
need=""
command -v gdal_translate >/dev/null 2>&1 || need="$need gdal-bin"
command -v valgrind >/dev/null 2>&1 || need="$need valgrind"
[ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need >/dev/null
  elif ! command -v gdal_translate >/dev/null 2>&1; then
    echo "bench: gdal-bin is missing -- run: sudo apt-get install$need" >&2
    exit 1
  fi
fi
if [ ! -x "$build/bench/micro_bench" ] && [ -f /usr/include/benchmark/benchmark.h ]; then
  cmake -S "$root" -B "$build" >/dev/null && cmake --build "$build" --target micro_bench >/dev/null
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Media: 4 x 4 sheets all land; the same where three quarters of the window are sea; the land one
# with a catalogue of 10 000 records of which 16 touch the window; the land one spelled as a CD
# mounted without name mapping shows it (ZUMEI.CSV;1, DATA/5339/533933.MEM;1), every name looked up.
"$build/make_medium" full 533933 4 4 1 --sea 0 >/dev/null
"$build/make_medium" upper 533933 4 4 1 --sea 0 --names iso >/dev/null
"$build/make_medium" sea 533933 4 4 1 --sea 0.63 >/dev/null  # the window three quarters sea
"$build/make_medium" big 533933 4 4 1 --sea 0 --extra 9984 >/dev/null

# Centre of the block: 35.75 N, 139.625 E. Every timed command is a shell
# script of the same shape: into its directory, remove what the last run left,
# then exec the program (standard output to a file).
for m in full sea big upper; do
  mkdir -p "run-$m"
  printf '%s\n35.75\n139.625\nout\n\n' "$work/$m" >"answers-$m"
  printf 'cd %s/run-%s && rm -f out.tmp out.txt out_log.txt && exec %s <%s/answers-%s >console.txt\n' \
    "$work" "$m" "$bin" "$work" "$m" >"run-$m.sh"
done

# One run first, for the sizes the floor must move and to check the result.
sh run-full.sh
grid_bytes=$(wc -c <run-full/out.txt)
log_bytes=$(wc -c <run-full/out_log.txt)
rows=$(grep -a '^Line' run-full/out_log.txt | tr -dc '0-9')
cols=$(grep -a '^Colum' run-full/out_log.txt | tr -dc '0-9')
# The point list itself: a run that finds its grid file there already stops
# before deleting it.
point_list() {
  mkdir -p "list-$1" && cp "run-$1/out.txt" "list-$1/out.txt"
  (cd "list-$1" && "$bin" <"$work/answers-$1" >/dev/null)
  wc -c <"list-$1/out.tmp"
}
list_bytes=$(point_list full)
points=$(((list_bytes - 1) / 39))
sh run-upper.sh
if ! cmp -s run-full/out.txt run-upper/out.txt; then
  echo "bench: the medium in upper case gives another grid" >&2
  exit 1
fi
sh run-sea.sh
sea_points=$((($(point_list sea) - 1) / 39))
# The extent of the points, for the GDAL window.
extent() { grep -a "^$1" run-full/out_log.txt | sed 's/^[^:]*://' | tr -d ' \r'; }
lat_range=$(extent Latitude)
lon_range=$(extent longitude)

# The GDAL route a user would take over the same sheets, with no conversion
# before it: a VRT over the sheet files as GDAL's own reader of them (JDEM)
# sees them, and the run's window cut from it to an ASCII grid of tenths. That
# reader puts each point at the upper-left corner of its pixel, so the window
# runs from the north-west point to one step beyond the south-east one; its
# edges are the exact mesh positions (whole steps of 1.5" and 2.25").
window=$(awk -v lat="$lat_range" -v lon="$lon_range" 'BEGIN {
  split(lat, la, "-"); split(lon, lo, "-")
  w = int(lo[1] * 1600 + 0.5); e = int(lo[2] * 1600 + 0.5) + 1
  n = int(la[2] * 2400 + 0.5); s = int(la[1] * 2400 + 0.5) - 1
  printf "%.12f %.12f %.12f %.12f", w / 1600, n / 2400, e / 1600, s / 2400 }')
mkdir -p gdal
cat >gdal.sh <<GDAL
cd $work/gdal && rm -f all.vrt out.asc out.prj out.asc.aux.xml &&
gdalbuildvrt -q all.vrt $work/full/data/*/*.mem &&
exec gdal_translate -q -of AAIGrid -co DECIMAL_PRECISION=1 -projwin $window all.vrt out.asc 2>/dev/null
GDAL
sh gdal.sh
gdal_cols=$(awk '$1 == "ncols" { print $2 }' gdal/out.asc)
gdal_rows=$(awk '$1 == "nrows" { print $2 }' gdal/out.asc)
if [ "$gdal_cols" != "$cols" ] || [ "$gdal_rows" != "$rows" ]; then
  echo "bench: the GDAL window is $gdal_rows x $gdal_cols, the run's grid $rows x $cols" >&2
  exit 1
fi
# And the same values: the two routes cut the same cells from the same sheets
# (GDAL's reader gives -999.9 where the sheet says no data, the grid file 0).
differing=$(awk 'NR == FNR { if (NF == '"$cols"') for (i = 1; i <= NF; i++) want[++n] = $i; next }
  NF == '"$cols"' { for (i = 1; i <= NF; i++) { m++; if ($i == -999.9) { if (want[m] != 0) d++; continue }
                    e = $i - want[m]; if (e > 0.01 || e < -0.01) d++ } }
  END { print (n == m && m == '"$((rows * cols))"') ? d + 0 : "all" }' \
  gdal/out.asc run-full/out.txt)
if [ "$differing" != 0 ]; then
  echo "bench: the GDAL grid and the run's grid differ in $differing cells" >&2
  exit 1
fi

# The GeoTIFF's cost: the same conversion on the command line, with and
# without --geotiff (and the same files besides the GeoTIFF).
# The 10 000-record catalogue's quiet command line, for its dialogue's cost.
for kind in plain geotiff big; do
  flag=; medium=full
  [ "$kind" = geotiff ] && flag=--geotiff
  [ "$kind" = big ] && medium=big
  mkdir -p "cli-$kind"
  printf 'cd %s/cli-%s && rm -f out.tmp out.txt out.tif out_log.txt && exec %s -m %s -c 35.75,139.625 -o out -q %s\n' \
    "$work" "$kind" "$bin" "$work/$medium" "$flag" >"cli-$kind.sh"
done
sh cli-plain.sh
sh cli-geotiff.sh
sh cli-big.sh
if ! cmp -s cli-geotiff/out.txt run-full/out.txt || ! cmp -s cli-plain/out.txt run-full/out.txt ||
   ! cmp -s cli-big/out.txt run-full/out.txt; then
  echo "bench: the command line gives another grid" >&2
  exit 1
fi
tif_bytes=$(wc -c <cli-geotiff/out.tif)

# The mosaic of a whole 20 x 20-sheet medium against GDAL's route to the same
# file: a VRT over the sheets with their no data and GDAL's, then a
# cloud-optimized GeoTIFF, DEFLATE with a predictor.
"$build/make_medium" mosaic 533933 20 20 5 >/dev/null
mkdir -p mosaic-run mosaic-gdal
printf 'cd %s/mosaic-run && rm -f out.tif && exec %s --mosaic -m %s -o out -q\n' "$work" "$bin" "$work/mosaic" >mosaic.sh
cat >mosaic-gdal.sh <<GDAL
cd $work/mosaic-gdal && rm -f all.vrt out.tif &&
gdalbuildvrt -q -srcnodata -999.9 -vrtnodata -9999 all.vrt $work/mosaic/data/*/*.mem &&
exec gdal_translate -q -of COG -co COMPRESS=DEFLATE -co PREDICTOR=2 all.vrt out.tif
GDAL
sh mosaic.sh
sh mosaic-gdal.sh
mosaic_size=$(gdalinfo mosaic-run/out.tif | sed -n 's/^Size is //p')
if [ "$mosaic_size" != "$(gdalinfo mosaic-gdal/out.tif | sed -n 's/^Size is //p')" ] ||
   [ "$(gdalinfo mosaic-run/out.tif | grep '^Origin')" != "$(gdalinfo mosaic-gdal/out.tif | grep '^Origin')" ]; then
  echo "bench: the mosaic and GDAL's file cover other cells" >&2
  exit 1
fi
mosaic_bytes=$(wc -c <mosaic-run/out.tif)
mosaic_gdal_bytes=$(wc -c <mosaic-gdal/out.tif)

# The floor: the same reads and writes with large buffers and nothing else.
mkdir -p floor
printf 'cd %s/floor && rm -f floor.tmp floor.txt floor_log.txt && exec %s %s %s %s %s %s\n' \
  "$work" "$build/io_floor" "$work/full" "$list_bytes" "$grid_bytes" "$log_bytes" "$work/floor" >floor.sh

if [ -x "$build/bench/micro_bench" ]; then
  "$build/bench/micro_bench" --benchmark_min_time=0.2 2>/dev/null
  echo
fi

time_of() { "$build/timeit" "$runs" sh "$@"; }
full=$(time_of run-full.sh)
floor=$(time_of floor.sh)
gdal=$(time_of gdal.sh)
plain=$(time_of cli-plain.sh)
geotiff=$(time_of cli-geotiff.sh)
sea=$(time_of run-sea.sh)
big=$(time_of run-big.sh)
cli_big=$(time_of cli-big.sh)
upper=$(time_of run-upper.sh)
mosaic=$(time_of mosaic.sh)
mosaic_gdal=$(time_of mosaic-gdal.sh)

field() { echo "$1" | awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Ratios of two commands round by round, so that the load of a shared
# machine weighs on both alike: the median of the rounds' ratios. A round
# runs a, b, b, a and takes each one's faster run: on a machine whose
# processors sleep, a run that lands on one that was idle can take half as
# long again, and one run of each would make the round's ratio a matter of
# where the two landed. paired_ratio <rounds> <script a> <script b>: a / b.
paired_ratio() {
  i=0
  while [ $i -lt "$1" ]; do
    a1=$(field "$("$build/timeit" 1 sh "$2")" min)
    b1=$(field "$("$build/timeit" 1 sh "$3")" min)
    b2=$(field "$("$build/timeit" 1 sh "$3")" min)
    a2=$(field "$("$build/timeit" 1 sh "$2")" min)
    awk -v a1="$a1" -v a2="$a2" -v b1="$b1" -v b2="$b2" \
      'BEGIN { a = a1 < a2 ? a1 : a2; b = b1 < b2 ? b1 : b2; printf "%.4f\n", a / b }'
    i=$((i + 1))
  done | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
rounds=$((3 * runs))
# The medium in upper case against the same in lower case; the full window
# against GDAL's route; --geotiff against the same command line without it.
upper_rounds=$rounds
upper_ratio=$(paired_ratio "$rounds" run-upper.sh run-full.sh)
gdal_ratio=$(paired_ratio "$rounds" run-full.sh gdal.sh)
cli_gdal_ratio=$(paired_ratio "$rounds" cli-plain.sh gdal.sh)
piped_ratio=$(paired_ratio "$rounds" run-full.sh cli-plain.sh)
big_ratio=$(paired_ratio "$rounds" run-big.sh cli-big.sh)
geotiff_ratio=$(paired_ratio "$rounds" cli-geotiff.sh cli-plain.sh)
# GDAL's route takes seconds: one round a run.
mosaic_ratio=$(paired_ratio "$runs" mosaic.sh mosaic-gdal.sh)

# Instructions of the whole run: a repeatable figure on a noisy machine
# (valgrind carries out x87 arithmetic in double precision, so the run's
# numbers differ there; the count of its instructions does not depend on that).
instructions_of() {
  (cd "run-$1" && rm -f out.tmp out.txt out_log.txt &&
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" <"$work/answers-$1" >/dev/null 2>"$work/callgrind-$1.log") || true
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "callgrind-$1.log" | tail -n 1
}
# The same of a command line run: cli_instructions plain|geotiff.
cli_instructions() {
  (cd "cli-$1" && rm -f out.tmp out.txt out.tif out_log.txt &&
    valgrind --tool=callgrind --callgrind-out-file=/dev/null $(sed -n 's/.* exec //p' "$work/cli-$1.sh") >/dev/null 2>"$work/callgrind-cli-$1.log") || true
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "callgrind-cli-$1.log" | tail -n 1
}
instructions=n/a
upper_instructions=n/a
plain_cli=
geotiff_instructions=n/a
if command -v valgrind >/dev/null 2>&1; then
  instructions=$(instructions_of full)
  upper_instructions=$(instructions_of upper)
  upper_instructions="$upper_instructions ($(awk -v a="$upper_instructions" -v b="$instructions" 'BEGIN { printf "%.5f", a / b }') of the lower-case run)"
  plain_cli=$(cli_instructions plain)
  geotiff_cli=$(cli_instructions geotiff)
  geotiff_instructions="$geotiff_cli against $plain_cli ($(ratio "$geotiff_cli" "$plain_cli"))"
fi

printf '%-34s %10s %10s %10s\n' "command ($runs runs each)" "min s" "median s" "rss KiB"
for row in "mesh50txt full window:$full" "I/O floor:$floor" "GDAL vrt + translate:$gdal" \
           "mesh50txt 3/4 sea:$sea" "mesh50txt 10000-record catalogue:$big" \
           "mesh50txt names in upper case, ;1:$upper" \
           "command line:$plain" "command line, --geotiff:$geotiff" \
           "command line, 10000-record cat.:$cli_big" \
           "mosaic 20 x 20 sheets:$mosaic" "GDAL vrt + COG, 20 x 20 sheets:$mosaic_gdal"; do
  name=${row%%:*}
  figures=${row#*:}
  printf '%-34s %10s %10s %10s\n' "$name" "$(field "$figures" min)" "$(field "$figures" median)" "$(field "$figures" rss_kib)"
done
echo "grid ${rows} x ${cols}, ${points} points (point list ${list_bytes} bytes), grid file ${grid_bytes} bytes"
echo "3/4 sea window: ${sea_points} points of ${points} ($(ratio "$((100 * sea_points))" "$points")% land)"
echo "run instructions (callgrind): $instructions; names in upper case, ;1: $upper_instructions"
echo "sea/full $(ratio "$(field "$sea" median)" "$(field "$full" median)")  big-catalogue/full $(ratio "$(field "$big" median)" "$(field "$full" median)")  upper-case/full $upper_ratio (median of $upper_rounds interleaved rounds)"
echo "GeoTIFF ${tif_bytes} bytes; instructions of the command line with --geotiff: $geotiff_instructions"
echo "dialogue/gdal $gdal_ratio  geotiff/plain $geotiff_ratio (medians of $rounds interleaved rounds)"
echo "run/floor $(ratio "$(field "$full" median)" "$(field "$floor" median)") run/gdal $(ratio "$(field "$full" median)" "$(field "$gdal" median)") rss_kib $(field "$full" rss_kib)"
echo "mosaic ${mosaic_size} cells: ${mosaic_bytes} bytes, GDAL's COG ${mosaic_gdal_bytes} bytes; mosaic/gdal $mosaic_ratio (median of $runs interleaved rounds; goal: at most 0.5)"

# The goals of the speed work, each beside its figure (ratios: medians of
# interleaved rounds of this run; the load average says how busy the machine was).
peak=0
for figures in "$full" "$plain" "$big" "$cli_big" "$sea" "$upper"; do
  r=$(field "$figures" rss_kib)
  [ "$r" -gt "$peak" ] && peak=$r
done
peak_mib=$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')
instructions_m=n/a
[ -n "$plain_cli" ] && instructions_m=$(awk -v i="$plain_cli" 'BEGIN { printf "%.0f M", i / 1e6 }')
echo
echo "goals ($rounds interleaved rounds; load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-58s %12s %10s\n' "figure" "this run" "goal"
printf '%-58s %12s %10s\n' "quiet command line / GDAL's .mem route, full window" "$cli_gdal_ratio" "<= 0.15"
printf '%-58s %12s %10s\n' "instructions of that run (callgrind)" "$instructions_m" "<= 250 M"
printf '%-58s %12s %10s\n' "piped dialogue / quiet command line" "$piped_ratio" "<= 1.03"
printf '%-58s %12s %10s\n' "10 000-record catalogue dialogue / its quiet run" "$big_ratio" "<= 1.05"
printf '%-58s %12s %10s\n' "--geotiff / the same run without it" "$geotiff_ratio" "<= 1.08"
printf '%-58s %12s %10s\n' "peak resident memory of the window runs" "$peak_mib MiB" "<= 16 MiB"
printf '%-58s %12s\n' "  the same with --geotiff (libtiff mapped; the keys helper apart)" "$(awk -v k="$(field "$geotiff" rss_kib)" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
