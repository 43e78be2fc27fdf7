#!/usr/bin/env bash
# The export check: fails when libkorvane.so hides a symbol of its public
# headers from the programs that link it.
#
#   exportcheck.sh NM LIBRARY EXPORTLIST INTERNAL OBJECTLIST
#
# NM is binutils' nm, LIBRARY the shared library, EXPORTLIST the program that
# prints the specialisations the headers declare compiled once in the
# library, INTERNAL the list of declared symbols the library keeps to itself
# on purpose, and OBJECTLIST a file naming, one a line, the object files
# the library is linked from.
#
# A symbol of the objects is public when it is in namespace kvn (not the
# platform layer kvn::os, not an unnamed namespace) and either
#   - is defined strongly there: the out-of-line body of a function or the
#     definition of a variable that a header declares; or
#   - belongs to a specialisation EXPORTLIST names (member, static local,
#     virtual table, type information): the headers declare these extern, so
#     a program links against the library's copy of every one of them.
# Every public symbol must be exported (nm -D), or be named in INTERNAL.
# The check also fails when a specialisation has no symbol in the objects or
# an entry of INTERNAL is exported or gone, so that neither list can go
# stale and let the check pass by matching nothing.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 5 ]; then
  echo "usage: exportcheck.sh NM LIBRARY EXPORTLIST INTERNAL OBJECTLIST" >&2
  exit 2
fi
nm=$1 library=$2 exportlist=$3 internal=$4 objectlist=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$exportlist" > "$work/specs"
"$nm" -D --defined-only "$library" | awk '{ print $NF }' | sort -u > "$work/exported"
# Mangled and demangled names side by side: nm lists the symbols of each
# object in the same order with and without --demangle.
while IFS= read -r object; do
  [ -n "$object" ] || continue
  "$nm" --defined-only --no-sort "$object" | cut -d' ' -f2- > "$work/mangled"
  "$nm" --defined-only --no-sort --demangle "$object" | cut -d' ' -f3- > "$work/demangled"
  if [ "$(wc -l < "$work/mangled")" -ne "$(wc -l < "$work/demangled")" ]; then
    echo "exportcheck: nm listed $object differently when demangling" >&2
    exit 2
  fi
  paste -d'\t' "$work/mangled" "$work/demangled" | sed 's/ /\t/'
done < "$objectlist" | sort -u > "$work/symbols"
[ -s "$work/exported" ] || { echo "exportcheck: $library exports nothing" >&2; exit 2; }
[ -s "$work/symbols" ] || { echo "exportcheck: the objects define nothing" >&2; exit 2; }

awk -F'\t' -v specsfile="$work/specs" -v internalfile="$internal" -v exportedfile="$work/exported" '
function strip(name,    changed) {
  # The entity a special symbol belongs to.
  do {
    changed = sub(/^(typeinfo for |typeinfo name for |vtable for |VTT for |construction vtable for )/, "", name)
    changed += sub(/^(guard variable for |non-virtual thunk to |virtual thunk to |covariant return thunk to )/, "", name)
  } while (changed)
  return name
}
BEGIN {
  while ((getline line < specsfile) > 0) if (line != "") { specs[line] = 1; seen[line] = 0 }
  while ((getline line < internalfile) > 0) {
    if (line == "" || line ~ /^#/) continue
    # A line ending in "::" names a whole internal class or namespace.
    if (line ~ /::$/) { prefixes[line] = 1; used[line] = 0 } else { internal[line] = 1; used[line] = 0 }
  }
  while ((getline line < exportedfile) > 0) exported[line] = 1
}
{
  type = $1; mangled = $2; name = strip($3)
  # Local symbols are no one else'\''s business.
  if (type !~ /^[A-Zu]$/) next
  if (name !~ /^kvn::/ || name ~ /^kvn::os::/ || name ~ /\(anonymous namespace\)/) next
  public = type ~ /^[TDBRGSC]$/
  for (spec in specs) {
    if (name == spec || index(name, spec "::") == 1) { public = 1; seen[spec] = 1 }
  }
  if (!public) next
  ++publics
  if (mangled in exported) {
    if ($3 in internal) { print "exported, yet listed as internal: " $3; used[$3] = 1; ++faults }
    for (p in prefixes) if (index($3, p) == 1) { print "exported, yet listed as internal: " $3; used[p] = 1; ++faults }
    next
  }
  if ($3 in internal) { used[$3] = 1; next }
  for (p in prefixes) if (index($3, p) == 1) { used[p] = 1; hiddenkit = 1 }
  if (hiddenkit) { hiddenkit = 0; next }
  print "hidden: " $3 "  [" mangled "]"
  ++faults
}
END {
  for (spec in seen) if (!seen[spec]) { print "no symbol in the objects for " spec; ++faults }
  for (entry in used) if (!used[entry]) { print "listed as internal, but no such hidden symbol: " entry; ++faults }
  if (publics == 0) { print "no public symbol found at all"; ++faults }
  printf "exportcheck: %d public symbols, %d specialisations, %d faults\n", publics, length(specs), faults
  exit faults ? 1 : 0
}' "$work/symbols"
