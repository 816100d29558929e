// The parcel search of one section (route point i to i + 1): the trivial section of two ends on one
// link, the candidate lists of both ends with their direction marks and offsets, the engine step's
// run forward and, unless that settled the section, backward, and the storing of the engine's result
// sections as search ends of the point concerned. Also the cost parameters of a section and the
// distances of every search end to its link's ends.
#pragma once

#include <cstdint>

#include "routeplan/path_request.h"
#include "routeplan/path_search_records.h"

class PATH_HeapRef;
class PATH_NetParcelFinder;
class PATH_ResultBuffer;

constexpr uint32_t PATH_PARCEL_WORK_SIZE = 0x10E400;  // 1,107,968 bytes

constexpr int32_t PATH_ERR_NO_CANDIDATE = 0x4001;
constexpr int32_t PATH_ERR_TOO_MANY_RESULTS = 0x4003;
constexpr int32_t PATH_ERR_NO_LINK_ENTRY = 0x4006;
constexpr int32_t PATH_ERR_NO_POINT_ENTRY = 0x4007;
constexpr int32_t PATH_ERR_NO_LINK_MARK = 0x1A01;
constexpr int32_t PATH_ERR_SAME_LINK_AGAINST = 0x160D;
constexpr int32_t PATH_ENGINE_REPEAT = 0xF01A;
constexpr int32_t PATH_ENGINE_SAME_LINK = 0xF00A;

// One section end's candidate list as handed to the engine.
struct PATH_ParcelEndList {
  uint16_t point = 0;
  uint16_t count = 0;
  PATH_Coord coordinate;
  PATH_LinkCandidate links[8] = {};
  uint32_t offsets[8] = {};
};

// The section's cost parameters from its condition word c.
void PATH_CostParam_SetFromPoint(PATH_CostParam* cost, uint16_t condition, const PATH_SearchRequest& request);
// Where the request keeps the preset and level words of the preset-by-level condition (kind 3): two
// u16 of its reserved tail, zero (preset 0, level 1) unless a producer writes them.
constexpr uint32_t PATH_REQUEST_PRESET_WORD = 1340;
constexpr uint32_t PATH_REQUEST_LEVEL_WORD = 1342;

// Where the parcel-road search's start parcels come from: the parcels of the end candidates are
// listed in each run's request. Set at route planning's start-up (the map data's network parcels);
// without one the request lists none.
extern PATH_NetParcelFinder* PATH_ParcelFinder;

class PATH_ParcelSection {
 public:
  PATH_ParcelSection() = default;
  ~PATH_ParcelSection();
  PATH_ParcelSection(const PATH_ParcelSection&) = delete;
  PATH_ParcelSection& operator=(const PATH_ParcelSection&) = delete;

  // Takes the work block from the heap: 0, or 0x1901 without room.
  int32_t Init(PATH_HeapRef* heap, PATH_SearchStep* step, PATH_ResultBuffer* forward, PATH_ResultBuffer* backward);
  // Gives the work block back: the network search of the section needs the room.
  void ReleaseWorkBlock();
  bool HoldsWorkBlock() const { return block_ != nullptr; }

  // Searches section i; the number of result sections goes to *count.
  int32_t Run(uint16_t section, const PATH_SearchInput& input, uint16_t* count);

  // The steps, reachable for the tests of their rules.
  bool FindSharedLink(uint16_t section, uint16_t* start, uint16_t* goal) const;
  int32_t BuildEndList(uint16_t point, PATH_ParcelEndList* list) const;
  uint32_t RequestOffset(uint16_t point, const PATH_LinkCandidate& candidate) const;
  uint16_t StartMode(uint16_t section) const;
  static void MarkChosen(PATH_LinkCandidate* candidate, uint16_t endFlags);
  static void MarkDirection(PATH_LinkCandidate* candidate, bool asGoal);
  // 0 equal, else the direction (0 forward, 0x80 backward) with the length between the feet.
  static uint16_t CompareFootLengths(const PATH_LinkCandidate& a, const PATH_LinkCandidate& b, uint32_t* length);
  // The route link entry (18 bytes) of a one-link section; false when the length cannot be encoded.
  static bool MakeSameLinkEntry(const PATH_LinkCandidate& a, uint16_t direction, uint32_t length, uint8_t entry[18]);

  uint16_t SettledFlag() const { return settled_; }
  const PATH_SearchRequest& RequestCopy() const { return request_; }

 private:
  int32_t SearchSameLinkSection(uint16_t section, uint16_t start, uint16_t goal, uint16_t* count);
  int32_t RunFull(uint16_t section, const PATH_SearchInput& input, uint16_t* count);
  int32_t RunForward(uint16_t section, uint16_t* count);
  int32_t RunBackward(uint16_t section, uint16_t* count);
  int32_t RunEngine(uint16_t section, uint16_t mode);
  int32_t StoreResults(uint16_t section, uint16_t mode, const PATH_ParcelEndList& engineStart,
                       const PATH_ParcelEndList& engineGoal);

  PATH_HeapRef* heap_ = nullptr;
  uint8_t* block_ = nullptr;
  PATH_SearchStep* step_ = nullptr;
  PATH_ResultBuffer* views_[2] = {};
  PATH_SearchRequest request_{};
  PATH_PointRecord vehicle_;
  uint16_t settled_ = 0;
  PATH_ParcelEndList lists_[2];
  uint32_t straight_ = 0;
  PATH_CostParam cost_;
  PATH_CostParam* outerCost_ = nullptr;  // the step's cost parameters before this section's own
  PATH_ParcelRequest parcelRequest_;
  PATH_ParcelSettings parcelSettings_;
};

// The end distances of every search end of the point.
void PATH_ComputeEndDistances(uint16_t point);
// Metres along the link ids first .. first + count - 1 of the road the candidate's link record is a
// piece of, followed over the pieces in the parcels it crosses at level 0; 0xFFFFFFFF when a piece
// cannot be read or the pieces do not hold the whole range. With otherPieces the candidate's own
// piece is not measured: the part of a cut segment that lies beyond it.
uint32_t PATH_LinkRangeMetres(const PATH_LinkCandidate& c, uint32_t first, uint16_t count,
                              bool otherPieces = false);
