#!/usr/bin/env bash
# sample_replay_test.sh KWIWRITE GUIDE_REPLAY SAMPLE_MAP: writes the sample's device and drives two
# routes with guide-replay: a start, one via point and a destination near the harbour, and two ends
# about 1.1 km apart whose route the network search finds. It checks what guidance told its
# listener, up to the arrival and after it:
#   - the guidance start (OnGuideStateChange then OnGuideStart) before anything else of the guidance;
#   - guide points whose distances only fall between two guide point changes (the controller's trace
#     line of an event 13), beside a few metres where a matched fix lies behind the one before;
#   - voice events;
#   - the via point in the point list with its badge until it is passed, then SetPassedViaCount(1)
#     (the first drive);
#   - the listener's groups whole and in their order (begin, set, end; clear, add, show);
#   - the arrival (OnGuideEnd) after the via point, and no guidance start or end after it.
set -euo pipefail
kwiwrite="$1"
replay="$2"
map="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$kwiwrite" --device "$map" "$work/device" > /dev/null
"$replay" "$work/device" --start 139.6899317,35.6148888 --via 139.6907460,35.6151763 \
  --dest 139.6900912,35.6146782 > "$work/near.txt"
"$replay" "$work/device" --start 139.6928016,35.6215256 --dest 139.6978651,35.6306152 > "$work/far.txt"

# Bad arguments are refused with exit 2.
status=0
"$replay" "$work/device" --start 139.69 > /dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "a missing destination gave exit $status, not 2"; exit 1; }

check() {
awk -v via="立寄地" -v vias="$2" '
BEGIN { last = -1 }
function fail(msg) { print "line " NR ": " msg ": " $0; bad = 1; exit 1 }
function args(line,   s) { s = line; sub(/^[^(]*\(/, "", s); sub(/\)[^)]*$/, "", s); return s }
{
  call = $2
  for (i = 3; i <= NF; ++i) call = call " " $i
  name = call; sub(/\(.*/, "", name)
  if ($2 == "trace") name = "trace"
}
# After the arrival guidance stays ended for the fixes that follow.
arrived { if (name == "OnGuideStart" || name == "OnGuideEnd") fail("guidance started or ended again after the arrival"); next }
# Inside a group only its own calls may come.
open == "guide" && name != "SetGuidePoint" && name != "ShowGuidePoint" { fail("guide point group broken") }
open == "road" && name != "SetRoadMode" && name != "ShowRoadMode" { fail("road group broken") }
open == "list" && name != "AddGuidePointItem" && name != "ShowGuidePointList" { fail("point list group broken") }
open == "route" && name !~ /^(SetOnRoute|OnRouteEventA|OnRouteOut|OnRouteEventB|OnRouteReturn)$/ { fail("route state group broken") }
name == "ClearGuidePoint" { open = "guide"; sets = 0; next }
name == "SetGuidePoint" {
  if (open != "guide") fail("guide point set outside its group")
  ++sets; ++points
  split(args(call), a, ","); d = a[3] + 0
  if (last >= 0 && d > last + 5) fail("guide point distance rose from " last)
  last = d
  next
}
name == "ShowGuidePoint" { if (sets != 1) fail("guide point group without one set"); open = ""; next }
name == "ClearRoadMode" { open = "road"; sets = 0; next }
name == "SetRoadMode" { if (open != "road") fail("road mode outside its group"); ++sets; next }
name == "ShowRoadMode" { if (sets != 1) fail("road group without one set"); open = ""; next }
name == "ClearGuidePointList" { open = "list"; next }
name == "AddGuidePointItem" {
  if (open != "list") fail("point list entry outside its group")
  split(args(call), a, ",")
  if (index(call, "\"" via "\"") > 0) {
    if (passedAt) fail("the via point still listed after it was passed")
    if (a[2] + 0 == 0) fail("the via point without its badge")
    ++viaShown
  }
  next
}
name == "ShowGuidePointList" { if (open != "list") fail("point list shown outside its group"); open = ""; next }
name == "BeginRouteState" { open = "route"; sets = 0; next }
name ~ /^(SetOnRoute|OnRouteEventA|OnRouteOut|OnRouteEventB)$/ {
  if (open != "route") fail("route state outside its group")
  ++sets
  next
}
name == "OnRouteReturn" { if (sets != 1) fail("route state group without one set"); open = ""; next }
name == "trace" && index(call, "イラスト") > 0 { last = -1; ++changes; next }
name == "OnGuideStateChange" && !started { getline; if ($2 != "OnGuideStart") fail("OnGuideStateChange not followed by OnGuideStart"); started = 1; next }
name == "OnVoice" { if (!started) fail("voice before the guidance start"); ++voices; next }
call == "SetPassedViaCount(1)" { if (!viaShown) fail("via passed but never listed"); passedAt = NR; next }
name == "OnGuideEnd" {
  if (!started) fail("arrival before the start")
  if (vias && !passedAt) fail("arrival before the via point was passed")
  arrived = 1
  next
}
!started && name != "trace" && name !~ /^(Hide|CloseCrossView|SetEnlargedView|BeginSignUpdate)/ { fail("guidance shown before its start") }
END {
  if (bad) exit 1
  if (!arrived) { print "no arrival (OnGuideEnd)"; exit 1 }
  if (points < 10 || changes < (vias ? 2 : 1) || voices < 1) {
    print "too little guidance: " points " guide points, " changes " changes, " voices + 0 " voice events"
    exit 1
  }
}' "$1" || { echo "in $1:"; head -40 "$1"; exit 1; }
}
check "$work/near.txt" 1
check "$work/far.txt" 0
