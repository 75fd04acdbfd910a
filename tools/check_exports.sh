#!/bin/sh
# Compares the defined dynamic symbols of a shared library with the export
# list (one name a line). Prints the difference and fails when they differ.
lib=$1
list=$2
if [ ! -f "$lib" ] || [ ! -f "$list" ]; then
  echo "usage: check_exports.sh LIBRARY EXPORTS" >&2
  exit 2
fi
got=$(mktemp); want=$(mktemp)
trap 'rm -f "$got" "$want"' EXIT
nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u > "$got"
sed -e 's/[[:space:]]//g' -e '/^$/d' "$list" | sort -u > "$want"
if ! diff -u "$want" "$got"; then
  echo "exported symbols of $lib differ from $list (- listed only, + exported only)" >&2
  exit 1
fi
echo "exports match: $(wc -l < "$want") names"
