#!/bin/sh
# Lints the Debian package that `make package` made: no error and no warning
# may remain. lintian is installed when it is missing and this runs as root;
# where it cannot be had the lint is skipped, saying so: a missing tool is no
# fault of the package.
# Usage: sh packaging/lint.sh <build directory>
set -eu
build=$1
if ! command -v lintian >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q lintian; } >/dev/null 2>&1 || true
fi
if ! command -v lintian >/dev/null 2>&1; then
  echo "package: not linted, lintian is not installed (apt-get install lintian)" >&2
  exit 0
fi
for deb in "$build"/mesh50txt_*.deb; do
  lintian --fail-on error,warning "$deb"
  echo "package: $deb has no lintian error or warning"
done
