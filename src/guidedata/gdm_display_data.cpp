/*
 * Keeps the guidance display data in two records. Setters write to the staged record, and Publish
 * copies one group of fields from there to the published record, which most readers use after
 * publishing the group they need. Guide points carry a list id, so a reader that passes an id gets
 * an error when its list has been replaced. Target distances refresh on their own but stay tied to
 * the list they were measured for. On top of this, the readers choose between the first and second
 * guide point, highlight lanes and build texts and list rows for the display.
 */
#include "guidedata/gdm_display_data.h"

#include <algorithm>
#include <cstring>

#include "guidedata/gdm_state.h"
#include "guidedata/gdm_via_table.h"

namespace {

constexpr uint8_t kDisplayCodes[32] = {0, 1, 2, 3, 1, 1, 10, 255, 255, 0, 0, 7, 9, 8, 7, 7,
                                       0, 4, 5, 6, 4, 4, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
const char16_t kFerryTerminal[] = u"フェリーターミナル";
const char16_t kTollGate[] = u"料金所";
constexpr uint32_t kLaneBytes = 16;
constexpr uint32_t kHighlightReach = 2150;  // metres
constexpr uint32_t kSignalReach = 1000;      // metres

// Shift-JIS bytes of the toll text.
constexpr uint8_t kFullWidthDigitLead = 0x82;
constexpr uint8_t kFullWidthZeroTrail = 0x4F;
constexpr uint8_t kYen[2] = {0x89, 0x7E};
constexpr uint8_t kUnknownFee[] = {0x81, 0x96, 0x81, 0x96, 0x81, 0x96, 0x81, 0x96, 0x81, 0x96, 0x89, 0x7E};
constexpr uint32_t kLargestFee = 99999;

// The size comes from the destination field, so the source must hold at least that many bytes. A
// null source leaves the field as it was.
template <size_t N>
void CopyBytes(uint8_t (&destination)[N], const uint8_t* source) {
  if (source != nullptr) std::memcpy(destination, source, N);
}
// Here the size comes from the published field, so the caller's buffer must be at least as large
// as that field. A null destination is skipped.
template <size_t N>
void CopyOut(uint8_t* destination, const uint8_t (&source)[N]) {
  if (destination != nullptr) std::memcpy(destination, source, N);
}

// Copies a wide text of at most `sourceChars` characters into `destinationChars`, always terminated.
void CopyText(char16_t* destination, size_t destinationChars, const char16_t* source, size_t sourceChars) {
  size_t n = 0;
  // One place is kept for the terminator, so a 12-character destination takes at most 11
  // characters. The source needs no terminator of its own if sourceChars bounds it.
  while (n + 1 < destinationChars && n < sourceChars && source[n] != 0) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
}
template <size_t D, size_t S>
void CopyText(char16_t (&destination)[D], const char16_t (&source)[S]) {
  CopyText(destination, D, source, S);
}

uint16_t ReadU16(const uint8_t* bytes, size_t offset) {
  uint16_t v;
  // Copying the bytes avoids an unaligned read, since the offsets point into plain byte blocks.
  // The value is taken in the host's byte order.
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

bool SamePosition(const GDM_Position& a, const GDM_Position& b) {
  return a.longitude == b.longitude && a.latitude == b.latitude;
}

// Lanes compare as the engine gave them: the highlight bit is the cache's own mark.
bool SameLanes(const GDM_LaneRecord& a, const GDM_LaneRecord& b) {
  if (a.count != b.count || a.side != b.side) return false;
  for (uint32_t i = 0; i < kLaneBytes; ++i) {
    if ((a.lanes[i] & ~GDM_LANE_HIGHLIGHT) != (b.lanes[i] & ~GDM_LANE_HIGHLIGHT)) return false;
  }
  return true;
}

// The count comes with the data and may exceed the array, so each walk over the lanes is cut to
// 16.
uint32_t LaneWalk(const GDM_LaneRecord& lanes) { return std::min<uint32_t>(lanes.count, kLaneBytes); }

bool IsRouteLane(uint8_t lane) { return (lane & GDM_LANE_ROUTE) != 0; }

}  // namespace

// Only the low five bits select the entry, which keeps the index inside the table: type 35 reads
// entry 3 and gives code 3.
uint16_t GDM_DisplayCode(uint16_t pointType) { return kDisplayCodes[pointType & 31]; }

uint16_t GDM_AdjustedDisplayCode(const GDM_GuidePointEntry& entry) {
  const uint16_t code = GDM_DisplayCode(entry.pointType);
  if (GDM_FacilityKind(entry) != 15) return code;
  // For facility kind 15 the codes fall into two groups. Type 17, for example, maps to code 4 and
  // so becomes 13, while a code outside 1 to 6 stays as it is.
  if (code >= 1 && code <= 3) return 12;
  if (code >= 4 && code <= 6) return 13;
  return code;
}

GDM_DisplayData::GDM_DisplayData() {
  // With both records zeroed, pointCount is 0, which the readers of the point list treat as an
  // empty list.
  std::memset(&published_, 0, sizeof published_);
  std::memset(&staged_, 0, sizeof staged_);
}

void GDM_DisplayData::Publish(uint32_t kind) {
  GDM_DisplayRecord& p = published_;
  const GDM_DisplayRecord& s = staged_;
  staged_.publishKind = kind;
  // These four words are copied for every kind, before the switch. A reader that needs nothing
  // else passes GDM_PUBLISH_ROUTE, which has no case of its own and ends in the default branch.
  p.routeState = s.routeState;
  p.linkWordA = s.linkWordA;
  p.stateWord = s.stateWord;
  p.firstPointPassed = s.firstPointPassed;
  switch (kind) {
    case GDM_PUBLISH_ADVISER:
      std::memcpy(p.routePosition, s.routePosition, sizeof p.routePosition);
      std::memcpy(p.adviserTag, s.adviserTag, sizeof p.adviserTag);
      break;
    case GDM_PUBLISH_BOARDS:
      std::memcpy(p.routePosition, s.routePosition, sizeof p.routePosition);
      std::memcpy(p.routeLinkPosition, s.routeLinkPosition, sizeof p.routeLinkPosition);
      p.highwayBoards = s.highwayBoards;
      std::memcpy(p.adviserTag, s.adviserTag, sizeof p.adviserTag);
      break;
    case GDM_PUBLISH_MESSAGE:
      std::memcpy(p.routePosition, s.routePosition, sizeof p.routePosition);
      std::memcpy(p.adviserMessage, s.adviserMessage, sizeof p.adviserMessage);
      break;
    case GDM_PUBLISH_CROSSING:
      p.nextCrossing = s.nextCrossing;
      break;
    case GDM_PUBLISH_EXTRA_CROSSING:
      p.extraCrossing = s.extraCrossing;
      break;
    case GDM_PUBLISH_VIA_COUNT:
      p.passedViaCount = s.passedViaCount;
      break;
    case GDM_PUBLISH_TARGET: {
      // The guide point distances belong to the staged list: while an older list is still the
      // published one they stay with it, so that no reader pairs the old points with the new
      // distances (the via point's name with the destination's distance at a via change).
      int32_t shown[GDM_POINTS];
      // The distances on show must be saved before the whole block is assigned, because the
      // assignment overwrites them.
      std::memcpy(shown, p.target.pointDistance, sizeof shown);
      p.target = s.target;
      if (s.listId != p.listId) std::memcpy(p.target.pointDistance, shown, sizeof shown);
      std::memcpy(p.targetTag, s.targetTag, sizeof p.targetTag);
      std::memcpy(p.routeLinkPosition, s.routeLinkPosition, sizeof p.routeLinkPosition);
      p.tourWord = s.tourWord;
      std::memcpy(p.arrivalTag, s.arrivalTag, sizeof p.arrivalTag);
      std::memcpy(p.routePosition, s.routePosition, sizeof p.routePosition);
      p.dispInfoFlag = s.dispInfoFlag;
      break;
    }
    case GDM_PUBLISH_POINTS: {
      p.pointCount = s.pointCount;
      p.listId = s.listId;
      // The list id has just moved to the staged one, so its distances have to move in the same
      // step. From then on GDM_PUBLISH_TARGET lets newer distances through.
      std::memcpy(p.target.pointDistance, s.target.pointDistance, sizeof p.target.pointDistance);
      // Entries behind a smaller count keep their old published bytes.
      const uint32_t n = std::min<uint32_t>(s.pointCount, GDM_POINTS);
      std::memcpy(p.points, s.points, n * sizeof p.points[0]);
      break;
    }
    case GDM_PUBLISH_ROAD_NAME:
      p.roadName = s.roadName;
      break;
    case GDM_PUBLISH_INFO_WORD:
      p.dispInfoWord = s.dispInfoWord;
      break;
    case GDM_PUBLISH_TOLL:
      p.tollFee = s.tollFee;
      p.tollAux = s.tollAux;
      break;
    case GDM_PUBLISH_ARROWS: {
      p.arrowCount = s.arrowCount;
      const uint32_t n = std::min<uint32_t>(s.arrowCount, GDM_POINTS);
      std::memcpy(p.arrows, s.arrows, n * sizeof p.arrows[0]);
      break;
    }
    case GDM_PUBLISH_LINK:
      p.linkWordB = s.linkWordB;
      p.linkIndex = s.linkIndex;
      break;
    case GDM_PUBLISH_DISPLAY:
      p.dispInfoFlag = s.dispInfoFlag;
      p.dispSubFlag = s.dispSubFlag;
      p.dispLevel = s.dispLevel;
      break;
    case GDM_PUBLISH_SIGNAL:
      p.signalWord = s.signalWord;
      break;
    case GDM_PUBLISH_POINT_LIST:
      p.pointListEnabled = s.pointListEnabled;
      break;
    default:
      break;
  }
}

// A highway point in first place stands aside for the entry after it. pointCount isn't looked at,
// so with a single published point the second entry may hold older bytes; a caller that cares must
// check the count first, as GetCurrentPointDisplayCode does.
const GDM_GuidePointEntry& GDM_DisplayData::CurrentPoint() const {
  return GDM_IsHighwayPoint(published_.points[0]) ? published_.points[1] : published_.points[0];
}

uint32_t GDM_DisplayData::PublishedPoints() const {
  return std::min<uint32_t>(published_.pointCount, GDM_POINTS);
}

// Accepts the id of either record. A match with the staged list also refreshes the target data; a
// caller still holding only the published id gets the target as last published.
bool GDM_DisplayData::CheckListId(uint16_t listId) {
  if (listId == staged_.listId) {
    Publish(GDM_PUBLISH_TARGET);
    return true;
  }
  return listId == published_.listId;
}

// ---- Readers ----

int16_t GDM_DisplayData::GetEnlargedViewKind() { return CurrentPoint().enlargedViewKind; }

// Fills in what the staged target leaves open. The time is looked up only while the status is 0,
// and minutes is written only if that lookup succeeds, so the caller must preset it. The distance
// is replaced whenever a matching guide point is in the published list, whatever the status.
void GDM_DisplayData::CompleteTarget(bool destination, GDM_TargetPart* part, uint32_t* minutes,
                                     GDM_ViaPointTable* via) const {
  if (part->status == 0) {
    uint32_t status = GDM_ERR_BAD_ARGUMENT;
    int32_t time = -1;
    if (via != nullptr) {
      status = destination ? via->GetDestinationTime(&time) : via->GetArrivalTimes(0, 1, &time, nullptr);
    }
    // The sum is whole minutes plus one: 0 and 59 seconds both give 1, 60 gives 2 and 125 gives 3.
    if (status == 0) {
      *minutes = (static_cast<uint32_t>(time) + 60) / 60;
    } else if (status == GDM_ERR_NOTHING_SET) {
      part->status = 2;
    } else {
      part->status = 3;
    }
  }
  const GDM_DisplayRecord& p = published_;
  if (p.pointCount == 0) return;
  // A search for the via point also accepts the destination, while a search for the destination
  // accepts nothing else.
  auto wanted = [destination](const GDM_GuidePointEntry& e) {
    const uint16_t type = GDM_PointType(e);
    return type == GDM_POINT_DESTINATION || (!destination && type == GDM_POINT_VIA);
  };
  // The first entry wins over the second. When neither matches, the distance that came with the
  // target block stays.
  if (wanted(p.points[0])) {
    part->distance = static_cast<uint32_t>(p.target.pointDistance[0]);
  } else if (p.pointCount == 2 && wanted(p.points[1])) {
    part->distance = static_cast<uint32_t>(p.target.pointDistance[1]);
  }
}

uint32_t GDM_DisplayData::GetTargetInfo(uint16_t which, uint32_t* distance, uint16_t* heading, uint32_t* minutes,
                                        GDM_ViaPointTable* via) {
  // The minutes pointer is required, while distance and heading may be null. A minutes value of
  // 0xFFFFFFFF on return means that no time was found.
  if (minutes == nullptr) return GDM_ERR_BAD_ARGUMENT;
  Publish(GDM_PUBLISH_TARGET);
  *minutes = 0xFFFFFFFFu;
  const bool destination = which == 0;
  // A copy is completed, so the status and distance worked out here don't get into the published
  // record. Every value of which other than 0 selects the via point.
  GDM_TargetPart part = destination ? published_.target.destination : published_.target.via;
  CompleteTarget(destination, &part, minutes, via);
  if (distance != nullptr) *distance = part.distance;
  if (heading != nullptr) *heading = part.heading;
  return part.status;
}

uint32_t GDM_DisplayData::GetNamedPoints(GDM_NamedPoints* out) {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  // Unnamed points are passed over without using a row, so the two results can come from entries
  // that aren't neighbours.
  for (uint32_t j = 0; j < PublishedPoints() && out->count < 2; ++j) {
    const GDM_GuidePointEntry& e = published_.points[j];
    if (e.name[0] == 0) continue;
    GDM_NamedPoint& named = out->entries[out->count++];
    named.position = {e.longitude, e.latitude};
    CopyText(named.name, e.name);
  }
  return 0;
}

int32_t GDM_DisplayData::GetNextPointDistance() {
  Publish(GDM_PUBLISH_TARGET);
  // An empty list gives -1, which can't be mistaken for a distance of 0 at the point itself.
  return published_.pointCount == 0 ? -1 : published_.target.pointDistance[0];
}

uint8_t GDM_DisplayData::GetDispInfoFlag() {
  Publish(GDM_PUBLISH_DISPLAY);
  return published_.dispInfoFlag;
}

uint32_t GDM_DisplayData::GetEnlargedViewGeometry(uint8_t* out56) {
  Publish(GDM_PUBLISH_DISPLAY);
  CopyOut(out56, CurrentPoint().viewGeometry);
  return 0;
}

uint32_t GDM_DisplayData::GetEnlargedViewMarks(uint8_t* out164) {
  CopyOut(out164, CurrentPoint().viewMarks);
  return 0;
}

uint32_t GDM_DisplayData::GetGuidePointDisplay(uint16_t listId, GDM_GuidePointDisplay* out) {
  // The checks run in a fixed order: an empty list answers 0xFFFFFFFF before the id is compared,
  // and a null out returns 0 only after the id has matched.
  if (published_.pointCount == 0) return 0xFFFFFFFFu;
  if (listId != published_.listId) return GDM_ERR_LIST_ID;
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  const GDM_GuidePointEntry& first = published_.points[0];
  CopyText(out->name, first.name);
  out->lanes = first.lanes;
  out->signs = first.signs;
  // The highlight goes on the caller's copy, and the published lanes stay as they were.
  MarkLanes(0, &out->lanes);
  return 0;
}

uint32_t GDM_DisplayData::GetEnlargedViewData(uint16_t listId, uint8_t* out164) {
  if (published_.pointCount == 0) return 0;
  if (listId != published_.listId) return GDM_ERR_LIST_ID;
  CopyOut(out164, CurrentPoint().viewData);
  return 0;
}

// The number of points is returned even when out is null, so a caller can ask for it alone. Blocks
// past that number are left untouched.
uint16_t GDM_DisplayData::GetAllEnlargedViewData(GDM_ViewDataArray* out) {
  const uint32_t n = PublishedPoints();
  if (out != nullptr) {
    for (uint32_t j = 0; j < n; ++j) std::memcpy(out->blocks[j], published_.points[j].viewData, sizeof out->blocks[j]);
  }
  return static_cast<uint16_t>(n);
}

// Refreshes the cache from the published crossing and hands out a copy. If the first signal
// position and the lanes are the same as last time, the earlier highlight is carried over, so it
// doesn't jump while the distance to the guide point shrinks; for a new crossing it is worked out
// by MarkLanes.
uint32_t GDM_DisplayData::CrossingReader(const GDM_CrossingBody& published, GDM_CrossingBody* cache,
                                         GDM_CrossingBody* out) {
  // The old lanes must be copied first, because the cache is overwritten before they are put back.
  const GDM_LaneRecord kept = cache->lanes;
  const bool unchanged =
      SamePosition(published.signalPositions[0], cache->signalPositions[0]) && SameLanes(published.lanes, kept);
  *cache = published;
  if (unchanged) {
    cache->lanes = kept;
  } else {
    MarkLanes(1, &cache->lanes);
  }
  *out = *cache;
  return 0;
}

uint32_t GDM_DisplayData::GetExtraCrossingDisplay(GDM_CrossingBody* out) {
  Publish(GDM_PUBLISH_EXTRA_CROSSING);
  if (out == nullptr) return 0;
  return CrossingReader(published_.extraCrossing, &GDM_State().extraCrossingCache, out);
}

uint32_t GDM_DisplayData::GetNextCrossingDisplay(GDM_CrossingDisplay* out) {
  Publish(GDM_PUBLISH_CROSSING);
  if (out == nullptr) return 0;
  std::memcpy(out->tailA, published_.nextCrossing.tailA, sizeof out->tailA);
  std::memcpy(out->tailB, published_.nextCrossing.tailB, sizeof out->tailB);
  return CrossingReader(published_.nextCrossing.body, &GDM_State().nextCrossingCache, &out->body);
}

// Highlights the route lanes that suit the next manoeuvre. Mode 0 takes the lanes of the first
// guide point and looks ahead to the second; mode 1 takes the lanes of a crossing and looks ahead
// to the first. All route lanes are lit at the start, and each early return below leaves them so,
// except where type 22 or 6 has narrowed them. Only when the point ahead is close enough is the
// choice reduced to one lane.
void GDM_DisplayData::MarkLanes(uint32_t mode, GDM_LaneRecord* record) const {
  if (record == nullptr) return;
  uint8_t* b = record->lanes;
  const uint32_t n = LaneWalk(*record);
  for (uint32_t i = 0; i < n; ++i) {
    if (IsRouteLane(b[i])) b[i] |= GDM_LANE_HIGHLIGHT;
  }
  const GDM_DisplayRecord& p = published_;
  if (mode == 0) {
    const uint16_t type = GDM_PointType(p.points[0]);
    if (type == 22) {
      // For this type only the first lane stays lit, provided it is a route lane; otherwise all
      // route lanes keep their highlight.
      if (n >= 2 && IsRouteLane(b[0])) {
        for (uint32_t i = 1; i < n; ++i) {
          if (IsRouteLane(b[i])) b[i] &= ~GDM_LANE_HIGHLIGHT;
        }
      }
      return;
    }
    if (type == 6) {
      // The mirror case: the last lane stays lit if it is a route lane.
      if (n >= 2 && IsRouteLane(b[n - 1])) {
        for (uint32_t i = 0; i + 1 < n; ++i) {
          if (IsRouteLane(b[i])) b[i] &= ~GDM_LANE_HIGHLIGHT;
        }
      }
      return;
    }
  }
  // A negative distance gives nothing to measure from, so all route lanes stay lit.
  const int32_t d0 = p.target.pointDistance[0];
  if (d0 < 0) return;
  int32_t d;
  if (mode == 0) {
    if (p.target.pointDistance[1] < 1) return;
    // The stretch between the two points counts, not the distance from the vehicle: with the
    // points at 300 and 900 metres it is 600.
    d = p.target.pointDistance[1] - d0;
  } else {
    if (d0 == 0) return;
    d = d0;
  }
  // Taken as unsigned, so a negative difference keeps every route lane highlighted too.
  if (static_cast<uint32_t>(d) > kHighlightReach) return;

  enum Choice { kFirst, kLast, kMiddle } choice;
  const GDM_GuidePointEntry& e = mode == 0 ? p.points[1] : p.points[0];
  const uint16_t kind = e.pointKind;
  if (kind == 1 || kind == 5 || kind == 6) {
    choice = kFirst;
  } else if (e.lanes.count == 0 || e.lanes.count > kLaneBytes) {
    // Without a usable lane record the type of the point ahead decides: 1 to 6 take the last route
    // lane, 16 to 22 the first, and others the middle one.
    const uint16_t type = GDM_PointType(e);
    choice = (type >= 1 && type <= 6) ? kLast : (type >= 16 && type <= 22) ? kFirst : kMiddle;
  } else if (IsRouteLane(e.lanes.lanes[0])) {
    // The lanes of the point ahead show the side to be on: a route lane at the left end of the
    // array asks for the first one here, and one at the right end for the last.
    choice = kFirst;
  } else if (IsRouteLane(e.lanes.lanes[e.lanes.count - 1])) {
    choice = kLast;
  } else {
    choice = kMiddle;
  }

  int32_t first = -1, last = -1;
  for (uint32_t i = 0; i < n; ++i) {
    if (!IsRouteLane(b[i])) continue;
    // The general highlight is taken back while the outermost route lanes are found, so that just
    // one is lit afterwards.
    b[i] &= ~GDM_LANE_HIGHLIGHT;
    if (first < 0) first = static_cast<int32_t>(i);
    last = static_cast<int32_t>(i);
  }
  if (first < 0) return;
  if (choice == kFirst) {
    b[first] |= GDM_LANE_HIGHLIGHT;
  } else if (choice == kLast) {
    b[last] |= GDM_LANE_HIGHLIGHT;
  } else {
    // The halved sum rounds down: route lanes 1 and 4 give 2. If lane 2 isn't on the route, the
    // search tries 1 and then 3, so the lower index wins at equal distance.
    const int32_t m = (first + last) / 2;
    if (IsRouteLane(b[m])) {
      b[m] |= GDM_LANE_HIGHLIGHT;
      return;
    }
    // The search can't run empty, since first and last are route lanes themselves and with 16
    // lanes neither is more than 8 places from the middle.
    for (int32_t i = 1; i <= 14; ++i) {
      if (m - i >= first && IsRouteLane(b[m - i])) {
        b[m - i] |= GDM_LANE_HIGHLIGHT;
        return;
      }
      if (m + i <= last && IsRouteLane(b[m + i])) {
        b[m + i] |= GDM_LANE_HIGHLIGHT;
        return;
      }
    }
  }
}

void GDM_DisplayData::GetRoadName(GDM_RoadName* out) {
  Publish(GDM_PUBLISH_ROAD_NAME);
  if (out != nullptr) *out = published_.roadName;
}

uint32_t GDM_DisplayData::IsOnRoute() {
  // This kind copies just the common words, so asking for the route state leaves lists and
  // distances alone.
  Publish(GDM_PUBLISH_ROUTE);
  return published_.routeState;
}

uint32_t GDM_DisplayData::GetGuidePointSigns(uint16_t listId, GDM_SignTexts* out) {
  if (published_.pointCount == 0) return 0;
  if (listId != published_.listId) return GDM_ERR_LIST_ID;
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  const GDM_GuidePointEntry& first = published_.points[0];
  const GDM_GuidePointEntry& second = published_.points[1];
  // At a highway point the sign of the entry behind it is shown alone. If that entry has no sign
  // text, the first point's own sign is used as for an ordinary point.
  if (GDM_IsHighwayPoint(first) && second.signText[0] != 0) {
    CopyText(out->first, second.signText);
    out->count = 1;
  } else if (first.signText[0] != 0) {
    CopyText(out->first, first.signText);
    out->count = 1;
    Publish(GDM_PUBLISH_TARGET);
    // The second sign is added only when its point is less than 1000 metres away. The cast turns a
    // negative distance into a very large number, so an unknown distance adds no sign.
    if (static_cast<uint32_t>(published_.target.pointDistance[1]) < kSignalReach && second.signText[0] != 0) {
      CopyText(out->second, second.signText);
      out->count = 2;
    }
  }
  return 0;
}

uint32_t GDM_DisplayData::GetGuidePointInfo(uint16_t listId, GDM_GuidePointInfo* out) {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  if (published_.pointCount == 0) {
    // The state tells an empty list (-2) from a filled one (1) and from a single point of facility
    // kind 1 or 5 (0). Even with no points the first row carries two road words, read from the
    // target tag, while count stays 0.
    out->state = -2;
    out->entries[0].roadKind = ReadU16(published_.targetTag, 0);
    out->entries[0].roadSubKind = ReadU16(published_.targetTag, 2);
    return 0;
  }
  if (!CheckListId(listId)) return GDM_ERR_LIST_ID;
  out->state = 1;
  const GDM_DisplayRecord& p = published_;
  // A toll gate in first place is dropped once it has been passed, so the rows begin with the
  // point after it.
  const bool skipFirst = GDM_IsHighwayPoint(p.points[0]) && GDM_FacilityKind(p.points[0]) == GDM_FACILITY_TOLL_GATE &&
                         p.firstPointPassed == 1;
  for (uint32_t j = skipFirst ? 1 : 0; j < PublishedPoints(); ++j) {
    const GDM_GuidePointEntry& e = p.points[j];
    GDM_GuidePointInfoEntry& row = out->entries[out->count++];
    if (e.name[0] != 0) {
      CopyText(row.name, e.name);
    } else if (GDM_FacilityKind(e) == GDM_FACILITY_FERRY) {
      CopyText(row.name, kFerryTerminal);
    } else if (GDM_FacilityKind(e) == GDM_FACILITY_TOLL_GATE) {
      CopyText(row.name, kTollGate);
    }
    row.roadKind = e.roadKind;
    row.roadSubKind = e.roadSubKind;
    row.displayCode = GDM_AdjustedDisplayCode(e);
    row.pointKind = e.pointKind;
    // The distance is indexed by the place in the list, not by the row; after a skipped first
    // point, row 0 takes distance 1.
    row.distance = p.target.pointDistance[j];
  }
  if (p.pointCount == 1) {
    const uint16_t facility = GDM_FacilityKind(p.points[0]);
    if (facility == 1 || facility == 5) {
      out->state = 0;
    } else {
      // The second row gets only these two words and isn't included in count, so a reader must not
      // take it for a guide point.
      out->entries[1].roadKind = p.points[0].singleWordA;
      out->entries[1].roadSubKind = p.points[0].singleWordB;
    }
  }
  return 0;
}

void GDM_DisplayData::GetRoutePosition(uint8_t* out40) {
  Publish(GDM_PUBLISH_BOARDS);
  CopyOut(out40, published_.routePosition);
}

uint32_t GDM_DisplayData::GetFirstPointRef(GDM_Position* out) {
  if (published_.pointCount == 0) return 0;
  const GDM_GuidePointEntry& e = published_.points[0];
  // For an empty list the function has already returned 0, and out keeps what the caller put
  // there. GetSignals relies on that.
  if (out != nullptr) *out = {e.longitude, e.latitude};
  return e.pointRef;
}

uint32_t GDM_DisplayData::GetFirstPointPosition(GDM_Position* out) {
  const GDM_DisplayRecord& p = published_;
  if (p.pointCount == 0) return 0;
  // A passed highway point gives way to the next one, but only if there is a next one; otherwise
  // its own position is still reported.
  const bool second = GDM_IsHighwayPoint(p.points[0]) && p.firstPointPassed == 1 && p.pointCount > 1;
  const GDM_GuidePointEntry& e = p.points[second ? 1 : 0];
  if (out != nullptr) *out = {e.longitude, e.latitude};
  return 1;
}

uint32_t GDM_DisplayData::GetCurrentPointRef(uint16_t* auxWord) {
  const GDM_DisplayRecord& p = published_;
  // Here dispInfoFlag decides whether a highway point is stepped over, not firstPointPassed as in
  // GetFirstPointPosition.
  const GDM_GuidePointEntry& e = (GDM_IsHighwayPoint(p.points[0]) && p.dispInfoFlag == 1) ? p.points[1] : p.points[0];
  if (auxWord != nullptr) *auxWord = e.auxWord;
  return e.pointRef;
}

uint32_t GDM_DisplayData::GetSecondPointRef(GDM_Position* out) {
  if (published_.pointCount < 2) return 0;
  const GDM_GuidePointEntry& e = published_.points[1];
  if (out != nullptr) *out = {e.longitude, e.latitude};
  return e.pointRef;
}

uint8_t GDM_DisplayData::GetTollFee(uint32_t* fee, uint8_t* flag) {
  // Asking for the fee also makes the staged points and arrows the published ones, so ids of the
  // earlier list may be refused afterwards.
  Publish(GDM_PUBLISH_POINTS);
  Publish(GDM_PUBLISH_ARROWS);
  const GDM_GuidePointEntry& first = published_.points[0];
  const uint8_t value = first.tollFlag != 0 ? 1 : 0;
  if (fee != nullptr) *fee = first.tollFee;
  if (flag != nullptr) *flag = value;
  return value;
}

uint16_t GDM_DisplayData::GetTollFeeValue(uint32_t* fee) {
  // This fee is the one set by SetTollFee and is separate from the fee stored in the guide point,
  // which GetTollFee returns.
  Publish(GDM_PUBLISH_TOLL);
  if (fee != nullptr) *fee = published_.tollFee;
  return published_.tollAux;
}

// Appends the fee to the text already in the buffer, as two-byte digits followed by the yen sign.
// A fee of 0 or above 99999 instead replaces the whole text with the unknown-fee bytes. If the
// room is too small, the text stays as it was, though aux has been set.
void GDM_DisplayData::GetTollFeeText(char* text, uint32_t capacity, uint16_t* aux) {
  if (text == nullptr || aux == nullptr) return;
  uint32_t fee = 0;
  *aux = GetTollFeeValue(&fee);
  if (fee >= 1 && fee <= kLargestFee) {
    uint8_t digits[5];
    uint32_t count = 0;
    // The digits come out lowest first and are written from the back: 1320 is collected as 0, 2,
    // 3, 1. With two bytes for each digit, two for the yen sign and the terminator, it needs 11
    // free bytes.
    for (uint32_t rest = fee; rest != 0; rest /= 10) digits[count++] = static_cast<uint8_t>(rest % 10);
    const size_t used = strnlen(text, capacity);
    // The text already in the buffer, the digits, the yen sign and the terminator must fit.
    if (used >= capacity || capacity - used < 2 * count + sizeof kYen + 1) return;
    uint8_t* at = reinterpret_cast<uint8_t*>(text) + used;
    while (count != 0) {
      *at++ = kFullWidthDigitLead;
      *at++ = static_cast<uint8_t>(kFullWidthZeroTrail + digits[--count]);
    }
    *at++ = kYen[0];
    *at++ = kYen[1];
    *at = 0;
    return;
  }
  if (capacity < sizeof kUnknownFee + 1) return;
  std::memcpy(text, kUnknownFee, sizeof kUnknownFee);
  text[sizeof kUnknownFee] = 0;
}

uint32_t GDM_DisplayData::GetSpareFlag(uint8_t* out) {
  if (out != nullptr) *out = 0;
  return 0;
}

uint32_t GDM_DisplayData::GetHighwayBoards(uint8_t* board1, uint8_t* board2) {
  Publish(GDM_PUBLISH_BOARDS);
  const GDM_HighwayBoards& boards = published_.highwayBoards;
  // Without boards neither buffer is written, so the caller must go by the return value.
  if (boards.present != 1) return 0;
  CopyOut(board1, boards.boards[0]);
  CopyOut(board2, boards.boards[1]);
  return 1;
}

void GDM_DisplayData::GetAdviserMessage(uint8_t* out20) {
  Publish(GDM_PUBLISH_MESSAGE);
  CopyOut(out20, published_.adviserMessage);
}

void GDM_DisplayData::GetFirstPointTag(uint8_t* out4) { CopyOut(out4, published_.points[0].pointTag); }

uint16_t GDM_DisplayData::GetLinkWords(uint16_t* wordA, uint16_t* wordB) {
  Publish(GDM_PUBLISH_LINK);
  if (wordA != nullptr) *wordA = static_cast<uint16_t>(published_.linkWordA);
  if (wordB != nullptr) *wordB = static_cast<uint16_t>(published_.linkWordB);
  return static_cast<uint16_t>(published_.linkWordB);
}

void GDM_DisplayData::GetRouteLinkPosition(uint8_t* out104) {
  Publish(GDM_PUBLISH_TARGET);
  CopyOut(out104, published_.routeLinkPosition);
}

uint16_t GDM_DisplayData::GetDispLevel() {
  Publish(GDM_PUBLISH_DISPLAY);
  return static_cast<uint16_t>(published_.dispLevel);
}

uint32_t GDM_DisplayData::IsStateWordSet() {
  Publish(GDM_PUBLISH_ROUTE);
  return published_.stateWord == 1 ? 1 : 0;
}

uint32_t GDM_DisplayData::GetCurrentPointDisplayCode(uint16_t* code) {
  const GDM_DisplayRecord& p = published_;
  if (p.pointCount == 0) return 0;
  // CurrentPoint would step to the second entry here, so a highway point that stands alone counts
  // as having no code.
  if (GDM_IsHighwayPoint(p.points[0]) && p.pointCount < 2) return 0;
  if (code != nullptr) *code = GDM_DisplayCode(CurrentPoint().pointType);
  return 1;
}

uint32_t GDM_DisplayData::HasTollChange() {
  return published_.pointCount != 0 && GDM_FacilityKind(published_.points[0]) == GDM_FACILITY_TOLL_CHANGE ? 1 : 0;
}

int16_t GDM_DisplayData::GetTourWord() {
  Publish(GDM_PUBLISH_TARGET);
  return published_.tourWord;
}

void GDM_DisplayData::GetAdviserTag(uint8_t* out8) {
  Publish(GDM_PUBLISH_ADVISER);
  CopyOut(out8, published_.adviserTag);
}

void GDM_DisplayData::GetArrivalTag(uint8_t* out8) {
  Publish(GDM_PUBLISH_TARGET);
  CopyOut(out8, published_.arrivalTag);
}

uint32_t GDM_DisplayData::GetLinkIndex(uint32_t* index, uint16_t* wordB) {
  Publish(GDM_PUBLISH_LINK);
  // A negative value in either field means there is no link; the index is unsigned and has to be
  // cast for the test to work.
  if (static_cast<int32_t>(published_.linkIndex) < 0 || published_.linkWordB < 0) return 0;
  if (index != nullptr) *index = published_.linkIndex;
  if (wordB != nullptr) *wordB = static_cast<uint16_t>(published_.linkWordB);
  return 1;
}

int16_t GDM_DisplayData::GetLinkWordA() {
  Publish(GDM_PUBLISH_ROUTE);
  return published_.linkWordA;
}

void GDM_DisplayData::AckGuidePointChange() {
  // Points and arrows are published together because GetGuidePointList pairs them by index.
  Publish(GDM_PUBLISH_POINTS);
  Publish(GDM_PUBLISH_ARROWS);
}

uint16_t GDM_DisplayData::GetPassedViaCount() {
  Publish(GDM_PUBLISH_VIA_COUNT);
  return published_.passedViaCount;
}

// The id is 16 bits wide, so -1 can't collide with a real one and marks an empty staged list.
int32_t GDM_DisplayData::GetStagedListId() const { return staged_.pointCount == 0 ? -1 : staged_.listId; }

uint32_t GDM_DisplayData::GetDispInfoWord() {
  Publish(GDM_PUBLISH_INFO_WORD);
  return published_.dispInfoWord;
}

uint32_t GDM_DisplayData::GetSignalWord() {
  Publish(GDM_PUBLISH_SIGNAL);
  return published_.signalWord;
}

int16_t GDM_DisplayData::GetPointListEnabled() {
  Publish(GDM_PUBLISH_POINT_LIST);
  return published_.pointListEnabled;
}

// Gives the first published point if the list is enabled and its facility kind is 10 or more, else
// null. The pointer leads into the published record, so its contents change with the next
// publication of the points.
const GDM_GuidePointEntry* GDM_DisplayData::FacilityPoint() {
  Publish(GDM_PUBLISH_POINT_LIST);
  const GDM_DisplayRecord& p = published_;
  if (p.pointListEnabled != 1 || p.pointCount == 0 || GDM_FacilityKind(p.points[0]) < 10) return nullptr;
  return &p.points[0];
}

uint32_t GDM_DisplayData::GetFacilityPosition(GDM_Position* out) {
  const GDM_GuidePointEntry* e = FacilityPoint();
  if (e == nullptr) return 0;
  if (out != nullptr) *out = {e->longitude, e->latitude};
  return 1;
}

uint32_t GDM_DisplayData::GetFacilityMark(GDM_FacilityMark* out) {
  const GDM_GuidePointEntry* e = FacilityPoint();
  if (e == nullptr) return 0;
  if (out != nullptr) *out = {e->longitude, e->latitude, 0x50006};
  return 1;
}

void GDM_DisplayData::GetGuidePointList(GDM_GuidePointList* out) {
  Publish(GDM_PUBLISH_POINT_LIST);
  if (out == nullptr) return;
  // The count is cleared before the enabled check, so a disabled list reads as empty. In that case
  // the staged points aren't published either.
  out->count = 0;
  if (published_.pointListEnabled != 1) return;
  Publish(GDM_PUBLISH_POINTS);
  Publish(GDM_PUBLISH_ARROWS);
  // The record is not const here, since MarkLanes below writes the highlight into the published
  // lanes.
  GDM_DisplayRecord& p = published_;
  const bool skipFirst = GDM_IsHighwayPoint(p.points[0]) && p.firstPointPassed != 0;
  for (uint32_t j = skipFirst ? 1 : 0; j < PublishedPoints(); ++j) {
    GDM_GuidePointEntry& e = p.points[j];
    const uint8_t* arrow = p.arrows[j].bytes;
    GDM_GuidePointListEntry& row = out->entries[out->count++];
    std::memset(&row, 0, sizeof row);
    row.arrowWordA = ReadU16(arrow, GDM_ARROW_WORD_A);
    row.pointKind = e.pointKind;
    row.roadKind = e.roadKind;
    row.roadSubKind = e.roadSubKind;
    row.position = {e.longitude, e.latitude};
    CopyText(row.name, e.name);
    std::memcpy(row.geometryHead, e.viewGeometry, sizeof row.geometryHead);
    row.enlargedViewKind = e.enlargedViewKind;
    row.arrowWordA2 = row.arrowWordA;
    row.geometryWord24 = ReadU16(e.viewGeometry, 24);
    row.geometryWord52 = ReadU16(e.viewGeometry, 52);
    // The published lanes get their highlight once; the next publication of the points replaces it.
    bool highlighted = false;
    for (uint32_t i = 0; i < LaneWalk(e.lanes); ++i) highlighted = highlighted || (e.lanes.lanes[i] & GDM_LANE_HIGHLIGHT);
    if (!highlighted) MarkLanes(0, &e.lanes);
    row.lanes = e.lanes;
    // A row has room for three sign names, so a larger count is cut and the loop below stays in
    // bounds.
    row.signCount = static_cast<uint8_t>(std::min<uint16_t>(e.signs.count, 3));
    row.signKind = static_cast<uint8_t>(e.signs.boardKind);
    row.signSide = static_cast<uint8_t>(e.signs.boardSide);
    for (uint32_t k = 0; k < row.signCount; ++k) {
      const size_t offset = k * GDM_SIGN_ENTRY_BYTES;
      // The characters left from this entry to the end of the block limit the copy, so the last
      // name can't read past it. A name is then cut to 11 characters and a terminator.
      const size_t chars = (sizeof e.signs.entries - offset) / sizeof(char16_t);
      char16_t text[GDM_SIGN_ENTRY_BYTES / 2] = {};
      std::memcpy(text, e.signs.entries + offset, std::min(sizeof text, chars * sizeof(char16_t)));
      CopyText(row.signNames[k], 12, text, std::min<size_t>(chars, GDM_SIGN_ENTRY_BYTES / 2));
    }
    CopyText(row.signText, e.signText);
    row.tollFee = e.tollFee;
    row.tollFlag = e.tollFlag;
    row.arrowWordB = ReadU16(arrow, GDM_ARROW_WORD_B);
    row.arrowWordC = ReadU16(arrow, GDM_ARROW_WORD_C);
    row.displayCode = GDM_AdjustedDisplayCode(e);
    std::memcpy(row.arrowShape, arrow + GDM_ARROW_SHAPE, sizeof row.arrowShape);
    std::memcpy(row.arrowBuffer, arrow + GDM_ARROW_BUFFER, sizeof row.arrowBuffer);
    row.arrowWordD = ReadU16(arrow, GDM_ARROW_WORD_D);
    row.geometryWord16 = static_cast<int16_t>(ReadU16(e.viewGeometry, 16));
  }
}

// Hands out a copy of the target block with times and distances completed, and returns the number
// of points that its distance list covers. A null out gives 1 once the id is accepted.
uint32_t GDM_DisplayData::GetTargetBlock(uint16_t listId, GDM_TargetBlock* out, GDM_ViaPointTable* via) {
  if (!CheckListId(listId)) return GDM_ERR_LIST_ID;
  if (out == nullptr) return 1;
  *out = published_.target;
  // Set before CompleteTarget, which leaves the time alone when its lookup fails; a staged time
  // would otherwise look like a fresh result.
  if (out->destination.status == 0) out->destination.time = 0xFFFFFFFFu;
  if (out->via.status == 0) out->via.time = 0xFFFFFFFFu;
  CompleteTarget(true, &out->destination, &out->destination.time, via);
  CompleteTarget(false, &out->via, &out->via.time, via);
  const GDM_DisplayRecord& p = published_;
  uint32_t result = p.pointCount;
  // Only with a point to drop, so the count never turns negative.
  if (GDM_IsHighwayPoint(p.points[0]) && p.firstPointPassed != 0 && p.pointCount >= 1) {
    std::memset(out->pointDistance, 0, sizeof out->pointDistance);
    // The distances move up by one to drop the passed highway point: 0 and 350 become 350 and 0,
    // and a count of 2 becomes 1. They are read from the published record, as the copy has just
    // been cleared.
    for (uint32_t j = 1; j < PublishedPoints(); ++j) out->pointDistance[j - 1] = p.target.pointDistance[j];
    result = p.pointCount - 1u;
  }
  return result;
}

uint32_t GDM_DisplayData::GetSignals(GDM_SignalList* out, uint32_t range, bool routeSettingExists) {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  GDM_CrossingDisplay crossing;
  GetNextCrossingDisplay(&crossing);
  // At most five signals are taken over, whatever count the crossing carries.
  const uint32_t n = std::min<uint32_t>(crossing.body.count, 5);
  if (n == 0) return 0;
  out->count = n;
  // The range picks a pair of codes: one for the signal at the guide point and one for the others.
  uint32_t near, far;
  if (range <= 1) {
    near = 0x5000C, far = 0x5000B;
  } else if (range <= 3) {
    near = 0x5000B, far = 0x5000A;
  } else if (range <= 5) {
    near = 0x5000A, far = 0x50009;
  } else if (range <= 14) {
    near = 0x50009, far = 0x50008;
  } else {
    return 0;
  }
  GDM_GuidePointInfo info;
  // If the info can't be read, the distance is set to the limit itself, which fails the comparison
  // below and selects the signal by order.
  const int32_t d = GetGuidePointInfo(static_cast<uint16_t>(GetStagedListId()), &info) == 0
                        ? info.entries[0].distance
                        : static_cast<int32_t>(kSignalReach);
  // GetFirstPointRef writes nothing when the list is empty; this position then stays and keeps an
  // unset value from matching a signal.
  GDM_Position first = {0x7FFFFFFF, 0x7FFFFFFF};
  const bool byPosition = routeSettingExists && d < static_cast<int32_t>(kSignalReach);
  if (byPosition) GetFirstPointRef(&first);
  for (uint32_t k = 0; k < n; ++k) {
    const GDM_Position& at = crossing.body.signalPositions[k];
    // Close to the guide point the signal at exactly its position is the near one, so there may be
    // none. Otherwise it is simply the first in the list.
    const bool isNear = byPosition ? SamePosition(at, first) : k == 0;
    out->entries[k] = {isNear ? near : far, at.longitude, at.latitude};
  }
  return 1;
}

// ---- Setters ----

void GDM_DisplayData::SetDispInfoFlag(uint8_t flag) {
  staged_.dispInfoFlag = flag;
  // Clearing the flag also clears the passed mark, so a first point that was being skipped is
  // shown again.
  if (flag == 0) SetFirstPointPassed(0);
}

void GDM_DisplayData::SetGuidePointListEntry(uint32_t index, const GDM_GuidePointEntry& entry, uint16_t listId) {
  // An index out of range is ignored completely, and the staged list id then stays as well.
  if (index >= GDM_POINTS) return;
  staged_.points[index] = entry;
  staged_.listId = listId;
}

void GDM_DisplayData::SetArrowData(uint32_t index, const GDM_ArrowEntry& entry) {
  if (index >= GDM_POINTS) return;
  staged_.arrows[index] = entry;
}

void GDM_DisplayData::SetTargetBlock(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord) {
  CopyBytes(staged_.targetTag, tag4);
  // Staging alone changes nothing on show; the next GDM_PUBLISH_TARGET brings the block over, with
  // the distances held back while the list ids differ.
  staged_.target = block;
  staged_.tourWord = tourWord;
}

void GDM_DisplayData::SetAdviserTag(const uint8_t* tag8) { CopyBytes(staged_.adviserTag, tag8); }
void GDM_DisplayData::SetArrivalTag(const uint8_t* tag8) { CopyBytes(staged_.arrivalTag, tag8); }
void GDM_DisplayData::SetAdviserMessage(const uint8_t* block20) { CopyBytes(staged_.adviserMessage, block20); }
void GDM_DisplayData::SetRouteLinkPosition(const uint8_t* block104) {
  CopyBytes(staged_.routeLinkPosition, block104);
}
void GDM_DisplayData::SetRoutePosition(const uint8_t* block40) { CopyBytes(staged_.routePosition, block40); }

void GDM_DisplayData::SetHighwayBoards(const uint8_t* block212) {
  // The length is that of the staged structure, so the caller's block must hold at least as many
  // bytes. Null keeps the boards set before.
  if (block212 != nullptr) std::memcpy(&staged_.highwayBoards, block212, sizeof staged_.highwayBoards);
}

void GDM_DisplayData::SetTollFee(uint32_t fee, uint16_t aux) {
  // Both values are published together by GDM_PUBLISH_TOLL, so a reader gets a fee with the
  // auxiliary word set alongside it.
  staged_.tollFee = fee;
  staged_.tollAux = aux;
}
