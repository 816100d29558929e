/*
 * Turns the planned route into a simulated drive. Start attaches to the route and fills up to half
 * of a ring with position records; Fill takes one link at a time from ReadNextLink, samples its
 * shape and writes the samples. NextPosition reads the ring, skipping records to imitate speed,
 * and asks for a refill when less than half is left, which Advance carries out. Writer and reader
 * share available_, the count of unread records. The descriptor and segment counters keep the
 * place within a link, so that Fill can stop at its limit and resume there.
 */
#include "guidance/gud_demo_drive.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <new>

#include "guidance/gud_link.h"
#include "guidance/gud_service.h"
#include "guidedata/gdm_impl.h"
#include "mapdata/kwi_parcel.h"
#include "platform/log.h"
#include "routeplan/loc_position_if.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_position.h"
#include "routeplan/rt_link_utils.h"

namespace {

const WCHAR kSource[] = u"GUD_DM_FakeLocBuffer";

// Shape points of one link: the link query's 4,092-byte buffer.
constexpr uint32_t kShapeBytes = 4092;

// The record's fields, by offset.
enum : uint32_t {
  kLon = 0,
  kLat = 4,
  kLinkId = 8,
  kAttr = 12,
  kDistLabel = 14,
  kHeading = 16,
  kRoadWords = 18,
  kLinkWord = 26,
  kLinkKey = 28,
  kRecordEnd = 36,
};
static_assert(kRecordEnd == GUD_DEMO_RECORD_BYTES, "the demo ring record is 36 bytes");

// The attribute word's bits as the record keeps them.
constexpr uint16_t kAttrHighway = 0x0080;
constexpr uint16_t kAttrBit4 = 0x4000;
constexpr uint16_t kAttrReversed = 0x8000;

// Packs the road class into bits 0-3 and the low three bits of the link kind into bits 4-6;
// NextPosition unpacks them the same way. A link attribute of 0x3102 on a reversed link gives 2,
// 0x30, 0x80 and 0x8000, together 0x80B2.
uint16_t RecordAttr(const RT_LinkItem& item, uint8_t reversed) {
  const PATH_PositionLink link = [&] {
    PATH_PositionLink l;
    l.linkKind = static_cast<uint16_t>(item.linkAttr >> 12);
    l.roadClass = static_cast<uint16_t>(item.linkAttr & 7);
    return l;
  }();
  uint16_t attr = static_cast<uint16_t>((link.roadClass & 0x0F) | ((link.linkKind & 7) << 4));
  if ((item.linkAttr & 0x0100) != 0) attr |= kAttrHighway;
  if ((item.linkAttr & 0x0010) != 0) attr |= kAttrBit4;
  if (reversed != 0) attr |= kAttrReversed;
  return attr;
}

// The state flags a generated position carries: the record is usable and lies on a link whose
// references are present.
void SetStateFlags(PATH_PointRecord* p) {
  PATH_PositionLocated(*p) = 1;  // located
  p->linkBytes[1] = 1;           // state flag B
  p->linkBytes[2] = 1;           // state flag C
  p->stateC = 1;                 // on a link
  PATH_PositionLinksPresent(*p) = 1;
}

// Sends a length through the link length code and back, so that it carries the same rounding as
// the decoded link lengths it is compared with. Negative input counts as 0.
int32_t RoundTripLength(int32_t metres) {
  uint16_t code = 0;
  rtEncodeLinkLength(std::max(metres, 0), &code);
  return std::max(rtDecodeLinkLength(code), 0);
}

}  // namespace

// The distance between two close positions in metres with its fraction: the whole-metre measure
// taken over the same direction stretched 64 times. A demo step is a few metres or less, so whole
// metres per step would lose most of the drive.
double GUD_DM_StepMetres(const GEO_Pair& a, const GEO_Pair& b) {
  constexpr int64_t kStretch = 64;
  const int64_t dx = static_cast<int64_t>(b.longitude) - a.longitude, dy = static_cast<int64_t>(b.latitude) - a.latitude;
  // A difference above 33,554,431 units would no longer fit 32 bits once multiplied by 64, so such
  // a pair is measured directly in whole metres.
  if (std::llabs(dx) > (INT32_MAX / kStretch) || std::llabs(dy) > (INT32_MAX / kStretch)) {
    uint32_t d = 0;
    GEO_DistanceAndBearing(a, b, &d, nullptr);
    return d;
  }
  const GEO_Pair far{static_cast<int32_t>(a.longitude + dx * kStretch), static_cast<int32_t>(a.latitude + dy * kStretch)};
  uint32_t d = 0;
  GEO_DistanceAndBearing(a, far, &d, nullptr);
  // A stretched distance of 96 m stands for a step of 1.5 m.
  return static_cast<double>(d) / kStretch;
}

// Each field goes to its own offset, so the ring layout does not depend on how the compiler pads
// the struct. The reader below must keep the same offsets and widths.
void GUD_DM_WriteFakeLocRecord(uint8_t* at, const GUD_DM_FakeLocRecord& r) {
  PATH_PutLe32(at + kLon, static_cast<uint32_t>(r.lon));
  PATH_PutLe32(at + kLat, static_cast<uint32_t>(r.lat));
  PATH_PutLe32(at + kLinkId, r.linkId);
  PATH_PutLe16(at + kAttr, r.attr);
  PATH_PutLe16(at + kDistLabel, r.distLabel);
  PATH_PutLe16(at + kHeading, r.heading);
  for (int i = 0; i < 4; ++i) PATH_PutLe16(at + kRoadWords + 2 * i, r.roadWords[i]);
  PATH_PutLe16(at + kLinkWord, r.linkWord);
  PATH_PutLe32(at + kLinkKey, r.linkKey[0]);
  PATH_PutLe32(at + kLinkKey + 4, r.linkKey[1]);
}

GUD_DM_FakeLocRecord GUD_DM_ReadFakeLocRecord(const uint8_t* at) {
  GUD_DM_FakeLocRecord r;
  r.lon = PATH_LeI32(at + kLon);
  r.lat = PATH_LeI32(at + kLat);
  r.linkId = PATH_Le32(at + kLinkId);
  r.attr = PATH_Le16(at + kAttr);
  r.distLabel = PATH_Le16(at + kDistLabel);
  r.heading = PATH_Le16(at + kHeading);
  for (int i = 0; i < 4; ++i) r.roadWords[i] = PATH_Le16(at + kRoadWords + 2 * i);
  r.linkWord = PATH_Le16(at + kLinkWord);
  r.linkKey[0] = PATH_Le32(at + kLinkKey);
  r.linkKey[1] = PATH_Le32(at + kLinkKey + 4);
  return r;
}

// Takes the largest power of two that fits, because ring indices wrap by masking with the record
// count less one. A block of 4,096 bytes holds 113 records of 36 bytes, which gives 64; a block
// smaller than one record gives 0.
uint32_t GUD_DM_RingRecords(uint32_t blockBytes) {
  const uint32_t fit = blockBytes / GUD_DEMO_RECORD_BYTES;
  if (fit == 0) return 0;
  uint32_t power = 1;
  while (power <= fit / 2) power *= 2;
  return power;
}

GUD_DM_FakeLocBuffer::GUD_DM_FakeLocBuffer(GDM_Impl* owner, uint32_t ringBytes)
    : owner_(owner), ringBytes_(ringBytes) {}

GUD_DM_FakeLocBuffer::~GUD_DM_FakeLocBuffer() {
  delete route_;
  if (block_ != nullptr) block_->Free();
  delete block_;
}

// Clears the drive's progress but leaves the ring, its mask, the memory block and the route
// accessor alone, as their lifetime belongs to Start and Stop. The step also returns to automatic,
// so a fixed step has to be set after Start.
void GUD_DM_FakeLocBuffer::Reset() {
  fresh_ = 1;
  fillState_ = GUD_DEMO_FILLING;
  fixedStep_ = GUD_DEMO_AUTOMATIC_STEP;
  running_ = 0;
  bufferState_ = GUD_DEMO_EMPTY;
  readIndex_ = 0;
  pendingDescriptor_ = 0;
  linkIndex_ = 0;
  routePointIndex_ = 0;
  distanceCarry_ = 0;
  available_ = 0;
  writeIndex_ = 0;
  travelled_ = 0;
  travelledExact_ = 0;
  segmentIndex_ = segmentStep_ = 0;
  hasLastPosition_ = false;
  lastPosition_ = {0, 0};
  position_ = {0x7FFFFFFF, 0x7FFFFFFF};
  descriptor_ = Descriptor();
  current_ = {};
  sectionStart_ = true;
  point_ = nextPoint_ = {};
  carriedAngle_ = 0;
}

// The index may run past the ring's end, as the mask wraps it; without a ring the result is an
// empty record.
GUD_DM_FakeLocRecord GUD_DM_FakeLocBuffer::RecordAt(uint32_t i) const {
  if (ring_ == nullptr) return {};
  return GUD_DM_ReadFakeLocRecord(ring_ + GUD_DEMO_RECORD_BYTES * (i & ringMask_));
}

void GUD_DM_FakeLocBuffer::EndOfRoute() {
  if (GUD_Service* service = GUD_GetService()) service->DemoRouteEnd();
}

// The reader does not fill the ring itself; new records appear only once Advance runs.
void GUD_DM_FakeLocBuffer::RequestRefill() {
  if (GUD_Service* service = GUD_GetService()) service->DemoAdvance();
}

// Each failure below reports the route's end and leaves the buffer state empty, so NextPosition
// returns 0. running_ is set after Reset, which clears it, and stays 1 even after a failure.
void GUD_DM_FakeLocBuffer::Start() {
  delete route_;
  route_ = nullptr;
  Reset();
  running_ = 1;
  route_ = new (std::nothrow) PDM_RouteAccessor();
  if (route_ == nullptr) {
    EndOfRoute();
    LOG_ReportError(kSource, __LINE__, GUD_ERR_DEMO_NO_ACCESSOR, AL_NO_OPTION);
    return;
  }
  if (route_->Attach(-1) != 1) {
    EndOfRoute();
    LOG_ReportError(kSource, __LINE__, GUD_ERR_DEMO_ATTACH, AL_NO_OPTION);
    return;
  }
  // A ring left from an earlier Start without a Stop is used again; Reset has already put both
  // indices back to 0.
  if (ring_ == nullptr) {
    if (block_ == nullptr) block_ = new (std::nothrow) AL_DynamicMemory(GUD_DEMO_BLOCK);
    void* address = block_ != nullptr ? block_->AllocClear() : nullptr;
    uint32_t bytes = address != nullptr ? block_->GetSize() : 0;
    // The size given to the constructor can only shrink the ring, and 0 means the whole block.
    if (ringBytes_ != 0) bytes = std::min(bytes, ringBytes_);
    const uint32_t records = GUD_DM_RingRecords(bytes);
    if (records == 0) {
      // ring_ is still null here, so the next Start allocates the block again.
      if (address != nullptr) block_->Free();
      EndOfRoute();
      LOG_ReportError(kSource, __LINE__, GUD_ERR_DEMO_RING, GUD_DEMO_BLOCK);
      return;
    }
    ring_ = static_cast<uint8_t*>(address);
    ringMask_ = records - 1;
  }
  candidates_.assign(RT_NEXT_LINKS_MAX, RT_LinkItem());
  shapeBuffer_.assign(kShapeBytes / sizeof(RT_ShapePoint), RT_ShapePoint{0, 0});
  const uint32_t written = Fill(FillLimit());
  available_ += written;
  bufferState_ = written > 0 ? GUD_DEMO_AVAILABLE : GUD_DEMO_EMPTY;
}

// Both ring_ and route_ end up null, which makes NextPosition and Advance return at once. The
// block object itself is kept for the next Start and deleted only by the destructor.
uint32_t GUD_DM_FakeLocBuffer::Stop() {
  running_ = 0;
  bufferState_ = GUD_DEMO_EMPTY;
  Reset();
  if (block_ != nullptr) block_->Free();
  ring_ = nullptr;
  ringMask_ = 0;
  delete route_;
  route_ = nullptr;
  return 0;
}

// Half the ring per call, and never more than the records already consumed: a call out of turn
// must not overwrite records still to be read.
uint32_t GUD_DM_FakeLocBuffer::FillLimit() const {
  const uint32_t capacity = ringMask_ + 1;
  const uint32_t free = available_ >= capacity ? 0 : capacity - available_;
  // With 64 records, 20 unread ones allow 32 more, while 50 unread ones allow only 14.
  return std::min(capacity / 2, free);
}

void GUD_DM_FakeLocBuffer::Advance() {
  if (ring_ == nullptr || route_ == nullptr) return;
  available_ += Fill(FillLimit());
  // Leaving the refill state lets NextPosition ask again the next time the ring runs low.
  bufferState_ = GUD_DEMO_AVAILABLE;
}

// Loads the first link of a section straight from its route point's parcel record instead of
// searching for it from the previous link. It fills point_, nextPoint_, current_ and the
// descriptor, and current_ is where the next search begins.
bool GUD_DM_FakeLocBuffer::ReadSectionStart(PDM_RouteAccessor& route) {
  if (route.GetRoutePoint(static_cast<uint16_t>(routePointIndex_), &point_) != 0) return false;
  // Without a following route point, the section's start also serves as its end.
  if (route.GetRoutePoint(static_cast<uint16_t>(routePointIndex_ + 1), &nextPoint_) != 0) nextPoint_ = point_;
  GUD_ParcelRecordHolder holder;
  KWI_BlockView parcel;
  if (GUD_ReadRoutePointRecord(point_, &holder, &parcel) != 0) return false;
  const uint8_t direction = route.IsLinkFlagSet(linkIndex_) ? 1 : 0;
  const uint32_t linkId = PATH_LinkRefFirst(point_.linkRef);
  // The query takes the link id as two words, high word first: 0x00120034 becomes 0x0012, 0x0034.
  const uint16_t id[2] = {static_cast<uint16_t>(linkId >> 16), static_cast<uint16_t>(linkId)};
  const uint32_t position = rtMakePosition(point_.packedHigh, point_.packedMid, point_.packedLow);
  RT_ShapeOutput shape;
  const RT_ShapeRequest wanted{&shape, shapeBuffer_.data(), kShapeBytes};
  RT_LinkItem item;
  // The query without the position is tried only when the one with it fails.
  if (rtQueryRouteLinkInfoEx(id, position, parcel, direction, &item, wanted) != 0 &&
      rtQueryRouteLinkInfo(id, parcel, direction, &item, wanted) != 0) {
    return false;
  }
  item.head.direction = direction;
  current_ = {};
  current_.item = item;
  current_.routeLinkIndex = static_cast<int16_t>(linkIndex_);
  MakeDescriptor(item, shape, true);
  return true;
}

// Returns 1 with a new descriptor ready, 0 when the route is read to its end and -1 on failure.
// linkIndex_ and routePointIndex_ keep the place on the route between calls.
int GUD_DM_FakeLocBuffer::ReadNextLink() {
  if (route_ == nullptr) return -1;
  PDM_RouteAccessor& route = *route_;
  if (route.GetLinkCount() == 0) return 0;
  if (sectionStart_) {
    sectionStart_ = false;
    return ReadSectionStart(route) ? 1 : -1;
  }
  // The route's next link from the end node of the link last read, as the route match sees it.
  for (int guard = 0; guard < 2; ++guard) {
    const uint16_t n = linkIndex_;
    RT_RouteLinkPair pair;
    GUD_RouteLinkEntryOf(route, n, &pair.a);
    const bool last = route.IsLastLink(n) != 0;
    const bool sectionEnd = last || route.IsSectionBoundary(n) != 0;
    // The following entry is offered only inside a section; at its end pair.b stays empty, so the
    // search is not given the next section's link.
    if (!sectionEnd) GUD_RouteLinkEntryOf(route, static_cast<uint16_t>(n + 1), &pair.b);
    bool atRoutePoint = false;
    if (sectionEnd) {
      PDM_RoutePointInfo end = {};
      if (route.GetRoutePoint(static_cast<uint16_t>(routePointIndex_ + 1), &end) != 0) return -1;
      // When the link last read already lies at the section's closing route point, nothing more of
      // this section is to be searched.
      atRoutePoint = GUD_LinkMatchesRoutePoint(current_.item, end);
    }
    int32_t k = 0;
    RT_ShapeOutput shape;
    RT_LinkItem next;
    if (!atRoutePoint) {
      GUD_CandidateAreas areas;
      areas.candidates = candidates_.data();
      areas.shapeBuffer = shapeBuffer_.data();
      areas.shapeCapacity = kShapeBytes;
      k = nextLink_.Search(pair, current_, GUD_NEXT_SHAPE, &next, nullptr, &shape, nullptr, areas, &carriedAngle_);
    }
    if (k == GUD_NEXT_SAME || k == GUD_NEXT_FOLLOWING) {
      // One route entry can yield several links in turn, so the index moves on only when the
      // search has matched the following entry.
      if (k == GUD_NEXT_FOLLOWING) ++linkIndex_;
      current_.item = next;
      current_.routeLinkIndex = static_cast<int16_t>(linkIndex_);
      MakeDescriptor(next, shape, false);
      return 1;
    }
    // Finding no further link is the normal end on the route's last entry, a failure inside a
    // section and a change of section at a boundary.
    if (last) return 0;
    if (!sectionEnd) return -1;
    // The next section starts at its route point.
    ++linkIndex_;
    // Both indices must move together, because ReadSectionStart takes the point from one and the
    // travel direction from the other.
    ++routePointIndex_;
    return ReadSectionStart(route) ? 1 : -1;
  }
  return -1;
}

void GUD_DM_FakeLocBuffer::MakeDescriptor(const RT_LinkItem& item, const RT_ShapeOutput& shape, bool firstOfSection) {
  const bool endsSection =
      route_ != nullptr && (route_->IsLastLink(linkIndex_) != 0 || route_->IsSectionBoundary(linkIndex_) != 0);
  Descriptor& d = descriptor_;
  d = Descriptor();
  d.parcelWord1 = item.head.parcel.latWord;
  d.parcelWord2 = item.head.parcel.lonWord;
  d.linkId = item.head.linkId;
  d.reversed = route_ != nullptr && route_->IsLinkFlagSet(linkIndex_) ? 1 : 0;
  d.attr = RecordAttr(item, d.reversed);
  // The points are copied because shapeBuffer_ is handed out again for the next link's query.
  if (shape.points != nullptr) d.points.assign(shape.points, shape.points + shape.count);
  // The position's road words: the link's block and record, its nodes in travel order.
  const uint16_t from = item.head.direction == 0 ? item.startPoint : item.endPoint;
  const uint16_t to = item.head.direction == 0 ? item.endPoint : item.startPoint;
  d.roadWords[0] = item.record;  // road word 2
  d.roadWords[1] = item.block;   // road word 1
  d.roadWords[2] = from;
  d.roadWords[3] = to;
  d.ringWord = item.head.selector;
  d.linkLength = std::max(rtDecodeLinkLength(item.lengthCode), 0);
  // The shape is stored from the record's first point; a reversed link is driven from its last.
  if (d.reversed != 0) std::reverse(d.points.begin(), d.points.end());
  // The labels of the link that ends the section never fall below what lies behind its route
  // point. Links before it are driven whole and keep their own labels: the next route point's
  // offset says nothing about them.
  if (endsSection) {
    const int32_t b = static_cast<int32_t>(d.reversed != 0 ? nextPoint_.lengthA : nextPoint_.lengthB);
    const int32_t a = static_cast<int32_t>(d.reversed != 0 ? point_.lengthA : point_.lengthB);
    // Where the link also opens the section, the starting route point's length replaces the whole
    // link's length.
    const int32_t l = firstOfSection ? RoundTripLength(a) : d.linkLength;
    // Leaving the code's rounding aside, a length of 300 and b of 120 give 300 - 180 = 120. If b
    // exceeds the length, the inner term is 0 and the offset is the length itself.
    d.startOffset = std::max(l - RoundTripLength(l - b), 0);
  }
  // Labels count down the metres left on the link, starting from its full length.
  distanceCarry_ = static_cast<float>(d.linkLength);
  segmentIndex_ = 0;
  segmentStep_ = 0;
}

// Writes one record at writeIndex_ and moves the index on. It does not count the record in
// available_; the callers of Fill add the number written. With a start offset of 120, a label of
// 250.9 is stored as 250 and one of 87.6 as 120; the upper limit is 65,535.
void GUD_DM_FakeLocBuffer::WriteRecord(const GEO_Pair& at, uint16_t heading, float label) {
  const Descriptor& d = descriptor_;
  GUD_DM_FakeLocRecord r;
  r.lon = at.longitude;
  r.lat = at.latitude;
  r.linkId = d.linkId;
  r.attr = d.attr;
  const int32_t value = static_cast<int32_t>(label);  // truncated
  r.distLabel = static_cast<uint16_t>(std::min<int32_t>(std::max(value, d.startOffset), 0xFFFF));
  r.heading = heading;
  std::copy(d.roadWords, d.roadWords + 4, r.roadWords);
  r.linkWord = d.ringWord;
  r.linkKey[0] = d.parcelWord1;
  r.linkKey[1] = d.parcelWord2;
  GUD_DM_WriteFakeLocRecord(ring_ + GUD_DEMO_RECORD_BYTES * (writeIndex_ & ringMask_), r);
  writeIndex_ = (writeIndex_ + 1) & ringMask_;
}

uint32_t GUD_DM_FakeLocBuffer::Fill(uint32_t limit) {
  uint32_t written = 0;
  if (ring_ == nullptr || limit == 0) return 0;
  while (written < limit && fillState_ != GUD_DEMO_ROUTE_READ) {
    // A descriptor still pending from the last call is continued where its sampling stopped.
    if (pendingDescriptor_ == 0) {
      const int read = ReadNextLink();
      if (read < 0) {
        LOG_ReportError(kSource, __LINE__, GUD_ERR_DEMO_READ, linkIndex_);
        // A read failure is treated like the route's end: records already in the ring are still
        // driven before the demo ends.
        fillState_ = GUD_DEMO_ROUTE_READ;
        break;
      }
      if (read == 0) {
        fillState_ = GUD_DEMO_ROUTE_READ;
        break;
      }
      pendingDescriptor_ = 1;
    }
    const Descriptor& d = descriptor_;
    bool failed = false;
    while (written < limit && segmentIndex_ + 1 < d.points.size()) {
      const RT_ShapePoint p0 = d.points[segmentIndex_], p1 = d.points[segmentIndex_ + 1];
      const int32_t dx = p1.x - p0.x, dy = p1.y - p0.y;
      // The longer axis sets the number of samples, so each moves one parcel unit along it. From
      // (10,20) to (14,18) n is 4, and the samples are (10,20), (11,20), (12,19) and (13,19).
      const uint32_t n = static_cast<uint32_t>(std::max(std::abs(dx), std::abs(dy)));
      GEO_Pair a{0, 0}, b{0, 0};
      if (n == 0 ||
          KWI_ParcelToLonLat(d.parcelWord1, d.parcelWord2, KWI_PackXY(p0.x, p0.y), 0, &a.longitude, &a.latitude) == 0 ||
          KWI_ParcelToLonLat(d.parcelWord1, d.parcelWord2, KWI_PackXY(p1.x, p1.y), 0, &b.longitude, &b.latitude) == 0) {
        // Two equal points form no segment and are skipped, whereas a failed conversion ends the
        // reading of the route.
        if (n != 0) {
          failed = true;
          break;
        }
        ++segmentIndex_;
        segmentStep_ = 0;
        continue;
      }
      uint32_t length = 0;
      uint16_t bearing = 0;
      GEO_DistanceAndBearing(a, b, &length, &bearing);
      if (segmentStep_ == 0) {
        WriteRecord(a, bearing, distanceCarry_);
        // From here the carry holds the metres beyond this segment's end, to which later samples
        // add their own distance to that end. On a 100 m link with a first segment of 40 m, the
        // first record gets 100, the carry becomes 60 and a sample 10 m before the segment's end
        // gets 70. The floor at 0 covers shapes measuring longer than the link's length.
        distanceCarry_ = std::max(distanceCarry_ - static_cast<float>(length), 0.0f);
        segmentStep_ = 1;
        ++written;
        continue;
      }
      if (segmentStep_ < n) {
        // Sample k lies k/n of the way, each coordinate truncated toward zero.
        const int32_t k = static_cast<int32_t>(segmentStep_);
        const int16_t x = static_cast<int16_t>(p0.x + k * dx / static_cast<int32_t>(n));
        const int16_t y = static_cast<int16_t>(p0.y + k * dy / static_cast<int32_t>(n));
        GEO_Pair s{0, 0};
        if (KWI_ParcelToLonLat(d.parcelWord1, d.parcelWord2, KWI_PackXY(x, y), 0, &s.longitude, &s.latitude) == 0) {
          failed = true;
          break;
        }
        uint32_t toEnd = 0;
        GEO_DistanceAndBearing(s, b, &toEnd, nullptr);
        WriteRecord(s, bearing, static_cast<float>(toEnd) + distanceCarry_);
        ++segmentStep_;
        ++written;
        continue;
      }
      // The segment's end point is not written here, since the next segment begins with it; the
      // last point of a link gets no record of its own.
      ++segmentIndex_;
      segmentStep_ = 0;
    }
    if (failed) {
      LOG_ReportError(kSource, __LINE__, GUD_ERR_DEMO_CONVERT, d.linkId);
      fillState_ = GUD_DEMO_ROUTE_READ;
      pendingDescriptor_ = 0;
      break;
    }
    // A link with fewer than two points writes nothing and is dropped here, so the loop goes on to
    // the next link.
    if (segmentIndex_ + 1 >= d.points.size()) pendingDescriptor_ = 0;
  }
  return written;
}

// Delivers the record at readIndex_ and then decides how many records to skip before the next
// call. A return of 0 leaves the caller's record untouched.
uint32_t GUD_DM_FakeLocBuffer::NextPosition(LOC_PositionRecord* record) {
  if (bufferState_ == GUD_DEMO_EMPTY || ring_ == nullptr || record == nullptr) return 0;
  const GUD_DM_FakeLocRecord r = RecordAt(readIndex_);
  PATH_PointRecord& p = record->point;
  SetStateFlags(&p);
  PATH_PositionLink link;
  link.linkId = r.linkId;
  link.parcel = {r.linkKey[0], r.linkKey[1]};
  link.selector = r.linkWord;
  link.block = r.roadWords[1];
  link.record = r.roadWords[0];
  link.fromNode = r.roadWords[2];
  link.toNode = r.roadWords[3];
  link.direction = (r.attr & kAttrReversed) != 0 ? 1 : 0;
  link.roadClass = static_cast<uint16_t>(r.attr & 15);
  link.linkKind = static_cast<uint16_t>((r.attr >> 4) & 7);
  PATH_SetPositionLink(&p, link);
  PATH_PositionHighwayFlag(p) = (r.attr & kAttrHighway) != 0 ? 1 : 0;
  p.linkLast = (r.attr & kAttrBit4) != 0 ? 1 : 0;
  position_ = {r.lon, r.lat};
  p.position.SetLongitude(r.lon);
  p.position.SetLatitude(r.lat);
  p.word3 = r.heading;
  p.valueD = r.distLabel;
  if (hasLastPosition_) {
    // The sum keeps its fraction and only the published value is truncated: three steps of 1.5 m
    // give 4, where truncating each step would give 3.
    travelledExact_ += GUD_DM_StepMetres(lastPosition_, position_);
    travelled_ = static_cast<uint32_t>(travelledExact_);
  }
  p.travelledDistance = travelled_;
  lastPosition_ = position_;
  hasLastPosition_ = true;

  const uint16_t roadClass = static_cast<uint16_t>(r.attr & 15), linkKind = static_cast<uint16_t>((r.attr >> 4) & 7);
  uint32_t s = 0;
  if (fixedStep_ >= 0 && fixedStep_ <= 15) {
    // Integer arithmetic makes a fixed step of 5 skip 7 records, and a step of 0 holds the
    // position.
    s = static_cast<uint32_t>(fixedStep_) * 3 / 2;
  } else {
    const int32_t next = owner_ != nullptr ? owner_->GetNextPointDistance() : -1;
    // The drive slows down within 700 m of the next guide point; a negative distance counts as
    // none near and keeps the faster step.
    if (next >= 0 && next < 700) s = roadClass < 2 && linkKind < 4 ? 4 : 2;
    else s = roadClass < 2 ? 6 : 4;
  }
  bool ended = false;
  // The step must stay below the unread count, or the subtraction further down would wrap. With 5
  // records left, a step of 6 becomes 4 and one record remains. When fewer than three remain and
  // the step would use them up, the position stands still until a refill, or the drive ends if the
  // route is fully read.
  if (available_ <= s) {
    if (available_ < 3) {
      s = 0;
      if (fillState_ == GUD_DEMO_ROUTE_READ) {
        bufferState_ = GUD_DEMO_EMPTY;
        ended = true;
      }
    } else {
      s = available_ - 1;
    }
  }
  // The speed follows the step really taken, so a held position reports 0.
  p.valueA = static_cast<uint16_t>(s * GUD_DEMO_SPEED_PER_STEP);
  PATH_PositionRerouteOff(p) = 0;
  PATH_PositionSaveSuppress(p) = 0;
  readIndex_ = static_cast<uint16_t>((readIndex_ + s) & ringMask_);
  available_ -= s;
  fresh_ = 0;
  if (ended) {
    EndOfRoute();
  } else if (bufferState_ != GUD_DEMO_REFILL && fillState_ != GUD_DEMO_ROUTE_READ &&
             available_ < (ringMask_ + 1) / 2) {
    bufferState_ = GUD_DEMO_REFILL;
    RequestRefill();
  }
  return 1;
}
