#!/bin/sh
# Builds the fuzz targets fuzz/*_fuzz.cc with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for a bounded time, all at once.
# Usage: sh fuzz/run.sh [seconds per target]        (default 60)
#
# The program's literals are Shift_JIS: GCC compiles them with
# -fexec-charset=CP932, which clang does not have. So the sources are first
# rewritten (tools/cp932_literals_main.cc): every non-ASCII character of an
# ordinary string literal becomes its CP932 bytes as \x escapes. The rewriting
# is checked before it is used: each source compiled by GCC as it is (with
# CP932) and rewritten (without) must give the same object file.
#
# Work goes to build-fuzz/: the rewritten tree, the targets, the corpora the
# runs grow (the seeds in fuzz/corpus/ stay as they are), the logs, and any
# input that broke a property (artifacts/).
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
jobs=$(nproc)

# What the build needs, from Debian: clang and its libFuzzer runtime.
need=""
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v clang++ >/dev/null 2>&1 || need="$need clang"
probe() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o "$out/probe" >/dev/null 2>&1
}
mkdir -p "$out"
if [ -z "$need" ] && probe; then :; else
  if [ "$(id -u)" != 0 ]; then
    echo "fuzz: needs clang and its libFuzzer runtime -- run: sudo apt-get install clang libclang-rt-dev" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  [ -n "$need" ] && apt-get install -y -q $need
  # The runtime of the installed clang's own version (libclang-rt-14-dev on Debian 12).
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  apt-get install -y -q "libclang-rt-$version-dev"
  probe || { echo "fuzz: clang cannot build a libFuzzer target" >&2; exit 1; }
fi

# The rewritten tree.
g++ -std=c++20 -O2 -o "$out/cp932_literals" "$root/tools/cp932_literals_main.cc"
tree="$out/tree"
rm -rf "$tree"
cd "$root"
# (The test support's: its base and its console piece, the memory device.)
sources=$(ls src/*/*.h src/*/*.cc fuzz/*.h fuzz/*.cc tests/support/*.h tests/support/console/* tools/medium.h |
  grep -v -e '_test\.cc$' -e '_test\.h$' -e '_main\.cc$')
for file in $sources; do
  mkdir -p "$tree/$(dirname "$file")"
  "$out/cp932_literals" "$file" "$tree/$file"
done
library=$(echo "$sources" | grep -e '^src/.*\.cc$' -e '^tests/support/.*\.cc$')
targets=$(echo "$sources" | grep '^fuzz/.*_fuzz\.cc$')

# The check: the same object file from GCC either way. (The version and the
# way to the message catalogues that the CMake build gives the command line
# come from a header here.)
printf '#define MESH50TXT_VERSION "fuzz"\n#define MESH50TXT_LOCALEDIR "../share/locale"\n#define MESH_GEOTIFF_SONAME "libgeotiff.so.5"\n' >"$out/version.h"
includes="-Isrc -Ifuzz -Itests/support -Itests/support/console -Itools -include $out/version.h"
mkdir -p "$out/check"
echo "$library $targets" | tr ' ' '\n' | xargs -P "$jobs" -I{} sh -c '
  name=$(echo {} | tr / _)
  g++ -std=c++20 -O1 -fexec-charset=CP932 '"$includes"' -x c++ -c - -o "'"$out"'/check/$name.gcc.o" < {} &&
  (cd "'"$tree"'" && g++ -std=c++20 -O1 '"$includes"' -x c++ -c - -o "'"$out"'/check/$name.tree.o" < {}) &&
  cmp -s "'"$out"'/check/$name.gcc.o" "'"$out"'/check/$name.tree.o" ||
  { echo "fuzz: the rewritten {} does not compile to the same code" >&2; exit 255; }'
echo "fuzz: rewritten sources compile to the same objects ($(echo "$library $targets" | wc -w) files)"

# The targets.
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -Wall -Wextra -fno-sanitize-recover=all"
mkdir -p "$out/obj"
cd "$tree"
echo "$library" | xargs -P "$jobs" -I{} sh -c '
  clang++ '"$flags"' -fsanitize=fuzzer-no-link,address,undefined '"$includes"' -c {} -o "'"$out"'/obj/$(echo {} | tr / _).o"'
rm -f "$out/libmesh.a"
ar rcs "$out/libmesh.a" "$out"/obj/*.o
names=""
for target in $targets; do
  name=$(basename "$target" _fuzz.cc)
  names="$names $name"
  # The GeoTIFF's library, as the CMake build links it (libgeotiff is loaded when a GeoTIFF is written).
  clang++ $flags -fsanitize=fuzzer,address,undefined $includes "$target" "$out/libmesh.a" -ltiff \
    -o "$out/fuzz_$name"
done

# The runs, side by side. Their scratch files go to build-fuzz/tmp: a run that
# its time limit ends does not remove them itself.
rm -rf "$out/tmp"
mkdir -p "$out/artifacts" "$out/tmp"
for name in $names; do
  mkdir -p "$out/corpus/$name"
  (
    cd "$out"
    TMPDIR="$out/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "./fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$name-" "$out/corpus/$name" "$root/fuzz/corpus/$name" \
      > "$out/$name.log" 2>&1 && status=0 || status=$?
    echo $status > "$out/$name.status"
  ) &
done
wait

failed=0
for name in $names; do
  status=$(cat "$out/$name.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")
  corpus=$(ls "$out/corpus/$name" | wc -l)
  if [ "$status" = 0 ]; then
    echo "fuzz $name: ${runs:-?} executions in ${seconds} s, corpus $corpus inputs, no fault"
  else
    failed=1
    echo "fuzz $name: FAILED (status $status), see $out/$name.log:"
    grep -E 'ERROR|property broken|runtime error|SUMMARY|Test unit written' "$out/$name.log" | head -n 10
  fi
done
exit $failed
