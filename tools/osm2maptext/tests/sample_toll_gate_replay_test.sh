#!/usr/bin/env bash
# sample_toll_gate_replay_test.sh KWIWRITE GUIDE_REPLAY SAMPLE_MAP: a drive with guide-replay through
# the sample's toll gate on the Monaco ramp (the booth at n199, 139.6455805 E 35.6274664 N), on the
# sample and on the sample without its tollgate lines. On the sample the guide point list names the
# gate at its place, as the toll gate ("料金所"), ahead of the car and again when the car reaches it;
# without the lines no gate is named anywhere on the drive.
set -euo pipefail
kwiwrite="$1"
replay="$2"
map="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

grep -q '^tollgate @n199 ' "$map" || { echo "the sample has no tollgate line at n199"; exit 1; }
grep -v '^tollgate ' "$map" > "$work/nogates.map"
"$kwiwrite" --device "$map" "$work/device" > /dev/null
"$kwiwrite" --device "$work/nogates.map" "$work/nogates" > /dev/null
drive() {
  "$replay" "$1" --start 139.6447125,35.6273633 --dest 139.6472949,35.6271973
}
drive "$work/device" > "$work/gates.txt"
drive "$work/nogates" > "$work/plain.txt"

# The gate's place in 1/256 arc-second, as the list items carry it.
gate='128697363,32834268,"料金所"'
ahead=$(grep -c "AddGuidePointItem(0,7,[1-9][0-9]*,0,$gate)" "$work/gates.txt" || true)
reached=$(grep -c "AddGuidePointItem(0,7,0,0,$gate)" "$work/gates.txt" || true)
[ "$ahead" -gt 0 ] || { echo "the gate is never listed ahead of the car"; exit 1; }
[ "$reached" -gt 0 ] || { echo "the gate is never listed where the car reaches it"; exit 1; }
grep -q 'OnGuideEnd' "$work/gates.txt" || { echo "the drive does not arrive"; exit 1; }
if grep -q '料金所' "$work/plain.txt"; then
  echo "a toll gate is listed on the sample without tollgate lines"
  exit 1
fi
grep -q 'OnGuideEnd' "$work/plain.txt" || { echo "the drive without gates does not arrive"; exit 1; }
echo "the gate is listed ahead $ahead times and at the car $reached times"
