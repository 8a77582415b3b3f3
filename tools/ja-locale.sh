#!/bin/sh
# Makes the ja_JP.UTF-8 locale that the tests of the Japanese messages run
# under, when it is missing and this runs as root (the C library translates
# only under a locale it has); otherwise those tests say why they skip.
locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' && exit 0
[ "$(id -u)" = 0 ] || { echo "no ja_JP.UTF-8 locale, and not root to make it" >&2; exit 0; }
command -v localedef >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get install -y -q locales
localedef -i ja_JP -c -f UTF-8 -A /usr/share/locale/locale.alias ja_JP.UTF-8 ||
  echo "localedef could not make ja_JP.UTF-8" >&2
exit 0
