#!/usr/bin/env bash
# check_exports.sh LIBRARY LIST
#
# Compares the symbols a shared library defines for others (nm -D --defined-only, demangled) with the
# list kept beside the library, one symbol a line ('#' starts a comment). Left out: the symbols the
# linker and the sanitizer runtimes add, and the standard library's template code the compiler emits
# with vague linkage (its visibility follows the standard library's, not ours), none of which is an
# interface of ours. Prints what differs and fails when anything does.
set -euo pipefail
lib="$1"
list="$2"

exported=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' |
  grep -Ev '^(_init|_fini|_edata|_end|__bss_start|__.*)$' |
  grep -Ev '^_Z(Z|T[VISTh]|GV)?N?[VKrR]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)' |
  c++filt | LC_ALL=C sort -u)
expected=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$list" | LC_ALL=C sort -u)

if [ "$exported" != "$expected" ]; then
  echo "$(basename "$lib") exports differ from $list:" >&2
  diff <(echo "$expected") <(echo "$exported") | sed -n 's/^< /  missing:    /p; s/^> /  unexpected: /p' >&2
  exit 1
fi
echo "$(basename "$lib"): $(echo "$exported" | wc -l) exports as listed"
