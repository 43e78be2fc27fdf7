#!/bin/bash
# A folder tree (nested folders, empty files, names with blanks and letters
# beyond ASCII) imported into a depot by one process and exported by
# another comes back identical: diff -r finds no difference.
set -eu
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/sub/deeper" "$src/sub dir 日本" "$src/only folders/x/y"
printf 'alpha\n' > "$src/a.txt"
head -c 40000 /dev/urandom > "$src/b.bin"
: > "$src/empty"
printf 'blank names\n' > "$src/with blanks in it.txt"
printf 'non-ASCII\n' > "$src/Grüße ñandú.txt"
head -c 16384 /dev/urandom > "$src/sub/c.txt"
head -c 16385 /dev/urandom > "$src/sub/deeper/d.txt"
: > "$src/sub/deeper/also empty"
printf 'e\n' > "$src/sub dir 日本/e.txt"
head -c 100 /dev/urandom > "$src/only folders/x/y/z.txt"
"$probe" import "$work" depot.dpt "$src"
mkdir "$work/out"
"$probe" export "$work" depot.dpt "$work/out"
diff -r "$src" "$work/out"
