/*
 * Builds complete routes in the slots of the work store out of finished section buffers.
 * MergeSections joins the sections of one route in a single slot, while WriteAlternatives gives
 * each result its own slot. Both first call Attach, which sets the three area pointers that the
 * later steps use unchecked, and end with CloseSlot, which writes the offsets. The slot's own
 * counts say where the next section goes, so they must be cleared before the first one and updated
 * after each. Along the way the link candidates are noted in a row per slot.
 */
#include "routeplan/path_route_merge.h"

#include <cstring>

#include "routeplan/path_bytes.h"
#include "routeplan/path_section_route.h"
#include "routeplan/pdm_route_record.h"
#include "routeplan/pdm_route_store.h"

namespace {

constexpr uint32_t kMarkBytes = PDM_LINK_WORD_SIZE;
constexpr uint32_t kExtraBytes = PDM_LINK_SHAPE_SIZE;
constexpr uint32_t kMarks = PDM_GUIDE_DATA_SIZE;                                  // in a section buffer
// A section buffer holds the guide data, then room for the full number of link words, then the
// shapes. The shapes therefore start at the same place however many links are used.
constexpr uint32_t kExtras = PDM_GUIDE_DATA_SIZE + PDM_MAX_LINKS * kMarkBytes;  // in a section buffer
constexpr int32_t kNoSlot = 0xF00A0103;  // as the store answers for a slot it does not hold

uint16_t Count(const uint8_t* guide, uint32_t at) { return PATH_Le16(guide + at); }
uint8_t* Link(uint8_t* guide, uint32_t i) { return guide + PDM_GD_LINKS + i * PDM_LINK_ENTRY_SIZE; }
const uint8_t* Link(const uint8_t* guide, uint32_t i) { return guide + PDM_GD_LINKS + i * PDM_LINK_ENTRY_SIZE; }

}  // namespace

// Offsets are stored in 16-bit words, so a byte offset of 100 would be written as 50.
void PATH_WriteGuideOffsets(uint8_t* guide) {
  PATH_PutLe16(guide + PDM_GD_LINKS_WORD, PDM_GD_LINKS / 2);
  PATH_PutLe16(guide + PDM_GD_PARCELS_WORD, PDM_GD_PARCELS / 2);
  PATH_PutLe16(guide + PDM_GD_POINTS_WORD, PDM_GD_POINTS / 2);
  PATH_PutLe16(guide + PDM_GD_FACILITIES_WORD, PDM_GD_FACILITIES / 2);
}

// The count must be exactly 1; a section with no links at all does not pass this test.
bool PATH_IsEmptySection(const uint8_t* guide) {
  return Count(guide, PDM_GD_LINK_COUNT) == 1 && PDM_DecodeLength(PATH_Le16(Link(guide, 0) + PDM_LE_LENGTH)) == 0;
}

int32_t PATH_RouteMerge::Attach(uint16_t slot) {
  // Cleared first, so a failed attach does not leave pointers to the slot used before.
  guide_ = marks_ = extras_ = nullptr;
  if (slot >= PATH_MERGE_SLOTS) return kNoSlot;
  PATH_WorkStore work(store_);
  return static_cast<int32_t>(work.GetSlotAreas(slot, &guide_, &marks_, &extras_));
}

// Adds one section behind what the slot already holds. The limits are checked before the first
// copy, so a section that does not fit leaves the slot as it was.
int32_t PATH_RouteMerge::AppendSection(const uint8_t* s, uint16_t k) {
  const uint32_t links = Count(guide_, PDM_GD_LINK_COUNT), parcels = Count(guide_, PDM_GD_PARCEL_COUNT);
  const uint32_t facilities = Count(guide_, PDM_GD_FACILITY_COUNT);
  uint32_t points = Count(guide_, PDM_GD_POINT_COUNT);
  // The joint route point entry of the previous section is replaced by this section's start.
  if (points > 0) --points;
  const uint32_t addLinks = Count(s, PDM_GD_LINK_COUNT), addParcels = Count(s, PDM_GD_PARCEL_COUNT);
  const uint32_t addFacilities = Count(s, PDM_GD_FACILITY_COUNT), addPoints = Count(s, PDM_GD_POINT_COUNT);
  if (links + addLinks > PDM_MAX_LINKS) return PATH_ERR_MERGE_LINKS;
  if (parcels + addParcels > PDM_MAX_PARCELS) return PATH_ERR_MERGE_PARCELS;
  if (facilities + addFacilities > PDM_MAX_FACILITIES) return PATH_ERR_MERGE_FACILITIES;
  if (points + addPoints > PATH_MAX_ROUTE_POINT_ENTRIES) return PATH_ERR_MERGE_LINKS;

  // The start comes from the first section only, while the end is overwritten each time and so
  // finally belongs to the last.
  if (k == 0) std::memcpy(guide_ + PDM_GD_START_POS, s + PDM_GD_START_POS, 8);
  std::memcpy(guide_ + PDM_GD_END_POS, s + PDM_GD_END_POS, 8);
  std::memcpy(Link(guide_, links), Link(s, 0), addLinks * PDM_LINK_ENTRY_SIZE);
  std::memcpy(guide_ + PDM_GD_PARCELS + parcels * PDM_PARCEL_CODE_SIZE, s + PDM_GD_PARCELS,
              addParcels * PDM_PARCEL_CODE_SIZE);
  std::memcpy(guide_ + PDM_GD_FACILITIES + facilities * PDM_FACILITY_ENTRY_SIZE, s + PDM_GD_FACILITIES,
              addFacilities * PDM_FACILITY_ENTRY_SIZE);
  std::memcpy(guide_ + PDM_GD_POINTS + points * PDM_ROUTE_POINT_ENTRY_SIZE, s + PDM_GD_POINTS,
              addPoints * PDM_ROUTE_POINT_ENTRY_SIZE);
  std::memcpy(marks_ + links * kMarkBytes, s + kMarks, addLinks * kMarkBytes);
  std::memcpy(extras_ + links * kExtraBytes, s + kExtras, addLinks * kExtraBytes);
  // Set after the copy, which would otherwise overwrite it. It lets a reader find where each
  // section begins in the joined links.
  if (addLinks > 0) Link(guide_, links)[PDM_LE_MARKS] |= PDM_LE_SECTION_START;
  PATH_PutLe16(guide_ + PDM_GD_LINK_COUNT, static_cast<uint16_t>(links + addLinks));
  PATH_PutLe16(guide_ + PDM_GD_PARCEL_COUNT, static_cast<uint16_t>(parcels + addParcels));
  PATH_PutLe16(guide_ + PDM_GD_FACILITY_COUNT, static_cast<uint16_t>(facilities + addFacilities));
  PATH_PutLe16(guide_ + PDM_GD_POINT_COUNT, static_cast<uint16_t>(points + addPoints));
  return 0;
}

// Refuses a slot without links before writing the offsets, so it has to run after the data is in
// place.
int32_t PATH_RouteMerge::CloseSlot() {
  if (Count(guide_, PDM_GD_LINK_COUNT) == 0) return PATH_ERR_SLOT_NO_LINKS;
  PATH_WriteGuideOffsets(guide_);
  return 0;
}

int32_t PATH_RouteMerge::MergeSections(PATH_SectionRoute* items, uint16_t slot, uint16_t n) {
  int32_t code = Attach(slot);
  if (code != 0) return code;
  if (items == nullptr) return PATH_ERR_MERGE_EMPTY;
  int first = -1;
  // Looks for the first section with real links, both to refuse a route made only of empty ones
  // and to get a direction for empty sections at the front.
  for (uint16_t k = 0; k < n && first < 0; ++k)
    if (items[k].Buffer() != nullptr && !PATH_IsEmptySection(items[k].Buffer())) first = k;
  if (first < 0) return PATH_ERR_MERGE_EMPTY;
  // The merged route replaces what the slot's guide data held.
  std::memset(guide_, 0, PDM_GD_HEADER_SIZE);
  // Bit 0x80 of the kind byte is the direction passed on to empty sections.
  uint8_t previous = Link(items[first].Buffer(), 0)[PDM_LE_KIND] & 0x80;
  int16_t* row = rows_[slot];
  // The row has one more entry than there are sections: the start candidate first, then the goal
  // candidate of section k at k + 1.
  row[0] = static_cast<int16_t>(items[0].startCandidate);
  for (uint16_t k = 0; k < n; ++k) {
    uint8_t* s = items[k].Buffer();
    if (s == nullptr) return PATH_ERR_MERGE_EMPTY;
    // An empty section runs on in the direction the route has at that point.
    if (PATH_IsEmptySection(s)) Link(s, 0)[PDM_LE_KIND] |= previous;
    code = AppendSection(s, k);
    if (code != 0) return code;
    if (k + 1u < PATH_CANDIDATE_ROW) row[k + 1] = static_cast<int16_t>(items[k].goalCandidate);
    const uint16_t links = Count(guide_, PDM_GD_LINK_COUNT);
    // Taken from the last link merged so far, so an empty section in the middle follows the
    // section before it.
    previous = links == 0 ? 0 : Link(guide_, links - 1u)[PDM_LE_KIND] & 0x80;
  }
  return CloseSlot();
}

// Each result becomes a route of one section. `written` counts the slots completed before an
// error: from slot 4 with three results, slots 4 and 5 are written, then slot 6 is refused and the
// count is 2.
int32_t PATH_RouteMerge::WriteAlternatives(PATH_SectionRoute* items, uint16_t firstSlot, int16_t n,
                                           uint16_t* written) {
  if (written != nullptr) *written = 0;
  if (n == 0) return PATH_ERR_NO_ALTERNATIVES;
  // A negative count is not an error: nothing is written and the result is 0.
  if (n < 0) return 0;
  if (items == nullptr) return PATH_ERR_MERGE_EMPTY;
  for (int16_t k = 0; k < n; ++k) {
    const uint16_t slot = static_cast<uint16_t>(firstSlot + k);
    int32_t code = Attach(slot);
    if (code != 0) return code;
    const uint8_t* s = items[k].Buffer();
    if (s == nullptr || PATH_IsEmptySection(s)) return PATH_ERR_MERGE_EMPTY;
    // The areas are copied at full size, so nothing of the slot's earlier route remains and no
    // clearing is needed.
    std::memcpy(guide_, s, PDM_GUIDE_DATA_SIZE);
    std::memcpy(marks_, s + kMarks, PDM_MAX_LINKS * kMarkBytes);
    std::memcpy(extras_, s + kExtras, PDM_MAX_LINKS * kExtraBytes);
    // With a single section, only the start and goal entries of the row are set; the others keep
    // their earlier values.
    rows_[slot][0] = static_cast<int16_t>(items[k].startCandidate);
    rows_[slot][1] = static_cast<int16_t>(items[k].goalCandidate);
    code = CloseSlot();
    if (code != 0) return code;
    if (written != nullptr) ++*written;
  }
  return 0;
}
