// The comparison of a detour with the current route: where the new route 0 leaves the current route
// (the branch) and comes back to it (the rejoin), the branch's bearing and distance, the boxes of
// the two differing parts and the differences in distance, time and toll, for the detour fields of
// the search result.
#pragma once

#include <cstdint>

#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"

class PDM_RouteReader;
class PATH_RouteStoreArea;
class PATH_TravelTimeContext;
struct PATH_SearchInput;
struct PATH_SearchResult;

constexpr int32_t PATH_ERR_DETOUR_NO_CURRENT = 0x5001;
constexpr int32_t PATH_ERR_DETOUR_NO_BRANCH = 0x5300;
constexpr int32_t PATH_ERR_DETOUR_TOO_FAR = 0x5301;
constexpr int32_t PATH_ERR_DETOUR_FAILED = 0x550E;
// A branch further ahead than this is no detour the driver can take.
constexpr uint32_t PATH_DETOUR_MAX_BRANCH = 40000;
constexpr int16_t PATH_DETOUR_NO_TOLL = 32767;
constexpr uint32_t PATH_DETOUR_NO_TIME = 0x7FFFFFFF;
// In the first re-route area of the search input: the vehicle's link index on the current route,
// and the toll value the difference is corrected by (its place is not given elsewhere: behind the
// area's distance word).
constexpr uint32_t PATH_REROUTE_A_LINK_INDEX = 2;
constexpr uint32_t PATH_REROUTE_A_TOLL = 22;

// The road link at a node near the branch, resolved in a direction: its two end positions as
// coordinates (in travel order), its direction word, parcel and packed position.
struct PATH_BranchLink {
  GEO_Pair start{}, end{};
  uint32_t direction = 0;
  KWI_ParcelCode parcel{};
  uint32_t position = 0;
  uint32_t values[2] = {};
};

// Where the branch links come from: the map data (PATH_MapBranchLinks) unless a test says.
class PATH_BranchLinkSource {
 public:
  virtual ~PATH_BranchLinkSource() = default;
  // The link of node `node` (a link number) near the coordinate, driven against its node order when
  // `reversed`: true with the link.
  virtual bool Find(uint32_t node, const GEO_Pair& near, bool reversed, PATH_BranchLink* out) = 0;
};

// The map data's road links: the via-link lookup at the node, resolved into a link item.
class PATH_MapBranchLinks : public PATH_BranchLinkSource {
 public:
  bool Find(uint32_t node, const GEO_Pair& near, bool reversed, PATH_BranchLink* out) override;
};

class PATH_DetourCompare {
 public:
  // Branch links from the source; null: the map data's.
  explicit PATH_DetourCompare(PATH_BranchLinkSource* links = nullptr);
  virtual ~PATH_DetourCompare() = default;

  // The new route against the current one from its link `startLink` (0xFFFF: link 0):
  // 0, 0x5300, 0x5301 or 0x550E.
  int32_t Compare(PDM_RouteReader& fresh, PDM_RouteReader& current, uint16_t startLink);
  // Distance, time and toll differences; the current route's remaining time through the context.
  void ComputeDifferences(PATH_TravelTimeContext* time, PDM_RouteReader& fresh, PDM_RouteReader& current,
                          const PATH_SearchInput& input, uint16_t startLink);
  // The detour fields of the result.
  void CopyTo(PATH_SearchResult* result) const;

  uint32_t branchDirection = 0;
  uint16_t keptZero = 0;
  KWI_ParcelCode branchParcel{};
  uint32_t branchPosition = 0;
  uint32_t branchValues[2] = {};
  int16_t tollDifference = 0;
  uint32_t newDistance = 0;
  uint32_t timeDifference = 0;
  uint16_t bearing = 0;
  uint32_t distanceToBranch = 0;
  GEO_Pair branch{}, rejoin{}, currentNext{}, freshNext{};
  int32_t currentBox[4] = {}, freshBox[4] = {};
  uint32_t branchNode = 0;
  int16_t branchLink = 0;

 private:
  PATH_BranchLinkSource* links_;
};

// The detour engine's last step: route 0 of the work store against the current route of the
// route-data interface; the figures go into the result only when everything succeeded.
int32_t PATH_FinishDetour(PATH_RouteStoreArea* store, PATH_TravelTimeContext* time, const PATH_SearchInput& input,
                          PATH_SearchResult* result, PATH_BranchLinkSource* links = nullptr);
