#include "routeplan/path_net_end_links.h"

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routesearch/path_section_table.h"

namespace {
constexpr uint32_t kNodeWords = 3;

bool NodeRecord(const KWI_BlockView& nodes, uint16_t node, uint16_t w[3]) {
  uint16_t header = 0, count = 0;
  if (!nodes.Word(0, &header) || !nodes.Word(1, &count) || node >= count) return false;
  uint64_t at = header + static_cast<uint64_t>(kNodeWords) * node;
  return nodes.Word(at, &w[0]) && nodes.Word(at + 1, &w[1]) && nodes.Word(at + 2, &w[2]);
}

bool RangeRecord(const PATH_NetRegion& region, uint16_t index, uint32_t* first, uint16_t* span, uint16_t* flags,
                 uint32_t* length) {
  KWI_BlockView attrs = PATH_NetBlock_Table(region.block, PATH_DIR_ATTRIBUTES);
  uint16_t header = 0, code = 0;
  if (!attrs.Word(0, &header)) return false;
  uint64_t at = header + static_cast<uint64_t>(region.attrStride) * index;
  if (!attrs.Dword(at, first) || !attrs.Word(at + 2, span) || !attrs.Word(at + 3, flags) ||
      !attrs.Word(at + 5, &code))
    return false;
  *length = KWI_DecodeScaled16(code & 0x7FFF);
  return true;
}
}  // namespace

int PATH_RangeCompare(uint32_t number, uint32_t first, uint16_t span) {
  if (number < first) return -1;
  return static_cast<uint64_t>(number) <= static_cast<uint64_t>(first) + span ? 0 : 1;
}

bool PATH_PointInBox(const int32_t p[2], const int32_t box[4], int32_t marginX, int32_t marginY) {
  int64_t x = p[0], y = p[1];
  return x >= static_cast<int64_t>(box[0]) - marginX && x <= static_cast<int64_t>(box[2]) + marginX &&
         y >= static_cast<int64_t>(box[1]) - marginY && y <= static_cast<int64_t>(box[3]) + marginY;
}

bool PATH_FindLinkAtNode(const PATH_NetRegion& region, uint32_t number, uint8_t direction, uint16_t node,
                         PATH_LocatedLink* out) {
  *out = PATH_LocatedLink();
  out->node = node;
  uint16_t w[3];
  KWI_BlockView nodes = PATH_NetBlock_Table(region.block, PATH_DIR_NODES);
  KWI_BlockView links = PATH_NetBlock_Table(region.block, PATH_DIR_LINKS);
  if (!NodeRecord(nodes, node, w)) return false;
  if ((w[0] & 0x8000) != 0) {
    out->nodeFlags = PATH_LN_UNUSABLE;
    return false;
  }
  if ((w[0] & 0x400) != 0) out->nodeFlags |= PATH_LN_BOUNDARY;
  bool extra = (w[0] & 0x200) != 0;
  if (extra) out->nodeFlags |= PATH_LN_EXTRA_WORD;
  uint16_t less = (w[0] >> 5) & 0xF;
  if (less == 15) return false;
  out->linkCount = static_cast<uint16_t>(less + 1);
  uint32_t entryWords = extra ? 4 : 3;
  uint64_t list = (static_cast<uint64_t>(w[0] & 3) << 16) | w[1];
  for (uint16_t i = 0; i < out->linkCount; ++i) {
    uint16_t e[4] = {0, 0, 0, 0xFFFF};
    uint64_t at = list + static_cast<uint64_t>(entryWords) * i;
    for (uint32_t k = 0; k < entryWords; ++k)
      if (!links.Word(at + k, &e[k])) return false;
    if ((e[0] & 0x8000) != 0) continue;
    uint8_t bit = (e[2] & 0x2000) != 0 ? 1 : 0;
    if (direction != PATH_EITHER_DIRECTION && bit != direction) continue;
    uint32_t first = 0, length = 0;
    uint16_t span = 0, flags = 0;
    uint16_t range = e[1] & 0x7FFF;
    if (!RangeRecord(region, range, &first, &span, &flags, &length)) continue;
    if (PATH_RangeCompare(number, first, span) != 0) continue;
    out->linkFlags = static_cast<uint16_t>((bit ? PATH_LL_DIRECTION : 0) | ((flags & 0x400) ? PATH_LL_ATTACHMENTS : 0));
    out->farNode = e[0] & 0x1FFF;
    out->rangeIndex = range;
    out->linkIndex = i;
    out->extraWord = extra ? e[3] : 0xFFFF;
    out->rangeFirst = first;
    out->rangeSpan = span;
    out->length = length;
    return true;
  }
  return false;
}

bool PATH_LocateNetLink(const PATH_NetRegion& region, uint32_t number, uint16_t span, uint8_t direction,
                        uint16_t nodeLimit, PATH_LocatedLink* out) {
  *out = PATH_LocatedLink();
  KWI_BlockView ranges = PATH_RegionData::GetRangeBlock(region.block);
  const uint16_t key[3] = {static_cast<uint16_t>(number >> 16), static_cast<uint16_t>(number), 0};
  uint16_t kind = 0, node = 0;
  if (ranges.Empty() || !PATH_FindRangeEntry(ranges, key, &kind, &node) || node >= nodeLimit) return false;
  uint32_t looked = direction == 1 ? number + span : number;
  if (PATH_FindLinkAtNode(region, looked, PATH_EITHER_DIRECTION, node, out)) {
    uint8_t bit = (out->linkFlags & PATH_LL_DIRECTION) != 0 ? 1 : 0;
    if (direction != PATH_EITHER_DIRECTION && bit != direction) {
      PATH_LocatedLink again;
      if (!PATH_FindLinkAtNode(region, looked, direction, out->farNode, &again)) return false;
      *out = again;
    }
    return true;
  }
  if ((out->nodeFlags & PATH_LN_BOUNDARY) == 0) return false;
  // A boundary node that does not carry the link itself stands for the range.
  uint16_t flags = out->nodeFlags;
  *out = PATH_LocatedLink();
  out->nodeFlags = flags;
  out->node = node;
  out->linkFlags = PATH_LL_RANGE_LEVEL;
  out->farNode = node;
  out->rangeFirst = number;
  out->rangeSpan = span;
  return true;
}

int32_t PATH_NodePosition(const PATH_NetRegion& region, uint16_t node, uint32_t parcel[2], uint32_t* local) {
  KWI_BlockView shapes = PATH_NetBlock_Table(region.block, PATH_DIR_SHAPES);
  uint16_t pointsAt = 0, pointWords = 0, positionsAt = 0;
  if (shapes.Empty() || !shapes.Word(5, &pointsAt) || !shapes.Word(6, &pointWords) || !shapes.Word(7, &positionsAt) ||
      pointWords == 0)
    return PATH_ERR_NO_NODE_POSITIONS;
  uint16_t w[3];
  if (!NodeRecord(PATH_NetBlock_Table(region.block, PATH_DIR_NODES), node, w)) return PATH_ERR_NO_NODE_TABLE;
  uint8_t b0 = 0, base = 0;
  uint16_t fraction = 0;
  KWI_BlockView position = shapes.From(2ull * positionsAt + 4ull * node);
  if (!position.Byte(0, &b0) || !position.Byte(1, &base) || !position.Word(1, &fraction))
    return PATH_ERR_NO_NODE_POSITIONS;
  uint32_t x = (static_cast<uint32_t>(b0) << 4) | (fraction >> 12), y = fraction & 0xFFFu;
  KWI_BlockView point = shapes.Slice(2ull * pointsAt + 6ull * base, 6);
  if (point.Empty() || 6ull * (base + 1u) > 2ull * pointWords) return PATH_ERR_NO_NODE_POSITIONS;
  uint32_t first = 0, second = 0;
  KWI_Unpack24Pair(point.Base(), &first, &second);
  // The two 24-bit numbers become bytes 1-3 and 5-7 of the code, as the map data codes parcels.
  parcel[0] = first << 8;
  parcel[1] = second << 8;
  *local = x | (y << 16);
  return 0;
}

int32_t PATH_EndToNodeDistance(const uint32_t endParcel[2], uint32_t endLocal, int32_t level,
                               const uint32_t nodeParcel[2], uint32_t nodeLocal, uint32_t* metres) {
  int32_t ax, ay, bx, by;
  if (!KWI_ParcelToLonLat(endParcel[0], endParcel[1], endLocal, level, &ax, &ay) ||
      !KWI_ParcelToLonLat(nodeParcel[0], nodeParcel[1], nodeLocal, level, &bx, &by))
    return PATH_ERR_END_NO_DISTANCE;
  uint32_t d = 0;
  if (GEO_Distance(GEO_Pair{ax, ay}, GEO_Pair{bx, by}, &d) != 0) return PATH_ERR_END_NO_DISTANCE;
  *metres = d;
  return 0;
}
