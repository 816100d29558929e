// The figures of the way ahead: the distances of the coming guide points and the remaining distance
// and driving time to the next via point and to the destination, published (event 7) only when a
// distance changed; the next guide point's distance kept for the time off the route, the off-route
// reference point and the current link's remaining length, all saved with the guidance information.
#pragma once

#include <cstdint>

#include "guidance/gud_request.h"
#include "guidance/gud_trigger.h"
#include "platform/geo.h"
#include "routeplan/path_position.h"

class GUD_RouteTask;
class PDM_RouteReader;

constexpr uint32_t GUD_ERR_WINDOW_ENTRY = 0xF00B1400u;
constexpr int32_t GUD_AT_NO_REFERENCE_DISTANCE = 0x7FFFFFFF;
constexpr int32_t GUD_AT_NO_COORDINATE = static_cast<int32_t>(0x80000000u);
constexpr uint32_t GUD_AT_POINTS = 4;

// One figure of the way ahead.
struct GUD_AT_Figure {
  uint32_t failed = 0;  // 1 when it could not be computed; distance and minutes are then all ones
  uint32_t distance = 0;
  uint32_t minutes = 0;
};

// The speeds the figures are computed with, read from the speed setting by 16-bit word index.
struct GUD_AT_Speeds {
  uint16_t minorKmh = 0;  // links of kind 0-1 (word 5)
  uint16_t majorKmh = 0;  // links of kind 2 and above (word 3)
  static GUD_AT_Speeds From(const GUD_SpeedSetting& setting) {
    return {setting.words[5], setting.words[3]};
  }
};

// Driving minutes for the metres on links of kind 0-1 and of kind 2 and above; a speed of 0 adds none.
uint32_t GUD_AT_Minutes(uint64_t minorMetres, uint64_t majorMetres, const GUD_AT_Speeds& speeds);

// The current link's remaining length and stored-route index, as saved.
struct GUD_AT_LinkBlock {
  uint32_t remaining = 0;
  uint16_t linkIndex = 0;
  void Write(uint8_t out[8]) const;
  static GUD_AT_LinkBlock Read(const uint8_t in[8]);
};

class GUD_GM_ArriveTime : public GUD_GM_ArriveTimeIf {
 public:
  explicit GUD_GM_ArriveTime(GUD_RouteTask* task = nullptr) : task_(task) { Reset(); }
  ~GUD_GM_ArriveTime() override = default;

  // Every field back to its empty value (the guidance reset).
  void Reset();
  void ResetPrediction() override;

  // Recomputes the figures from the current guide point's distance `next` and the position.
  void UpdateDistances(int32_t next, const PATH_PointRecord& position) override;
  // The current link's remaining length, per position.
  void UpdateLink();

  // The figure to the destination (mode 0) or the next via point (mode 1); 1 on failure.
  uint32_t ComputeArrival(uint32_t mode, const GUD_AT_Speeds& speeds, const PATH_PointRecord& position,
                          GUD_AT_Figure* figure, uint16_t* bearing);
  // Distance and minutes from the position over the route up to and including stored-route link
  // `lastLink`; false without a current route or link.
  bool RemainingTime(const PATH_PointRecord& position, uint16_t lastLink, const GUD_AT_Speeds& speeds,
                     GUD_AT_Figure* figure);
  // The same sums walked afresh (no kept sums).
  bool RemainingTimeWalked(const PATH_PointRecord& position, uint16_t lastLink, const GUD_AT_Speeds& speeds,
                           GUD_AT_Figure* figure);
  // Straight-line metres to the destination (mode 0) or the next via point (mode 1); 0 on success.
  uint32_t DistanceToRoutePoint(uint32_t mode, const GEO_Pair& position, uint32_t* distance, uint16_t* bearing);
  uint32_t DistanceToNextPoint(const PATH_PointRecord& position, uint32_t* distance);
  int32_t CurrentLinkIndex() const;
  uint32_t RouteDistanceTo(uint16_t ringIndex, int16_t branchAttribute) override;
  uint32_t RouteDistanceFromStart(uint16_t ringIndex);

  void SetNext(int32_t distance, uint32_t flag) override;
  bool GetNext(int32_t* distance) override;
  bool HasNext() const { return nextCount_ != 0; }
  void ClearNext() override;
  // The distance a restore brings back (no save is posted for it).
  void RestoreNext(int32_t distance);

  void SetReference(const GEO_Pair& point, uint32_t flag);
  int32_t GetReference(GEO_Pair* point, uint32_t* flag) override;
  void ClearReference();
  void SetReferenceFromRoute();
  void SetRefDistance(int32_t metres) { refDistance_ = metres < 0 ? 0 : metres; }
  int32_t GetRefDistance() const { return refDistance_; }

  GUD_AT_LinkBlock GetLinkBlock() const { return linkBlock_; }
  void SetLinkBlock(const GUD_AT_LinkBlock& block) { linkBlock_ = block; }
  const int32_t* PublishedPoints() const { return published_; }
  // The route-link information of the passed route point (route planning's block for its section:
  // the section's distance in a[1] and b[0], the section in b[1]), fetched with the prediction.
  struct PassedPointLink {
    uint32_t a[2] = {};
    uint32_t b[2] = {};
    bool valid = false;
  };
  const PassedPointLink& GetPassedPointLink() const { return passedPointLink_; }
  uint32_t OnRoute() const { return onRoute_; }

 private:
  // Walks links (from, lastLink] of the route into the two kind sums.
  static void SumLinks(PDM_RouteReader& route, uint32_t from, uint32_t lastLink, uint64_t* minor, uint64_t* major);
  uint16_t ViaLinkIndex(PDM_RouteReader& route, int16_t passed);
  void PostSave();
  void FetchPassedPointLink(int16_t passed);

  GUD_RouteTask* task_;
  PassedPointLink passedPointLink_;
  uint32_t onRoute_ = 0;
  uint16_t predictionValid_ = 0;
  uint16_t pointCount_ = 0;
  int16_t predictionPassed_ = 0;
  GUD_AT_Speeds speeds_;
  GUD_AT_LinkBlock linkBlock_;
  int32_t refDistance_ = GUD_AT_NO_REFERENCE_DISTANCE;
  GEO_Pair reference_ = {GUD_AT_NO_COORDINATE, GUD_AT_NO_COORDINATE};
  uint32_t referenceFlag_ = 0;
  uint32_t referenceSet_ = 0;
  int32_t next_ = -1;
  uint32_t nextCount_ = 0;
  uint32_t savePosted_ = 0;
  int32_t published_[GUD_AT_POINTS] = {-1, -1, -1, -1};
  int32_t publishedDestination_ = -1;
  int32_t publishedVia_ = -1;
  // The sums over the links after the current one, kept per route, current link and last link.
  struct LaterSums {
    bool valid = false;
    uint32_t routeId = 0;
    int32_t current = -1;
    uint16_t last = 0;
    uint64_t minor = 0, major = 0;
  } later_;
  // The via point's link, kept per route and passed count.
  struct ViaLink {
    bool valid = false;
    uint32_t routeId = 0;
    int16_t passed = 0;
    uint16_t link = 0;
  } via_;
};
