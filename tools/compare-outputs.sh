#!/bin/sh
# Whether a change left the window conversion's bytes as they were: the piped
# dialogue's transcript and files, and the quiet command line's files, of two
# builds compared by md5 on the 16-sheet sample, for one fixed centre and 50
# pseudo-random ones (the same every time).
# Usage: sh tools/compare-outputs.sh OLD/mesh50txt NEW/mesh50txt NEW/make_medium
set -eu
old=$(realpath "$1"); new=$(realpath "$2"); mm=$(realpath "$3")
w=$(mktemp -d); cd "$w"
"$mm" m 533933 4 4 11 >/dev/null
centres="35.75,139.625"
i=0; seed=12345
while [ $i -lt 50 ]; do
  seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
  lat=$(awk -v s=$seed 'BEGIN{printf "%.4f", 35.5 + (s % 100000)/100000*0.42}')
  seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
  lon=$(awk -v s=$seed 'BEGIN{printf "%.4f", 139.4 + (s % 100000)/100000*0.55}')
  centres="$centres $lat,$lon"; i=$((i+1))
done
diffs=0; n=0
for c in $centres; do
  lat=${c%,*}; lon=${c#*,}
  for b in old new; do
    eval bin=\$$b
    mkdir -p $b/d$n $b/c$n
    (cd $b/d$n && printf '../../m\n%s\n%s\nout\n\n' "$lat" "$lon" | "$bin" > transcript 2>/dev/null || true)
    (cd $b/c$n && "$bin" -m ../../m -c "$lat,$lon" -o out -q > /dev/null 2>&1 || true)
  done
  for k in d c; do
    a=$(cd old/$k$n && md5sum * 2>/dev/null | sort); bb=$(cd new/$k$n && md5sum * 2>/dev/null | sort)
    [ "$a" = "$bb" ] || { echo "DIFF $k $c"; diffs=$((diffs+1)); }
  done
  n=$((n+1))
done
echo "centres: $n, runs compared: $((n*2)), differing: $diffs"
rm -rf "$w"
