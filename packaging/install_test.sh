#!/bin/sh
# Installs the build into a scratch DESTDIR, as `make install DESTDIR=...` does,
# and runs the installed programs once: a piped conversion of a sample medium
# and its picture.
# Usage: sh install_test.sh <build directory>
set -eu
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr/local > "$scratch/install.txt"
prefix="$scratch/root/usr/local"
for file in bin/mesh50txt bin/mesh50view share/man/man1/mesh50txt.1.gz share/man/man1/mesh50view.1.gz \
    share/doc/mesh50txt/README.md share/doc/mesh50txt/copyright share/doc/mesh50txt/changelog.gz \
    share/locale/ja/LC_MESSAGES/mesh50txt.mo; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; cat "$scratch/install.txt"; exit 1; }
done
[ -x "$prefix/bin/mesh50txt" ] && [ -x "$prefix/bin/mesh50view" ]

cd "$scratch"
"$build/make_medium" medium 533946 2 2 7 > /dev/null
printf 'medium\n35.7085\n139.8128\narea\n\n' | LC_ALL=C.UTF-8 "$prefix/bin/mesh50txt" > transcript.txt
for file in area.txt area_log.txt; do
  [ -f "$file" ] || { echo "the installed mesh50txt left no $file"; cat transcript.txt; exit 1; }
done
[ ! -e area.tmp ] || { echo "the point list is still there"; exit 1; }
# The installed program finds its catalogue (where the Japanese locale is there).
if locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  LC_ALL=ja_JP.UTF-8 "$prefix/bin/mesh50txt" --help | grep -q "$(printf '\344\275\277\343\201\204\346\226\271')" ||
    { echo "the installed mesh50txt --help is not in Japanese"; exit 1; }
fi
"$prefix/bin/mesh50view" area.txt
[ -f area.png ]
echo "installed under $prefix: a conversion and its picture"
