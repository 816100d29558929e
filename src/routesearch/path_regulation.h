// The link expansion records of the search sections' blocks: before a search the links whose record
// carries the mark bit are marked regulated; after it, every link of an extracted route is replaced
// by the sequence of links its record names, and the result is checked for repeated links.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"

struct PATH_SearchConditions;
class PATH_LevelProc;
class PATH_RoadNetwork;
class PATH_SearchStep;

constexpr int PATH_REG_TOO_MANY = 0x2018;
constexpr int PATH_REG_NO_RECORD = 0x2019;
constexpr int PATH_REG_REPEATED = 0x2022;

// A link entry of a route link list: the section and the link word (bit 15 against the stored
// sense) before expansion, the replacing link and its value after; the continuation byte is 1 for a
// link that continues the previous one's expansion.
struct PATH_RouteLinkItem {
  uint16_t first;
  uint16_t second;
  uint8_t continuation;
  uint8_t zero;
};
static_assert(sizeof(PATH_RouteLinkItem) == 6, "route link item is 6 bytes");

// A route's link entries (room for capacity of them) and its 18-byte point entries: an entry whose
// flag word (bytes 10-11) has bit 2 starts a link, and bit 15 of the word before it (bytes 8-9) marks
// a point that a repeated link may pass.
struct PATH_RouteLinks {
  uint16_t leadingCount = 0;
  PATH_RouteLinkItem* links = nullptr;
  uint16_t linkCount = 0;
  uint16_t capacity = 0;
  uint8_t* points = nullptr;
  uint16_t pointCount = 0;
};

class PATH_RegulationInfo {
 public:
  PATH_RegulationInfo() = default;
  virtual ~PATH_RegulationInfo() = default;

  void Init(PATH_SearchStep* step);
  int LoadAll();
  int LoadSection(uint32_t section);
  int ExpandRouteLinks(PATH_RouteLinks* route);
  int ExpandLinks(PATH_RouteLinks* route);
  // 0 when appended, 1 when only the other direction has a record, 0x2019 or 0x2018 otherwise.
  int ExpandLink(uint32_t section, uint16_t link, PATH_RouteLinks* route);
  int ClearPendingMarks(const uint16_t* pending, uint32_t count, PATH_RouteLinks* route);
  bool CheckRepeats(const PATH_RouteLinks& route) const;

  KWI_BlockView lists[5];  // the records of each section
  uint16_t counts[5] = {};
  PATH_LevelProc* levelProc = nullptr;
  const PATH_SearchConditions* conditions = nullptr;
  PATH_RoadNetwork* network = nullptr;
};
