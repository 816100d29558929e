/*
 * Answers questions about one stored route by decoding its record in place, without copying it.
 * CreateCursor checks the arrays named by the guide data header and hands them to a cursor; until
 * that succeeds the getters return 0, an error code or a "none" value. Most link questions go
 * through MoveTo, which walks the shared cursor to the link, and then read the raw entry together
 * with the parcel, section and facility state gathered on the way. Those counts come from marks on
 * the links passed, so the cursor steps link by link and never jumps. The accessor adds the store
 * lock, held from Attach to Detach.
 */
#include "routeplan/pdm_route_reader.h"

#include <cstring>
#include <new>

#include "mapdata/kwi_parcel.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_store.h"

namespace {

const PDM_ParcelConversion kMapDataConversion = {&KWI_ParcelToLonLat, &KWI_NeighbourParcel};
// Shared by all readers and never null, since the setter swaps null for the default table; calls
// through it therefore need no check.
const PDM_ParcelConversion* g_conversion = &kMapDataConversion;

constexpr uint16_t kFacilityContinues = 0x0001;
constexpr uint16_t kTollGateBits = 0x3000;
constexpr uint32_t kParcelSide = 4096;

// The count is signed in the record: a negative one means no records, and one above the table size
// is cut to it, so a bad count cannot lead a search past the list.
uint16_t TollRecordCount(const uint8_t* tollList) {
  int16_t n = PATH_LeI16(tollList);
  if (n < 0) return 0;
  return n > static_cast<int16_t>(PDM_TOLL_RECORDS) ? PDM_TOLL_RECORDS : static_cast<uint16_t>(n);
}

// The records start four bytes into the list, behind the count. The index is not checked here;
// callers compare it with TollRecordCount first.
const uint8_t* TollRecord(const uint8_t* tollList, uint16_t i) { return tollList + 4 + PDM_TOLL_RECORD_SIZE * i; }

bool EndsGroup(const uint8_t* link) { return (PATH_Le16(link + PDM_LE_WORD10) & PDM_LE_GROUP_END) != 0; }

// The eight code bytes are two little-endian words, latitude first and longitude second. The
// output is written only when the conversion succeeds.
int ToGeo(const uint8_t code[8], uint32_t position, uint16_t level, GeoPoint* out) {
  int32_t lon = 0, lat = 0;
  if (!g_conversion->toLonLat(PATH_Le32(code), PATH_Le32(code + 4), position, level, &lon, &lat)) return 0;
  out->Assign(GeoPoint(GEO_Pair{lon, lat}));
  return 1;
}

// Minutes of a stored time; a value with bit 31 set is unknown.
int32_t Minutes(uint32_t v) { return (v & 0x80000000u) != 0 ? -1 : static_cast<int32_t>(v); }

}  // namespace

void PDM_SetParcelConversion(const PDM_ParcelConversion* conversion) {
  // The pointer is kept, not the table, so a caller's table must outlive its use here.
  g_conversion = conversion != nullptr ? conversion : &kMapDataConversion;
}

int PDM_ParcelPosToGeo(const uint8_t code[8], uint32_t position, uint16_t level, GeoPoint* out) {
  return ToGeo(code, position, level, out);
}

// ---- Toll gate matching ----

void PDM_TollGateMatch::Bind(const uint8_t* tollList) {
  tollList_ = tollList;
  record_ = 0;
  matched_ = 0;
}

// Takes the next facility entry in route order. With record keys 5, 9, 12 and gates 9, 5, 12, the
// first gate matches record 1, the second searches from record 2 and finds nothing, and the third
// still matches record 2, because a failed search leaves the start where it was.
void PDM_TollGateMatch::Forward(uint16_t key, uint16_t attribute) {
  // A match lasts for one entry. It is dropped here even when the new entry is no toll gate, and
  // the record is used up so that a second gate with the same key takes a later one.
  if (matched_) {
    ++record_;
    matched_ = 0;
  }
  if ((attribute & kTollGateBits) == 0 || tollList_ == nullptr) return;
  // Bit 15 of the facility key is not part of the comparison, while the record's key is compared
  // whole.
  uint16_t wanted = key & 0x7FFF;
  for (uint16_t r = record_; r < TollRecordCount(tollList_); ++r) {
    if (PATH_Le16(TollRecord(tollList_, r) + 2) == wanted) {
      record_ = r;
      matched_ = 1;
      return;
    }
  }
}

// Either output may be null. A stored fee of 0 or less gives 0 for the flag as well, whatever the
// record holds there.
void PDM_TollGateMatch::GetFee(uint16_t* fee, uint8_t* flagA) const {
  uint16_t f = 0;
  uint8_t a = 0;
  if (matched_ && tollList_ != nullptr && record_ < TollRecordCount(tollList_)) {
    const uint8_t* rec = TollRecord(tollList_, record_);
    int16_t value = PATH_LeI16(rec + 4);
    if (value >= 1) {
      f = static_cast<uint16_t>(value);
      a = rec[7];
    }
  }
  if (fee != nullptr) *fee = f;
  if (flagA != nullptr) *flagA = a;
}

// ---- Facility groups ----

void PDM_FacilityPosition::Init(const uint8_t* entries, uint16_t count, const uint8_t* tollList) {
  entries_ = entries;
  count_ = entries == nullptr ? 0 : count;
  tollList_ = tollList;
  index_ = 0;
  atEnd_ = 0;
  match_.Bind(tollList);
  // Needs count_ set already. With no entries the size is 0, and the first Next then goes straight
  // to the end state.
  groupSize_ = SizeAt(0);
  // Sets up the rule the other methods rely on: match_ has taken in the entries up to and
  // including the first of the current group, and no further.
  if (count_ > 0) MatchEntry(&match_, 0);
}

// The flag of the entry at index itself is not looked at, so entry 0 opens a group even if its bit
// is set. With the bit clear, set, set, clear on entries 0 to 3, SizeAt(0) is 3 and SizeAt(3) is
// 1.
uint16_t PDM_FacilityPosition::SizeAt(uint16_t index) const {
  if (index >= count_) return 0;
  uint16_t size = 1;
  while (index + size < count_ && (PATH_Le16(Entry(index + size) + 4) & kFacilityContinues) != 0) ++size;
  return size;
}

void PDM_FacilityPosition::MatchEntry(PDM_TollGateMatch* match, uint16_t i) const {
  match->Forward(PATH_Le16(Entry(i)), PATH_Le16(Entry(i) + 2));
}

void PDM_FacilityPosition::Next() {
  // Past the last group the index stays put and just the end mark is set, which lets Previous undo
  // the step by clearing the mark.
  if (static_cast<uint32_t>(index_) + groupSize_ >= count_) {
    atEnd_ = 1;
    return;
  }
  // Feeds the rest of this group and the first entry of the next to the matching. From index 2
  // with size 3 these are entries 3, 4 and 5, and index_ then becomes 5. The test above guarantees
  // that entry 5 exists.
  for (uint16_t e = 1; e <= groupSize_; ++e) MatchEntry(&match_, index_ + e);
  index_ += groupSize_;
  groupSize_ = SizeAt(index_);
}

void PDM_FacilityPosition::Previous() {
  if (atEnd_) {
    atEnd_ = 0;
    return;
  }
  uint16_t size = 0;
  // Looks back for the entry that opens the earlier group. From index 5, with the bit set on
  // entries 4 and 3 and clear on 2, size becomes 3 and the target 2. At index 0 the loop does not
  // run and nothing changes.
  for (int32_t e = index_ - 1; e >= 0 && size < index_; --e) {
    ++size;
    if ((PATH_Le16(Entry(static_cast<uint16_t>(e)) + 4) & kFacilityContinues) == 0) break;
  }
  if (size == 0) return;
  // The toll matching of the earlier group is made again from the start, so that a step back
  // leaves exactly the state a walk forward to it has.
  uint16_t target = static_cast<uint16_t>(index_ - size);
  // Forward matching cannot be run backwards, as used records are not remembered. A step back
  // therefore costs a walk over all the earlier groups.
  Init(entries_, count_, tollList_);
  while (index_ < target && !atEnd_) Next();
}

// ---- Link positions ----

void PDM_LinkPosition::Init(const uint8_t* links, uint16_t linkCount, const uint8_t* parcels,
                            uint16_t parcelCount, const uint8_t* facilities, uint16_t facilityCount,
                            const uint8_t* tollList) {
  links_ = links;
  linkCount_ = links == nullptr ? 0 : linkCount;
  parcels_ = parcels;
  parcelCount_ = parcels == nullptr ? 0 : parcelCount;
  linkIndex_ = 0;
  section_ = 0;
  // Link 0 is never stepped onto, so its parcel mark is counted here. Its section mark is not
  // counted: section 0 is the one it opens.
  parcelMarks_ = (linkCount_ > 0 && (links_[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL) != 0) ? 1 : 0;
  facility_.Init(facilities, facilityCount, tollList);
}

// The first mark selects parcel 0, so the index is one less than the marks seen, held to the last
// parcel. Three marks give index 2 among five parcels, but 1 among two. The result is 0 for an
// empty list too, which is why Parcel tests the count itself.
uint16_t PDM_LinkPosition::GetParcelIndex() const {
  if (parcelMarks_ == 0 || parcelCount_ == 0) return 0;
  return parcelMarks_ - 1u < parcelCount_ ? static_cast<uint16_t>(parcelMarks_ - 1u)
                                          : static_cast<uint16_t>(parcelCount_ - 1u);
}

const uint8_t* PDM_LinkPosition::Parcel() const {
  return parcelCount_ == 0 ? nullptr : parcels_ + PDM_PARCEL_CODE_SIZE * GetParcelIndex();
}

bool PDM_LinkPosition::StepForward() {
  if (IsLast()) return false;
  // The group end bit belongs to the link being left, the parcel and section marks to the link
  // being entered, so this test has to come before the index moves.
  if (EndsGroup(Link())) facility_.Next();
  ++linkIndex_;
  uint8_t marks = Link()[PDM_LE_MARKS];
  if (marks & PDM_LE_NEXT_PARCEL) ++parcelMarks_;
  if (marks & PDM_LE_SECTION_START) ++section_;
  return true;
}

bool PDM_LinkPosition::StepBackward() {
  if (linkCount_ == 0 || linkIndex_ == 0) return false;
  // The exact reverse of StepForward: first undo the marks of the link being left, then move, then
  // step the facility back if the link now reached ends a group.
  uint8_t marks = Link()[PDM_LE_MARKS];
  if ((marks & PDM_LE_SECTION_START) && section_ > 0) --section_;
  if ((marks & PDM_LE_NEXT_PARCEL) && parcelMarks_ > 0) --parcelMarks_;
  --linkIndex_;
  if (EndsGroup(Link())) facility_.Previous();
  return true;
}

void PDM_RouteCursor::Init(const uint8_t* links, uint16_t linkCount, const uint8_t* parcels,
                           uint16_t parcelCount, const uint8_t* facilities, uint16_t facilityCount,
                           const uint8_t* tollList) {
  a_.Init(links, linkCount, parcels, parcelCount, facilities, facilityCount, tollList);
  // Copying A keeps B's parcel, section and facility counts in step with it. With a single link or
  // none the step fails and B stays equal to A.
  b_ = a_;
  b_.StepForward();
}

// The cost grows with the distance, so asking for links in rising order is cheap. Going back is
// dearer, because a facility step back replays the groups from the start.
void PDM_RouteCursor::GotoLink(uint16_t i) {
  if (a_.GetLinkIndex() == i) return;
  // A rebuilt current route has up to 4,990 links: the move goes all the way (each step is bounded
  // by the link count), so a link operation never reads another link than the one asked for.
  while (a_.GetLinkIndex() < i && a_.StepForward()) {
  }
  while (a_.GetLinkIndex() > i && a_.StepBackward()) {
  }
  b_ = a_;
  b_.StepForward();
}

// ---- Reader ----

PDM_RouteReader::~PDM_RouteReader() { delete cursor_; }

int PDM_RouteReader::CreateCursor(const uint8_t* record, uint32_t extent) {
  // Everything from an earlier record is dropped before the checks, so a failed call leaves an
  // empty reader and not one still bound to the old record.
  delete cursor_;
  cursor_ = nullptr;
  record_ = nullptr;
  routePoints_ = nullptr;
  routePointCount_ = 0;
  if (record == nullptr || extent < PDM_ROUTE_RECORD_SIZE) return 0;
  const uint8_t* g = record + PDM_REC_GUIDE_DATA;
  const uint64_t guideExtent = extent - PDM_REC_GUIDE_DATA;
  // Each array named by the header must lie inside what may be read; a word offset of 0 means none.
  auto array = [&](uint32_t wordAt, uint32_t countAt, uint32_t entrySize, const uint8_t** base,
                   uint16_t* count) {
    uint32_t word = PATH_Le16(g + wordAt);
    *count = PATH_Le16(g + countAt);
    if (word == 0) {
      *base = nullptr;
      *count = 0;
      return true;
    }
    // Offsets count 16-bit words from the start of the guide data: word 100 is byte 200. Ten
    // entries of 16 bytes there would end at 360, which may equal guideExtent but not exceed it.
    // The 64-bit sum cannot wrap, and an array may not begin inside the header.
    uint64_t at = 2ull * word;
    if (at < PDM_GD_HEADER_SIZE || at + uint64_t{*count} * entrySize > guideExtent) return false;
    *base = g + at;
    return true;
  };
  const uint8_t *links, *parcels, *points, *facilities;
  uint16_t linkCount, parcelCount, pointCount, facilityCount;
  if (!array(PDM_GD_LINKS_WORD, PDM_GD_LINK_COUNT, PDM_LINK_ENTRY_SIZE, &links, &linkCount) ||
      !array(PDM_GD_PARCELS_WORD, PDM_GD_PARCEL_COUNT, PDM_PARCEL_CODE_SIZE, &parcels, &parcelCount) ||
      !array(PDM_GD_POINTS_WORD, PDM_GD_POINT_COUNT, PDM_ROUTE_POINT_ENTRY_SIZE, &points, &pointCount) ||
      !array(PDM_GD_FACILITIES_WORD, PDM_GD_FACILITY_COUNT, PDM_FACILITY_ENTRY_SIZE, &facilities,
             &facilityCount)) {
    return 0;
  }
  cursor_ = new (std::nothrow) PDM_RouteCursor();
  if (cursor_ == nullptr) return 0;
  // The members are set only now, when nothing more can fail. They point into the caller's record,
  // which must stay in memory and unchanged in layout while the reader uses it.
  record_ = record;
  routePoints_ = points;
  routePointCount_ = pointCount;
  cursor_->Init(links, linkCount, parcels, parcelCount, facilities, facilityCount,
                record + PDM_REC_TOLL_LIST);
  return 1;
}

// An index beyond the last link lands on the last link and returns that entry, not null, so the
// link getters built on this answer for the last link. Callers may use the cursor's A and B right
// after it.
const uint8_t* PDM_RouteReader::MoveTo(uint16_t i) {
  if (cursor_ == nullptr) return nullptr;
  cursor_->GotoLink(i);
  return cursor_->A().Link();
}

const uint8_t* PDM_RouteReader::RoutePointEntry(uint16_t i) const {
  return i < routePointCount_ ? routePoints_ + PDM_ROUTE_POINT_ENTRY_SIZE * i : nullptr;
}

uint16_t PDM_RouteReader::GetLinkCount() { return cursor_ == nullptr ? 0 : cursor_->A().GetLinkCount(); }

// This count comes from the record's point header; routePointCount_ comes from the guide data and
// is a separate number. Code that indexes a list must use the count belonging to it.
uint16_t PDM_RouteReader::GetPointCount() {
  return record_ == nullptr ? 0 : PATH_Le16(record_ + PDM_REC_POINT_HEADER + PDM_PH_COUNT);
}

uint16_t PDM_RouteReader::GetSectionCount() {
  uint16_t points = GetPointCount();
  // Sections lie between neighbouring points: four points make three sections. Without points the
  // subtraction would wrap to 65,535.
  return points == 0 ? 0 : static_cast<uint16_t>(points - 1);
}

int PDM_RouteReader::FindLinkByRefFrom(uint16_t start, uint32_t id, uint16_t* index) {
  if (cursor_ == nullptr) return 0;
  const PDM_LinkPosition& a = cursor_->A();
  // The 32-bit counter lets the loop end even at the highest 16-bit count. Entries are read
  // directly, so the cursor does not move and its state stays valid.
  for (uint32_t i = start; i < a.GetLinkCount(); ++i) {
    const uint8_t* link = a.LinkAt(static_cast<uint16_t>(i));
    uint64_t first = PATH_LinkRefFirst(link + PDM_LE_REF);
    uint64_t span = PATH_Le16(link + PDM_LE_SPAN);
    // An entry covers a run of ids with both ends included: first 1000 and span 5 match 1000 to
    // 1005. The sum is made in 64 bits so that it cannot wrap near the top of the id range. On a
    // miss the index is left alone.
    if (first <= id && id <= first + span) {
      *index = static_cast<uint16_t>(i);
      return 1;
    }
  }
  return 0;
}

int PDM_RouteReader::FindLinkByRef(uint32_t id, uint16_t* index) { return FindLinkByRefFrom(0, id, index); }

AL_Status PDM_RouteReader::GetExtra16(uint8_t out[16]) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  std::memcpy(out, record_ + PDM_REC_ROUTE_BOX, PDM_BOX_SIZE);
  return 0;
}

AL_Status PDM_RouteReader::GetToll(int32_t* toll) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  int32_t t = PATH_LeI32(record_ + PDM_REC_SUMMARY + 16);
  *toll = t < 0 ? -1 : t;
  return 0;
}

AL_Status PDM_RouteReader::GetDistance(uint32_t* metres) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  *metres = PATH_Le32(record_ + PDM_REC_SUMMARY + 4);
  return 0;
}

AL_Status PDM_RouteReader::GetRouteFlags(uint32_t* flags) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  *flags = PATH_Le32(record_ + PDM_REC_SUMMARY);
  return 0;
}

// The learned time is stored before the standard one, the reverse of the parameter order. Either
// may come out as -1, for unknown, independently of the other.
AL_Status PDM_RouteReader::GetTimes(int32_t* standard, int32_t* learned) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  *standard = Minutes(PATH_Le32(record_ + PDM_REC_SUMMARY + 12));
  *learned = Minutes(PATH_Le32(record_ + PDM_REC_SUMMARY + 8));
  return 0;
}

int PDM_RouteReader::GetHighwayFacility(uint16_t which, PDM_HighwayFacility* out) {
  if (record_ == nullptr || which >= 2) return 0;
  const uint8_t* h = record_ + PDM_REC_HIGHWAY;
  if (PATH_Le16(h + PDM_HW_VALID) == 0) return 0;
  const uint8_t* name = h + (which == 0 ? PDM_HW_ENTRY_NAME : PDM_HW_EXIT_NAME);
  // An empty name means this one facility is absent even though the block as a whole is valid. The
  // output is not touched on any 0 result.
  if (PATH_Le16(name) == 0) return 0;
  for (uint32_t c = 0; c < PDM_HW_NAME_UNITS; ++c) out->name[c] = PATH_Le16(name + 2 * c);
  out->name[30] = 0;
  uint16_t section = PATH_Le16(h + (which == 0 ? PDM_HW_ENTRY_SECTION : PDM_HW_EXIT_SECTION));
  // The record counts sections from 1 and callers from 0, so a stored 3 becomes 2, and a stored 0
  // wraps to 65,535.
  out->sectionIndex = static_cast<uint16_t>(section - 1);
  out->key = PATH_Le16(h + (which == 0 ? PDM_HW_ENTRY_KEY : PDM_HW_EXIT_KEY));
  return 1;
}

AL_Status PDM_RouteReader::GetStatus2(uint16_t* status2) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  *status2 = PATH_Le16(record_ + PDM_REC_STATUS2);
  return 0;
}

// Without a record the answer is 0, the same as for a clear bit; this holds for the other three
// status flags too.
int PDM_RouteReader::HasFlag4000() {
  return record_ != nullptr && (PATH_Le16(record_ + PDM_REC_STATUS) & PDM_STATUS_VARIANT) ? 1 : 0;
}
int PDM_RouteReader::HasFlag2000() {
  return record_ != nullptr && (PATH_Le16(record_ + PDM_REC_STATUS) & PDM_STATUS_DETOUR) ? 1 : 0;
}
int PDM_RouteReader::HasFlag8000() {
  return record_ != nullptr && (PATH_Le16(record_ + PDM_REC_STATUS) & PDM_STATUS_START_LINK) ? 1 : 0;
}
int PDM_RouteReader::HasFlag1000() {
  return record_ != nullptr && (PATH_Le16(record_ + PDM_REC_STATUS) & PDM_STATUS_TOLL_VARIANT) ? 1 : 0;
}

// Mode 1 converts the route point entry's parcel position; any other mode reads the coordinate
// stored in the point header. The two use different lists with different counts, so an index valid
// in one mode may fail in the other.
AL_Status PDM_RouteReader::GetPointPos(uint16_t mode, uint16_t i, GeoPoint* out) {
  if (mode == 1) {
    PDM_RoutePointInfo info;
    AL_Status s = GetRoutePoint(i, &info);
    if (s != 0) return s;
    return ToGeo(info.parcelCode, info.position, info.level, out) ? 0 : PDM_ERR_NO_POINT_DATA;
  }
  // The header has room for seven points whatever its count says.
  if (i >= GetPointCount() || i >= PDM_MAX_POINTS) return PDM_ERR_POINT_INDEX;
  const uint8_t* p = record_ + PDM_REC_POINT_HEADER + PDM_PH_POSITIONS + 8 * i;
  out->Assign(GeoPoint(GEO_Pair{PATH_LeI32(p), PATH_LeI32(p + 4)}));
  return 0;
}

AL_Status PDM_RouteReader::GetRoutePoint(uint16_t i, PDM_RoutePointInfo* out) {
  // A route with no route point list is told apart from a bad index. An unbound reader also ends
  // here, as its count is 0.
  if (routePointCount_ == 0) return PDM_ERR_NO_POINT_DATA;
  const uint8_t* e = RoutePointEntry(i);
  if (e == nullptr) return PDM_ERR_POINT_INDEX;
  std::memcpy(out->linkRef, e + 12, 6);
  out->level = e[19] & 0x0F;
  // Three fields share this word. For example 0x612345 unpacks to high 3, middle 145 and low 325.
  uint32_t packed = PATH_Le32(e + 28);
  out->packedHigh = static_cast<uint16_t>((packed >> 21) & 0x0F);
  out->packedMid = static_cast<uint16_t>((packed >> 9) & 0x0FFF);
  out->packedLow = static_cast<uint16_t>(packed & 0x01FF);
  out->value = PATH_Le16(e + 20);
  std::memcpy(out->parcelCode, e, 8);
  out->position = PATH_Le32(e + 8);
  out->lengthA = PDM_DecodeLength(PATH_Le16(e + 24));
  out->lengthB = PDM_DecodeLength(PATH_Le16(e + 26));
  return 0;
}

AL_Status PDM_RouteReader::GetPointFlags(uint16_t i, uint16_t* flags) {
  *flags = 0;
  // The count is 0 without a record, so this test also guards the read through record_ below.
  if (i >= GetPointCount() || i >= PDM_MAX_POINTS) return PDM_ERR_POINT_INDEX;
  *flags = PATH_Le16(record_ + PDM_REC_POINT_HEADER + PDM_PH_FLAGS + 2 * i) & 0x3;
  return 0;
}

int PDM_RouteReader::IsRoutePointFlagSet(uint16_t i) {
  const uint8_t* e = RoutePointEntry(i);
  return e != nullptr && (e[19] & 0x80) != 0 ? 1 : 0;
}

// The section getters call this first and read the record only on 0, which also tells them that a
// record is bound. On an error their outputs keep their old values.
AL_Status PDM_RouteReader::CheckSection(uint16_t i) const {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  uint16_t points = PATH_Le16(record_ + PDM_REC_POINT_HEADER + PDM_PH_COUNT);
  if (i >= PDM_SectionCountOf(points)) return PDM_ERR_SECTION_INDEX;
  return 0;
}

AL_Status PDM_RouteReader::GetSectionBox(uint16_t i, uint8_t out[16]) {
  AL_Status s = CheckSection(i);
  if (s == 0) std::memcpy(out, record_ + PDM_REC_SECTION_BOXES + PDM_BOX_SIZE * i, PDM_BOX_SIZE);
  return s;
}

AL_Status PDM_RouteReader::GetSectionDistance(uint16_t i, uint32_t* metres) {
  AL_Status s = CheckSection(i);
  if (s == 0) *metres = PATH_Le32(record_ + PDM_REC_SECTIONS + PDM_SECTION_SIZE * i + 4);
  return s;
}

AL_Status PDM_RouteReader::GetSectionFlags(uint16_t i, uint32_t* flags) {
  AL_Status s = CheckSection(i);
  if (s == 0) *flags = PATH_Le32(record_ + PDM_REC_SECTIONS + PDM_SECTION_SIZE * i);
  return s;
}

AL_Status PDM_RouteReader::GetSectionTimes(uint16_t i, int32_t* standard, int32_t* learned) {
  AL_Status s = CheckSection(i);
  if (s != 0) return s;
  // A section entry is laid out like the start of the route summary: flags at 0, distance at 4,
  // learned time at 8, standard time at 12.
  const uint8_t* e = record_ + PDM_REC_SECTIONS + PDM_SECTION_SIZE * i;
  *standard = Minutes(PATH_Le32(e + 12));
  *learned = Minutes(PATH_Le32(e + 8));
  return 0;
}

int PDM_RouteReader::IsFirstLink(uint16_t i) {
  return MoveTo(i) != nullptr && cursor_->A().GetLinkIndex() == 0 ? 1 : 0;
}

// Because MoveTo stops at the last link, an index past the end also gives 1.
int PDM_RouteReader::IsLastLink(uint16_t i) { return MoveTo(i) != nullptr && cursor_->A().IsLast() ? 1 : 0; }

// True for the link that opens a section, link 0 included even without a mark. In a route of seven
// links with sections starting at 0 and 4, this holds for 0 and 4, and IsSectionBoundary for 3 and
// 6.
int PDM_RouteReader::IsSectionEnd(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  if (link == nullptr) return 0;
  return cursor_->A().GetLinkIndex() == 0 || (link[PDM_LE_MARKS] & PDM_LE_SECTION_START) != 0 ? 1 : 0;
}

int PDM_RouteReader::IsSectionBoundary(uint16_t i) {
  if (MoveTo(i) == nullptr) return 0;
  if (cursor_->A().IsLast()) return 1;
  // B is the following link here, since the last link has been dealt with above.
  return (cursor_->B().Link()[PDM_LE_MARKS] & PDM_LE_SECTION_START) != 0 ? 1 : 0;
}

uint16_t PDM_RouteReader::GetLinkSection(uint16_t i) {
  return MoveTo(i) == nullptr ? 0 : cursor_->A().GetSection();
}

int PDM_RouteReader::GetLinkId(uint16_t i, uint8_t out[6]) {
  const uint8_t* link = MoveTo(i);
  if (link == nullptr) {
    // The id is filled with 0xFF when there is no link, so the caller never sees stale bytes.
    std::memset(out, 0xFF, 6);
    return 0;
  }
  std::memcpy(out, link + PDM_LE_REF, 6);
  return 1;
}

// The kind byte holds three fields: 0x93 has this flag set in bit 7, class 1 in bits 4-6 and kind
// 3 in the low four bits.
int PDM_RouteReader::IsLinkFlagSet(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link != nullptr && (link[PDM_LE_KIND] & 0x80) != 0 ? 1 : 0;
}

uint16_t PDM_RouteReader::GetLinkAttr(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link == nullptr ? 0 : link[PDM_LE_MARKS] & 0x0F;
}

uint32_t PDM_RouteReader::GetLinkLength(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link == nullptr ? 0 : PDM_DecodeLength(PATH_Le16(link + PDM_LE_LENGTH));
}

int PDM_RouteReader::IsLinkClass1(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link != nullptr && ((link[PDM_LE_KIND] >> 4) & 7) == 1 ? 1 : 0;
}

uint16_t PDM_RouteReader::GetLinkKind(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link == nullptr ? 0 : link[PDM_LE_KIND] & 0x0F;
}

uint16_t PDM_RouteReader::GetLinkValue12(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link == nullptr ? 0 : link[PDM_LE_BYTE12] & 0x07;
}

int PDM_RouteReader::GetLinkDirFlag(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link != nullptr && (PATH_Le16(link + PDM_LE_LENGTH) & 0x8000) != 0 ? 1 : 0;
}

// Asks for a clear bit, so 0 means either that the bit is set or that there is no link.
int PDM_RouteReader::IsLinkFlagCClear(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link != nullptr && (link[PDM_LE_BYTE12] & 0x08) == 0 ? 1 : 0;
}

int PDM_RouteReader::GetLinkParcelPos(uint16_t i, uint16_t* level, uint8_t code[8], uint32_t* position) {
  const uint8_t* link = MoveTo(i);
  if (link == nullptr || cursor_->A().Parcel() == nullptr) return 0;
  *level = link[PDM_LE_MARKS] & 0x0F;
  std::memcpy(code, cursor_->A().Parcel(), 8);
  *position = PATH_Le32(link + PDM_LE_X);
  return 1;
}

// The operation is called through a member pointer, which still dispatches virtually: an override
// in a derived class changes GetLinkPos and GetLinkEndPos too.
int PDM_RouteReader::PositionOf(ParcelPosOp where, uint16_t i, GeoPoint* out) {
  uint16_t level = 0;
  uint8_t code[8];
  uint32_t position = 0;
  if (!(this->*where)(i, &level, code, &position)) return 0;
  return ToGeo(code, position, level, out);
}

int PDM_RouteReader::GetLinkPos(uint16_t i, GeoPoint* out) {
  return PositionOf(&PDM_RouteReader::GetLinkParcelPos, i, out);
}

int PDM_RouteReader::GetLinkEndParcelPos(uint16_t i, uint16_t* level, uint8_t code[8], uint32_t* position) {
  if (MoveTo(i) == nullptr) return 0;
  // A link ends where the next one starts. B's own parcel and level must be used, because the next
  // link may lie in another parcel.
  if (!cursor_->A().IsLast()) {
    const PDM_LinkPosition& b = cursor_->B();
    if (b.Parcel() == nullptr) return 0;
    *level = b.Link()[PDM_LE_MARKS] & 0x0F;
    std::memcpy(code, b.Parcel(), 8);
    *position = PATH_Le32(b.Link() + PDM_LE_X);
    return 1;
  }
  // The last link ends at the destination's route point.
  if (routePointCount_ == 0) return 0;
  const uint8_t* e = RoutePointEntry(static_cast<uint16_t>(routePointCount_ - 1));
  *level = e[19] & 0x0F;
  std::memcpy(code, e, 8);
  *position = PATH_Le32(e + 8);
  return 1;
}

int PDM_RouteReader::GetLinkEndPos(uint16_t i, GeoPoint* out) {
  return PositionOf(&PDM_RouteReader::GetLinkEndParcelPos, i, out);
}

uint16_t PDM_RouteReader::GetLinkAttr2(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  // Only the link that ends a group reports its size, so a group spread over several links is
  // counted once. GetLinkRoadInfo has no such test and answers for any link of the group.
  if (link == nullptr || !EndsGroup(link)) return 0;
  const PDM_FacilityPosition& f = cursor_->A().GetFacility();
  return f.AtEnd() ? 0 : f.GetGroupSize();
}

int PDM_RouteReader::GetLinkRoadInfo(uint16_t i, uint16_t j, uint16_t* key, uint16_t* attribute,
                                     uint16_t* fee, uint8_t* flagA) {
  if (MoveTo(i) == nullptr) return 0;
  const PDM_FacilityPosition& f = cursor_->A().GetFacility();
  if (f.AtEnd() || j >= f.GetGroupSize()) return 0;
  // The group's first entry is matched already; the others follow in route order.
  PDM_TollGateMatch match = f.GetMatch();
  // Works on a copy of the matching, so the cursor's state is unchanged and j may be asked for in
  // any order. With the group at index 5 and j = 2, entries 6 and 7 are passed through.
  for (uint16_t e = 1; e <= j; ++e) {
    const uint8_t* entry = f.Entry(f.GetIndex() + e);
    match.Forward(PATH_Le16(entry), PATH_Le16(entry + 2));
  }
  const uint8_t* entry = f.Entry(f.GetIndex() + j);
  if (key != nullptr) *key = PATH_Le16(entry);
  if (attribute != nullptr) *attribute = PATH_Le16(entry + 2);
  match.GetFee(fee, flagA);
  return 1;
}

int PDM_RouteReader::GetLinkKeyBits(uint16_t i, uint16_t* high, uint16_t* key) {
  const uint8_t* link = MoveTo(i);
  if (link == nullptr) return 0;
  // For a word of 0x8120, high is 2 and key is 18.
  uint16_t w = PATH_Le16(link + PDM_LE_WORD10);
  *high = static_cast<uint16_t>(w >> 14);
  *key = static_cast<uint16_t>((w >> 4) & 0x3FF);
  return 1;
}

uint16_t PDM_RouteReader::GetLinkValue13(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  return link == nullptr ? 0 : link[PDM_LE_BYTE13] & 0x0F;
}

uint16_t PDM_RouteReader::GetShapePointCount(uint16_t i) {
  const uint8_t* link = MoveTo(i);
  if (link == nullptr) return 2;
  // The cursor's index is used, not i, because i may lie past the last link. Links of class 1 and
  // those beyond the shape slots have just their two ends.
  uint16_t index = cursor_->A().GetLinkIndex();
  if (((link[PDM_LE_KIND] >> 4) & 7) == 1 || index >= PDM_LINK_SLOTS) return 2;
  // The stored count has twelve bits but a shape holds at most eight points.
  uint16_t n = PATH_Le16(record_ + PDM_REC_LINK_SHAPES + PDM_LINK_SHAPE_SIZE * index) & 0x0FFF;
  // The two end points are added to the stored ones: a stored 3 gives 5, and a stored 20 is cut to
  // 8 and gives 10.
  return static_cast<uint16_t>((n > 8 ? 8 : n) + 2);
}

int PDM_RouteReader::GetShapePoint(uint16_t i, uint16_t j, GeoPoint* out) {
  uint16_t n = GetShapePointCount(i);
  if (j == 0) return GetLinkPos(i, out);
  // The ends come from the link positions, and j past the end gives the end point. What remains is
  // j from 1 to 8, which keeps the reads below inside the eight stored pairs.
  if (j >= n - 1) return GetLinkEndPos(i, out);
  uint16_t level = 0;
  uint8_t code[8];
  uint32_t position = 0;
  if (!GetLinkParcelPos(i, &level, code, &position)) return 0;
  const uint8_t* shape = record_ + PDM_REC_LINK_SHAPES + PDM_LINK_SHAPE_SIZE * cursor_->A().GetLinkIndex();
  uint32_t shift = PATH_Le16(shape) >> 12;
  int32_t x = static_cast<int32_t>(position & 0xFFFF);
  int32_t y = static_cast<int32_t>(position >> 16);
  // Each pair is a signed step from the point before, y first and then x, so point j is the sum of
  // the first j steps. With shift 2, a pair of 5 and -3 moves y by 20 and x by -12. Multiplying
  // avoids shifting a negative number.
  for (uint16_t k = 0; k < j; ++k) {
    y += static_cast<int32_t>(static_cast<int8_t>(shape[2 + 2 * k])) * (1 << shift);
    x += static_cast<int32_t>(static_cast<int8_t>(shape[3 + 2 * k])) * (1 << shift);
  }
  const int32_t side = static_cast<int32_t>(kParcelSide);
  if (x < -side || x > side || y < -side || y > side) {
    // Division rounds toward zero and the rest keeps its sign: x = 5000 gives column 1 and 904, x
    // = -5000 gives column -1 and -904. Both results fit the 16-bit halves packed below.
    int32_t columns = x / side;
    int32_t rows = y / side;
    KWI_ParcelCode next;
    if (!g_conversion->neighbour(rows, columns, level, PATH_Le32(code), PATH_Le32(code + 4), &next)) return 0;
    // The neighbour's words go back in the order ToGeo reads them, latitude first.
    PATH_PutLe32(code, next.latWord);
    PATH_PutLe32(code + 4, next.lonWord);
    x -= columns * side;
    y -= rows * side;
  }
  return ToGeo(code, KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y)), level, out);
}

// Indexes the record directly without moving the cursor, and is bounded by the slots, not by the
// link count. The stored value has 16 bits, so the all-ones result cannot be a real time.
uint32_t PDM_RouteReader::GetLinkTime(uint16_t i) {
  if (record_ == nullptr || i >= PDM_LINK_SLOTS) return 0xFFFFFFFFu;
  return PATH_Le16(record_ + PDM_REC_LINK_WORDS + PDM_LINK_WORD_SIZE * i);
}

uint32_t PDM_RouteReader::GetLinkDelay(uint16_t i) {
  if (record_ == nullptr || i >= PDM_LINK_SLOTS) return 0;
  return PATH_Le16(record_ + PDM_REC_LINK_WORDS + PDM_LINK_WORD_SIZE * i + 2);
}

// ---- Accessor ----

PDM_RouteAccessor::~PDM_RouteAccessor() { Detach(); }

int PDM_RouteAccessor::Attach(int32_t routeNumber) {
  // Releases the lock of an earlier route first, so an accessor holds at most one.
  Detach();
  uint16_t number = static_cast<uint16_t>(routeNumber);
  PDM_If* pdm = PATH_ServiceTable.get();
  if (pdm == nullptr) return 0;
  // Taken before the slot is looked up and kept on success, because the reader goes on using
  // pointers into the store. Each failure after this point must unlock.
  pdm->LockRouteStore();
  uint8_t* record = nullptr;
  // The cast turns -1 into 65,535. The current route gets its own extent, as its rebuilt list lies
  // behind the record and would fail the array checks against the plain record size.
  uint32_t extent = number == PDM_CURRENT_ROUTE ? PDM_CURRENT_ROUTE_EXTENT : PDM_ROUTE_RECORD_SIZE;
  if (pdm->GetRouteSlot(number, &record) != 0 || record == nullptr || !CreateCursor(record, extent)) {
    pdm->UnlockRouteStore();
    return 0;
  }
  pdm_ = pdm;
  routeNumber_ = number;
  attached_ = 1;
  return 1;
}

void PDM_RouteAccessor::Detach() {
  // Makes repeated calls harmless: the lock is released once for each successful Attach, also when
  // the destructor follows an explicit Detach.
  if (!attached_) return;
  if (pdm_ != nullptr) pdm_->UnlockRouteStore();
  attached_ = 0;
}
