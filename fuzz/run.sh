#!/bin/sh
# Fuzzes each target of a MESH_FUZZ build (see `make fuzz`) for a bounded
# time, all at once, and says for each what it found.
# Usage: sh fuzz/run.sh <build directory> [seconds per target]   (default 60)
#
# Work goes to the build directory: the corpora the runs grow (the seeds in
# fuzz/corpus/ stay as they are), the logs, and any input that broke a
# property (artifacts/).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "$1" && pwd)
seconds=${2:-60}
names=$(cd "$root/fuzz" && ls *_fuzz.cc | sed 's/_fuzz\.cc$//')

# The runs, side by side. Their scratch files go to tmp/: a run that its time
# limit ends does not remove them itself.
rm -rf "$out/tmp"
mkdir -p "$out/artifacts" "$out/tmp"
for name in $names; do
  mkdir -p "$out/corpus/$name"
  (
    cd "$out"
    TMPDIR="$out/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "./fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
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
