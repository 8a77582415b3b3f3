#!/bin/sh
# The demonstration: one run of mesh50txt with its answers piped in, inside
# <build>/demo/. Usage: sh tools/demo.sh <build directory>
set -eu
build=${1:-build}
bin="$(cd "$build" && pwd)/mesh50txt"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

# The medium, the centre latitude and longitude, the output name, Enter at the end.
printf 'r:\n35.5\n139.5\nmesh\n\n' > answers.txt
status=0
"$bin" < answers.txt > transcript.txt || status=$?

echo "== answers ($demo/answers.txt)"
cat answers.txt
echo "== console transcript ($demo/transcript.txt, CR LF line ends)"
tr -d '\r' < transcript.txt
echo "== exit status: $status"
