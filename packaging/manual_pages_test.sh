#!/bin/sh
# The manual pages render without a single warning: groff with every warning
# on, and mandoc's lint where it is installed. Exit 77 (skipped) when neither is.
# Usage: sh manual_pages_test.sh <man directory>
set -u
dir=$1
checked=no
status=0
for page in "$dir"/mesh50txt.1 "$dir"/mesh50view.1; do
  if command -v groff > /dev/null 2>&1; then
    checked=yes
    warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
      echo "groff warns on $page:"; echo "$warnings"; status=1
    fi
  fi
  if command -v mandoc > /dev/null 2>&1; then
    checked=yes
    warnings=$(mandoc -Tlint -W warning "$page" 2>&1)
    if [ -n "$warnings" ]; then
      echo "mandoc warns on $page:"; echo "$warnings"; status=1
    fi
  fi
done
[ "$checked" = yes ] || { echo "neither groff nor mandoc is installed"; exit 77; }
[ "$status" = 0 ] && echo "manual pages render without warnings"
exit $status
