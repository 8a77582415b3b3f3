#!/bin/sh
# Installs what the build needs from Debian when it is missing (the machine is root in CI).
set -e
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v g++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need
else
  echo "missing:$need -- run: sudo apt-get install$need" >&2
  exit 1
fi
