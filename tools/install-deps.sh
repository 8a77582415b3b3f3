#!/bin/sh
# Installs what the build needs from Debian when it is missing (the machine is root in CI).
set -e
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v g++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
# mesh50view draws its pictures with libpng; the manual pages are checked with groff.
[ -f /usr/include/png.h ] || need="$need libpng-dev"
command -v groff >/dev/null 2>&1 || need="$need groff-base"
# mesh50txt --geotiff writes through libtiff and libgeotiff.
[ -f /usr/include/x86_64-linux-gnu/tiffio.h ] || [ -f /usr/include/tiffio.h ] || need="$need libtiff-dev"
[ -f /usr/include/geotiff/geotiffio.h ] || need="$need libgeotiff-dev"
# The command line's message catalogue is compiled with gettext's msgfmt.
command -v msgfmt >/dev/null 2>&1 || need="$need gettext"
# Only for tests (--tests, as `make test` runs it), installed as root, else
# those tests say why they skip: one that the medium's directories are not
# listed (strace), the GeoTIFF's read back with GDAL (its tools and Python
# bindings), and a FUSE file system whose close fails (fusepy).
optional=""
command -v strace >/dev/null 2>&1 || optional="$optional strace"
command -v gdalinfo >/dev/null 2>&1 || optional="$optional gdal-bin"
/usr/bin/python3 -c "from osgeo import gdal_array" >/dev/null 2>&1 || optional="$optional python3-gdal"
/usr/bin/python3 -c "import fusepy" >/dev/null 2>&1 || optional="$optional python3-fusepy"
# The Japanese messages are tested under a ja_JP.UTF-8 locale (tools/ja-locale.sh makes it).
command -v localedef >/dev/null 2>&1 || optional="$optional locales"
[ "${1:-}" = --tests ] && [ -n "$optional" ] && [ "$(id -u)" = 0 ] && need="$need$optional"
# Only for fuzzing (--fuzz, as `make fuzz` runs it): clang and its libFuzzer
# runtime (libclang-rt-dev, the runtime of Debian's default clang).
fuzzable() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o /dev/null >/dev/null 2>&1
}
[ "${1:-}" = --fuzz ] && ! fuzzable && need="$need clang libclang-rt-dev"
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need
else
  echo "missing:$need -- run: sudo apt-get install$need" >&2
  exit 1
fi
