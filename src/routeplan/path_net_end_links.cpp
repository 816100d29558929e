/*
 * Turns the ends of a route search, each a map-data link number with a position, into 48-byte
 * entries that tie them to nodes of one region's network. A link number goes through the range
 * table to a node, then through that node's link list to the link's attribute record; the node's
 * position gives the distance from the end. PATH_MakeEndLink builds one or two entries for an end,
 * and BuildSide copies them into the route point's tables only when that end succeeds. The region
 * data is only read; the tables and counts of the route point are what changes.
 */
#include "routeplan/path_net_end_links.h"

#include <cstring>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routesearch/path_section_table.h"

namespace {
constexpr uint32_t kNodeWords = 3;

// Word 0 of the table is the word offset of the first record and word 1 the record count: with a
// header of 4, node 2 is read from words 10 to 12. A node at or past the count fails.
bool NodeRecord(const KWI_BlockView& nodes, uint16_t node, uint16_t w[3]) {
  uint16_t header = 0, count = 0;
  if (!nodes.Word(0, &header) || !nodes.Word(1, &count) || node >= count) return false;
  uint64_t at = header + static_cast<uint64_t>(kNodeWords) * node;
  return nodes.Word(at, &w[0]) && nodes.Word(at + 1, &w[1]) && nodes.Word(at + 2, &w[2]);
}

// A failed read can leave some outputs already written, so they count only when the result is
// true.
bool RangeRecord(const PATH_NetRegion& region, uint16_t index, uint32_t* first, uint16_t* span, uint16_t* flags,
                 uint32_t* length, uint16_t* type) {
  KWI_BlockView attrs = PATH_NetBlock_Table(region.block, PATH_DIR_ATTRIBUTES);
  uint16_t header = 0, code = 0;
  if (!attrs.Word(0, &header)) return false;
  // The stride comes from the region because a record may be longer than the six words read here:
  // with a header of 2 and a stride of 8, record 3 starts at word 26.
  uint64_t at = header + static_cast<uint64_t>(region.attrStride) * index;
  if (!attrs.Dword(at, first) || !attrs.Word(at + 2, span) || !attrs.Word(at + 3, flags) ||
      !attrs.Word(at + 4, type) || !attrs.Word(at + 5, &code))
    return false;
  *length = KWI_DecodeScaled16(code & 0x7FFF);
  return true;
}
}  // namespace

// The sum is made in 64 bits so that a range near the top of the 32-bit numbers does not wrap.
// With first 100 and span 5, 105 is inside and 106 above; a span of 0 holds one number.
int PATH_RangeCompare(uint32_t number, uint32_t first, uint16_t span) {
  if (number < first) return -1;
  return static_cast<uint64_t>(number) <= static_cast<uint64_t>(first) + span ? 0 : 1;
}

// Widened to 64 bits before the margins are applied, so a box edge near the 32-bit limits cannot
// overflow. Points on the widened edge count as inside.
bool PATH_PointInBox(const int32_t p[2], const int32_t box[4], int32_t marginX, int32_t marginY) {
  int64_t x = p[0], y = p[1];
  return x >= static_cast<int64_t>(box[0]) - marginX && x <= static_cast<int64_t>(box[2]) + marginX &&
         y >= static_cast<int64_t>(box[1]) - marginY && y <= static_cast<int64_t>(box[3]) + marginY;
}

// Walks the node's link list and takes the first usable entry whose attribute range holds the
// number. The output is reset first, so after a failure it still tells the node, its flags and,
// once decoded, its link count; PATH_LocateNetLink depends on those flags.
bool PATH_FindLinkAtNode(const PATH_NetRegion& region, uint32_t number, uint8_t direction, uint16_t node,
                         PATH_LocatedLink* out) {
  *out = PATH_LocatedLink();
  out->node = node;
  uint16_t w[3];
  KWI_BlockView nodes = PATH_NetBlock_Table(region.block, PATH_DIR_NODES);
  KWI_BlockView links = PATH_NetBlock_Table(region.block, PATH_DIR_LINKS);
  if (!NodeRecord(nodes, node, w)) return false;
  // An unusable node reports this flag alone, without the boundary flag, so PATH_LocateNetLink
  // cannot fall back to the range for it.
  if ((w[0] & 0x8000) != 0) {
    out->nodeFlags = PATH_LN_UNUSABLE;
    return false;
  }
  if ((w[0] & 0x400) != 0) out->nodeFlags |= PATH_LN_BOUNDARY;
  bool extra = (w[0] & 0x200) != 0;
  if (extra) out->nodeFlags |= PATH_LN_EXTRA_WORD;
  // The field holds the count less one, with 15 for no links: a first word of 0x0241 gives 2, so
  // three links, and its 0x200 bit makes each entry four words long.
  uint16_t less = (w[0] >> 5) & 0xF;
  if (less == 15) return false;
  out->linkCount = static_cast<uint16_t>(less + 1);
  uint32_t entryWords = extra ? 4 : 3;
  // The list offset has 18 bits, the upper two from the node's first word: 0x0241 followed by
  // 0x0010 gives word 0x10010, and the third four-word entry then starts at 0x10018.
  uint64_t list = (static_cast<uint64_t>(w[0] & 3) << 16) | w[1];
  for (uint16_t i = 0; i < out->linkCount; ++i) {
    // The fourth word starts as 0xFFFF, the value for no extra word, because three-word entries
    // never fill it.
    uint16_t e[4] = {0, 0, 0, 0xFFFF};
    uint64_t at = list + static_cast<uint64_t>(entryWords) * i;
    for (uint32_t k = 0; k < entryWords; ++k)
      if (!links.Word(at + k, &e[k])) return false;
    if ((e[0] & 0x8000) != 0) continue;
    uint8_t bit = (e[2] & 0x2000) != 0 ? 1 : 0;
    if (direction != PATH_EITHER_DIRECTION && bit != direction) continue;
    uint32_t first = 0, length = 0;
    uint16_t span = 0, flags = 0, type = 0;
    uint16_t range = e[1] & 0x7FFF;
    // An unreadable attribute record only rules out this link, while an unreadable list entry
    // above ends the whole lookup.
    if (!RangeRecord(region, range, &first, &span, &flags, &length, &type)) continue;
    if (PATH_RangeCompare(number, first, span) != 0) continue;
    out->linkFlags = static_cast<uint16_t>((bit ? PATH_LL_DIRECTION : 0) | ((flags & 0x400) ? PATH_LL_ATTACHMENTS : 0));
    out->farNode = e[0] & 0x1FFF;
    out->rangeIndex = range;
    out->linkIndex = i;
    out->extraWord = extra ? e[3] : 0xFFFF;
    out->rangeFirst = first;
    out->rangeSpan = span;
    out->length = length;
    out->linkKind = (type >> 4) & 7;
    return true;
  }
  return false;
}

// The range table gives one node of the link, and the link is then looked up there. If the entry
// at that node has the other direction, the same link is looked up again from its far node, so the
// result may name a different node than the table did.
bool PATH_LocateNetLink(const PATH_NetRegion& region, uint32_t number, uint16_t span, uint8_t direction,
                        uint16_t nodeLimit, PATH_LocatedLink* out) {
  *out = PATH_LocatedLink();
  KWI_BlockView ranges = PATH_RegionData::GetRangeBlock(region.block);
  const uint16_t key[3] = {static_cast<uint16_t>(number >> 16), static_cast<uint16_t>(number), 0};
  uint16_t kind = 0, node = 0;
  if (ranges.Empty() || !PATH_FindRangeEntry(ranges, key, &kind, &node) || node >= nodeLimit) return false;
  // For direction 1 the last number of the range is looked up instead of the first: number 500
  // with span 20 looks for 520.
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
  // The failed lookup has still written the node's flags, and only the boundary flag allows going
  // on.
  if ((out->nodeFlags & PATH_LN_BOUNDARY) == 0) return false;
  // A boundary node that does not carry the link itself stands for the range.
  uint16_t flags = out->nodeFlags;
  *out = PATH_LocatedLink();
  out->nodeFlags = flags;
  out->node = node;
  // No link entry was found, so the link index stays 0xFFFF and FillNode will write an empty link
  // mask. The range is the caller's own number and span, and both ends are the same node.
  out->linkFlags = PATH_LL_RANGE_LEVEL;
  out->farNode = node;
  out->rangeFirst = number;
  out->rangeSpan = span;
  return true;
}

namespace {
// The node's position record and its cell's base point (6 bytes) in the shape table.
int32_t NodeCell(const PATH_NetRegion& region, uint16_t node, KWI_BlockView* shapes, uint32_t* x, uint32_t* y,
                 KWI_BlockView* base) {
  *shapes = PATH_NetBlock_Table(region.block, PATH_DIR_SHAPES);
  // These three header words are in 16-bit words, while the view is sliced in bytes, hence the
  // doubling further down.
  uint16_t pointsAt = 0, pointWords = 0, positionsAt = 0;
  if (shapes->Empty() || !shapes->Word(5, &pointsAt) || !shapes->Word(6, &pointWords) ||
      !shapes->Word(7, &positionsAt) || pointWords == 0)
    return PATH_ERR_NO_NODE_POSITIONS;
  uint16_t w[3];
  // The record's contents are not used; the read proves that the node exists before its number
  // indexes the position list.
  if (!NodeRecord(PATH_NetBlock_Table(region.block, PATH_DIR_NODES), node, w)) return PATH_ERR_NO_NODE_TABLE;
  uint8_t b0 = 0, index = 0;
  uint16_t fraction = 0;
  // Each position takes four bytes: 8 bits of x, the base point index, then a word with the low 4
  // bits of x above 12 bits of y. Bytes 0xAB and a word of 0xC123 give x 0xABC and y 0x123.
  KWI_BlockView position = shapes->From(2ull * positionsAt + 4ull * node);
  if (!position.Byte(0, &b0) || !position.Byte(1, &index) || !position.Word(1, &fraction))
    return PATH_ERR_NO_NODE_POSITIONS;
  *x = (static_cast<uint32_t>(b0) << 4) | (fraction >> 12);
  *y = fraction & 0xFFFu;
  // The whole 6-byte base point must lie within the point list: 9 words are 18 bytes, so indexes 0
  // to 2 pass and 3 fails.
  if (6ull * (index + 1u) > 2ull * pointWords) return PATH_ERR_NO_NODE_POSITIONS;
  *base = shapes->Slice(2ull * pointsAt + 6ull * index, 6);
  return base->Empty() ? PATH_ERR_NO_NODE_POSITIONS : 0;
}

// Bit 23 is the sign and the low 23 bits the size, not two's complement: 0x800005 is -5.
int64_t SignMagnitude(uint32_t v) {
  return (v & 0x800000) ? -static_cast<int64_t>(v & 0x7FFFFF) : static_cast<int64_t>(v & 0x7FFFFF);
}
}  // namespace

int32_t PATH_NodePosition(const PATH_NetRegion& region, uint16_t node, uint32_t parcel[2], uint32_t* local) {
  KWI_BlockView shapes, base;
  uint32_t x = 0, y = 0;
  int32_t code = NodeCell(region, node, &shapes, &x, &y, &base);
  if (code != 0) return code;
  uint32_t first = 0, second = 0;
  KWI_Unpack24Pair(base.Base(), &first, &second);
  // The two 24-bit numbers become bytes 1-3 and 5-7 of the code, as the map data codes parcels.
  parcel[0] = first << 8;
  parcel[1] = second << 8;
  *local = x | (y << 16);
  return 0;
}

// Uses the same base point as PATH_NodePosition, but reads it as signed latitude and longitude,
// latitude first.
int32_t PATH_NodeCoordinate(const PATH_NetRegion& region, uint16_t node, GEO_Pair* out) {
  KWI_BlockView shapes, base;
  uint32_t x = 0, y = 0;
  int32_t code = NodeCell(region, node, &shapes, &x, &y, &base);
  if (code != 0) return code;
  // The cell's height and width, two 24-bit numbers, follow the first word of the shape table.
  KWI_BlockView cell = shapes.Slice(2, 6);
  if (cell.Empty()) return PATH_ERR_NO_NODE_POSITIONS;
  uint32_t b1, b2, c1, c2;
  KWI_Unpack24Pair(base.Base(), &b1, &b2);
  KWI_Unpack24Pair(cell.Base(), &c1, &c2);
  // The fraction is in 4096ths of the cell: x 2048 in a cell 800 wide adds 400, so a base of 1000
  // gives 1400 * 32 = 44800. The product is made in 64 bits since 12 and 24 bits can exceed 32.
  out->longitude = static_cast<int32_t>((SignMagnitude(b2) + ((static_cast<uint64_t>(x) * c2) >> 12)) * 32);
  out->latitude = static_cast<int32_t>((SignMagnitude(b1) + ((static_cast<uint64_t>(y) * c1) >> 12)) * 32);
  return 0;
}

// A position that cannot be converted and a distance that cannot be computed give the same code,
// and the metres are written only on success.
int32_t PATH_EndToNodeDistance(const uint32_t endParcel[2], uint32_t endLocal, int32_t level, const GEO_Pair& node,
                               uint32_t* metres) {
  int32_t ax, ay;
  if (!KWI_ParcelToLonLat(endParcel[0], endParcel[1], endLocal, level, &ax, &ay)) return PATH_ERR_END_NO_DISTANCE;
  uint32_t d = 0;
  if (GEO_Distance(GEO_Pair{ax, ay}, node, &d) != 0) return PATH_ERR_END_NO_DISTANCE;
  *metres = d;
  return 0;
}

// ---- Search-end links ----
namespace {
// In the low four bits of an end's candidate word this value marks a candidate; such ends have no
// restriction of their own and their exits are not looked at.
constexpr uint16_t kFromCandidate = 0xF;
constexpr uint32_t kSideLimit = 16;

// A working copy of one output record, all zero at first, so fields that are not set are written
// as zero. The direction shares a word with the node index, so the node must be set before the
// direction bit is added.
struct Entry {
  uint8_t bytes[48] = {};
  uint16_t Get(uint32_t at) const { return PATH_Le16(bytes + at); }
  void Set(uint32_t at, uint16_t v) { PATH_PutLe16(bytes + at, v); }
  void Or(uint32_t at, uint16_t v) { Set(at, static_cast<uint16_t>(Get(at) | v)); }
  void And(uint32_t at, uint16_t v) { Set(at, static_cast<uint16_t>(Get(at) & v)); }
  bool Against() const { return (Get(PATH_EndLinkFields::kNode) & PATH_EL_AGAINST) != 0; }
};

bool IsCandidate(const PATH_SearchEnd& end) { return (end.candidate.candidateWord & 0xF) == kFromCandidate; }
uint32_t EndNumber(const PATH_SearchEnd& end) {
  return (static_cast<uint32_t>(end.candidate.linkId[0]) << 16) | end.candidate.linkId[1];
}

// All lookups come before the first write, so a failure leaves the entry as it was. It stores the
// plain node index, which is why PATH_MakeEndLink adds the direction bit afterwards.
int32_t FillNode(const PATH_EndLinkRegion& region, const PATH_SearchEnd& end, const PATH_LocatedLink& l, Entry* e) {
  uint32_t parcel[2];
  uint32_t local = 0, metres = 0;
  GEO_Pair at{};
  int32_t code = PATH_NodePosition(region.net, l.node, parcel, &local);
  if (code == 0) code = PATH_NodeCoordinate(region.net, l.node, &at);
  if (code != 0) return code;
  const uint32_t endParcel[2] = {end.candidate.parcelCode[0], end.candidate.parcelCode[1]};
  uint32_t endLocal = end.candidate.footX | (static_cast<uint32_t>(end.candidate.footY) << 16);
  code = PATH_EndToNodeDistance(endParcel, endLocal, region.level, at, &metres);
  if (code != 0) return code;
  e->Set(PATH_EndLinkFields::kNodeKey, region.nodeKey);
  e->Set(PATH_EndLinkFields::kNode, l.node);
  e->Set(PATH_EndLinkFields::kRegionId, region.regionId);
  // The mask has 32 bits, so a link further down the node's list gets no bit; shifting by 32 or
  // more would be undefined.
  PATH_PutLe32(e->bytes + PATH_EndLinkFields::kLinkMask, l.linkIndex < 32 ? 1u << l.linkIndex : 0u);
  PATH_PutLe32(e->bytes + PATH_EndLinkFields::kDistance, metres);
  PATH_PutLe32(e->bytes + PATH_EndLinkFields::kParcel, parcel[0]);
  PATH_PutLe32(e->bytes + PATH_EndLinkFields::kParcel + 4, parcel[1]);
  PATH_PutLe32(e->bytes + PATH_EndLinkFields::kLocal, local);
  PATH_PutLe32(e->bytes + PATH_EndLinkFields::kNetFirst, l.rangeFirst);
  PATH_PutLe16(e->bytes + PATH_EndLinkFields::kNetSpan, l.rangeSpan);
  return 0;
}

// The end's one-way bits refer to the link's stored direction, so they swap for an entry against
// it: 0x1000 marks the entry along the link as one-way only and the other as forbidden. The
// direction bit must already be set.
void MarkOneWay(uint16_t linkWord, Entry* e) {
  uint16_t along = e->Against() ? 0x2000 : 0x1000, against = e->Against() ? 0x1000 : 0x2000;
  if ((linkWord & along) != 0) e->Or(PATH_EndLinkFields::kEntryWord, PATH_EL_ONEWAY_ONLY);
  if ((linkWord & against) != 0) e->Or(PATH_EndLinkFields::kEntryWord, PATH_EL_ONEWAY_FORBIDDEN);
}

// The end's own direction restriction: its link word's limit where its link begins (0x8000) or ends
// (0x4000) at the located range.
uint16_t EndRestriction(const PATH_SearchEnd& end, const PATH_LocatedLink& l) {
  // For a range of 500 with span 20, 0x8000 counts only at number 500 and 0x4000 only at 520. An
  // end further inside the link, or with both bits set, has no restriction here.
  if (IsCandidate(end)) return 0;
  uint16_t r = end.candidate.linkWord & 0xC000;
  uint32_t number = EndNumber(end);
  if (r == 0x8000 && number == l.rangeFirst) return r;
  if (r == 0x4000 && static_cast<uint64_t>(number) == static_cast<uint64_t>(l.rangeFirst) + l.rangeSpan) return r;
  return 0;
}

// Turns the exit that lies on the end's own link into leaving and arriving bans, mirrored between
// the two entries. Only the first such exit counts, and both entries are marked as checked even if
// none is found.
void MarkExitDirs(const PATH_SearchEnd& end, const PATH_LocatedLink& l, Entry entries[2]) {
  int16_t n = end.exitCount < 0 ? 0 : end.exitCount > 15 ? 15 : end.exitCount;
  for (int16_t k = 0; k < n; ++k) {
    if (PATH_RangeCompare(end.exitLinks[k], l.rangeFirst, l.rangeSpan) != 0) continue;
    uint16_t bits = end.exitWords[k] & 0xC000;
    for (int i = 0; i < 2; ++i) {
      bool against = entries[i].Against();
      if (bits == 0x8000) entries[i].Or(PATH_EndLinkFields::kEntryWord, against ? PATH_EL_NO_ARRIVING : PATH_EL_NO_LEAVING);
      if (bits == 0x4000) entries[i].Or(PATH_EndLinkFields::kEntryWord, against ? PATH_EL_NO_LEAVING : PATH_EL_NO_ARRIVING);
    }
    break;
  }
  for (int i = 0; i < 2; ++i) entries[i].Or(PATH_EndLinkFields::kEntryWord, PATH_EL_EXITS_CHECKED);
}

// The mask of the end's exits found at the entry's node; the first direct exit alone when there is one.
uint32_t MatchExits(const PATH_EndLinkRegion& region, const PATH_SearchEnd& end, uint16_t node, Entry* e) {
  if (end.exitCount > 15) return 0;
  uint32_t mask = 0;
  for (int16_t k = 0; k < end.exitCount; ++k) {
    PATH_LocatedLink found;
    if (!PATH_FindLinkAtNode(region.net, end.exitLinks[k], PATH_EITHER_DIRECTION, node, &found) || found.linkIndex >= 32)
      continue;
    uint32_t bit = 1u << found.linkIndex;
    // A direct exit replaces the bits collected so far, so its link is the only one in the mask.
    if ((end.exitWords[k] & 0x2000) != 0) {
      e->Or(PATH_EndLinkFields::kEntryWord, PATH_EL_EXIT_DIRECT);
      return bit;
    }
    mask |= bit;
  }
  return mask;
}

// A destination's end that its parcel search left at a node where its access route goes on along
// another link than the end's own: its exits are the moves on the node's other links that may not
// come before that access route (a turn the node regulates), each with its direction in route order
// (0x8000 along the link's stored direction, 0x4000 against). At the end's entry at that node the
// links whose barred move comes into the node are closed to the network search, as for an end with
// its own restriction; the entry is then no longer tested as if the access route went on along the
// end's own link, which it does not drive.
void CloseBarredArrivals(uint16_t side, const PATH_EndLinkRegion& region, const PATH_SearchEnd& end,
                         const PATH_LocatedLink& l, Entry* e) {
  if (side != 1 || end.exitCount <= 0 || end.exitCount > 15) return;
  const uint16_t node = static_cast<uint16_t>(e->Get(PATH_EndLinkFields::kNode) & 0x7FFF);
  uint32_t barred = 0;
  for (int16_t k = 0; k < end.exitCount; ++k) {
    // An exit on the end's own link is left to MarkExitDirs.
    if (PATH_RangeCompare(end.exitLinks[k], l.rangeFirst, l.rangeSpan) == 0) continue;
    PATH_LocatedLink found;
    if (!PATH_FindLinkAtNode(region.net, end.exitLinks[k], PATH_EITHER_DIRECTION, node, &found) || found.linkIndex >= 32)
      continue;
    // The link's stored direction comes into the node where its entry there carries the direction bit.
    const bool storedIn = (found.linkFlags & PATH_LL_DIRECTION) != 0;
    const uint16_t w = end.exitWords[k];
    // An exit word of 0x8000 on a link stored into the node, at list index 3, adds 8 to the mask;
    // with 0x4000 the same link would stay open.
    if (((w & 0x8000) != 0 && storedIn) || ((w & 0x4000) != 0 && !storedIn)) barred |= 1u << found.linkIndex;
  }
  if (barred == 0) return;
  e->Or(PATH_EndLinkFields::kEntryWord, PATH_EL_OWN_RESTRICTION);
  PATH_PutLe32(e->bytes + PATH_EndLinkFields::kLinkMask, PATH_Le32(e->bytes + PATH_EndLinkFields::kLinkMask) | barred);
}

bool Emit(const Entry& e, PATH_SearchEndLink* out, uint16_t* count, uint16_t room) {
  if (*count >= room) return false;
  std::memcpy(out[*count].bytes, e.bytes, sizeof e.bytes);
  ++*count;
  return true;
}
}  // namespace

// Finds the network link, fills an entry for each of its nodes held in the region, then either
// offers both directions or picks the one a restriction asks for. A restriction carried in from
// earlier candidates goes before a free choice.
int32_t PATH_MakeEndLink(uint16_t side, uint16_t restriction, uint16_t endIndex,
                         const PATH_EndLinkRegion& region, const PATH_SearchEnd& end, PATH_SearchEndLink* out,
                         uint16_t* count, uint16_t room, bool crossingEntry) {
  PATH_LocatedLink located[2];
  if (!PATH_LocateNetLink(region.net, EndNumber(end), end.candidate.linkId[2], PATH_EITHER_DIRECTION,
                          region.nodeLimit != 0 ? region.nodeLimit : region.nodeKey,
                          &located[0]))
    return PATH_ERR_END_NOT_IN_REGION;
  const PATH_LocatedLink& l = located[0];
  Entry entries[2];
  uint16_t word = endIndex & 0xF;
  // The attachment tables are not part of this network format: a link with attachments is marked,
  // its attachment fields stay zero.
  if ((l.linkFlags & PATH_LL_ATTACHMENTS) != 0) word |= PATH_EL_ATTACHMENTS;
  int32_t code = FillNode(region, end, l, &entries[0]);
  if (code != 0) return code;
  bool two = false, crossing = false;
  // The direction that the single entry at the first node can serve, in the form of the
  // restriction bits.
  uint16_t offered = (l.linkFlags & PATH_LL_DIRECTION) != 0 ? 0x8000 : 0x4000;
  if ((l.linkFlags & PATH_LL_RANGE_LEVEL) != 0) {
    word |= PATH_EL_FIXED;
  } else if (l.extraWord == region.nodeKey || (region.plainEntriesInside && l.extraWord == 0xFFFF)) {
    // Any number of the range finds the same link from its far node, so the first one will do.
    if (!PATH_FindLinkAtNode(region.net, l.rangeFirst, PATH_EITHER_DIRECTION, l.farNode, &located[1]))
      return PATH_ERR_END_NOT_IN_REGION;
    code = FillNode(region, end, located[1], &entries[1]);
    if (code != 0) return code;
    two = true;
  } else {
    // The extra word names the unit that holds the far node.
    crossing = crossingEntry && l.extraWord != 0xFFFF;
  }
  if ((end.status & 1) != 0) word |= PATH_EL_FIXED;
  for (Entry& e : entries) e.Set(PATH_EndLinkFields::kEntryWord, word);
  // Exactly one entry is against the link. A direction bit at the first node means the stored
  // direction runs into it, so that entry goes along and the far one against. This must follow
  // FillNode, which overwrites the node word, and precede MarkOneWay, which reads the bit.
  entries[(l.linkFlags & PATH_LL_DIRECTION) != 0 ? 1 : 0].Or(PATH_EndLinkFields::kNode, PATH_EL_AGAINST);
  for (Entry& e : entries) MarkOneWay(end.candidate.linkWord, &e);

  uint16_t own = EndRestriction(end, l);
  if (restriction == 0 && (end.status & 1) == 0 && own != 0) {
    // Picks the entry the restriction would use, 0x4000 the one against the link and 0x8000 the
    // one along it. If that node is on the region's boundary, the restriction is dropped.
    int selected = own == 0x4000 ? (entries[1].Against() ? 1 : 0) : (entries[1].Against() ? 0 : 1);
    if (!two) selected = 0;
    if ((located[selected].nodeFlags & PATH_LN_BOUNDARY) != 0) own = 0;
  }
  uint16_t before = *count;
  // A free end on a link that leaves the region for another unit has one entry here, at the link's
  // node in the region, and one in the other unit: neither unit holds the link whole. Taken only
  // when asked (a search that ran out without it), it is the way in or out through this unit.
  if (restriction == 0 && own == 0 && (two || crossing)) {
    const int entryCount = two ? 2 : 1;
    if (!IsCandidate(end)) {
      MarkExitDirs(end, l, entries);
      for (int i = 0; i < entryCount; ++i) CloseBarredArrivals(side, region, end, l, &entries[i]);
    }
    for (int i = 0; i < entryCount; ++i) {
      uint16_t w = entries[i].Get(PATH_EndLinkFields::kEntryWord);
      // Side 0 leaves its end and side 1 arrives at it, so each drops only the entries barred for
      // its own movement.
      if ((side == 0 && (w & PATH_EL_NO_LEAVING)) || (side == 1 && (w & PATH_EL_NO_ARRIVING))) continue;
      Emit(entries[i], out, count, room);
    }
  } else {
    uint16_t in = restriction != 0 ? restriction : 0;
    if (!two) {
      // With one entry there is no choice: the end's own restriction must equal the direction
      // offered. A candidate has none, so it is refused here.
      if (offered != own) return PATH_ERR_END_DIRECTION;
      in = offered;
    }
    int pick = 0;
    // The comparison is made before the choice: for 0x8000 with the second entry against the link,
    // false against true gives 0, the entry along it.
    if (two) pick = (in == 0x4000 || own == 0x4000) == entries[1].Against() ? 1 : 0;
    Entry& e = entries[pick];
    if (two || own != 0) e.And(PATH_EndLinkFields::kEntryWord, static_cast<uint16_t>(~(PATH_EL_ONEWAY_ONLY | PATH_EL_ONEWAY_FORBIDDEN)));
    if (own != 0) {
      e.Or(PATH_EndLinkFields::kEntryWord, PATH_EL_OWN_RESTRICTION);
      // The exits replace the mask that FillNode set, so the end's own link stays in it only if it
      // is one of the matched exits.
      PATH_PutLe32(e.bytes + PATH_EndLinkFields::kLinkMask,
                   MatchExits(region, end, static_cast<uint16_t>(e.Get(PATH_EndLinkFields::kNode) & 0x7FFF), &e));
    } else if (!IsCandidate(end)) {
      e.Or(PATH_EndLinkFields::kEntryWord, PATH_EL_EXITS_CHECKED);
      CloseBarredArrivals(side, region, end, l, &e);
    }
    Emit(e, out, count, room);
  }
  // Also reached when both entries were barred or the output had no room.
  return *count == before ? PATH_ERR_END_NO_ENTRY : 0;
}

uint16_t PATH_EndCrossedUnit(const PATH_EndLinkRegion& region, const PATH_SearchEnd& end) {
  PATH_LocatedLink l;
  if (!PATH_LocateNetLink(region.net, EndNumber(end), end.candidate.linkId[2], PATH_EITHER_DIRECTION,
                          region.nodeLimit != 0 ? region.nodeLimit : region.nodeKey, &l) ||
      (l.linkFlags & PATH_LL_RANGE_LEVEL) != 0 || l.extraWord == 0xFFFF || l.extraWord == region.nodeKey)
    return 0xFFFF;
  return l.extraWord;
}

namespace {
// One side's ends into a link table: the running limit of 16, the restriction carried from end to
// end of the candidates.
void BuildSide(uint16_t side, const PATH_SearchEnd* ends, uint16_t endCount, const PATH_EndLinkRegion& region,
               PATH_SearchEndLink* table, uint16_t* total, int32_t* last, bool* tried, bool carry = true,
               bool crossingEntries = false) {
  // A candidate's limit holds for itself and for the later ends of this side, until another
  // candidate brings a different one.
  uint16_t restriction = 0;
  for (uint16_t j = 0; j < endCount && j < PATH_POINT_ENDS_PER_SIDE; ++j) {
    const PATH_SearchEnd& end = ends[j];
    if (carry && IsCandidate(end)) {
      uint16_t limit = end.candidate.linkWord & 0xC000;
      if (limit == 0x8000 || limit == 0x4000) restriction = limit;
    }
    PATH_SearchEndLink made[2];
    uint16_t n = 0;
    *tried = true;
    *last = PATH_MakeEndLink(side, restriction, j, region, end, made, &n, 2, crossingEntries);
    // A failed end is skipped and the next one tried; its code stays only until another end
    // overwrites it.
    if (*last != 0) continue;
    // An end's entries go in together or not at all: with 15 stored and two made, neither is kept.
    if (*total + n > kSideLimit) return;  // this end's entries are dropped and the side ends
    for (uint16_t k = 0; k < n; ++k) table[*total + k] = made[k];
    *total = static_cast<uint16_t>(*total + n);
  }
}
}  // namespace

int32_t PATH_BuildEndLinks(uint16_t point, const PATH_EndLinkRegion& region, uint16_t counts[3],
                           bool crossingEntries) {
  const PATH_RoutePointState& state = *PATH_RoutePoint_GetRecord(point);
  counts[0] = counts[1] = counts[2] = 0;
  int32_t last = 0;
  bool tried = false;
  uint16_t side0 = state.ends[1].count, side1 = state.ends[2].count;
  // With ends on both sides each side fills its own table and the first count is their sum.
  // Otherwise the one set of ends goes into table 0 and only the first count is set.
  if (side0 != 0 && side1 != 0) {
    BuildSide(0, PATH_RoutePoint_SearchEndAt(0, point), side0, region, PATH_RoutePoint_GetCand48(0, point),
              &counts[1], &last, &tried, true, crossingEntries);
    BuildSide(1, PATH_RoutePoint_SearchEndAt(1, point), side1, region, PATH_RoutePoint_GetCand48(1, point),
              &counts[2], &last, &tried, true, crossingEntries);
    counts[0] = static_cast<uint16_t>(counts[1] + counts[2]);
  } else {
    uint16_t from = side1 != 0 ? 1 : 0;
    uint16_t n = side1 != 0 ? side1 : side0 != 0 ? side0 : state.ends[0].count;
    BuildSide(from, PATH_RoutePoint_SearchEndAt(from, point), n, region, PATH_RoutePoint_GetCand48(0, point),
              &counts[0], &last, &tried, true, crossingEntries);
  }
  // One stored entry is enough for success, even if other ends failed. With none stored, each end
  // tried has failed, so the last code is not 0.
  if (counts[0] != 0) return 0;
  return tried ? last : PATH_ERR_END_NOT_IN_REGION;
}

int32_t PATH_PrepareEndLinks(uint16_t point, const PATH_EndLinkRegion& region, bool crossingEntries) {
  uint16_t counts[3];
  int32_t code = PATH_BuildEndLinks(point, region, counts, crossingEntries);
  PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(point);
  // Stored on failure too, so zeros replace the counts of an earlier call.
  for (int i = 0; i < 3; ++i) s->endLinkCounts[i] = counts[i];
  return code;
}

int32_t PATH_PrepareRouteGoalLinks(const PATH_EndLinkRegion& region) {
  PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(1);
  uint16_t total = 0;
  int32_t last = 0;
  bool tried = false;
  // No restriction is carried between candidates here, and links that leave the region get no
  // crossing entry.
  BuildSide(1, PATH_RoutePoint_SearchEndAt(1, 1), s->ends[2].count, region, PATH_RoutePoint_GetCand48(0, 1), &total,
            &last, &tried, false);
  s->endLinkCounts[0] = total;
  s->endLinkCounts[1] = s->endLinkCounts[2] = 0;
  if (total != 0) return 0;
  return tried ? last : PATH_ERR_END_NOT_IN_REGION;
}
