/*
 * Gives typed access to the byte fields of a search request and sets up and copies the vehicle's
 * point record. Coordinates, condition words and speeds pass through little-endian helpers at
 * fixed offsets, and the departure time is kept as eight BCD bytes. The point record is reset part
 * by part and copied field by field, its candidate list by a rule of its own.
 */
#include "routeplan/path_request.h"

#include <cstring>

namespace {

GEO_Pair ReadPair(const uint8_t* p) { return GEO_Pair{PATH_LeI32(p), PATH_LeI32(p + 4)}; }

void WritePair(uint8_t* p, const GEO_Pair& v) {
  PATH_PutLe32(p, static_cast<uint32_t>(v.longitude));
  PATH_PutLe32(p + 4, static_cast<uint32_t>(v.latitude));
}

// Puts the tens in the high nibble and the units in the low one: 59 becomes 0x59. A value above 99
// does not fit, and the output byte is then left alone.
bool ToBcd(uint32_t value, uint8_t* out) {
  if (value > 99) return false;
  *out = static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
  return true;
}

}  // namespace

GEO_Pair PATH_PointPosition::GetCoordinate() const { return ReadPair(bytes + kCoordinate); }
void PATH_PointPosition::SetCoordinate(const GEO_Pair& p) { WritePair(bytes + kCoordinate, p); }
GEO_Pair PATH_RequestPoint::GetCoordinate() const { return ReadPair(head + kCoordinate); }
void PATH_RequestPoint::SetCoordinate(const GEO_Pair& p) { WritePair(head + kCoordinate, p); }

// All-zero bytes also mean that no departure time is set, so HasDepartureTime is false after this.
void PATH_SearchRequest::Clear() { std::memset(this, 0, sizeof *this); }

uint16_t PATH_SearchRequest::GetCondition(uint32_t i) const {
  return i < PATH_CONDITION_WORDS ? PATH_Le16(head + kConditions + 2 * i) : 0;
}

void PATH_SearchRequest::SetCondition(uint32_t i, uint16_t v) {
  if (i < PATH_CONDITION_WORDS) PATH_PutLe16(head + kConditions + 2 * i, v);
}

void PATH_SearchRequest::SetDepartureTime(const uint8_t time[8]) { std::memcpy(tail, time, 8); }

bool PATH_SearchRequest::HasDepartureTime() const {
  for (uint32_t i = 0; i < 8; ++i) {
    if (tail[i] != 0) return true;
  }
  return false;
}

uint16_t PATH_SearchRequest::GetSpeed(uint32_t i) const {
  // The tail begins at the departure time, so the speeds' offset is taken relative to it. An index
  // out of range reads as 0, just like a stored 0.
  return i < PATH_SPEED_COUNT ? PATH_Le16(tail + (kSpeeds - kDepartureTime) + 2 * i) : 0;
}

void PATH_SearchRequest::SetSpeed(uint32_t i, uint16_t v) {
  if (i < PATH_SPEED_COUNT) PATH_PutLe16(tail + (kSpeeds - kDepartureTime) + 2 * i, v);
}

// The year takes two bytes, century first: 2024 gives 0x20, 0x24. Encoding goes to a local buffer,
// so a field that does not fit leaves the caller's bytes untouched.
bool PATH_DepartureTime_Encode(const DT_Fields& f, uint8_t out[8]) {
  uint8_t b[8];
  if (!ToBcd(f.year / 100, &b[0]) || !ToBcd(f.year % 100, &b[1]) || !ToBcd(f.month, &b[2]) ||
      !ToBcd(f.day, &b[3]) || !ToBcd(f.weekday, &b[4]) || !ToBcd(f.hour, &b[5]) ||
      !ToBcd(f.minute, &b[6]) || !ToBcd(f.second, &b[7])) {
    return false;
  }
  std::memcpy(out, b, 8);
  return true;
}

void PATH_DepartureTime_Decode(const uint8_t time[8], DT_Fields* fields) {
  DateTime().FromBcd(time, fields);
}

// Zeller's congruence, returning 0 for Sunday to 6 for Saturday. For 1 January 2024 the month is
// 13 of 2023, the sum 1 + 36 + 23 + 5 + 5 + 100 = 170, h = 2, and the result 1, Monday.
uint32_t PATH_WeekdayOf(uint32_t year, uint32_t month, uint32_t day) {
  // January and February count as months 13 and 14 of the year before.
  if (month < 3) {
    month += 12;
    year -= 1;
  }
  uint32_t k = year % 100;
  uint32_t j = year / 100;
  // h: 0 Saturday, 1 Sunday, ... 6 Friday.
  uint32_t h = (day + (13 * (month + 1)) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;
  return (h + 6) % 7;
}

PATH_PointCandList::PATH_PointCandList() : count(0) {
  for (Entry& e : entries) InitEntry(&e);
}

PATH_PointCandList::~PATH_PointCandList() {
  for (int i = 7; i >= 0; --i) DestroyEntry(&entries[i]);
}

void PATH_PointCandList::InitEntry(Entry* entry) {
  entry->idA = 0;
  entry->idB = 0;
  entry->position.Assign(GeoPoint());
}

void PATH_PointCandList::DestroyEntry(Entry* entry) {
  // The coordinate is an ordinary member: nothing of it outlives the entry.
  (void)entry;
}

PATH_PointCandList& PATH_PointCandList::Assign(const PATH_PointCandList& other) {
  if (&other == this) return *this;
  // Only the low byte, the number of entries, is taken over; the target keeps its upper bits,
  // among them bits 16-23, which PATH_CollectRouteLinks tests to choose the list. All eight
  // entries are copied whatever the count.
  count = (count & ~0xFFu) | (other.count & 0xFFu);
  for (int i = 0; i < 8; ++i) {
    entries[i].idA = other.entries[i].idA;
    entries[i].idB = other.entries[i].idB;
    entries[i].position.Assign(other.entries[i].position);
  }
  return *this;
}

PATH_PointRecord::PATH_PointRecord()
    : travelledDistance(0), kindWord(0x4000), valueA(0), word3(0), changeId(0) {
  InitLinkPart();
  static const uint8_t kSix[6] = {0, 0, 0, 1, 0xFF, 0xFF};
  std::memcpy(sixBytes, kSix, sizeof sixBytes);
  InitRoadPart();
  std::memset(threeBytes, 0, sizeof threeBytes);
}

PATH_PointRecord::~PATH_PointRecord() = default;

// The zeroed first byte makes PATH_PositionLocated read 0 until the vehicle has been located.
void PATH_PointRecord::InitLinkPart() {
  std::memset(linkBytes, 0, sizeof linkBytes);
  valueB = 0;
  stateC = 0;
  std::memset(linkTail, 0, sizeof linkTail);
  linkLast = 1;
}

// 0xFFFF in value F equals PATH_POSITION_NO_LINK_KIND, so a fresh record reads as a position
// without a link.
void PATH_PointRecord::InitRoadPart() {
  for (uint16_t& w : roadWords) w = 0xFFFF;
  valueD = 0;
  valueE = 0xFFFF;
  valueF = 0xFFFF;
  valueG = 0xFFFF;
  std::memset(roadBytes, 0, sizeof roadBytes);
  for (PATH_PointLinkRef& r : linkRefs) r = PATH_PointLinkRef();
}

// Each field is copied by name, so a field added to the record must be added here too.
PATH_PointRecord& PATH_PointRecord::Assign(const PATH_PointRecord& o) {
  if (&o == this) return *this;
  travelledDistance = o.travelledDistance;
  kindWord = o.kindWord;
  valueA = o.valueA;
  word3 = o.word3;
  changeId = o.changeId;
  position.Assign(o.position);
  std::memcpy(linkBytes, o.linkBytes, sizeof linkBytes);
  valueB = o.valueB;
  stateC = o.stateC;
  std::memcpy(linkTail, o.linkTail, sizeof linkTail);
  linkLast = o.linkLast;
  std::memcpy(sixBytes, o.sixBytes, sizeof sixBytes);
  for (int i = 0; i < 4; ++i) roadWords[i] = o.roadWords[i];
  valueD = o.valueD;
  valueE = o.valueE;
  valueF = o.valueF;
  valueG = o.valueG;
  std::memcpy(roadBytes, o.roadBytes, sizeof roadBytes);
  for (int i = 0; i < 2; ++i) linkRefs[i] = o.linkRefs[i];
  std::memcpy(threeBytes, o.threeBytes, sizeof threeBytes);
  candidates.Assign(o.candidates);
  return *this;
}
