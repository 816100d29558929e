#!/usr/bin/env bash
# edge_signboard_replay_test.sh KWIWRITE GUIDE_REPLAY: a signboard at a junction whose two ways on
# leave alike (both in their road's stored order), so that only the links they go on to tell them
# apart, and both of those links lie across a parcel edge (139.6875 E cuts c-q and x-y). Driven with
# guide-replay on each way, the board shows with the panel of the route's own way as the route's
# panel, and never the other way's.
set -euo pipefail
kwiwrite="$1"
replay="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/edge.map" <<'MAP'
node a 139.6790000 35.6300000
node b 139.6830000 35.6300000
node c 139.6860000 35.6300000
node q 139.6882000 35.6280000
node r 139.6905000 35.6262000
node x 139.6872000 35.6315000
node y 139.6888000 35.6338000
road general : a b c q r
road general : c x y
sign b c q="東町" x="北町"
MAP
"$kwiwrite" --device "$work/edge.map" "$work/device" > /dev/null

# drive DEST ROUTE OTHER: the drive from a-b to DEST shows the board with ROUTE's panel (first
# field its position on the board) as the route's (type 1) and OTHER's as another way's (type 2).
drive() {
  local out="$work/drive.txt"
  "$replay" "$work/device" --start 139.6812,35.6300 --dest "$1" > "$out"
  grep -q 'ShowSignBoard' "$out" || { echo "no signboard on the drive to $1"; exit 1; }
  grep -q "AddSignItem([12],1,\"$2\")" "$out" || { echo "the drive to $1 does not mark $2 as the route's"; exit 1; }
  grep -q "AddSignItem([12],2,\"$3\")" "$out" || { echo "the drive to $1 does not show $3 as another way"; exit 1; }
  if grep -q "AddSignItem([12],1,\"$3\")" "$out"; then echo "the drive to $1 marks $3 as the route's"; exit 1; fi
}
drive 139.6893,35.6271 東町 北町
drive 139.6882,35.6329 北町 東町
echo "both ways show their own panel as the route's"
