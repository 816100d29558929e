#!/usr/bin/env bash
# round_trip_test.sh PELLOCK_PACK SAMPLE: encodes a sample with pellock-pack in a scratch folder,
# at several block sizes and exponents, and decodes it back byte for byte; bad arguments are refused.
set -euo pipefail
pack="$1"
sample="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/in.dat"
head -c 1 "$sample" > "$work/one.dat"
: > "$work/empty.dat"
for input in in.dat one.dat empty.dat; do
  for args in "" "--block-size 16" "--block-size 4000 --checkpoints 4"; do
    # shellcheck disable=SC2086
    "$pack" encode $args "$work/$input" "$work/out.mdf"
    "$pack" decode "$work/out.mdf" "$work/back.dat"
    cmp "$work/$input" "$work/back.dat"
  done
done
# Learned dictionaries: one shot and incremental, both kinds, and seed/finalize over two samples;
# a file encoded naming its dictionary decodes back; a container lists its entries in name order.
mkdir -p "$work/x" "$work/y"
head -c 6000 "$sample" > "$work/x/b.txt"
tail -c 6000 "$sample" > "$work/y/a.txt"
for args in "" "--incremental" "--kind 2" "--kind 2 --incremental" "--piece 8192 --seeds 2"; do
  # shellcheck disable=SC2086
  "$pack" learn $args "$work/learned.msd" "$work/x/b.txt" "$work/y/a.txt"
  "$pack" encode --dict "$work/learned.msd" --named "$work/in.dat" "$work/out.mdf"
  "$pack" decode "$work/out.mdf" "$work/back.dat"
  cmp "$work/in.dat" "$work/back.dat"
done
# The counting's settings reach the counting: longer pieces with more kept positions learn other
# phrases from the same samples; a narrower rank margin keeps fewer of them. The pair-merging learner
# has no such settings and refuses them.
"$pack" learn "$work/default.msd" "$work/x/b.txt" "$work/y/a.txt"
if cmp -s "$work/default.msd" "$work/learned.msd"; then exit 1; fi
"$pack" learn --margin 0 "$work/narrow.msd" "$work/x/b.txt" "$work/y/a.txt"
[ "$(stat -c %s "$work/narrow.msd")" -lt "$(stat -c %s "$work/default.msd")" ]
if "$pack" learn --kind 2 --seeds 2 "$work/l2.msd" "$work/x/b.txt" 2>/dev/null; then exit 1; fi
if "$pack" learn --kind 2 --margin 10 "$work/l2.msd" "$work/x/b.txt" 2>/dev/null; then exit 1; fi
if "$pack" learn --piece 63 "$work/l2.msd" "$work/x/b.txt" 2>/dev/null; then exit 1; fi
"$pack" seed "$work/stats.msd" "$work/x/b.txt"
"$pack" seed "$work/stats.msd" "$work/y/a.txt"
"$pack" finalize "$work/stats.msd" "$work/final.msd"
"$pack" encode --dict "$work/final.msd" --named "$work/in.dat" "$work/out.mdf"
"$pack" decode "$work/out.mdf" "$work/back.dat"
cmp "$work/in.dat" "$work/back.dat"
"$pack" defrag "$work/out.mdf" "$work/again.mdf"
cmp "$work/out.mdf" "$work/again.mdf"
# Conversions to versions 0 and 1 and back to 2 decode to the same bytes; a file without an
# embedded dictionary needs a target dictionary to be encoded again.
"$pack" encode --dict "$work/final.msd" --embed "$work/in.dat" "$work/out.mdf"
for v in 0 1; do
  "$pack" convert --version "$v" "$work/out.mdf" "$work/v$v.mdf"
  "$pack" decode "$work/v$v.mdf" "$work/back.dat"
  cmp "$work/in.dat" "$work/back.dat"
  "$pack" convert --version 2 "$work/v$v.mdf" "$work/again.mdf"
  "$pack" decode "$work/again.mdf" "$work/back.dat"
  cmp "$work/in.dat" "$work/back.dat"
done
"$pack" encode --dict "$work/final.msd" --named "$work/in.dat" "$work/out.mdf"
if "$pack" convert --version 0 "$work/out.mdf" "$work/v0.mdf" 2>/dev/null; then exit 1; fi
"$pack" convert --version 2 --dict "$work/final.msd" "$work/out.mdf" "$work/again.mdf"
"$pack" decode "$work/again.mdf" "$work/back.dat"
cmp "$work/in.dat" "$work/back.dat"
"$pack" container --dict "$work/final.msd" "$work/box.mdf" "$work/x/b.txt" "$work/y/a.txt"
[ "$("$pack" list "$work/box.mdf" | tr '\n' ' ')" = "a.txt b.txt " ]
if "$pack" encode --block-size 15 "$work/in.dat" "$work/out.mdf" 2>/dev/null; then exit 1; fi
if "$pack" encode --embed "$work/in.dat" "$work/out.mdf" 2>/dev/null; then exit 1; fi
if "$pack" decode "$work/missing.mdf" "$work/back.dat" 2>/dev/null; then exit 1; fi
echo ok
