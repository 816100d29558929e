/*
 * Writes a planned route into a slot of the route store: point header, sections with their boxes,
 * summary, times, highway block and status flags. Bind supplies the request, heap, store and
 * travel-time context that the steps share. WriteRoute and WriteRouteFromSections run the steps in
 * a fixed order and stop at the first error. The summary step must precede the time step, which
 * reads the stored section entries and summary back and replaces only their time words. The
 * variant flags and the start-link mark are written by separate calls.
 */
#include "routeplan/path_route_writer.h"

#include <cstring>

#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_summary.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_store.h"

namespace {
// Time words of a section entry and of the summary.
constexpr uint32_t kLearnedAt = 8;
constexpr uint32_t kStandardAt = 12;
constexpr uint32_t kDepartureBytes = 8;

// Longitude comes first, then latitude, as two little-endian words. The 8 bytes match the stride
// of the positions in the point header.
void PutCoordinate(uint8_t* p, const GeoPoint& point) {
  PATH_PutLe32(p, static_cast<uint32_t>(point.GetLongitude()));
  PATH_PutLe32(p + 4, static_cast<uint32_t>(point.GetLatitude()));
}

// A running time: unknown once any part was unknown.
uint32_t Take(uint32_t running, uint32_t value) {
  // Returns the new value and not a sum, because the values passed in already count from the
  // route's start: 600 followed by 900 gives 900. An unknown on either side sticks for the rest of
  // the route.
  return running == PATH_TIME_UNKNOWN || value == PATH_TIME_UNKNOWN ? PATH_TIME_UNKNOWN : value;
}

// Takes seconds and touches only bytes 8 to 15 of the block, so the same helper leaves the other
// words of an entry intact.
void PutMinutes(uint8_t* block, uint32_t learnedSeconds, uint32_t standardSeconds) {
  PATH_PutLe32(block + kLearnedAt, PATH_RouteWriter::SecondsToMinutes(learnedSeconds));
  PATH_PutLe32(block + kStandardAt, PATH_RouteWriter::SecondsToMinutes(standardSeconds));
}

// Section entry i of the slot with its times set to the minutes of the pair.
int32_t StoreSectionTimes(PATH_WorkStore& store, uint16_t slot, uint16_t i, uint32_t learned, uint32_t standard) {
  // Reads the entry, changes it and writes it back, so what WriteSummary stored beside the times
  // survives. The section must therefore have been written before.
  uint8_t entry[PDM_SECTION_SIZE];
  if (store.GetSlotSection(slot, i, entry) != 0) return PATH_ERR_SLOT_AREAS;
  PutMinutes(entry, learned, standard);
  return store.SetSlotSection(slot, i, entry) != 0 ? PATH_ERR_SLOT_AREAS : 0;
}

// Takes minutes, unlike StoreSectionTimes, because SumSectionTimes adds up values that are already
// converted.
int32_t StoreSummaryTimes(PATH_WorkStore& store, uint16_t slot, uint32_t learnedMinutes, uint32_t standardMinutes) {
  uint8_t summary[PDM_SUMMARY_SIZE];
  if (store.GetSlotSummary(slot, summary) != 0) return PATH_ERR_SLOT_AREAS;
  PATH_PutLe32(summary + kLearnedAt, learnedMinutes);
  PATH_PutLe32(summary + kStandardAt, standardMinutes);
  return store.SetSlotSummary(slot, summary) != 0 ? PATH_ERR_SLOT_AREAS : 0;
}

int32_t StoreError(AL_Status s) { return static_cast<int32_t>(s); }
}  // namespace

// Keeps the bare pointers, so the four objects must outlive the writer's use of them. It must come
// before the route writers, which fail with PATH_ERR_SLOT_AREAS while there is no request.
int32_t PATH_RouteWriter::Bind(const PATH_SearchRequest* request, PATH_HeapRef* heap, PATH_RouteStoreArea* storeArea,
                               PATH_TravelTimeContext* travelTime) {
  request_ = request;
  heap_ = heap;
  storeArea_ = storeArea;
  travelTime_ = travelTime;
  return 0;
}

// Holds the seconds of section k for a later SumSectionTimes. An index past the table is ignored.
void PATH_RouteWriter::SetSectionTimes(uint32_t k, uint32_t learnedSeconds, uint32_t standardSeconds) {
  if (k >= PATH_WRITER_SECTIONS) return;
  sectionTimes_[k][0] = learnedSeconds;
  sectionTimes_[k][1] = standardSeconds;
}

// Works with sectionCount_ as it stands at the call, so the count must be set beforehand. The
// times are evaluated from the stored record, which is why sectionEnds is needed here and not in
// WriteRouteFromSections.
int32_t PATH_RouteWriter::WriteRoute(uint16_t slot, const int16_t* sectionEnds) {
  if (request_ == nullptr) return PATH_ERR_SLOT_AREAS;
  uint32_t word = request_->GetRequestWord();
  int32_t r = WritePointHeader(slot, word, request_->points, request_->GetPointCount());
  if (r == 0) r = WriteSummary(slot, sectionCount_, nullptr, word);
  if (r == 0) r = WriteSectionTimes(slot, sectionEnds, sectionCount_);
  if (r != 0) return r;
  // Built only once the other parts are stored. It reports no result, so it cannot make the write
  // fail.
  PATH_HighwayInfoBuilder(heap_, storeArea_).Build(slot);
  return 0;
}

// Takes its times from sectionTimes_, so SetSectionTimes must have been called for the sections
// first. The count is kept in the member even when the call then fails for want of a request.
int32_t PATH_RouteWriter::WriteRouteFromSections(uint16_t slot, int16_t sectionCount) {
  sectionCount_ = sectionCount;
  if (request_ == nullptr) return PATH_ERR_SLOT_AREAS;
  uint32_t word = request_->GetRequestWord();
  int32_t r = WritePointHeader(slot, word, request_->points, request_->GetPointCount());
  if (r == 0) r = WriteSummary(slot, sectionCount_, nullptr, word);
  if (r == 0) r = SumSectionTimes(slot, sectionCount_);
  if (r != 0) return r;
  PATH_HighwayInfoBuilder(heap_, storeArea_).Build(slot);
  return 0;
}

int32_t PATH_RouteWriter::GetCandidatePos(const PATH_RequestPoint& point, uint16_t i, GeoPoint* out) const {
  // Without a candidate list, position 0 of each point is used. The index is checked against both
  // the point's own count and the array's size, so a point without positions is an error even for
  // index 0.
  int16_t index = candidates_ == nullptr ? 0 : candidates_[i];
  if (index < 0 || index >= static_cast<int32_t>(point.GetPositionCount()) ||
      static_cast<uint32_t>(index) >= PATH_POINT_POSITIONS) {
    return PATH_ERR_CANDIDATE_INDEX;
  }
  out->Assign(GeoPoint(point.positions[index].GetCoordinate()));
  return 0;
}

int32_t PATH_RouteWriter::WritePointHeader(uint16_t slot, uint32_t requestWord, const PATH_RequestPoint* points,
                                           uint16_t pointCount) {
  // The count bounds the writes into the fixed-size header below.
  if (points == nullptr || pointCount > PDM_MAX_POINTS) return PATH_ERR_CANDIDATE_INDEX;
  uint8_t header[PDM_POINT_HEADER_SIZE] = {};
  PATH_WorkStore store(storeArea_);
  if (!PATH_HasMask(requestWord, PATH_REROUTE_MASK)) {
    for (uint16_t i = 0; i < pointCount; ++i) {
      GeoPoint p;
      // A failing candidate returns before the store is touched, so no partly filled header
      // reaches the slot.
      int32_t r = GetCandidatePos(points[i], i, &p);
      if (r != 0) return r;
      PutCoordinate(header + PDM_PH_POSITIONS + 8 * i, p);
    }
    PATH_PutLe16(header + PDM_PH_COUNT, pointCount);
    return StoreError(store.SetSlotPointHeader(slot, header));
  }
  // A reroute keeps the points still ahead on the current route: its last n - 1 points follow the
  // vehicle position.
  PDM_AreaHolder current;
  if (!current.Lock(PDM_CURRENT_ROUTE_SIGNED)) return PATH_ERR_CURRENT_ROUTE_LOCK;
  const uint8_t* held = current.GetPointHeader();
  uint16_t m = held == nullptr ? 0 : PATH_Le16(held + PDM_PH_COUNT);
  // The current route must hold at least the n - 1 points to be copied. When it has no header, m
  // is 0 and only a count of 1 passes, so the copy loop below never reads through a null pointer.
  if (pointCount == 0 || m > PDM_MAX_POINTS || m + 1 < pointCount) {
    current.Unlock();
    return PATH_ERR_CANDIDATE_INDEX;
  }
  if (points[0].GetPositionCount() == 0) {
    current.Unlock();
    return PATH_ERR_CANDIDATE_INDEX;
  }
  PutCoordinate(header + PDM_PH_POSITIONS, GeoPoint(points[0].positions[0].GetCoordinate()));
  // With 4 held points and 3 requested, from is 2: points 1 and 2 of the new header take held
  // points 2 and 3.
  uint16_t from = static_cast<uint16_t>(m - (pointCount - 1));
  for (uint16_t j = 1; j < pointCount; ++j) {
    uint16_t k = static_cast<uint16_t>(from + j - 1);
    // Both headers share one layout, so flags and coordinates are copied as raw bytes. Point 0
    // keeps the zero flags from the cleared header.
    std::memcpy(header + PDM_PH_FLAGS + 2 * j, held + PDM_PH_FLAGS + 2 * k, 2);
    std::memcpy(header + PDM_PH_POSITIONS + 8 * j, held + PDM_PH_POSITIONS + 8 * k, 8);
  }
  // Released only after the last copy, because held points into the locked route.
  current.Unlock();
  PATH_PutLe16(header + PDM_PH_COUNT, pointCount);
  return StoreError(store.SetSlotPointHeader(0, header));
}

int32_t PATH_RouteWriter::WriteSummary(uint16_t slot, int16_t sectionCount, const uint16_t*, uint32_t) {
  PATH_WorkStore store(storeArea_);
  uint8_t *guideData = nullptr, *linkWords = nullptr, *linkShapes = nullptr, *tollList = nullptr;
  if (store.GetSlotAreas(slot, &guideData, &linkWords, &linkShapes) != 0 ||
      store.GetSlotTollList(slot, &tollList) != 0) {
    return PATH_ERR_SLOT_AREAS;
  }
  if (guideData == nullptr) return PATH_ERR_NO_GUIDE_DATA;
  {
    // The toll list is filled before the summary builder receives it. The inner scope ends the
    // toll builder's life before the walk begins.
    PATH_TollListBuilder tolls;
    tolls.Init(heap_);
    tolls.SetAreas(guideData, tollList);
    tolls.Build();
  }
  PATH_RouteSummaryBuilder summary(sectionCount, guideData, tollList);
  // A link position that cannot be converted ends the step before any section or summary is
  // stored.
  if (summary.Walk() != 0) return PATH_ERR_LINK_POSITION;
  summary.ApplyToll();
  // Bounded by the table size and not by sectionCount, since the walk takes the sections from the
  // links' marks. The loop ends at the first index the builder has no section for.
  for (uint16_t k = 0; k < PDM_MAX_SECTIONS; ++k) {
    uint8_t entry[PDM_SECTION_SIZE], box[PDM_BOX_SIZE];
    uint16_t firstLink = 0, parcelIndex = 0;
    if (!summary.GetSectionEntry(k, entry) || !summary.GetSectionBox(k, box) ||
        !summary.GetSectionStart(k, &firstLink, &parcelIndex)) {
      break;
    }
    if (store.SetSlotSection(slot, k, entry) != 0 || store.SetSlotSectionBox(slot, k, box) != 0 ||
        store.SetSlotSectionStart(slot, k, firstLink, parcelIndex) != 0) {
      break;
    }
  }
  uint8_t block[PDM_SUMMARY_SIZE], box[PDM_BOX_SIZE];
  summary.MakeSummary(block);
  summary.MakeRouteBox(box);
  if (AL_Status s = store.SetSlotSummary(slot, block)) return StoreError(s);
  return StoreError(store.SetSlotBoundingBox(slot, box));
}

// Evaluates the time from the first link to the end of each section and stores the running values.
// It needs the guide data and the section entries already in the slot.
int32_t PATH_RouteWriter::WriteSectionTimes(uint16_t slot, const int16_t* sectionEnds, int16_t sectionCount) {
  PATH_WorkStore store(storeArea_);
  PDM_RouteRecord* record = nullptr;
  if (store.GetSlot(slot, &record) != 0 || record == nullptr) return PATH_ERR_SLOT_AREAS;
  uint8_t* guideData = record->GetGuideData();
  if (guideData == nullptr) return PATH_ERR_NO_GUIDE_DATA;
  uint8_t time[kDepartureBytes] = {};
  if (request_ != nullptr) std::memcpy(time, request_->GetDepartureTime(), kDepartureBytes);
  int32_t linkCount = PATH_GuideData(guideData).LinkCount();
  uint32_t learned = 0, standard = 0;
  int32_t end = -1;
  for (int16_t i = 0; i < sectionCount; ++i) {
    bool last = i == sectionCount - 1;
    if (last) {
      end = linkCount - 1;
    } else if (sectionEnds == nullptr || sectionEnds[i] < 1) {
      end = 0;
    } else {
      // The entries of sectionEnds are link counts, not indexes. With counts 5 and 3 and 10 links
      // in three sections, the ends are 4, 7 and, for the last section, always the final link, 9.
      end = i == 0 ? sectionEnds[0] - 1 : end + sectionEnds[i];
    }
    // Every section is evaluated from the route's first link: the times are cumulative.
    uint32_t stepLearned = PATH_TIME_UNKNOWN;
    if (end >= 0) {
      uint32_t l = PATH_TIME_UNKNOWN, s = PATH_TIME_UNKNOWN;
      // The range check comes first, so that an end past the link array is never narrowed to 16
      // bits and evaluated. Any failure here counts as an unknown time.
      if (end >= linkCount || travelTime_ == nullptr ||
          !travelTime_->EvalRecordTimes(record->Data(), time, 0, static_cast<uint16_t>(end), &l, &s)) {
        l = s = PATH_TIME_UNKNOWN;
      }
      learned = Take(learned, l);
      standard = Take(standard, s);
      stepLearned = l;
    }
    if (int32_t r = StoreSectionTimes(store, slot, static_cast<uint16_t>(i), learned, standard)) return r;
    if (last) {
      if (int32_t r = StoreSummaryTimes(store, slot, SecondsToMinutes(learned), SecondsToMinutes(standard))) return r;
    } else if (travelTime_ != nullptr && stepLearned != PATH_TIME_UNKNOWN) {
      uint8_t next[kDepartureBytes];
      if (travelTime_->AddSeconds(time, next, stepLearned)) std::memcpy(time, next, kDepartureBytes);
    }
  }
  return 0;
}

// Adds the minutes of the sections and not their seconds, so the summary equals the sum of what
// the entries show: 10 and 15 minutes give 25.
int32_t PATH_RouteWriter::SumSectionTimes(uint16_t slot, int16_t sectionCount) {
  PATH_WorkStore store(storeArea_);
  uint32_t learnedSum = 0, standardSum = 0;
  bool unknown = false;
  for (int16_t k = 0; k < sectionCount && k < static_cast<int16_t>(PATH_WRITER_SECTIONS); ++k) {
    uint32_t l = sectionTimes_[k][0], s = sectionTimes_[k][1];
    if (int32_t r = StoreSectionTimes(store, slot, static_cast<uint16_t>(k), l, s)) return r;
    // Noted separately because the unsigned sums could wrap to an ordinary number once an unknown
    // is added. One unknown value of either kind makes both totals unknown.
    if (l == PATH_TIME_UNKNOWN || s == PATH_TIME_UNKNOWN) unknown = true;
    learnedSum += SecondsToMinutes(l);
    standardSum += SecondsToMinutes(s);
  }
  if (unknown) learnedSum = standardSum = PATH_TIME_UNKNOWN;
  return StoreSummaryTimes(store, slot, learnedSum, standardSum);
}

// For a new search the marks follow from the slot number: slots 1 and 3 get flag 4000, and with
// more than two routes slots 2 and 3 also have the detour bit flipped. So with four routes slot 3
// carries both changes and slot 0 neither. A reroute takes its marks from the current route and
// stores value unchanged.
int32_t PATH_RouteWriter::SetVariantFlags(uint16_t slot, uint16_t routeCount, uint16_t value) {
  PATH_WorkStore store(storeArea_);
  bool reroute = request_ != nullptr && request_->Has(PATH_REROUTE_MASK);
  if (!reroute) {
    if (slot == 1 || slot == 3) {
      if (AL_Status s = store.SetSlotFlag4000(slot, true)) return StoreError(s);
    }
    uint16_t second = routeCount > 2 && (slot == 2 || slot == 3) ? static_cast<uint16_t>(value ^ PDM_STATUS_DETOUR) : value;
    return StoreError(store.SetSlotStatus2(slot, second));
  }
  // A reroute keeps the variant marks of the route it replaces; they are only ever set here.
  PDM_RouteAccessor current;
  if (current.Attach(PDM_CURRENT_ROUTE_SIGNED)) {
    if (current.HasFlag4000()) {
      if (AL_Status s = store.SetSlotFlag4000(slot, true)) return StoreError(s);
    }
    if (current.HasFlag1000()) {
      if (AL_Status s = store.SetSlotFlag1000(slot, true)) return StoreError(s);
    }
    current.Detach();
  }
  return StoreError(store.SetSlotStatus2(slot, value));
}

// Sets flag 8000 when the vehicle stands on the route's first link but faces against the route's
// direction. The flag is written on every call, so a slot without links, or a vehicle on another
// link, clears it.
int32_t PATH_RouteWriter::MarkStartLink(uint16_t slot, const PATH_PointRecord& vehicle) {
  PATH_WorkStore store(storeArea_);
  uint8_t *guideData = nullptr, *linkWords = nullptr, *linkShapes = nullptr;
  bool against = false;
  if (store.GetSlotAreas(slot, &guideData, &linkWords, &linkShapes) == 0 && guideData != nullptr) {
    PATH_GuideData guide(guideData);
    if (guide.LinkCount() > 0) {
      const uint8_t* link = guide.Link(0);
      uint64_t first = PATH_LinkRefFirst(link + PDM_LE_REF);
      uint64_t span = PATH_Le16(link + PDM_LE_SPAN);
      const uint8_t* id = vehicle.linkRefs[0].linkId;
      // The id is two little-endian halves with the high half first: halves 0x0001 and 0x2345 give
      // 0x00012345. The link entry covers a range of ids with both ends included, and 64-bit
      // values keep first + span from wrapping.
      uint64_t vehicleId = (static_cast<uint64_t>(PATH_Le16(id)) << 16) | PATH_Le16(id + 2);
      if (first <= vehicleId && vehicleId <= first + span) {
        bool vehicleReverse = vehicle.valueB != 0;
        bool routeReverse = (link[PDM_LE_KIND] & 0x80) != 0;
        against = vehicleReverse != routeReverse;
      }
    }
  }
  return StoreError(store.SetSlotFlag8000(slot, against));
}

// Forwards to the travel-time context so that sections and summary share its one conversion rule.
uint32_t PATH_RouteWriter::SecondsToMinutes(uint32_t seconds) { return PATH_TravelTimeContext::SecondsToMinutes(seconds); }
