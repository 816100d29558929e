#include "routeplan/path_section_route.h"

#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_route_merge.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_section_search.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_record.h"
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

int32_t PATH_SectionRoute::AppendResultSection(const PATH_ResultBuffer& buffer, int k) {
  if (buffer_ == nullptr) return kNoMemory;
  const uint8_t *links = nullptr, *parcels = nullptr, *ids = nullptr, *marks = nullptr, *extras = nullptr;
  uint16_t nLinks = 0, nParcels = 0, nIds = 0;
  if (!buffer.GetSectionLinks(k, &links, &nLinks)) return PATH_ERR_RESULT_LINKS;
  if (!buffer.GetSectionParcels(k, &parcels, &nParcels)) return PATH_ERR_RESULT_PARCELS;
  if (!buffer.GetSectionIds(k, &ids, &nIds)) return PATH_ERR_RESULT_FACILITIES;
  if (!buffer.GetSectionLinkMarks(k, &marks)) return PATH_ERR_RESULT_MARKS;
  if (!buffer.GetSectionLinkShapes(k, &extras)) return PATH_ERR_RESULT_EXTRAS;
  const uint32_t l = PATH_Le16(buffer_ + PDM_GD_LINK_COUNT), p = PATH_Le16(buffer_ + PDM_GD_PARCEL_COUNT);
  const uint32_t f = PATH_Le16(buffer_ + PDM_GD_FACILITY_COUNT);
  if (l + nLinks > PDM_MAX_LINKS) return PATH_ERR_SECTION_LINKS;
  if (p + nParcels > PDM_MAX_PARCELS) return PATH_ERR_SECTION_PARCELS;
  if (f + nIds > PDM_MAX_FACILITIES) return PATH_ERR_SECTION_FACILITIES;
  if ((nLinks != 0 && (links == nullptr || marks == nullptr || extras == nullptr)) ||
      (nParcels != 0 && parcels == nullptr) || (nIds != 0 && ids == nullptr))
    return PATH_ERR_RESULT_LINKS;
  std::memcpy(LinkAt(buffer_, l), links, nLinks * PDM_LINK_ENTRY_SIZE);
  std::memcpy(buffer_ + PDM_GD_PARCELS + p * PDM_PARCEL_CODE_SIZE, parcels, nParcels * PDM_PARCEL_CODE_SIZE);
  std::memcpy(buffer_ + PDM_GD_FACILITIES + f * PDM_FACILITY_ENTRY_SIZE, ids, nIds * PDM_FACILITY_ENTRY_SIZE);
  std::memcpy(buffer_ + kMarks + l * PDM_LINK_WORD_SIZE, marks, nLinks * PDM_LINK_WORD_SIZE);
  std::memcpy(buffer_ + kExtras + l * PDM_LINK_SHAPE_SIZE, extras, nLinks * PDM_LINK_SHAPE_SIZE);
  PATH_PutLe16(buffer_ + PDM_GD_LINK_COUNT, static_cast<uint16_t>(l + nLinks));
  PATH_PutLe16(buffer_ + PDM_GD_PARCEL_COUNT, static_cast<uint16_t>(p + nParcels));
  PATH_PutLe16(buffer_ + PDM_GD_FACILITY_COUNT, static_cast<uint16_t>(f + nIds));
  return 0;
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
