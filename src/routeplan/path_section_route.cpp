#include "routeplan/path_section_route.h"

#include <algorithm>
#include <cstring>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_net_end_links.h"
#include "routeplan/path_parcel_section.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_route_merge.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_section_search.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_record.h"
#include "routeplan/rt_link_utils.h"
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

int32_t PATH_SectionRoute::AppendLink(const uint8_t entry[18], const uint8_t parcel[8]) {
  // A link made here has the preset mark and no extra entry.
  const uint8_t marks[PDM_LINK_WORD_SIZE] = {0xFF, 0xFF, 0, 0};
  const uint8_t extras[PDM_LINK_SHAPE_SIZE] = {};
  return Append(Arrays{entry, parcel, nullptr, marks, extras, 1, 1, 0});
}

uint16_t PATH_SectionRoute::LinkCount() const { return buffer_ != nullptr ? PATH_Le16(buffer_ + PDM_GD_LINK_COUNT) : 0; }

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;

// The piece kind and the result section of a search end, from its candidate word: kind 15 is a
// request candidate lying on the network link itself, without a parcel piece.
uint16_t PieceKind(const PATH_LinkCandidate& c) { return c.candidateWord & 0xF; }
uint16_t PieceSection(const PATH_LinkCandidate& c) { return (c.candidateWord >> 4) & 0xF; }
uint16_t Level(const PATH_LinkCandidate& c) { return (c.linkWord >> 4) & 0xF; }
// 1 when the candidate runs against the node order of its link.
uint16_t Direction(const PATH_LinkCandidate& c) { return c.sideWord & 1; }
uint32_t FirstNode(const PATH_LinkCandidate& c) { return (static_cast<uint32_t>(c.linkId[0]) << 16) | c.linkId[1]; }

// The metres from the route point to the network end of the piece: the point's end distance of that
// search end in the candidate's direction, with the candidate's own stretch along its link when it is
// a request candidate; the candidate's distance when the end distance is not known.
uint32_t PointSideCost(uint16_t side, uint32_t point, uint16_t piece, const PATH_LinkCandidate& c,
                       bool* usable = nullptr) {
  if (usable != nullptr) *usable = true;
  uint16_t count = 0;
  PATH_EndDistance* table = nullptr;
  PATH_RoutePoint_SelectDistances(side, point, &count, &table);
  if (table != nullptr && piece < count && piece < PATH_POINT_ENDS_PER_SIDE) {
    uint32_t value = Direction(c) != 0 ? table[piece].backward : table[piece].forward;
    if (value != kUnknown) {
      if (PieceKind(c) == PATH_PIECE_KIND_NONE) {
        const uint16_t along = Direction(c) != 0 ? c.lengthToFoot : c.lengthFromFoot;
        if (along != 0xFFFF) value += KWI_DecodeScaled16(along);
      }
      return value;
    }
  }
  if (usable != nullptr) *usable = false;
  return c.distance;
}

struct EndRange {
  uint32_t first;
  uint16_t count;
  uint16_t direction;
  bool toNetNode;  // the range runs on to the network link's node
  // The range holds the piece's own label segment, which the piece runs only from a parcel edge
  // inside it: the metres of the range over the pieces beyond that edge.
  uint32_t beyondPieceMetres = kUnknown;
};

// Node positions of the network are kept to a 1/4096 step of a parcel: an end this close to the
// node is taken to lie at it.
constexpr uint32_t kAtNetNodeMetres = 5;

// The network link an end was tied to (its id range), 0 span when not known.
struct NetRange {
  uint32_t first = 0;
  uint16_t span = 0;
  uint32_t nodeParcel[2] = {0, 0};  // the network node's position at the end's level
  uint32_t nodeLocal = 0;
  uint32_t toNode = 0;  // metres in a straight line from the end to the network node
};

// The node range of the end link. A request candidate keeps its own link; a piece's end link runs
// from the piece's node (the candidate's point on its link) to the link's end in the travel
// direction. 0x1608 when the range holds no segment or the candidate may not be joined: a link of
// span 0 would name a segment the route does not run.
//
// A link cut by parcel edges is stored as one record per piece, while the network search ends at
// the network link's own node: the range then runs over the network link that holds the piece, so
// that the stretch over the link's other pieces is not lost. There the label's segment s is the
// piece's node, and the parcel search's end record tells the way the label was searched by its end
// bits (bit 15 along the link's stored direction, bit 14 against it, turned over when the route
// ended at the link before the label, which the piece then does not run). The range is the part
// of the network link between the label and the network node, with the label's own segment when
// the piece did not run it (`ranLabel`).
int32_t BuildEndLinkRange(uint16_t side, const PATH_LinkCandidate& c, const NetRange& net, bool ranLabel,
                          EndRange* out) {
  out->direction = Direction(c);
  if (PieceKind(c) == PATH_PIECE_KIND_NONE) {
    out->first = FirstNode(c);
    out->count = c.linkId[2];
    if (side == 1) out->direction ^= 1;
    return 0;
  }
  if ((c.candidateWord & 0x200) != 0) return PATH_ERR_END_RANGE;
  uint64_t b = FirstNode(c), n = c.linkId[2];
  uint64_t a = b + rtPosPoint(c.linkAddress);
  const bool onNetLink = net.span != 0 && net.first <= b && b + n <= uint64_t{net.first} + net.span;
  if (onNetLink && (c.linkWord & 0xC000) != 0) {
    out->toNetNode = true;
    const uint64_t s = b, from = net.first, to = uint64_t{net.first} + net.span;
    // The goal side is searched backwards: a label searched along the link is driven against it.
    const bool searchedAlong = ((c.linkWord & 0x8000) != 0) == ranLabel;
    const bool drivenAlong = searchedAlong == (side == 0);
    // Towards the network node: up the link on a start side driven along or a goal side driven
    // against, down it otherwise.
    const bool up = drivenAlong == (side == 0);
    uint64_t first = up ? (ranLabel ? s + 1 : s) : from;
    uint64_t last = up ? to : (ranLabel ? s : s + 1);
    // A piece that begins (or ends) at a parcel edge inside a segment of the network link runs that
    // segment only from the edge: the rest of it, towards the network node, lies in the pieces
    // beyond the edge, and the end link measures it with the segments it holds. Left out, the route
    // was stored short by the stretch: 1,163 m of a 1,500 m link of one segment, whose range was
    // then empty, and 1,676 m of a 2,310 m link whose end segments were measured alone. The range
    // takes in the label's segment only where it would otherwise be empty.
    if (ranLabel && s >= from && s < to) {
      const uint64_t wideFirst = up ? s : from, wideLast = up ? to : s + 1;
      const uint32_t metres =
          PATH_LinkRangeMetres(c, static_cast<uint32_t>(wideFirst),
                               static_cast<uint16_t>(std::min<uint64_t>(wideLast - wideFirst, 0xFFFF)), true);
      if (metres != kUnknown) {
        if (last <= first) {
          first = wideFirst;
          last = wideLast;
        }
        out->beyondPieceMetres = metres;
      }
    }
    if (last <= first) return PATH_ERR_END_RANGE;
    out->first = static_cast<uint32_t>(first);
    out->count = static_cast<uint16_t>(std::min<uint64_t>(last - first, 0xFFFF));
    out->direction = drivenAlong ? 0 : 1;
    return 0;
  }
  if (onNetLink) {
    a = b;
    b = net.first;
    n = net.span;
    out->toNetNode = true;
  }
  if (out->direction != 0) {
    if (side == 1 && a == 0) return PATH_ERR_END_RANGE;
    const uint64_t last = side == 1 ? a - 1 : a;
    if (last <= b) return PATH_ERR_END_RANGE;
    out->first = static_cast<uint32_t>(b);
    out->count = static_cast<uint16_t>(std::min<uint64_t>(last - b, 0xFFFF));
  } else {
    const uint64_t first = side == 0 ? a + 1 : a;
    if (b + n <= first) return PATH_ERR_END_RANGE;
    out->first = static_cast<uint32_t>(first);
    out->count = static_cast<uint16_t>(b + n - first);
  }
  if (side == 1) out->direction ^= 1;
  return 0;
}

// The 18-byte end link entry and its parcel code.
int32_t MakeEndLinkEntry(uint16_t side, const PATH_LinkCandidate& c, const EndRange& r, const NetRange& net,
                         uint32_t length, uint8_t entry[18], uint8_t code[8]) {
  std::memset(entry, 0, 18);
  uint16_t lengthCode = 0;
  if (KWI_EncodeScaled16(length, &lengthCode) == 0) return PATH_ERR_END_LENGTH;
  if ((c.candidateWord & 0x400) != 0) lengthCode |= 0x8000;
  PATH_PutLinkRefFirst(entry + PDM_LE_REF, r.first);
  PATH_PutLe16(entry + PDM_LE_SPAN, r.count);
  const uint16_t level = Level(c);
  uint32_t parcel[2] = {c.parcelCode[0], c.parcelCode[1]};
  uint16_t x = c.footX, y = c.footY;
  // On the start side the position is placed again at the level the entry is made for, which checks
  // that the candidate's parcel and position are ones the map can place.
  if (side == 0 && !PATH_ConvertParcelPos(c.parcelCode, c.footX, c.footY, level, level, parcel, &x, &y))
    return PATH_ERR_LEVEL_CONVERSION;
  // A goal-side link that runs on to the network node begins there, where the network part ended.
  if (side == 1 && r.toNetNode) {
    parcel[0] = net.nodeParcel[0];
    parcel[1] = net.nodeParcel[1];
    x = static_cast<uint16_t>(net.nodeLocal & 0xFFFF);
    y = static_cast<uint16_t>(net.nodeLocal >> 16);
  }
  entry[PDM_LE_KIND] = static_cast<uint8_t>((r.direction << 7) | (c.linkWord & 0x0F));
  entry[PDM_LE_MARKS] = static_cast<uint8_t>(0x80 | level);
  PATH_PutLe16(entry + PDM_LE_LENGTH, lengthCode);
  PATH_PutLe16(entry + PDM_LE_WORD10, 0xFFF0);  // the candidate carries no 10-bit link number
  entry[PDM_LE_BYTE12] = static_cast<uint8_t>(c.attribute & 0x7);
  entry[PDM_LE_BYTE13] = static_cast<uint8_t>((c.attribute >> 3) & 0xF);
  PATH_PutLe16(entry + PDM_LE_X, x);
  PATH_PutLe16(entry + PDM_LE_Y, y);
  PATH_PutLe32(code, parcel[0]);
  PATH_PutLe32(code + 4, parcel[1]);
  return 0;
}

}  // namespace

int32_t PATH_SectionRoute::AppendEndLink(uint16_t side, const PATH_LinkCandidate& c, bool ranLabel) {
  const uint32_t point = section + side;
  uint16_t piece = side == 0 ? startPiece : goalPiece;
  NetRange net;
  PATH_SearchEndLink link;
  // An end within a few metres of the network node lies at it already: no stretch to cover.
  if (PATH_GetEndLink(side, point, piece, &link) == 0 &&
      PATH_Le32(link.bytes + PATH_EndLinkFields::kDistance) > kAtNetNodeMetres) {
    net.first = PATH_Le32(link.bytes + PATH_EndLinkFields::kNetFirst);
    net.span = PATH_Le16(link.bytes + PATH_EndLinkFields::kNetSpan);
    net.nodeParcel[0] = PATH_Le32(link.bytes + PATH_EndLinkFields::kParcel);
    net.nodeParcel[1] = PATH_Le32(link.bytes + PATH_EndLinkFields::kParcel + 4);
    net.nodeLocal = PATH_Le32(link.bytes + PATH_EndLinkFields::kLocal);
    net.toNode = PATH_Le32(link.bytes + PATH_EndLinkFields::kDistance);
  }
  EndRange range{};
  int32_t code = BuildEndLinkRange(side, c, net, ranLabel, &range);
  if (code != 0) return code;
  // The side cost is walked over the piece's own record and stops at its first node point, so over
  // the other pieces of a network link it falls short (0 when the piece's node is a junction): such
  // a link is measured over the pieces it runs, or else taken at least as long as the straight line
  // to the network node.
  uint32_t length = PointSideCost(side, point, piece, c);
  if (range.beyondPieceMetres != kUnknown) {
    length = range.beyondPieceMetres;
  } else if (range.toNetNode) {
    const uint32_t measured = PATH_LinkRangeMetres(c, range.first, range.count);
    length = measured != kUnknown ? measured : std::max(length, net.toNode);
  }
  uint8_t entry[18], parcel[8];
  code = MakeEndLinkEntry(side, c, range, net, length, entry, parcel);
  if (code != 0) return code;
  return AppendLink(entry, parcel);
}

int32_t PATH_SectionRoute::LocateEnd(uint16_t side, uint16_t piece, const PATH_ResultBuffer& buffer,
                                     PATH_SearchEnd* end) {
  // The network search numbers its ends by the search-end links it was given; a search end may have
  // given two of them (one per direction), so the link's entry word names the end it came from.
  PATH_SearchEndLink link;
  if (PATH_GetEndLink(side, section + side, piece, &link) != 0) return PATH_ERR_END_ENTRY;
  const uint16_t endIndex = PATH_Le16(link.bytes + PATH_EndLinkFields::kEntryWord) & 0xF;
  if (PATH_GetSearchEnd(side, section + side, endIndex, end) != 0) return PATH_ERR_END_RECORD;
  const PATH_LinkCandidate& c = end->candidate;
  const uint16_t kind = PieceKind(c);
  uint16_t& candidate = side == 0 ? startCandidate : goalCandidate;
  if (side == 0) {
    startPiece = piece;
    startKind = kind;
  } else {
    goalPiece = piece;
    goalKind = kind;
  }
  if (kind == PATH_PIECE_KIND_NONE) {
    candidate = (c.candidateWord >> 11) & 7;  // the request candidate is the point's own
    return 0;
  }
  const uint16_t sub = PieceSection(c);
  const bool read = side == 0 ? buffer.GetStartCandidate(sub, &candidate) : buffer.GetGoalCandidate(sub, &candidate);
  return read ? 0 : PATH_ERR_RESULT_LINKS;
}

int32_t PATH_SectionRoute::AssembleEnd(uint16_t side, uint16_t piece, const PATH_ResultBuffer& buffer,
                                       uint32_t* added) {
  *added = 0;
  if ((mode & (side == 0 ? 0x8000 : 0x4000)) == 0) return 0;
  PATH_SearchEnd end{};
  int32_t located = LocateEnd(side, piece, buffer, &end);
  if (located != 0) return located;
  const PATH_LinkCandidate& c = end.candidate;
  const uint16_t kind = PieceKind(c), sub = PieceSection(c);
  const uint16_t before = LinkCount();
  int32_t code = 0;
  if (side == 0 && kind != PATH_PIECE_KIND_NONE) code = AppendResultSection(buffer, sub);
  if (code != 0) return code;
  // Whether the piece runs the end label's own segment: its last link on the start side, its first
  // on the goal side.
  bool ranLabel = false;
  if (kind != PATH_PIECE_KIND_NONE) {
    const uint8_t* links = nullptr;
    uint16_t n = 0;
    if (side == 0 && LinkCount() > before) {
      ranLabel = PATH_LinkRefFirst(LinkAt(buffer_, LinkCount() - 1u) + PDM_LE_REF) == FirstNode(c);
    } else if (side == 1 && buffer.GetSectionLinks(sub, &links, &n) && n > 0) {
      ranLabel = PATH_LinkRefFirst(links + PDM_LE_REF) == FirstNode(c);
    }
  }
  code = AppendEndLink(side, c, ranLabel);
  if (code != 0 && code != PATH_ERR_END_RANGE) return code;
  if (side == 1 && kind != PATH_PIECE_KIND_NONE) code = AppendResultSection(buffer, sub);
  else code = 0;
  if (code != 0) return code;
  *added = static_cast<uint32_t>(LinkCount() - before);
  return 0;
}

int32_t PATH_SectionRoute::AssembleEnds(const PATH_RouteSlot& result, const PATH_ResultBuffer& start,
                                        const PATH_ResultBuffer& goal) {
  if (buffer_ == nullptr) return kNoMemory;
  uint32_t a = 0, b = 0;
  int32_t code = AssembleEnd(0, PATH_Le16(result.header + PATH_RH_START_RECORD), start, &a);
  if (code == 0) code = AssembleEnd(1, PATH_Le16(result.header + PATH_RH_GOAL_RECORD), goal, &b);
  if (code != 0) return code;
  if (a + b == 0) return PATH_ERR_ENDS_EMPTY;
  return Close();
}

namespace {

// The link-network level nibble of a link entry.
uint16_t EntryLevel(const uint8_t* link) { return link[PDM_LE_MARKS] & 0x0F; }

// A level item's link and the parcel entry that covers it, as a piece link to rebuild.
bool PieceOf(const PATH_RouteSlot& item, uint32_t j, PATH_RoutePieceLink* piece) {
  const int32_t covering = CoveringParcel(item, j);
  if (covering < 0 || static_cast<uint32_t>(covering) >= PATH_Le16(item.header + PATH_RH_PARCEL_COUNT)) return false;
  const uint8_t* code = item.Parcel(static_cast<uint32_t>(covering));
  piece->parcelCode[0] = PATH_Le32(code);
  piece->parcelCode[1] = PATH_Le32(code + 4);
  std::memcpy(piece->entry, item.Link(j), 18);
  piece->level = EntryLevel(item.Link(j));
  return true;
}

}  // namespace

int32_t PATH_SectionRoute::AppendLevelChain(uint16_t side, uint16_t levels, const uint16_t* chain,
                                            const PATH_RouteSlot& result, uint8_t* block) {
  // The driver keeps one level block per side, so the item above a side's level item is always the
  // level result itself.
  if (levels == 0 || chain[0] == PATH_PIECE_NONE) return 0;
  const PATH_RouteSlot item = PATH_CandidateSlot(block, chain[0]);
  uint32_t links = 0, parcels = 0, ids = 0;
  int32_t code = SlotArrays(item, &links, &parcels, &ids);
  if (code != 0 || links == 0) return code;
  uint32_t resultLinks = 0, resultParcels = 0, resultIds = 0;
  code = SlotArrays(result, &resultLinks, &resultParcels, &resultIds);
  if (code != 0) return code;
  const uint8_t asks = result.header[PATH_RH_FLAGS];
  uint8_t entry[18], parcel[8];
  PATH_RoutePieceLink piece{};
  if (side == 0) {
    const uint16_t at = LinkCount();
    code = AppendLevelItem(item, false);
    if (code != 0 || (asks & 0x10) == 0) return code;
    // The item's last link, rebuilt up to the joint with the level above.
    if (resultLinks == 0 || !PieceOf(item, links - 1, &piece)) return PATH_ERR_LEVEL_CONVERSION;
    code = PATH_MakeLinkEntry(PATH_Le32(result.header + PATH_RH_START_LINK_END), EntryLevel(result.Link(0)), piece,
                              parcel, entry);
    if (code != 0) return code;
    const uint16_t n = LinkCount();
    uint16_t p = PATH_Le16(buffer_ + PDM_GD_PARCEL_COUNT);
    if ((item.Link(links - 1)[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL) == 0) {
      if (p + 1u > PDM_MAX_PARCELS) return PATH_ERR_SECTION_PARCELS;
      PATH_PutLe16(buffer_ + PDM_GD_PARCEL_COUNT, ++p);
    }
    if (n == at || p == 0) return PATH_ERR_LEVEL_CONVERSION;
    std::memcpy(buffer_ + PDM_GD_PARCELS + (p - 1u) * PDM_PARCEL_CODE_SIZE, parcel, 8);
    std::memcpy(LinkAt(buffer_, n - 1u), entry, 18);
    return 0;
  }
  if ((asks & 0x20) == 0) return AppendLevelItem(item, false);
  // The item's first link, rebuilt from the joint with the level above.
  if (resultLinks == 0 || !PieceOf(item, 0, &piece)) return PATH_ERR_LEVEL_CONVERSION;
  code = PATH_MakeLinkEntryFromPoint(PATH_Le32(result.header + PATH_RH_GOAL_LINK_END),
                                     EntryLevel(result.Link(resultLinks - 1)), nullptr, piece, parcel, entry);
  if (code != 0) return code;
  const bool keepFirst = links >= 2 && (item.Link(1)[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL) == 0;
  const uint8_t marks[PDM_LINK_WORD_SIZE] = {0xFF, 0xFF, 0, 0};
  const uint8_t extras[PDM_LINK_SHAPE_SIZE] = {};
  // The rebuilt parcel entry goes in first, with a placeholder link that the item's first link
  // then replaces; the counts are checked for both together before anything is written.
  const uint16_t at = LinkCount();
  const uint32_t p = PATH_Le16(buffer_ + PDM_GD_PARCEL_COUNT);
  const uint32_t f = PATH_Le16(buffer_ + PDM_GD_FACILITY_COUNT);
  const uint32_t skip = keepFirst || parcels == 0 ? 0 : 1;
  if (at + links > PDM_MAX_LINKS) return PATH_ERR_SECTION_LINKS;
  if (p + 1 + parcels - skip > PDM_MAX_PARCELS) return PATH_ERR_SECTION_PARCELS;
  if (f + ids > PDM_MAX_FACILITIES) return PATH_ERR_SECTION_FACILITIES;
  code = Append(Arrays{entry, parcel, nullptr, marks, extras, 0, 1, 0});
  if (code == 0) code = AppendLevelItem(item, skip != 0);
  if (code != 0) return code;
  std::memcpy(LinkAt(buffer_, at), entry, 18);
  if (keepFirst) LinkAt(buffer_, at + 1u)[PDM_LE_MARKS] |= PDM_LE_NEXT_PARCEL;
  return 0;
}

int32_t PATH_SectionRoute::AssembleChain(uint16_t startLevels, uint16_t goalLevels, const PATH_RouteSlot& result,
                                         uint8_t* const blocks[2], const PATH_ResultBuffer& start,
                                         const PATH_ResultBuffer& goal) {
  if (buffer_ == nullptr) return kNoMemory;
  if (startLevels > 1 || goalLevels > 1) return PATH_ERR_CHAIN_EMPTY;
  // The chains: a side's level item from the result's top item index, and below it the end piece.
  uint16_t chain[2] = {PATH_PIECE_NONE, PATH_PIECE_NONE}, pieces[2];
  const uint16_t levels[2] = {startLevels, goalLevels};
  for (uint16_t side = 0; side < 2; ++side) {
    uint16_t top = PATH_Le16(result.header + (side == 0 ? PATH_RH_START_RECORD : PATH_RH_GOAL_RECORD));
    if (levels[side] == 0) {
      pieces[side] = top;
      continue;
    }
    if (top >= PATH_CANDIDATE_SLOTS || blocks[side] == nullptr) return PATH_ERR_CHAIN_EMPTY;
    chain[side] = top;
    pieces[side] = PATH_Le16(PATH_CandidateSlot(blocks[side], top).header + PATH_RH_START_RECORD);
  }
  const uint16_t savedMode = mode;
  mode = static_cast<uint16_t>(savedMode & ~0x4000);
  uint32_t startAdded = 0, goalAdded = 0;  // links of the end pieces
  const uint16_t links0 = LinkCount(), parcels0 = PATH_Le16(buffer_ + PDM_GD_PARCEL_COUNT);
  const uint16_t ids0 = PATH_Le16(buffer_ + PDM_GD_FACILITY_COUNT);
  int32_t code = AssembleEnd(0, pieces[0], start, &startAdded);
  mode = savedMode;
  if (code != 0) return code;
  const uint16_t startEnd = LinkCount();
  code = AppendLevelChain(0, startLevels, &chain[0], result, blocks[0]);
  if (code != 0) return code;
  if (startLevels == 0 && (result.header[PATH_RH_FLAGS] & 0x10) != 0) {
    code = FixSplitLink(result);
    if (code != 0) return code;
  }
  code = AppendMiddle(result);
  if (code == 0) code = AppendLevelChain(1, goalLevels, &chain[1], result, blocks[1]);
  if (code != 0) return code;
  const uint16_t middleEnd = LinkCount();
  const uint16_t middleParcels = PATH_Le16(buffer_ + PDM_GD_PARCEL_COUNT);
  const uint16_t middleIds = PATH_Le16(buffer_ + PDM_GD_FACILITY_COUNT);
  mode = static_cast<uint16_t>(savedMode & ~0x8000);
  code = AssembleEnd(1, pieces[1], goal, &goalAdded);
  mode = savedMode;
  if (code != 0) return code;
  if (middleEnd == startEnd) {
    // Nothing joins the ends: the goal end goes, and in the first section the start end too. The
    // parcel and facility entries go with their links so that none is left behind them.
    const bool first = (mode & 0x1000) != 0;
    PATH_PutLe16(buffer_ + PDM_GD_LINK_COUNT, first ? links0 : middleEnd);
    PATH_PutLe16(buffer_ + PDM_GD_PARCEL_COUNT, first ? parcels0 : middleParcels);
    PATH_PutLe16(buffer_ + PDM_GD_FACILITY_COUNT, first ? ids0 : middleIds);
  }
  if (LinkCount() < 1) return PATH_ERR_CHAIN_EMPTY;
  return Close();
}

namespace {

// The node range of an end's link as the join compares them: from the end's node on towards the
// end the record names.
struct NodeRange {
  uint64_t first, second;
};
NodeRange LinkNodeRange(const PATH_LinkCandidate& c) {
  const uint64_t a = static_cast<uint64_t>(FirstNode(c)) + rtPosPoint(c.linkAddress);
  if ((c.linkWord & 0x8000) != 0) return {a + 1, a};
  if ((c.linkWord & 0x4000) != 0) return {a, a == 0 ? 0 : a - 1};
  return {a, a};
}

// Whether a link's node is among the up to 15 exit nodes listed with a search end; a list longer
// than that is refused as if it held the node.
bool IsNodeListed(const PATH_SearchEnd& end, uint32_t node) {
  if (end.exitCount <= 0) return false;
  if (end.exitCount > 15) return true;
  for (int16_t k = 0; k < end.exitCount; ++k)
    if (end.exitLinks[k] == node) return true;
  return false;
}

bool CandidatePosition(const PATH_LinkCandidate& c, GEO_Pair* out) {
  const uint32_t xy = KWI_PackXY(static_cast<int16_t>(c.footX), static_cast<int16_t>(c.footY));
  return KWI_ParcelToLonLat(c.parcelCode[0], c.parcelCode[1], xy, Level(c), &out->longitude, &out->latitude);
}

}  // namespace

int32_t PATH_SectionRoute::AssembleJoin(const PATH_RouteSlot& result, const PATH_ResultBuffer& start,
                                        const PATH_ResultBuffer& goal) {
  if (buffer_ == nullptr) return kNoMemory;
  PATH_SearchEnd ends[2];
  int32_t code = LocateEnd(0, PATH_Le16(result.header + PATH_RH_START_RECORD), start, &ends[0]);
  if (code == 0) code = LocateEnd(1, PATH_Le16(result.header + PATH_RH_GOAL_RECORD), goal, &ends[1]);
  if (code != 0) return code;
  const PATH_LinkCandidate &s = ends[0].candidate, &g = ends[1].candidate;
  // The distance between the ends: by their side costs when both are known, else in a straight line.
  bool startUsable = false, goalUsable = false;
  const uint32_t a = PointSideCost(0, section, startPiece, s, &startUsable);
  const uint32_t b = PointSideCost(1, section + 1u, goalPiece, g, &goalUsable);
  uint32_t distance = a > b ? a - b : b - a;
  if (!startUsable || !goalUsable) {
    GEO_Pair p{}, q{};
    if (!CandidatePosition(s, &p) || !CandidatePosition(g, &q)) return PATH_ERR_SECTION_COORDINATE;
    GEO_Distance(p, q, &distance);
  }
  const NodeRange rs = LinkNodeRange(s), rg = LinkNodeRange(g);
  const bool startPieceHere = startKind != PATH_PIECE_KIND_NONE, goalPieceHere = goalKind != PATH_PIECE_KIND_NONE;
  bool joiningLink = true;
  if (rs.first == rg.first) {
    if (startPieceHere != goalPieceHere) return PATH_ERR_JOIN;
    if (startPieceHere) {
      // Both pieces reach the same node: they join there unless either piece runs through the
      // other end's exits.
      const uint8_t *links = nullptr, *goalLinks = nullptr;
      uint16_t n = 0, m = 0;
      if (!start.GetSectionLinks(PieceSection(s), &links, &n) || !goal.GetSectionLinks(PieceSection(g), &goalLinks, &m))
        return PATH_ERR_JOIN;
      if (n != 0) {
        const uint8_t* last = links + PDM_LINK_ENTRY_SIZE * (n - 1u);
        if (IsNodeListed(ends[1], PATH_LinkRefFirst(last) + PATH_Le16(last + PDM_LE_SPAN))) return PATH_ERR_JOIN;
      }
      if (m != 0 && IsNodeListed(ends[0], PATH_LinkRefFirst(goalLinks))) return PATH_ERR_JOIN;
      joiningLink = false;
    } else {
      // Both route points lie on the same link: one joining link along it from the start's foot.
      const uint32_t so = KWI_DecodeScaled16(s.lengthToFoot), go = KWI_DecodeScaled16(g.lengthToFoot);
      const uint16_t direction = so == go ? 0 : (so > go ? 1 : 0);
      uint16_t lengthCode = 0;
      if (KWI_EncodeScaled16(so == go ? 0 : distance, &lengthCode) == 0) return PATH_ERR_JOIN;
      if ((s.candidateWord & 0x400) != 0) lengthCode |= 0x8000;
      uint8_t entry[18] = {}, parcel[8];
      PATH_PutLinkRefFirst(entry + PDM_LE_REF, FirstNode(s));
      PATH_PutLe16(entry + PDM_LE_SPAN, s.linkId[2]);
      entry[PDM_LE_KIND] = static_cast<uint8_t>((direction << 7) | (s.linkWord & 0x0F));
      entry[PDM_LE_MARKS] = static_cast<uint8_t>(PDM_LE_NEXT_PARCEL | PDM_LE_SECTION_START | Level(s));
      PATH_PutLe16(entry + PDM_LE_LENGTH, lengthCode);
      PATH_PutLe16(entry + PDM_LE_X, s.footX);
      PATH_PutLe16(entry + PDM_LE_Y, s.footY);
      PATH_PutLe32(parcel, s.parcelCode[0]);
      PATH_PutLe32(parcel + 4, s.parcelCode[1]);
      code = AppendLink(entry, parcel);
      if (code != 0) return code;
      // The section is whole; its route points and coordinates are set as for every other section.
      return Close();
    }
  }
  if (startPieceHere) {
    code = AppendResultSection(start, PieceSection(s));
    if (code != 0) return code;
  }
  if (joiningLink) {
    EndRange range{};
    const bool fromStart = rs.first <= rg.first;
    range.direction = fromStart ? 0 : 1;
    const uint64_t from = fromStart ? rs.first : rg.first, to = fromStart ? rg.second : rs.second;
    range.first = static_cast<uint32_t>(from);
    range.count = static_cast<uint16_t>(to > from ? std::min<uint64_t>(to - from, 0xFFFF) : 0);
    uint8_t entry[18], parcel[8];
    code = MakeEndLinkEntry(0, s, range, NetRange{}, distance, entry, parcel);
    if (code != 0) return code;
    code = AppendLink(entry, parcel);
    if (code != 0) return code;
  }
  if (goalPieceHere) {
    code = AppendResultSection(goal, PieceSection(g));
    if (code != 0) return code;
  }
  return Close();
}
