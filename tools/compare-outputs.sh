#!/bin/sh
# Whether a change left the window conversion's bytes as they were: the piped
# dialogue's transcript and files, the quiet command line's files, and those
# of the quiet command line with --geotiff, of two builds compared by md5 on
# the 16-sheet sample, for one fixed centre and 50 pseudo-random ones (the
# same every time), then damaged copies of the medium.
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
diffs=0; n=0; damaged=0
for c in $centres; do
  lat=${c%,*}; lon=${c#*,}
  for b in old new; do
    eval bin=\$$b
    mkdir -p $b/d$n $b/c$n $b/g$n
    (cd $b/d$n && printf '../../m\n%s\n%s\nout\n\n' "$lat" "$lon" | "$bin" > transcript 2>/dev/null || true)
    (cd $b/c$n && "$bin" -m ../../m -c "$lat,$lon" -o out -q > /dev/null 2>&1 || true)
    (cd $b/g$n && "$bin" -m ../../m -c "$lat,$lon" -o out -q --geotiff > /dev/null 2>&1 || true)
  done
  for k in d c g; do
    a=$(cd old/$k$n && md5sum * 2>/dev/null | sort); bb=$(cd new/$k$n && md5sum * 2>/dev/null | sort)
    [ "$a" = "$bb" ] || { echo "DIFF $k $c"; diffs=$((diffs+1)); }
  done
  n=$((n+1))
done
# Damaged copies of the medium, each run at three of the centres: value texts
# that are numbers of other shapes, a value too large, a sheet cut short, two
# rows run together, NUL bytes, a catalogue record in quotes with blanks; and
# a medium whose window is mostly sea.
damage() {
  python3 - "$1" "$2" <<'PY'
import sys, os
root, kind = sys.argv[1], sys.argv[2]
def sheet(code):
    return os.path.join(root, "data", code[:4], code + ".mem")
def edit(code, change):
    path = sheet(code)
    data = bytearray(open(path, "rb").read())
    open(path, "wb").write(change(data))
def put(data, row, column, text):
    # A row: 9 bytes of code, then 200 values of 5 bytes; rows end in CR LF.
    starts = [i + 2 for i in range(len(data) - 1) if data[i:i + 2] == b"\r\n"]
    at = starts[row - 1] + 9 + 5 * (column - 1)
    data[at:at + 5] = text
    return data
if kind == "shapes":
    texts = [b" 12.5", b"  1 2", b"+0012", b"-0000", b"  -.5", b"1D2  ", b"  .5 ", b"0012 ", b"-9998", b"99999"]
    for code in ("533955", "533944"):
        def change(data):
            for k, text in enumerate(texts):
                data = put(data, 1 + 20 * k, 1 + 19 * k, text)
            return data
        edit(code, change)
elif kind == "overflow":
    edit("533955", lambda data: put(data, 150, 120, b"9D999"))
elif kind == "short":
    edit("533955", lambda data: data[:len(data) * 2 // 3])
elif kind == "joined":
    def change(data):
        at = data.find(b"\r\n", len(data) // 2)
        return data[:at] + data[at + 2:]
    edit("533944", change)
elif kind == "nul":
    def change(data):
        at = len(data) // 2
        return data[:at] + b"\0\0" + data[at:]
    edit("533955", change)
elif kind == "twice":
    # A sheet's record again at the end: its points come again once the
    # grid pass has filled the rows they fall in.
    path = os.path.join(root, "zumei.csv")
    lines = open(path, "rb").read().split(b"\r\n")
    at = len(lines) - 1 if lines[-1] in (b"", b"\x1a") else len(lines)
    lines.insert(at, lines[6])
    open(path, "wb").write(b"\r\n".join(lines))
elif kind == "catalogue":
    path = os.path.join(root, "zumei.csv")
    lines = open(path, "rb").read().split(b"\r\n")
    lines[1] = b'"  ' + lines[1].replace(b",", b'"  ,', 1)
    open(path, "wb").write(b"\r\n".join(lines))
PY
}
for kind in shapes overflow short joined nul catalogue twice sea; do
  rm -rf "m-$kind"
  if [ "$kind" = sea ]; then "$mm" m-sea 533933 4 4 11 --sea 0.63 >/dev/null
  else cp -r m "m-$kind"; damage "m-$kind" "$kind"; fi
  for c in 35.75,139.625 35.70,139.55 35.80,139.70; do
    lat=${c%,*}; lon=${c#*,}
    for b in old new; do
      eval bin=\$$b
      mkdir -p $b/d$n $b/c$n $b/g$n
      (cd $b/d$n && printf '../../m-%s\n%s\n%s\nout\n\n' "$kind" "$lat" "$lon" | "$bin" > transcript 2>/dev/null || true)
      (cd $b/c$n && { "$bin" -m "../../m-$kind" -c "$lat,$lon" -o out -q > /dev/null 2> stderr; echo "status $?" >> stderr; } || true)
      (cd $b/g$n && { "$bin" -m "../../m-$kind" -c "$lat,$lon" -o out -q --geotiff > /dev/null 2> stderr; echo "status $?" >> stderr; } || true)
    done
    for k in d c g; do
      a=$(cd old/$k$n && md5sum * 2>/dev/null | sort); bb=$(cd new/$k$n && md5sum * 2>/dev/null | sort)
      [ "$a" = "$bb" ] || { echo "DIFF $k $kind $c"; diffs=$((diffs+1)); }
    done
    n=$((n+1)); damaged=$((damaged+1))
  done
done
echo "centres: $((n - damaged)) and $damaged on damaged media, runs compared: $((n*3)), differing: $diffs"
if [ -n "${KEEP:-}" ]; then echo "kept: $w"; else rm -rf "$w"; fi
