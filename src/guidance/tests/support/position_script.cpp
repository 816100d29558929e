/*
 * Builds link records from short descriptions or link items, writes them into the rings and
 * partial-link table of guidance work memory, and makes the position records that move a vehicle
 * over such links. Each ring loader also replaces its window word in the shared engine state, so
 * the last load decides which records count. Positions made by one script share a running counter,
 * so the order of calls matters.
 */
#include "position_script.h"

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_position.h"
#include "guidance/gud_work_memory.h"
#include "mapdata/kwi_parcel.h"

namespace {
void SetShape(RT_LinkItem* item, GUD_ShapeEnd end, int16_t x, int16_t y) {
  item->shape[3 * end] = 0;
  item->shape[3 * end + 1] = static_cast<uint16_t>(x);
  item->shape[3 * end + 2] = static_cast<uint16_t>(y);
}
}  // namespace

GUD_LinkRecord MakeRingRecord(const RingLinkDesc& desc) {
  GUD_LinkRecord r{};
  RT_LinkItem& item = r.item;
  item.head.parcel = desc.parcel;
  item.head.linkId = desc.linkId;
  item.head.direction = desc.direction;
  item.head.start.flags = static_cast<uint8_t>(desc.roadClass & 7);
  // On() reads the road class from the low three bits of this word and the link kind from its top
  // four, so records made here give link kind 0.
  item.linkAttr = static_cast<uint16_t>(desc.roadClass & 7);
  item.record = static_cast<uint16_t>(desc.linkId & 0xFFF);
  item.startPoint = 0;
  item.endPoint = 1;
  SetShape(&item, GUD_P0, desc.x0, desc.y0);
  // Integer division drops the fraction: x from 100 to 200 puts P1 at 133 and P2 at 166.
  SetShape(&item, GUD_P1, static_cast<int16_t>((2 * desc.x0 + desc.x3) / 3), static_cast<int16_t>((2 * desc.y0 + desc.y3) / 3));
  SetShape(&item, GUD_P2, static_cast<int16_t>((desc.x0 + 2 * desc.x3) / 3), static_cast<int16_t>((desc.y0 + 2 * desc.y3) / 3));
  SetShape(&item, GUD_P3, desc.x3, desc.y3);
  rtEncodeLinkLength(static_cast<int32_t>(desc.metres), &item.lengthCode);
  r.partialFlag = desc.partial;
  r.sectionStartFlag = desc.sectionStart;
  r.viaFlag = desc.via;
  r.routeLinkIndex = desc.routeLinkIndex;
  return r;
}

GUD_LinkRecord RingRecordOf(const RT_LinkItem& item, int16_t routeLinkIndex, uint8_t sectionStart, uint8_t via) {
  GUD_LinkRecord r{};
  r.item = item;
  r.routeLinkIndex = routeLinkIndex;
  r.sectionStartFlag = sectionStart;
  r.firstLinkFlag = sectionStart;
  r.viaFlag = via;
  return r;
}

void LoadRouteRing(const std::vector<GUD_LinkRecord>& records, uint32_t start) {
  for (size_t k = 0; k < records.size(); ++k) {
    GUD_LinkRecord r = records[k];
    // The index is the place in the list, not in the ring: with start 5 the first record still
    // gets 0.
    if (r.routeLinkIndex == -1) r.routeLinkIndex = static_cast<int16_t>(k);
    *GUD_WorkMemory::RouteRingRecord(static_cast<uint32_t>(start + k)) = r;
  }
  // First ring index in the high half, record count in the low: three records from index 2 give
  // 0x00020003.
  GUD_State().routeRingWindow = (start << 16) | static_cast<uint32_t>(records.size());
}

void LoadRing32(const std::vector<GUD_LinkRecord>& records, uint32_t start) {
  for (size_t k = 0; k < records.size(); ++k) *GUD_WorkMemory::Ring32Record(static_cast<uint32_t>(start + k)) = records[k];
  GUD_State().ring32Window = (start << 16) | static_cast<uint32_t>(records.size());
}

void AddWholeLink(const GUD_LinkRecord& whole) {
  GUD_PartialLinkTable* table = GUD_WorkMemory::PartialLinks();
  GUD_PartialLinkEntry& e = table->entries[table->count++];
  e = GUD_PartialLinkEntry{};
  e.link = whole;
}

void PositionScript::Common(uint32_t step, GUD_PositionRecord* out) {
  counter_ += step;
  GUD_PositionWriter w(out->point);
  // The counter advances in either mode: steps 0, 30, 30 are written as they are, or as 0, 30, 60.
  w.SetTravelledDistance(stepAsFirstWord ? step : counter_);
  w.SetSpeed(speed_);
  w.SetLocated(1);
}

void PositionScript::On(const RT_LinkItem& link, uint32_t remaining, uint32_t step, GUD_PositionRecord* out) {
  Common(step, out);
  GUD_PositionWriter w(out->point);
  const uint8_t dir = link.head.direction;
  PATH_PositionLink matched;
  matched.linkId = link.head.linkId;
  matched.parcel = link.head.parcel;
  matched.selector = link.head.selector;
  matched.block = link.block;
  matched.record = link.record;
  matched.fromNode = dir == 0 ? link.startPoint : link.endPoint;
  matched.toNode = dir == 0 ? link.endPoint : link.startPoint;
  matched.direction = dir;
  matched.linkKind = static_cast<uint16_t>(link.linkAttr >> 12);
  matched.roadClass = static_cast<uint16_t>(link.linkAttr & 7);
  w.SetLink(matched);
  w.SetRemainingDistance(static_cast<uint16_t>(remaining));
  // The vehicle on the straight line between the link's ends, `remaining` before the far one.
  const uint32_t length = GUD_LinkLength(link);
  const GUD_ShapeEnd from = dir == 0 ? GUD_P0 : GUD_P3, to = dir == 0 ? GUD_P3 : GUD_P0;
  const uint32_t a = GUD_PointXY(link, from), b = GUD_PointXY(link, to);
  // Share of the link already driven: 25 of 100 metres remaining gives 0.75. More remaining than
  // the length means the link's start; a zero length means its far end and avoids a division by
  // zero.
  const double t = length == 0 ? 1.0 : 1.0 - static_cast<double>(remaining > length ? length : remaining) / length;
  const int16_t x = static_cast<int16_t>(KWI_XOf(a) + t * (KWI_XOf(b) - KWI_XOf(a)));
  const int16_t y = static_cast<int16_t>(KWI_YOf(a) + t * (KWI_YOf(b) - KWI_YOf(a)));
  int32_t lon = 0, lat = 0;
  if (KWI_ParcelToLonLat(link.head.parcel.latWord, link.head.parcel.lonWord, KWI_PackXY(x, y), GUD_ROUTE_LEVEL,
                         &lon, &lat) == 1) {
    w.SetPosition({lon, lat});
  }
}

void PositionScript::NoLink(uint32_t step, GUD_PositionRecord* out, bool noValueF) {
  Common(step, out);
  GUD_PositionWriter w(out->point);
  PATH_PositionLink none;  // the link id all ones, value F missing
  // Each case overwrites one default, so that just the other value reads as missing.
  if (noValueF) none.linkId = 1;
  else none.linkKind = 0;
  w.SetLink(none);
}

// The distance carries over from link to link: links of 100 and 50 metres at step 30 give 100, 70,
// 40 and 10 remaining, then 30 on the second. The exact end gets no record, and a link shorter
// than the step may get none. The step must not be 0, or the loop never ends.
std::vector<std::unique_ptr<GUD_PositionRecord>> PositionScript::Along(const std::vector<const RT_LinkItem*>& links,
                                                                       uint32_t step) {
  std::vector<std::unique_ptr<GUD_PositionRecord>> out;
  uint32_t linkStart = 0;
  uint32_t at = 0;  // metres from the first link's start
  for (const RT_LinkItem* link : links) {
    const uint32_t length = GUD_LinkLength(*link);
    for (; at < linkStart + length; at += step) {
      auto record = std::make_unique<GUD_PositionRecord>();
      On(*link, linkStart + length - at, out.empty() ? 0 : step, record.get());
      out.push_back(std::move(record));
    }
    linkStart += length;
  }
  return out;
}

// Keeps one id per call, in call order, repeats included.
void RecordingAdviser::TakeOffRoutePosition(const GUD_PositionRecord& position) {
  linkIds.push_back(GUD_PositionView(position.point).LinkId());
}
