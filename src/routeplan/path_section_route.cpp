#include "routeplan/path_section_route.h"

#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_route_merge.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_section_search.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_record.h"
#include "routesearch/path_route_records.h"
#include "routesearch/path_section_result.h"

namespace {
constexpr int32_t kNoMemory = 0x1901;
constexpr uint32_t kMarks = PATH_SECTION_GUIDE_SIZE;
constexpr uint32_t kExtras = kMarks + PDM_MAX_LINKS * PDM_LINK_WORD_SIZE;

uint8_t* LinkAt(uint8_t* b, uint32_t i) { return b + PDM_GD_LINKS + i * PDM_LINK_ENTRY_SIZE; }

// The route point's candidate whose 3-bit index field holds the index.
const PATH_LinkCandidate* FindPointCandidate(uint32_t point, uint16_t index) {
  const PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(point);
  if (set == nullptr) return nullptr;
  const uint16_t n = set->count < PATH_POINT_LINKS ? set->count : PATH_POINT_LINKS;
  for (uint16_t k = 0; k < n; ++k)
    if (((set->links[k].candidateWord >> 11) & 7) == (index & 7)) return &set->links[k];
  return nullptr;
}

bool PutCandidatePosition(const PATH_LinkCandidate& c, uint8_t* at) {
  int32_t lon = 0, lat = 0;
  const uint32_t xy = KWI_PackXY(static_cast<int16_t>(c.footX), static_cast<int16_t>(c.footY));
  if (!KWI_ParcelToLonLat(c.parcelCode[0], c.parcelCode[1], xy, (c.linkWord >> 4) & 0xF, &lon, &lat)) return false;
  PATH_PutLe32(at, static_cast<uint32_t>(lon));
  PATH_PutLe32(at + 4, static_cast<uint32_t>(lat));
  return true;
}
}  // namespace

PATH_SectionRoute::~PATH_SectionRoute() {
  if (buffer_ != nullptr && heap_ != nullptr) heap_->Free(buffer_);
}

int32_t PATH_SectionRoute::Bind(PATH_HeapRef* heap) {
  if (buffer_ != nullptr && heap_ != nullptr) heap_->Free(buffer_);
  buffer_ = nullptr;
  heap_ = heap;
  void* block = nullptr;
  if (heap == nullptr || !heap->Alloc(&block, PATH_SECTION_BUFFER_SIZE)) return kNoMemory;
  buffer_ = static_cast<uint8_t*>(block);
  return 0;
}

int32_t PATH_SectionRoute::Reset(uint16_t index) {
  if (buffer_ == nullptr) return kNoMemory;
  std::memset(buffer_, 0, PATH_SECTION_BUFFER_SIZE);
  for (uint32_t k = 0; k < PATH_SECTION_MAX_LINKS; ++k) {
    buffer_[kMarks + 4 * k] = 0xFF;
    buffer_[kMarks + 4 * k + 1] = 0xFF;
  }
  section = index;
  mode = static_cast<uint16_t>(0xE000 | ((index & 0xF) << 8) | (index == 0 ? 0x1000 : 0));
  startPiece = PATH_PIECE_NONE;
  startKind = goalKind = PATH_PIECE_KIND_NONE;
  startCandidate = goalCandidate = 0;
  return 0;
}

void PATH_SectionRoute::WriteHeaderOffsets() {
  if (buffer_ != nullptr) PATH_WriteGuideOffsets(buffer_);
}

int32_t PATH_SectionRoute::Append(const Arrays& a) {
  if (buffer_ == nullptr) return kNoMemory;
  const uint32_t l = PATH_Le16(buffer_ + PDM_GD_LINK_COUNT), p = PATH_Le16(buffer_ + PDM_GD_PARCEL_COUNT);
  const uint32_t f = PATH_Le16(buffer_ + PDM_GD_FACILITY_COUNT);
  if (l + a.nLinks > PDM_MAX_LINKS) return PATH_ERR_SECTION_LINKS;
  if (p + a.nParcels > PDM_MAX_PARCELS) return PATH_ERR_SECTION_PARCELS;
  if (f + a.nIds > PDM_MAX_FACILITIES) return PATH_ERR_SECTION_FACILITIES;
  if ((a.nLinks != 0 && (a.links == nullptr || a.marks == nullptr || a.extras == nullptr)) ||
      (a.nParcels != 0 && a.parcels == nullptr) || (a.nIds != 0 && a.ids == nullptr))
    return PATH_ERR_RESULT_LINKS;
  if (a.nLinks != 0) {
    std::memcpy(LinkAt(buffer_, l), a.links, a.nLinks * PDM_LINK_ENTRY_SIZE);
    std::memcpy(buffer_ + kMarks + l * PDM_LINK_WORD_SIZE, a.marks, a.nLinks * PDM_LINK_WORD_SIZE);
    std::memcpy(buffer_ + kExtras + l * PDM_LINK_SHAPE_SIZE, a.extras, a.nLinks * PDM_LINK_SHAPE_SIZE);
  }
  if (a.nParcels != 0)
    std::memcpy(buffer_ + PDM_GD_PARCELS + p * PDM_PARCEL_CODE_SIZE, a.parcels, a.nParcels * PDM_PARCEL_CODE_SIZE);
  if (a.nIds != 0)
    std::memcpy(buffer_ + PDM_GD_FACILITIES + f * PDM_FACILITY_ENTRY_SIZE, a.ids, a.nIds * PDM_FACILITY_ENTRY_SIZE);
  PATH_PutLe16(buffer_ + PDM_GD_LINK_COUNT, static_cast<uint16_t>(l + a.nLinks));
  PATH_PutLe16(buffer_ + PDM_GD_PARCEL_COUNT, static_cast<uint16_t>(p + a.nParcels));
  PATH_PutLe16(buffer_ + PDM_GD_FACILITY_COUNT, static_cast<uint16_t>(f + a.nIds));
  return 0;
}

int32_t PATH_SectionRoute::AppendResultSection(const PATH_ResultBuffer& buffer, int k) {
  if (buffer_ == nullptr) return kNoMemory;
  Arrays a{};
  uint16_t nLinks = 0, nParcels = 0, nIds = 0;
  if (!buffer.GetSectionLinks(k, &a.links, &nLinks)) return PATH_ERR_RESULT_LINKS;
  if (!buffer.GetSectionParcels(k, &a.parcels, &nParcels)) return PATH_ERR_RESULT_PARCELS;
  if (!buffer.GetSectionIds(k, &a.ids, &nIds)) return PATH_ERR_RESULT_FACILITIES;
  if (!buffer.GetSectionLinkMarks(k, &a.marks)) return PATH_ERR_RESULT_MARKS;
  if (!buffer.GetSectionLinkShapes(k, &a.extras)) return PATH_ERR_RESULT_EXTRAS;
  a.nLinks = nLinks, a.nParcels = nParcels, a.nIds = nIds;
  return Append(a);
}

namespace {

// The counts of a route slot of the engine's, refused beyond the slot's capacities.
int32_t SlotArrays(const PATH_RouteSlot& slot, uint32_t* links, uint32_t* parcels, uint32_t* ids) {
  *links = PATH_Le16(slot.header + PATH_RH_LINK_COUNT);
  *parcels = PATH_Le16(slot.header + PATH_RH_PARCEL_COUNT);
  *ids = PATH_Le16(slot.header + PATH_RH_ID_COUNT);
  if (*links > slot.linkCapacity) return PATH_ERR_SECTION_LINKS;
  if (*parcels > slot.parcelCapacity) return PATH_ERR_SECTION_PARCELS;
  if (*ids > slot.idCapacity) return PATH_ERR_SECTION_FACILITIES;
  return 0;
}

}  // namespace

int32_t PATH_SectionRoute::AppendLevelItem(const PATH_RouteSlot& item, bool skipFirst) {
  uint32_t links = 0, parcels = 0, ids = 0;
  int32_t code = SlotArrays(item, &links, &parcels, &ids);
  if (code != 0) return code;
  if (links == 0) return 0;
  const uint32_t skip = skipFirst && parcels > 0 ? 1 : 0;
  const Arrays a{item.links, item.parcels + skip * PDM_PARCEL_CODE_SIZE, item.ids, item.marks, item.shapes,
                 links, parcels - skip, ids};
  return Append(a);
}

int32_t PATH_SectionRoute::AppendMiddle(const PATH_RouteSlot& result) { return AppendLevelItem(result, false); }

namespace {

// The parcel entry that covers link j: its own, or that of the nearest earlier link starting a
// parcel; -1 when none does.
int32_t CoveringParcel(const PATH_RouteSlot& r, uint32_t j) {
  int32_t covering = -1;
  for (uint32_t i = 0; i <= j; ++i)
    if ((r.Link(i)[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL) != 0) ++covering;
  return covering;
}

}  // namespace

int32_t PATH_SectionRoute::SetLinkParcel(const PATH_RouteSlot& r, uint32_t j, const uint32_t code[2]) {
  uint32_t links = 0, parcels = 0, ids = 0;
  int32_t status = SlotArrays(r, &links, &parcels, &ids);
  if (status != 0) return status;
  if (j >= links) return PATH_ERR_LEVEL_CONVERSION;
  uint8_t* link = r.Link(j);
  const bool own = (link[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL) != 0;
  const int32_t covering = CoveringParcel(r, j);
  if (covering < 0 && own) return PATH_ERR_LEVEL_CONVERSION;
  const uint32_t at = static_cast<uint32_t>(covering + (own ? 0 : 1));
  if (at > parcels || (own && at >= parcels)) return PATH_ERR_LEVEL_CONVERSION;
  if (!own) {
    if (parcels + 1 > r.parcelCapacity) return PATH_ERR_SECTION_PARCELS;
    std::memmove(r.Parcel(at + 1), r.Parcel(at), (parcels - at) * PDM_PARCEL_CODE_SIZE);
    link[PDM_LE_MARKS] |= PDM_LE_NEXT_PARCEL;
    PATH_PutLe16(r.header + PATH_RH_PARCEL_COUNT, static_cast<uint16_t>(parcels + 1));
  }
  PATH_PutLe32(r.Parcel(at), code[0]);
  PATH_PutLe32(r.Parcel(at) + 4, code[1]);
  return 0;
}

int32_t PATH_SectionRoute::FixSplitLink(const PATH_RouteSlot& r) {
  uint32_t links = 0, parcels = 0, ids = 0;
  int32_t status = SlotArrays(r, &links, &parcels, &ids);
  if (status != 0) return status;
  for (uint32_t j = 0; j < links; ++j) {
    uint8_t* link = r.Link(j);
    if ((link[PDM_LE_MARKS] & 0x0F) != 4) continue;
    const int32_t covering = CoveringParcel(r, j);
    if (covering < 0 || static_cast<uint32_t>(covering) >= parcels) return PATH_ERR_LEVEL_CONVERSION;
    const uint8_t* from = r.Parcel(static_cast<uint32_t>(covering));
    const uint32_t codeIn[2] = {PATH_Le32(from), PATH_Le32(from + 4)};
    uint32_t codeOut[2];
    uint16_t x = 0, y = 0;
    if (!PATH_ConvertParcelPos(codeIn, PATH_Le16(link + PDM_LE_X), PATH_Le16(link + PDM_LE_Y), 2, 4, codeOut, &x, &y))
      return PATH_ERR_LEVEL_CONVERSION;
    status = SetLinkParcel(r, j, codeOut);
    if (status != 0) return status;
    PATH_PutLe16(link + PDM_LE_X, x);
    PATH_PutLe16(link + PDM_LE_Y, y);
    return 0;
  }
  return PATH_ERR_LEVEL_CONVERSION;  // a level-4 link was announced but none is there
}

int32_t PATH_SectionRoute::AssembleDirect(const PATH_ResultBuffer& start) {
  int32_t code = AppendResultSection(start, 0);
  if (code != 0) return code;
  if (!start.GetStartCandidate(0, &startCandidate) || !start.GetGoalCandidate(0, &goalCandidate))
    return PATH_ERR_RESULT_LINKS;
  return Close();
}

int32_t PATH_SectionRoute::Close() {
  if (buffer_ == nullptr) return kNoMemory;
  const uint16_t links = PATH_Le16(buffer_ + PDM_GD_LINK_COUNT);
  if (links == 0) return PATH_ERR_SECTION_EMPTY;
  uint8_t* first = LinkAt(buffer_, 0);
  first[PDM_LE_MARKS] |= PDM_LE_SECTION_START;
  const PATH_LinkCandidate* from = FindPointCandidate(section, startCandidate);
  if (from == nullptr) return PATH_ERR_NO_POINT_CANDIDATE;
  PATH_MakePointLinkRecord(*from, buffer_ + PDM_GD_POINTS);
  startDirection = (first[PDM_LE_KIND] & 0x80) != 0 ? 1 : 0;
  if ((mode & 0x1000) != 0 && !PutCandidatePosition(*from, buffer_ + PDM_GD_START_POS))
    return PATH_ERR_SECTION_COORDINATE;
  uint16_t points = static_cast<uint16_t>(PATH_Le16(buffer_ + PDM_GD_POINT_COUNT) + 1);
  PATH_PutLe16(buffer_ + PDM_GD_POINT_COUNT, points);
  const PATH_LinkCandidate* to = FindPointCandidate(section + 1u, goalCandidate);
  if (to == nullptr) return PATH_ERR_NO_POINT_CANDIDATE;
  if (!PutCandidatePosition(*to, buffer_ + PDM_GD_END_POS)) return PATH_ERR_SECTION_COORDINATE;
  goalDirection = (LinkAt(buffer_, links - 1u)[PDM_LE_KIND] & 0x80) != 0 ? 1 : 0;
  PATH_MakePointLinkRecord(*to, buffer_ + PDM_GD_POINTS + PDM_ROUTE_POINT_ENTRY_SIZE);
  PATH_PutLe16(buffer_ + PDM_GD_POINT_COUNT, static_cast<uint16_t>(points + 1));
  return 0;
}
