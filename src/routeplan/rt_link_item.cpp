/*
 * Turns packed parcel data into a flat description of one road link, and appends such descriptions
 * to the guide area of a route record. The queries find a record by link id, through a walk of the
 * link section or through a prepared index, while rtMakeLinkItem starts from a record already
 * located. These paths meet in FillFromEntry, which reads the end point, measures the shape and
 * copies the segment attributes. Nothing is kept between calls, and offsets in the data count
 * 16-bit words, so they are doubled before they address bytes. An item must be filled before
 * rtFillRouteLinkEntry can use it, as that function reads only the item and the guide area.
 */
#include "routeplan/rt_link_item.h"

#include "mapdata/kwi_records.h"
#include "platform/math_fixed.h"
#include "routeplan/path_bytes.h"

namespace {
constexpr uint16_t kShapeFlagShort = 0x7FFF;  // the segment is at most 1 m long
constexpr uint16_t kShapeFlagLong = 0xFFFF;

// The result of the unpacking can be ignored here because a failed unpack leaves every word
// 0xFFFF, so broken node data reads like an absent word.
uint16_t NodeWord(const KWI_BlockView& section, const RT_PointEntry& e, RT_NodeWord which) {
  uint16_t node[RT_NODE_WORDS];
  rtUnpackNodeData(section, e, node);
  return node[which];
}

// The node attribute record words R1.. of an entry (R1 first); false when the entry has none.
struct NodeAttr {
  // r[1] is the flag word that says which of the later words are present and whether they serve
  // both directions; rtNodeAttrA, B and C decode it.
  uint16_t r[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};
bool ReadNodeAttr(const KWI_BlockView& section, const RT_PointEntry& e, NodeAttr* out) {
  uint16_t o3 = NodeWord(section, e, RT_NODE_O3);
  if (o3 == 0xFFFF) return false;
  // The single reads may fail near the end of the section without harm; only the flag word, read
  // again below, decides the result.
  for (uint64_t i = 0; i < 6; ++i) section.Word(o3 + i, &out->r[i]);
  // Only the flag word is certain to exist; the value words it does not select stay 0xFFFF.
  uint16_t flags;
  return section.Word(o3 + 1ull, &flags);
}

uint32_t EntryId(const RT_LinkRecord& rec, const RT_PointEntry& e, uint32_t j,
                 const uint16_t node[RT_NODE_WORDS]) {
  return rtPointEntryId(rec, e, j, node);
}

// The entry as the item keeps it: a reference that names no point carries the entry's own position.
RT_PointEntry OwnPosition(RT_PointEntry e, uint32_t block, uint32_t record, uint32_t point) {
  // The top seven bits of the reference hold its kind and stay as they are; only the 25 position
  // bits below them are replaced.
  if (rtPosPoint(e.ref) == RT_NO_POINT) e.ref = (e.ref & 0xFE000000u) | rtMakePosition(block, record, point);
  return e;
}

// Parcel scale of the shape lengths: no default here, so a parcel without units measures 0 m.
struct Scale {
  float x, y;
};
Scale ScaleOf(const KWI_BlockView& parcel) {
  float s[2];
  KWI_GetScaledPair(s, parcel);
  return {s[0], s[1]};
}

float SegmentMetres(const Scale& s, int32_t dx, int32_t dy) {
  // The axes have separate scales, so each difference is scaled before the hypotenuse is taken.
  return MATH_HypotFloat(static_cast<float>(dx) * s.x, static_cast<float>(dy) * s.y);
}

// The shared part of the fills, once the start entry k is known: end entry, O5, shape and length,
// segment attributes and positions. 0, RT_ERR_SHAPE_BUFFER or RT_ERR_BAD_RECORD.
AL_Status FillFromEntry(const KWI_BlockView& parcel, const KWI_BlockView& section, const RT_LinkRecord& rec,
                        uint32_t k, const RT_PointEntry& startEntry, const uint16_t startNode[RT_NODE_WORDS],
                        uint8_t direction, RT_LinkItem* item, RT_ShapeOutput* descriptor,
                        uint32_t* capacity) {
  RT_PointEntry endEntry;
  uint16_t endNode[RT_NODE_WORDS];
  // A link runs between neighbouring entries, so k + 1 must exist; the callers check k against the
  // point count before they come here.
  if (!rec.Entry(k + 1, &endEntry) || !rtUnpackNodeData(section, endEntry, endNode)) return RT_ERR_BAD_RECORD;
  // The link is left at its end point when travelled forward and at its start point when travelled
  // backward, so the direction picks the node.
  item->nodeO5 = direction != 0 ? startNode[RT_NODE_O5] : endNode[RT_NODE_O5];
  item->head.start = OwnPosition(startEntry, rec.block, rec.index, k);
  item->head.end = OwnPosition(endEntry, rec.block, rec.index, k + 1);
  uint32_t endKind = rtRefKind(endEntry.ref);
  // A last or invalid end entry has no run of its own to supply the end coordinates. 0xFFFF makes
  // rtMeasureLinkShape read them from behind the deltas of the start run.
  uint16_t endRun = (endKind == RT_POINT_LAST || endKind == RT_POINT_INVALID) ? 0xFFFF : endNode[RT_NODE_N0];
  int32_t metres =
      rtMeasureLinkShape(parcel, startNode[RT_NODE_N0], endRun, item->shape, descriptor, capacity);
  // A full buffer keeps its own status, so that a caller of rtMakeLinkItem can tell it from
  // damaged data; the queries fold both into RT_ERR_NO_LINK.
  if (metres == -1) return RT_ERR_SHAPE_BUFFER;
  if (metres < 0) return RT_ERR_BAD_RECORD;
  rtEncodeLinkLength(metres, &item->lengthCode);
  // A record without segment attributes leaves segAttr as it was, which is zero after
  // rtClearLinkItem.
  if (rtHasSegmentAttr(rec.fixed[0])) {
    uint16_t seg[12];
    if (rtGetSegmentAttr(rec, k, direction, seg) != 1) return RT_ERR_BAD_RECORD;
    // The item keeps six of the twelve words, in another order: the word selected by head bit 2
    // comes from index 10, and the pairs at 1 and 3 follow it.
    item->segAttr[RT_SEG_HEAD] = seg[0];
    item->segAttr[RT_SEG_BIT2_WORD] = seg[10];
    item->segAttr[RT_SEG_FACILITY_KEY] = seg[1];
    item->segAttr[RT_SEG_FACILITY_ATTR] = seg[2];
    item->segAttr[RT_SEG_PREV_KEY] = seg[3];
    item->segAttr[RT_SEG_PREV_ATTR] = seg[4];
  }
  item->block = static_cast<uint16_t>(rec.block);
  item->record = static_cast<uint16_t>(rec.index);
  item->startPoint = static_cast<uint16_t>(k);
  item->endPoint = static_cast<uint16_t>(k + 1);
  return 0;
}

// Fills the item for the link of the record whose first id is linkId (and, when position is not
// ~0, whose point entry sits at that link position).
AL_Status FillById(const KWI_BlockView& parcel, const KWI_BlockView& section, const RT_LinkRecord& rec,
                   uint32_t linkId, uint32_t position, uint8_t direction, RT_LinkItem* item,
                   RT_ShapeOutput* descriptor, uint32_t* capacity) {
  // Entries are tried in order, and the first that matches both id and position supplies the link.
  // An unreadable entry ahead of the match ends the search with RT_ERR_BAD_RECORD.
  uint32_t n = rec.PointCount();
  for (uint32_t j = 0; j < n; ++j) {
    RT_PointEntry e;
    uint16_t node[RT_NODE_WORDS];
    if (!rec.Entry(j, &e) || !rtUnpackNodeData(section, e, node)) return RT_ERR_BAD_RECORD;
    // These fields come from the first point whichever entry matches later, so they must be taken
    // before the id test skips the entry. rtMakeLinkItem instead looks for values nearer to its
    // point.
    if (j == 0) {
      item->head.nodeO4 = node[RT_NODE_O4];
      item->nodeO6 = node[RT_NODE_O6];
      item->head.attrB = rtNodeAttrB(section, e, direction);
      item->head.attrA = rtNodeAttrA(section, e, direction);
      item->head.attrC = rtNodeAttrC(section, e, direction);
    }
    if (EntryId(rec, e, j, node) != linkId) continue;
    if (position != ~0u && rtMakePosition(rec.block, rec.index, j) != position) continue;
    // The last point starts no link.
    if (j + 1 >= n) return RT_ERR_NO_LINK;
    item->head.linkId = linkId;
    item->linkAttr = rec.Attr();
    return FillFromEntry(parcel, section, rec, j, e, node, direction, item, descriptor, capacity);
  }
  return RT_ERR_NO_LINK;
}

// The item's parcel fields, set before any record is looked at; false when the parcel has no link
// section.
bool StartQuery(const KWI_BlockView& parcel, uint8_t direction, RT_LinkItem* item, RT_ShapeRequest shape,
                KWI_BlockView* section) {
  // Clearing comes first, so a failed lookup still leaves an item with valid parcel fields and no
  // remains of an earlier link.
  rtClearLinkItem(item);
  if (shape.capacity != 0 && shape.descriptor) shape.descriptor->points = shape.buffer;
  item->head.parcel = rtParcelCodeOf(parcel);
  item->head.direction = direction;
  item->head.selector = rtParcelSelectorOf(parcel);
  item->head.level = rtParcelLevelOf(parcel);
  return rtLinkSection(parcel, section);
}

// The item of the link id from a record whose ids hold it.
AL_Status FillFromRecord(const KWI_BlockView& parcel, const KWI_BlockView& section, const RT_LinkRecord& rec,
                         uint32_t id, uint32_t position, uint8_t direction, RT_LinkItem* item,
                         RT_ShapeRequest shape) {
  item->shapeRef = rec.ShapeRef();
  // The capacity is copied for each attempt, so a record that failed does not reduce the room for
  // the next one in QueryLink.
  uint32_t left = shape.capacity;
  return FillById(parcel, section, rec, id, position, direction, item,
                  shape.capacity != 0 ? shape.descriptor : nullptr, &left);
}

// The high word comes first, and only the low 30 bits form the number: the words 0x4001 and 0x0002
// give 0x00010002.
uint32_t LinkNumber(const uint16_t linkId[2]) {
  return ((static_cast<uint32_t>(linkId[0]) << 16) | linkId[1]) & 0x3FFFFFFFu;
}

// Walks the link records and fills the item from one that holds the id. With tryFurther set, a
// record that fails, for example because its position differs, does not end the walk; otherwise
// the first holder decides. Every failure is reported as RT_ERR_NO_LINK.
AL_Status QueryLink(const uint16_t linkId[2], uint32_t position, bool tryFurther, const KWI_BlockView& parcel,
                    uint8_t direction, RT_LinkItem* item, RT_ShapeRequest shape) {
  KWI_BlockView section;
  if (!StartQuery(parcel, direction, item, shape, &section)) return RT_ERR_NO_LINK;
  const uint32_t id = LinkNumber(linkId);
  AL_Status result = RT_ERR_NO_LINK;
  rtForEachLinkRecord(section, [&](const RT_LinkRecord& rec) {
    if (!rtLinkRecordHasId(rec.id, linkId)) return true;
    if (FillFromRecord(parcel, section, rec, id, position, direction, item, shape) == 0) {
      result = 0;
      return false;
    }
    return tryFurther;
  });
  return result;
}
}  // namespace

// The first point carries the record's first id. For the others, attribute bit 0x40 means that ids
// count up with the entry index, and without it node word O7 holds the distance. With first id 100
// and the bit set, entry 3 has id 103. The sum wraps within 30 bits.
uint32_t rtPointEntryId(const RT_LinkRecord& rec, const RT_PointEntry& e, uint32_t j,
                        const uint16_t node[RT_NODE_WORDS]) {
  uint32_t first = rec.FirstId();
  if (rtRefKind(e.ref) == RT_POINT_FIRST) return first;
  if (rec.Attr() & 0x40) return (first + j) & 0x3FFFFFFFu;
  return (first + node[RT_NODE_O7]) & 0x3FFFFFFFu;
}

void rtClearLinkItem(RT_LinkItem* item) { *item = RT_LinkItem(); }

bool rtUnpackNodeData(const KWI_BlockView& section, const RT_PointEntry& entry, uint16_t out[RT_NODE_WORDS]) {
  // The output is made absent first and the words are collected in v, so a failure part way never
  // leaves a mixture in out.
  for (int i = 0; i < RT_NODE_WORDS; ++i) out[i] = 0xFFFF;
  KWI_BlockView node = section.From(2ull * entry.nodeOffset);
  uint64_t at = 0;
  uint16_t v[RT_NODE_WORDS];
  if (!node.Word(at++, &v[RT_NODE_N0])) return false;
  // Only present words are stored, packed one after another, so the read position moves only for a
  // set mask bit. Mask 0x90 gives N0, O7 and O4 in three consecutive words.
  for (int bit = 7, i = RT_NODE_O7; bit >= 1; --bit, ++i) {
    v[i] = 0xFFFF;
    if ((entry.mask & (1u << bit)) && !node.Word(at++, &v[i])) return false;
  }
  v[RT_NODE_O0] = 0xFFFF;
  // O0 has no mask bit; bit 0x40 of the entry's flags announces it, and it lies behind all the
  // masked words.
  if ((entry.flags & 0x40) && !node.Word(at++, &v[RT_NODE_O0])) return false;
  for (int i = 0; i < RT_NODE_WORDS; ++i) out[i] = v[i];
  return true;
}

uint16_t rtNodeAttrA(const KWI_BlockView& section, const RT_PointEntry& entry, uint8_t direction) {
  NodeAttr a;
  if (!ReadNodeAttr(section, entry, &a)) return 0xFFFF;
  uint16_t flags = a.r[1];
  // Flag 0x8000 means that one word serves both directions; otherwise the backward direction has
  // its own word behind the forward one.
  return (flags & 0x8000) || direction == 0 ? a.r[2] : a.r[3];
}

uint16_t rtNodeAttrB(const KWI_BlockView& section, const RT_PointEntry& entry, uint8_t direction) {
  NodeAttr a;
  if (!ReadNodeAttr(section, entry, &a)) return 0xFFFF;
  uint16_t flags = a.r[1];
  // Without either of these bits the record holds no B word, and the words at its place must not
  // be taken for one.
  if (!(flags & 0x3000)) return 0xFFFF;
  // The forward word also serves backward travel when 0x4000 is set or when 0x2000 is clear.
  bool forward = (flags & 0x4000) || direction == 0 || !(flags & 0x2000);
  // The B words follow the A words, so they start one word earlier when A has a single shared
  // word. Flags 0xA000 with direction 1 select r[4] here, while flags 0x2000 select r[5].
  if (flags & 0x8000) return forward ? a.r[3] : a.r[4];
  return forward ? a.r[4] : a.r[5];
}

uint16_t rtNodeAttrC(const KWI_BlockView& section, const RT_PointEntry& entry, uint8_t /*direction*/) {
  NodeAttr a;
  if (!ReadNodeAttr(section, entry, &a)) return 0xFFFF;
  // The value is the three bits 5 to 7, the same for both directions: flags 0x00A0 give 5. A
  // result of 0xFFFF therefore means that there is no attribute record.
  return static_cast<uint16_t>((a.r[1] & 0xE0) >> 5);
}

// Segment records vary in length, so the wanted one is reached by stepping over those before it.
// The output is written only on success; on 0 or -1 it is untouched.
int rtGetSegmentAttr(const RT_LinkRecord& rec, uint32_t k, uint8_t direction, uint16_t out[12]) {
  if (!rtHasSegmentAttr(rec.fixed[0])) return 0;
  // This is the word offset of the first segment record, behind the parts whose sizes the fixed
  // words give, four words per point and the optional extra words.
  uint64_t at = (rec.fixed[1] & 0xFFu) + (rec.fixed[3] & 0xFFFu) + (rec.fixed[4] & 0xFFFu) +
                (rec.fixed[5] & 0xFFFu) + (rec.fixed[6] & 0xFFFu) + 4ull * rec.PointCount() +
                static_cast<uint64_t>(rtSegAttrExtraWords(rec.fixed[0])) + 1;
  // The size in words follows from the head alone: the head itself, the optional words its bits
  // announce, and a count in bits 5 to 13. Head 0x8043 gives 1 + 2 + 1 + 3 + 2 = 9.
  auto size = [](uint16_t h) -> uint64_t {
    return 1 + ((h & 0x8000) ? 2 : 0) + ((h & 1) ? 1 : 0) + ((h & 8) ? 1 : 0) + ((h & 2) ? 3 : 0) +
           ((h & 4) ? 1 : 0) + ((h & 0x3FE0u) >> 5);
  };
  // Forward travel reads record k and backward travel record k + 1, so when going backward the
  // record stepped over last is record k.
  uint32_t steps = direction == 1 ? k + 1 : k;
  // Each step is bounded by the record: the segment records are part of it.
  uint64_t previous = 0;
  bool hasPrevious = false;
  for (uint32_t i = 0; i < steps; ++i) {
    uint16_t h;
    if (!rec.view.Word(at, &h)) return -1;
    previous = at;
    hasPrevious = true;
    at += size(h);
  }
  uint16_t h;
  // The whole record is checked before its optional words are read, which is why the reads below
  // do not test their results. Has takes bytes, hence the doubling.
  if (!rec.view.Word(at, &h) || !rec.view.Has(2 * at, 2 * size(h))) return -1;
  uint16_t v[12];
  v[0] = h;
  uint64_t p = at + 1;
  auto word = [&](uint64_t n) {
    uint16_t w = 0;
    rec.view.Word(n, &w);
    return w;
  };
  v[1] = v[2] = 0;
  if (h & 0x8000) {
    v[1] = word(p);
    v[2] = word(p + 1);
    p += 2;
  }
  v[3] = v[4] = 0;
  // Only backward travel fills the previous pair, and only if the record before carries one;
  // otherwise both words are 0.
  if (direction == 1 && hasPrevious) {
    uint16_t ph = word(previous);
    if ((ph & 0x8000) && rec.view.Has(2 * (previous + 1), 4)) {
      v[3] = word(previous + 1);
      v[4] = word(previous + 2);
    }
  }
  v[5] = 0xFFFF;
  // The optional words lie in the order bit 15, bit 0, bit 3, bit 1, bit 2, so these steps cannot
  // be swapped without reading the wrong words. Absent means 0xFFFF for this word but 0 for the
  // bit 3 and bit 2 words.
  if (h & 1) v[5] = word(p++);
  v[6] = 0;
  if (h & 8) v[6] = word(p++);
  // Without the three bit-1 words the third output word keeps what the caller had there.
  v[7] = v[8] = 0;
  v[9] = out[9];
  if (h & 2) {
    v[7] = word(p);
    v[8] = word(p + 1);
    v[9] = word(p + 2);
    p += 3;
  }
  v[10] = 0;
  if (h & 4) v[10] = word(p++);
  // Only the first word of the counted tail is kept, however many the head announces.
  v[11] = ((h & 0x3FE0u) >> 5) ? word(p) : 0;
  for (int i = 0; i < 12; ++i) out[i] = v[i];
  return 1;
}

int32_t rtMeasureLinkShape(const KWI_BlockView& parcel, uint16_t startRun, uint16_t endRun,
                           uint16_t m[RT_SHAPE_WORDS], RT_ShapeOutput* descriptor, uint32_t* capacity) {
  KWI_BlockView section;
  if (!rtLinkSection(parcel, &section)) return -2;
  Scale scale = ScaleOf(parcel);
  // A run is a head word, the start x and y, and then one word per intermediate point.
  KWI_BlockView run = section.From(2ull * startRun);
  uint16_t w0, sx, sy;
  if (!run.Word(0, &w0) || !run.Word(1, &sx) || !run.Word(2, &sy)) return -2;
  uint32_t n = w0 & 0x3FFu;
  // The count has ten bits, so 1023 entries hold the longest possible run.
  uint16_t deltas[1023];
  for (uint32_t i = 0; i < n; ++i)
    if (!run.Word(3ull + i, &deltas[i])) return -2;
  uint16_t endWord, ex, ey;
  // The end point is either a triple directly behind the deltas or the head of the next point's
  // run; both have the order word, x, y.
  if (endRun == 0xFFFF) {
    if (!run.Word(3ull + n, &endWord) || !run.Word(4ull + n, &ex) || !run.Word(5ull + n, &ey)) return -2;
  } else {
    KWI_BlockView next = section.From(2ull * endRun);
    if (!next.Word(0, &endWord) || !next.Word(1, &ex) || !next.Word(2, &ey)) return -2;
  }
  uint16_t start[2], end[2];
  rtUnpackShapePoint(static_cast<uint32_t>(sx) | (static_cast<uint32_t>(sy) << 16), &start[0], &start[1]);
  rtUnpackShapePoint(static_cast<uint32_t>(ex) | (static_cast<uint32_t>(ey) << 16), &end[0], &end[1]);
  // Start and end are added to the intermediate points, at four bytes each: three deltas need 5 *
  // 4 = 20 bytes.
  uint32_t bytes = (n + 2) * 4;
  // A null or zero capacity, or no descriptor, means that the shape is only measured and
  // summarised, not copied.
  bool output = capacity && *capacity != 0 && descriptor;
  if (output) {
    descriptor->count = static_cast<uint16_t>(n + 2);
    if (*capacity < bytes) return -1;
    *capacity -= bytes;
  }
  RT_ShapePoint* out = output ? descriptor->points : nullptr;
  auto put = [&](uint32_t i, int32_t x, int32_t y) {
    if (out) out[i] = RT_ShapePoint{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  };
  m[RT_SHAPE_START_WORD] = w0;
  m[RT_SHAPE_START_X] = start[0];
  m[RT_SHAPE_START_Y] = start[1];
  m[RT_SHAPE_END_WORD] = endWord;
  m[RT_SHAPE_END_X] = end[0];
  m[RT_SHAPE_END_Y] = end[1];
  int32_t x = start[0], y = start[1];
  put(0, x, y);
  // On a straight link the end is also the second point and the start is also the point before the
  // end. Their flag fields then take the run words instead of the short or long marker.
  if (n == 0) {
    m[RT_SHAPE_SECOND_FLAG] = m[RT_SHAPE_END_WORD];
    m[RT_SHAPE_SECOND_X] = m[RT_SHAPE_END_X];
    m[RT_SHAPE_SECOND_Y] = m[RT_SHAPE_END_Y];
    m[RT_SHAPE_BEFORE_END_FLAG] = m[RT_SHAPE_START_WORD];
    m[RT_SHAPE_BEFORE_END_X] = m[RT_SHAPE_START_X];
    m[RT_SHAPE_BEFORE_END_Y] = m[RT_SHAPE_START_Y];
    put(1, end[0], end[1]);
    return static_cast<int32_t>(SegmentMetres(scale, end[0] - x, end[1] - y));
  }
  float total = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    // The high byte is the x step and the low byte the y step, both signed: 0x05FE moves by 5 and
    // -2.
    int32_t dx = static_cast<int8_t>(deltas[i] >> 8), dy = static_cast<int8_t>(deltas[i] & 0xFF);
    float metres = SegmentMetres(scale, dx, dy);
    x += dx;
    y += dy;
    put(i + 1, x, y);
    if (i == 0) {
      m[RT_SHAPE_SECOND_FLAG] = metres <= 1.0f ? kShapeFlagShort : kShapeFlagLong;
      // The summary keeps the low 16 bits, so a point left of the origin stays readable as a
      // signed value: x = 2 with a step of -5 is stored as 0xFFFD.
      m[RT_SHAPE_SECOND_X] = static_cast<uint16_t>(x);
      m[RT_SHAPE_SECOND_Y] = static_cast<uint16_t>(y);
    }
    total += metres;
  }
  // The deltas stop at the last intermediate point, so the piece from there to the end point is
  // measured separately.
  float last = SegmentMetres(scale, end[0] - x, end[1] - y);
  m[RT_SHAPE_BEFORE_END_FLAG] = last <= 1.0f ? kShapeFlagShort : kShapeFlagLong;
  m[RT_SHAPE_BEFORE_END_X] = static_cast<uint16_t>(x);
  m[RT_SHAPE_BEFORE_END_Y] = static_cast<uint16_t>(y);
  put(n + 1, end[0], end[1]);
  total += last;
  // Fractions are dropped once, after summing. Three pieces of 0.6 m give 1 m, where cutting each
  // piece would give 0.
  return static_cast<int32_t>(total);
}

AL_Status rtQueryRouteLinkInfo(const uint16_t linkId[2], const KWI_BlockView& parcel, uint8_t direction,
                               RT_LinkItem* item, RT_ShapeRequest shape) {
  return QueryLink(linkId, ~0u, false, parcel, direction, item, shape);
}

// The list is emptied first, so a parcel without a link section yields an empty index. Records
// without ids are left out because no id lookup can match them.
void rtIndexLinkRecords(const KWI_BlockView& parcel, std::vector<RT_LinkRecordSpot>* out) {
  out->clear();
  KWI_BlockView section;
  if (!rtLinkSection(parcel, &section)) return;
  rtForEachLinkRecord(section, [&](const RT_LinkRecord& rec) {
    if (!rec.HasIds()) return true;
    RT_LinkRecordSpot spot;
    spot.firstId = rec.FirstId();
    spot.span = rec.id[3];
    spot.blockFlags = rec.blockFlags;
    spot.block = rec.block;
    spot.index = rec.index;
    // The place is stored relative to the section, so a lookup can apply it to the section view it
    // obtains itself.
    spot.at = static_cast<uint64_t>(rec.view.Base() - section.Base());
    out->push_back(spot);
    return true;
  });
}

AL_Status rtQueryRouteLinkInfoIndexed(const uint16_t linkId[2], const KWI_BlockView& parcel,
                                      const std::vector<RT_LinkRecordSpot>& spots, uint8_t direction,
                                      RT_LinkItem* item, RT_ShapeRequest shape) {
  KWI_BlockView section;
  if (!StartQuery(parcel, direction, item, shape, &section)) return RT_ERR_NO_LINK;
  const uint32_t id = LinkNumber(linkId);
  for (const RT_LinkRecordSpot& spot : spots) {
    // The first comparison keeps the unsigned subtraction from wrapping. The span is inclusive:
    // first id 100 with span 3 covers 100 to 103.
    if (id < spot.firstId || id - spot.firstId > spot.span) continue;
    // Only the first record holding the id answers, as in the walk.
    RT_LinkRecord rec;
    rec.block = spot.block;
    rec.index = spot.index;
    if (!rtUnpackRecordAt(section.From(spot.at), spot.blockFlags, &rec)) return RT_ERR_NO_LINK;
    // The spots must come from this same parcel, since offset and flags are used as stored. A fill
    // failure becomes RT_ERR_NO_LINK, as it does in QueryLink.
    return FillFromRecord(parcel, section, rec, id, ~0u, direction, item, shape) == 0 ? 0 : RT_ERR_NO_LINK;
  }
  return RT_ERR_NO_LINK;
}

AL_Status rtQueryRouteLinkInfoEx(const uint16_t linkId[2], uint32_t position, const KWI_BlockView& parcel,
                                 uint8_t direction, RT_LinkItem* item, RT_ShapeRequest shape) {
  // The mask drops the kind bits of a reference. A masked position can never equal ~0u, so the
  // position test in FillById always applies, and the walk goes on past records that hold the id
  // elsewhere.
  return QueryLink(linkId, position & 0x1FFFFFFu, true, parcel, direction, item, shape);
}

// Unlike the queries, this neither clears the item nor sets its parcel, direction, level and
// selector; those keep what the caller put there.
AL_Status rtMakeLinkItem(const KWI_BlockView& parcel, const RT_ConnectResult& result, uint8_t direction,
                         RT_LinkItem* item, RT_ShapeOutput* descriptor, uint32_t* capacity) {
  if (parcel.Empty()) return RT_ERR_READ;
  KWI_BlockView section;
  if (!rtLinkSection(parcel, &section)) return RT_ERR_NO_LINK_SECTION;
  RT_LinkRecord rec;
  rec.block = rtPosBlock(result.reference);
  rec.index = rtPosRecord(result.reference);
  if (!rtUnpackRecordAt(result.record, result.blockFlags, &rec)) return RT_ERR_BAD_RECORD;
  item->shapeRef = rec.ShapeRef();
  uint32_t k = result.pointIndex;
  RT_PointEntry first, e;
  uint16_t firstNode[RT_NODE_WORDS], node[RT_NODE_WORDS];
  // Point k must have a successor, because the last point starts no link.
  if (k + 1 >= rec.PointCount() || !rec.Entry(0, &first) || !rec.Entry(k, &e) ||
      !rtUnpackNodeData(section, first, firstNode) || !rtUnpackNodeData(section, e, node))
    return RT_ERR_BAD_RECORD;
  item->head.nodeO4 = firstNode[RT_NODE_O4];
  // Mask bit 0x40 says that point k has its own O6; otherwise the word of the first point holds
  // for it.
  item->nodeO6 = (e.mask & 0x40) ? node[RT_NODE_O6] : firstNode[RT_NODE_O6];
  // The attribute record in force at k: the nearest one at or before it.
  RT_PointEntry attrEntry = first;
  // The loop tests k first and then goes down to 0 without the unsigned index wrapping: k = 2
  // visits 2, 1, 0. Mask bit 0x08 announces O3, the offset of the attribute record. If no entry
  // has it, the first point stands in.
  for (uint32_t j = k + 1; j-- > 0;) {
    RT_PointEntry c;
    if (rec.Entry(j, &c) && (c.mask & 0x08)) {
      attrEntry = c;
      break;
    }
  }
  item->head.attrB = rtNodeAttrB(section, attrEntry, direction);
  item->head.attrA = rtNodeAttrA(section, attrEntry, direction);
  item->head.attrC = rtNodeAttrC(section, attrEntry, direction);
  item->head.linkId = EntryId(rec, e, k, node);
  item->linkAttr = rec.Attr();
  return FillFromEntry(parcel, section, rec, k, e, node, direction, item, descriptor, capacity);
}

// All limits are tested before the first write, so a refusal leaves the area unchanged. Moving a
// write above the checks would break that.
AL_Status rtFillRouteLinkEntry(uint16_t flag, const RT_LinkItem& item, const RT_GuideArea& area) {
  // The header is eight 16-bit words, so 16 bytes are needed before its counts and offsets can be
  // read.
  if (!area.base || area.size < 16) return RT_ERR_GUIDE_FULL;
  uint8_t* g = area.base;
  int32_t links = static_cast<int16_t>(PATH_Le16(g + 0));
  int32_t parcels = static_cast<int16_t>(PATH_Le16(g + 2));
  int32_t facilities = static_cast<int16_t>(PATH_Le16(g + 6));
  uint64_t linkAt = 2ull * PATH_Le16(g + 8), parcelAt = 2ull * PATH_Le16(g + 10),
           facilityAt = 2ull * PATH_Le16(g + 14);
  // The counts are read as signed, so 0x8000 and above are refused before they can serve as an
  // index.
  if (links < 0 || parcels < 0 || facilities < 0) return RT_ERR_GUIDE_FULL;
  auto fits = [&](uint64_t at, int32_t index, uint32_t bytes) {
    // An offset of 0 marks an array that does not exist. For link index 2 at byte 32, the entry
    // must end by 32 + 3 * 18 = 86.
    return at != 0 && at + (static_cast<uint64_t>(index) + 1) * bytes <= area.size;
  };
  auto sameParcel = [&]() {
    const uint8_t* p = g + parcelAt + static_cast<uint64_t>(parcels - 1) * RT_GUIDE_PARCEL_BYTES;
    // Only the last parcel is compared, so a route that returns to an earlier parcel gets a second
    // entry for it. This needs at least one parcel, and one whose entry has been checked to fit.
    return PATH_Le32(p) == item.head.parcel.latWord && PATH_Le32(p + 4) == item.head.parcel.lonWord;
  };
  if (links >= area.maxLinks || !fits(linkAt, links, RT_GUIDE_LINK_ENTRY_BYTES)) return RT_ERR_GUIDE_FULL;
  if (parcels > 0 && !fits(parcelAt, parcels - 1, RT_GUIDE_PARCEL_BYTES)) return RT_ERR_GUIDE_FULL;
  bool newParcel = parcels == 0 || !sameParcel();
  if (newParcel && (parcels >= area.maxParcels || !fits(parcelAt, parcels, RT_GUIDE_PARCEL_BYTES)))
    return RT_ERR_GUIDE_FULL;
  uint16_t key = item.segAttr[RT_SEG_FACILITY_KEY], attr = item.segAttr[RT_SEG_FACILITY_ATTR];
  // A facility entry needs both words; a zero in either means that the segment has none.
  bool facility = key != 0 && attr != 0;
  if (facility &&
      (facilities >= area.maxFacilities || !fits(facilityAt, facilities, RT_GUIDE_FACILITY_BYTES)))
    return RT_ERR_GUIDE_FULL;

  // Every limit holds: write.
  uint8_t* e = g + linkAt + static_cast<uint64_t>(links) * RT_GUIDE_LINK_ENTRY_BYTES;
  PATH_PutLinkRefFirst(e, item.head.linkId);
  PATH_PutLe16(e + 4, 0);
  // The top four link attribute bits go to the bottom, then the marks are added. Attribute 0x3810
  // with flag 1, backward, in a known parcel gives 0x03 + 0x10 + 0x80 = 0x93. Bit 15 marks the
  // first link of a new parcel entry.
  uint16_t kind = static_cast<uint16_t>((item.linkAttr >> 12) & 0xF);
  if (flag == 1) kind |= 0x10;
  if (item.head.direction) kind |= 0x80;
  if (newParcel) kind |= 0x8000;
  PATH_PutLe16(e + 6, kind);
  PATH_PutLe16(e + 8, static_cast<uint16_t>(item.lengthCode | ((item.linkAttr & 0x100) ? 0x8000 : 0)));
  if (facility) PATH_PutLe16(e + 10, 4);
  uint16_t side = static_cast<uint16_t>(item.head.start.flags & 7);
  // Bit 3 stays clear only when both attribute bits 0x800 and 0x010 are set; one alone is not
  // enough.
  if ((item.linkAttr & 0x810) != 0x810) side |= 8;
  PATH_PutLe16(e + 12, side);
  bool backward = item.head.direction != 0;
  // The point stored is the one where travel enters the link, which is the shape's end when going
  // backward.
  PATH_PutLe16(e + 14, item.shape[backward ? RT_SHAPE_END_X : RT_SHAPE_START_X]);
  PATH_PutLe16(e + 16, item.shape[backward ? RT_SHAPE_END_Y : RT_SHAPE_START_Y]);
  // The old count was the index of the entry just written, so it is raised only now.
  PATH_PutLe16(g + 0, static_cast<uint16_t>(links + 1));
  if (newParcel) {
    uint8_t* p = g + parcelAt + static_cast<uint64_t>(parcels) * RT_GUIDE_PARCEL_BYTES;
    PATH_PutLe32(p, item.head.parcel.latWord);
    PATH_PutLe32(p + 4, item.head.parcel.lonWord);
    PATH_PutLe16(g + 2, static_cast<uint16_t>(parcels + 1));
  }
  if (facility) {
    uint8_t* f = g + facilityAt + static_cast<uint64_t>(facilities) * RT_GUIDE_FACILITY_BYTES;
    PATH_PutLe16(f, key);
    PATH_PutLe16(f + 2, attr);
    PATH_PutLe16(g + 6, static_cast<uint16_t>(facilities + 1));
  }
  return 0;
}
