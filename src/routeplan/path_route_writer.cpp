#include "routeplan/path_route_writer.h"

#include "routeplan/path_request.h"

namespace {
// Answered by the route writes until their bodies are in place.
constexpr int32_t kNotBuilt = 0x1409;
}  // namespace

int32_t PATH_RouteWriter::Bind(const PATH_SearchRequest* request, PATH_HeapRef* heap, PATH_RouteStoreArea* storeArea,
                               PATH_TravelTimeContext* travelTime) {
  request_ = request;
  heap_ = heap;
  storeArea_ = storeArea;
  travelTime_ = travelTime;
  return 0;
}

void PATH_RouteWriter::SetSectionTimes(uint32_t k, uint32_t learnedSeconds, uint32_t standardSeconds) {
  if (k >= PATH_WRITER_SECTIONS) return;
  sectionTimes_[k][0] = learnedSeconds;
  sectionTimes_[k][1] = standardSeconds;
}

int32_t PATH_RouteWriter::WriteRoute(uint16_t, const int16_t*) { return kNotBuilt; }
int32_t PATH_RouteWriter::WriteRouteFromSections(uint16_t, int16_t sectionCount) {
  sectionCount_ = sectionCount;
  return kNotBuilt;
}
int32_t PATH_RouteWriter::SetVariantFlags(uint16_t, uint16_t, uint16_t) { return kNotBuilt; }
int32_t PATH_RouteWriter::MarkStartLink(uint16_t, const PATH_PointRecord&) { return kNotBuilt; }
int32_t PATH_RouteWriter::WritePointHeader(uint16_t, uint32_t, const PATH_RequestPoint*, uint16_t) { return kNotBuilt; }
int32_t PATH_RouteWriter::WriteSummary(uint16_t, int16_t, const uint16_t*, uint32_t) { return kNotBuilt; }
int32_t PATH_RouteWriter::WriteSectionTimes(uint16_t, const int16_t*, int16_t) { return kNotBuilt; }
int32_t PATH_RouteWriter::SumSectionTimes(uint16_t, int16_t) { return kNotBuilt; }

int32_t PATH_RouteWriter::GetCandidatePos(const PATH_RequestPoint& point, uint16_t i, GeoPoint* out) const {
  int16_t index = candidates_ == nullptr ? 0 : candidates_[i];
  if (index < 0 || index >= static_cast<int32_t>(point.GetPositionCount()) ||
      static_cast<uint32_t>(index) >= PATH_POINT_POSITIONS) {
    return PATH_ERR_CANDIDATE_INDEX;
  }
  *out = GeoPoint(point.positions[index].GetCoordinate());
  return 0;
}

uint32_t PATH_RouteWriter::SecondsToMinutes(uint32_t seconds) {
  return seconds == PATH_TIME_UNKNOWN ? PATH_TIME_UNKNOWN : (seconds + 60) / 60;
}
