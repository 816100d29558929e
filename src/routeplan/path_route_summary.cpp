/*
 * Condenses a route's guide data into its summary, section entries, boxes and highway entry and
 * exit. PATH_GuideData locates the arrays in the raw area and checks their bounds.
 * PATH_RouteSummaryBuilder gathers flags, distances and boxes in a single Walk; ApplyToll follows
 * because it tests the flags gathered there, and the output methods read the stored sections last.
 * PATH_HighwayInfoBuilder works apart from it, merging facility entries in a heap buffer and
 * storing the finished block in the route's slot.
 */
#include "routeplan/path_route_summary.h"

#include <cstring>

#include "routeplan/path_bytes.h"
#include "routeplan/path_route_writer.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_store.h"

namespace {
constexpr uint16_t kLengthFlagB = 0x8000;
constexpr uint8_t kByte12Toll = 0x20;
constexpr uint8_t kByte13FlagD = 0x10;
// Matches the largest facility count PATH_GuideData accepts, so a merge that drops nothing still
// fits the buffer.
constexpr uint32_t kMergeEntries = PDM_MAX_FACILITIES;
constexpr uint32_t kMergeBufferSize = kMergeEntries * PDM_FACILITY_ENTRY_SIZE;
constexpr uint16_t kValid = 1;
// Highway entry/exit attribute bits of a facility entry.
constexpr uint16_t kAttrRampBits = 0x0030;
constexpr uint16_t kAttrExit = 0x0040;
constexpr uint16_t kAttrEntrance = 0x0080;

// The length word carries this flag in its top bit, so the word is not a plain distance;
// PDM_DecodeLength turns it into one.
bool HasFlagB(const uint8_t* link) { return (PATH_Le16(link + PDM_LE_LENGTH) & kLengthFlagB) != 0; }
}  // namespace

// ---- PATH_BoundingBox ----
void PATH_BoundingBox::Add(int32_t lon, int32_t lat) {
  // The tests are not chained with else, since a single point may set both the maximum and the
  // minimum of an axis.
  if (lon > maxLon) maxLon = lon;
  if (lat > maxLat) maxLat = lat;
  if (lon < minLon) minLon = lon;
  if (lat < minLat) minLat = lat;
}

// The stored order is maximum before minimum, and longitude before latitude within each.
void PATH_BoundingBox::Write(uint8_t out[PDM_BOX_SIZE]) const {
  PATH_PutLe32(out, static_cast<uint32_t>(maxLon));
  PATH_PutLe32(out + 4, static_cast<uint32_t>(maxLat));
  PATH_PutLe32(out + 8, static_cast<uint32_t>(minLon));
  PATH_PutLe32(out + 12, static_cast<uint32_t>(minLat));
}

// ---- PATH_GuideData ----
PATH_GuideData::PATH_GuideData(uint8_t* area) : area_(area) {
  // A null area leaves the object without arrays; Walk checks for that before it asks for links.
  if (area_ == nullptr) return;
  links_ = Array(PDM_GD_LINK_COUNT, PDM_GD_LINKS_WORD, PDM_LINK_ENTRY_SIZE, PDM_MAX_LINKS, &linkCount_);
  parcels_ = Array(PDM_GD_PARCEL_COUNT, PDM_GD_PARCELS_WORD, PDM_PARCEL_CODE_SIZE, PDM_MAX_PARCELS, &parcelCount_);
  facilities_ = Array(PDM_GD_FACILITY_COUNT, PDM_GD_FACILITIES_WORD, PDM_FACILITY_ENTRY_SIZE, PDM_MAX_FACILITIES,
                      &facilityCount_);
}

uint8_t* PATH_GuideData::Array(uint32_t countAt, uint32_t wordAt, uint32_t entrySize, uint32_t capacity,
                               uint16_t* count) const {
  *count = PATH_Le16(area_ + countAt);
  // The stored offset counts 16-bit units: 100 means byte 200. The end of the array is worked out
  // in 64 bits so that it can't wrap before the comparison.
  uint64_t at = 2ull * PATH_Le16(area_ + wordAt);
  // An array that is too long or runs past the area becomes an empty one, so loops over its count
  // never touch the null pointer.
  if (*count > capacity || at + uint64_t{entrySize} * *count > PDM_GUIDE_DATA_SIZE) {
    *count = 0;
    return nullptr;
  }
  return area_ + at;
}

// The count can only shrink, because entries beyond the present one were not checked. The member
// and the stored word change together.
void PATH_GuideData::SetFacilityCount(uint16_t n) {
  if (area_ == nullptr || facilities_ == nullptr || n > facilityCount_) return;
  facilityCount_ = n;
  PATH_PutLe16(area_ + PDM_GD_FACILITY_COUNT, n);
}

GeoPoint PATH_GuideData::EndPosition() const {
  return GeoPoint(GEO_Pair{PATH_LeI32(area_ + PDM_GD_END_POS), PATH_LeI32(area_ + PDM_GD_END_POS + 4)});
}

// ---- PATH_RouteSummaryBuilder ----
PATH_RouteSummaryBuilder::PATH_RouteSummaryBuilder(int16_t, uint8_t* guideData, const uint8_t* tollList)
    : guide_(guideData), tollList_(tollList) {}

// Bits 0-3 of the kind byte are the kind and bits 4-6 the class. For example, 0x1A is kind 10 with
// class 1: with the length flag set it yields kKind10 and kToll, but not kFlagB, which kind 10
// rules out.
void PATH_RouteSummaryBuilder::NoteLinkFlags(const uint8_t* link) {
  uint32_t kind = link[PDM_LE_KIND] & 0x0F;
  uint32_t linkClass = (link[PDM_LE_KIND] >> 4) & 0x07;
  uint32_t flags = 0;
  if (kind == 10) flags |= kKind10;
  if (kind == 0 || kind == 1) flags |= kKind01;
  if (HasFlagB(link) && kind != 10) flags |= kFlagB;
  if (HasFlagB(link) && linkClass == 1) flags |= kToll;
  if ((link[PDM_LE_BYTE13] & kByte13FlagD) != 0) flags |= kFlagD;
  if ((link[PDM_LE_BYTE12] & kByte12Toll) != 0) flags |= kToll;
  routeFlags_ |= flags;
  sectionFlags_ |= flags;
}

// Moves the running figures into the current section; where there is no section to hold them, they
// are dropped.
void PATH_RouteSummaryBuilder::EndSection() {
  Section* s = Current();
  if (s == nullptr) return;
  s->distance = sectionDistance_;
  s->flags = sectionFlags_;
}

// Nothing is reset at the start, so a builder serves for one walk. After a failure the sections
// gathered so far are incomplete.
int32_t PATH_RouteSummaryBuilder::Walk() {
  if (guide_.Area() == nullptr) return PATH_ERR_LINK_POSITION;
  uint16_t links = guide_.LinkCount();
  for (uint16_t i = 0; i < links; ++i) {
    linkIndex_ = i;
    const uint8_t* link = guide_.Link(i);
    // The index advances before the position is decoded, because a marked link already lies in the
    // new parcel.
    if ((link[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL) != 0) ++parcelIndex_;
    // A parcel mark past the parcel codes (or a first link without one) leaves no parcel to place
    // the link in.
    if (parcelIndex_ < 0 || parcelIndex_ >= guide_.ParcelCount()) return PATH_ERR_LINK_POSITION;
    GeoPoint position;
    if (!PDM_ParcelPosToGeo(guide_.Parcel(static_cast<uint16_t>(parcelIndex_)), PATH_Le32(link + PDM_LE_X),
                            link[PDM_LE_MARKS] & 0x0F, &position)) {
      return PATH_ERR_LINK_POSITION;
    }
    // The link's position goes into the running section before a section mark is looked at. At a
    // boundary it thus closes the old box and, added again below, opens the new one.
    if (Section* s = Current()) s->box.Add(position);
    if ((link[PDM_LE_MARKS] & PDM_LE_SECTION_START) != 0) {
      // The old section's totals must be stored before the index moves on and the running values
      // are cleared.
      EndSection();
      ++sectionIndex_;
      sectionFlags_ = 0;
      sectionDistance_ = 0;
      if (Section* s = Current()) {
        *s = Section();
        s->firstLink = i;
        s->parcelIndex = static_cast<uint16_t>(parcelIndex_);
        s->box.Add(position);
      }
      NoteLinkFlags(link);
    }
    NoteLinkFlags(link);
    sectionDistance_ += PDM_DecodeLength(PATH_Le16(link + PDM_LE_LENGTH));
  }
  // No further link follows to close the last section's box, so the route's end position does it.
  if (Section* s = Current()) s->box.Add(guide_.EndPosition());
  EndSection();
  return 0;
}

// The list holds a count, the fee at byte 2 and records from byte 4. Without a list the fee stays
// untouched, and the rule for an unknown fee is not applied either.
void PATH_RouteSummaryBuilder::ApplyToll() {
  if (tollList_ == nullptr) return;
  toll_ = PATH_LeI16(tollList_ + 2);
  int16_t n = PATH_LeI16(tollList_);
  // A negative count reads as no records, and one above the capacity is cut to it, which keeps the
  // loop inside the list.
  uint32_t count = n < 0 ? 0 : n > static_cast<int16_t>(PDM_TOLL_RECORDS) ? PDM_TOLL_RECORDS : static_cast<uint32_t>(n);
  for (uint32_t i = 0; i < count; ++i) {
    if (tollList_[4 + PDM_TOLL_RECORD_SIZE * i + 7] != 0) routeFlags_ |= kToll;
  }
  // A route on toll roads whose fee is not known shows -1, never a free journey.
  if (toll_ == 0 && (routeFlags_ & (kFlagB | kKind10 | kToll)) != 0) toll_ = -1;
}

bool PATH_RouteSummaryBuilder::GetSectionEntry(uint16_t k, uint8_t out[PDM_SECTION_SIZE]) const {
  // Both tests are needed: Walk raises the section index for each section mark, even beyond the
  // number of sections that can be stored. On false the output is left untouched.
  if (k >= PDM_MAX_SECTIONS || static_cast<int32_t>(k) > sectionIndex_) return false;
  std::memset(out, 0, PDM_SECTION_SIZE);
  PATH_PutLe32(out, sections_[k].flags);
  PATH_PutLe32(out + 4, sections_[k].distance);
  return true;
}

bool PATH_RouteSummaryBuilder::GetSectionBox(uint16_t k, uint8_t out[PDM_BOX_SIZE]) const {
  if (k >= PDM_MAX_SECTIONS || static_cast<int32_t>(k) > sectionIndex_) return false;
  sections_[k].box.Write(out);
  return true;
}

bool PATH_RouteSummaryBuilder::GetSectionStart(uint16_t k, uint16_t* firstLink, uint16_t* parcelIndex) const {
  if (k >= PDM_MAX_SECTIONS || static_cast<int32_t>(k) > sectionIndex_) return false;
  *firstLink = sections_[k].firstLink;
  *parcelIndex = sections_[k].parcelIndex;
  return true;
}

void PATH_RouteSummaryBuilder::MakeSummary(uint8_t out[PDM_SUMMARY_SIZE]) const {
  std::memset(out, 0, PDM_SUMMARY_SIZE);
  uint32_t distance = 0;
  // The distance covers stored sections only, while the route flags come from all links walked and
  // from the toll records.
  for (int32_t k = 0; k <= sectionIndex_ && k < static_cast<int32_t>(PDM_MAX_SECTIONS); ++k) distance += sections_[k].distance;
  PATH_PutLe32(out, routeFlags_);
  PATH_PutLe32(out + 4, distance);
  // An unknown fee of -1 is stored as 0xFFFFFFFF, so readers must take the word as signed.
  PATH_PutLe32(out + 16, static_cast<uint32_t>(toll_));
}

void PATH_RouteSummaryBuilder::MakeRouteBox(uint8_t out[PDM_BOX_SIZE]) const {
  PATH_BoundingBox box;
  // Adding two opposite corners of each section box gives the union: longitudes 10 to 20 and 15 to
  // 40 become 10 to 40.
  for (int32_t k = 0; k <= sectionIndex_ && k < static_cast<int32_t>(PDM_MAX_SECTIONS); ++k) {
    box.Add(sections_[k].box.maxLon, sections_[k].box.maxLat);
    box.Add(sections_[k].box.minLon, sections_[k].box.minLat);
  }
  box.Write(out);
}

// ---- PATH_HighwayInfoBuilder ----
PATH_HighwayInfoBuilder::PATH_HighwayInfoBuilder(PATH_HeapRef* heap, PATH_RouteStoreArea* storeArea)
    : heap_(heap), storeArea_(storeArea) {}

// Joins neighbouring entries whose keys agree in the lower 15 bits. Keys 0x0005 and 0x8005 become
// one entry with key 0x8005 and the attributes of both. Equal keys further apart stay separate.
uint16_t PATH_HighwayInfoBuilder::MergeFacilities(const PATH_GuideData& guide, uint8_t* out) {
  uint16_t n = guide.FacilityCount();
  if (n == 0) return 0;
  uint16_t kept = 0;
  uint16_t group = 0;
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* e = guide.Facility(i);
    uint16_t key = PATH_Le16(e), attribute = PATH_Le16(e + 2), flags = PATH_Le16(e + 4);
    // Counted before the merge test, so entries that are absorbed still move the group number on.
    // The kept entry holds the group of its first member.
    if (i > 0 && (flags & PATH_FACILITY_CONTINUES) == 0) ++group;
    uint8_t* last = kept == 0 ? nullptr : out + PDM_FACILITY_ENTRY_SIZE * (kept - 1);
    if (last != nullptr && (PATH_Le16(last) & 0x7FFF) == (key & 0x7FFF)) {
      PATH_PutLe16(last, PATH_Le16(last) | key);
      PATH_PutLe16(last + 2, PATH_Le16(last + 2) | attribute);
      continue;
    }
    uint8_t* k = out + PDM_FACILITY_ENTRY_SIZE * kept++;
    PATH_PutLe16(k, key);
    PATH_PutLe16(k + 2, attribute);
    // The output has the group number where the input entry has its flags; Fill relies on that.
    PATH_PutLe16(k + 4, group);
  }
  return kept;
}

// Looks at links up to and including the first that ends a group. One link without the flag is
// enough for true; if all of them carry it, the answer is false.
bool PATH_HighwayInfoBuilder::StartsOffFlagB(const PATH_GuideData& guide) {
  uint16_t n = guide.LinkCount();
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* link = guide.Link(i);
    if (!HasFlagB(link)) return true;
    if (PATH_LinkEndsGroup(link)) return false;
  }
  return false;
}

bool PATH_HighwayInfoBuilder::EndsOffFlagB(const PATH_GuideData& guide) {
  // Runs backwards from the last link and includes the group-ending link it stops at. The signed
  // index lets a route without links end the loop at once.
  for (int32_t i = guide.LinkCount() - 1; i >= 0; --i) {
    const uint8_t* link = guide.Link(static_cast<uint16_t>(i));
    if (!HasFlagB(link)) return true;
    if (PATH_LinkEndsGroup(link)) return false;
  }
  return false;
}

uint16_t PATH_HighwayInfoBuilder::SectionOfGroup(const PATH_GuideData& guide, uint16_t group) {
  uint16_t sections = 0;
  uint32_t ends = 0;
  for (uint16_t i = 0; i < guide.LinkCount(); ++i) {
    const uint8_t* link = guide.Link(i);
    if ((link[PDM_LE_MARKS] & PDM_LE_SECTION_START) != 0) ++sections;
    // Only group-ending links raise the counter, so group numbers start at 0 while section numbers
    // start at 1. If the second group ends after two section marks, group 1 gives 2; 0 means the
    // group was not found.
    if (PATH_LinkEndsGroup(link) && ends++ == group) return sections;
  }
  return 0;
}

// The block is cleared first and marked valid only once an entrance or exit is possible, so each
// false return leaves it all zero.
bool PATH_HighwayInfoBuilder::Fill(const PATH_GuideData& guide, uint8_t* mergeBuffer, uint8_t out[PDM_HIGHWAY_SIZE]) {
  std::memset(out, 0, PDM_HIGHWAY_SIZE);
  uint16_t kept = MergeFacilities(guide, mergeBuffer);
  if (kept == 0) return false;
  auto attributeOf = [&](uint16_t i) { return PATH_Le16(mergeBuffer + PDM_FACILITY_ENTRY_SIZE * i + 2); };
  int entrance = -1, exit = -1;
  if (kept == 1) {
    uint16_t a = attributeOf(0);
    if ((a & kAttrRampBits) != 0 && (a & (kAttrEntrance | kAttrExit)) == 0) return false;
    // A lone facility with exactly one direction bit is taken at its word. With both or neither,
    // the links decide, and the start of the route is tried before its end.
    uint16_t direction = a & (kAttrEntrance | kAttrExit);
    if (direction == kAttrEntrance) {
      entrance = 0;
    } else if (direction == kAttrExit) {
      exit = 0;
    } else if (StartsOffFlagB(guide)) {
      entrance = 0;
    } else if (EndsOffFlagB(guide)) {
      exit = 0;
    }
  } else {
    uint16_t first = attributeOf(0);
    // Among several facilities only the first can be the entrance and only the last the exit. An
    // attribute of 0x0010, a ramp bit alone, is refused; 0x0090 or 0 passes if the route also
    // starts off the flagged links.
    if (((first & kAttrEntrance) != 0 || (first & kAttrRampBits) == 0) && StartsOffFlagB(guide)) entrance = 0;
    uint16_t last = attributeOf(static_cast<uint16_t>(kept - 1));
    bool rampOnly = (last & kAttrRampBits) != 0 && (last & kAttrExit) == 0;
    if (!rampOnly && EndsOffFlagB(guide)) exit = kept - 1;
    if (entrance < 0 && exit < 0) return false;
  }
  PATH_PutLe16(out + PDM_HW_VALID, kValid);
  auto put = [&](int which, uint32_t sectionAt, uint32_t nameAt, uint32_t keyAt) {
    // A missing side keeps the zeros from the clearing above.
    if (which < 0) return;
    const uint8_t* e = mergeBuffer + PDM_FACILITY_ENTRY_SIZE * which;
    PATH_PutLe16(out + sectionAt, SectionOfGroup(guide, PATH_Le16(e + 4)));
    WCHAR name[PDM_HW_NAME_UNITS] = {};
    // A name that can't be read doesn't discard the facility: its section and key are still
    // stored.
    if (!Read(PATH_Le16(e), name, PDM_HW_NAME_UNITS)) name[0] = 0;
    for (uint32_t u = 0; u < PDM_HW_NAME_UNITS; ++u) PATH_PutLe16(out + nameAt + 2 * u, name[u]);
    PATH_PutLe16(out + keyAt, PATH_Le16(e));
  };
  put(entrance, PDM_HW_ENTRY_SECTION, PDM_HW_ENTRY_NAME, PDM_HW_ENTRY_KEY);
  put(exit, PDM_HW_EXIT_SECTION, PDM_HW_EXIT_NAME, PDM_HW_EXIT_KEY);
  return true;
}

// The block is stored on every path, so a slot whose areas or merge buffer can't be had receives
// zeros instead of keeping earlier highway data.
void PATH_HighwayInfoBuilder::Build(uint16_t slot) {
  PATH_WorkStore store(storeArea_);
  uint8_t block[PDM_HIGHWAY_SIZE] = {};
  uint8_t *guideData = nullptr, *linkWords = nullptr, *linkShapes = nullptr;
  void* buffer = nullptr;
  if (store.GetSlotAreas(slot, &guideData, &linkWords, &linkShapes) == 0 && guideData != nullptr &&
      heap_ != nullptr && heap_->Alloc(&buffer, kMergeBufferSize)) {
    // The return value isn't needed, because Fill leaves the block zeroed when it finds nothing to
    // show.
    Fill(PATH_GuideData(guideData), static_cast<uint8_t*>(buffer), block);
    heap_->Free(buffer);
  }
  store.SetSlotHighway(slot, block);
}
