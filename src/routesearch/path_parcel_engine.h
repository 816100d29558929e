// The parcel-road search engine's work areas, label and run header as the controller prepares them,
// and the engine object with the fields the controller sets before a run. Every in-area reference is
// a 32-bit byte offset from the work memory's base (0 = none), so the areas keep their sizes.
#pragma once

#include <cstddef>
#include <cstdint>

class PATH_SearchCtrl;

// Work memory of a run (at least 774,076 bytes).
constexpr uint32_t PATH_PARCEL_WORK_MIN = 774076;
constexpr uint32_t PATH_PARCEL_TABLE_AT = 0;
constexpr uint32_t PATH_POINT_LINKS_AT = 208004;
constexpr uint32_t PATH_POINT_LINK_BYTES = 1948;
constexpr uint32_t PATH_ENGINE_AREAS_AT = 270344;
constexpr int PATH_ENGINE_AREA_COUNT = 14;
extern const uint32_t PATH_ENGINE_AREA_OFFSET[PATH_ENGINE_AREA_COUNT];
extern const uint32_t PATH_ENGINE_AREA_BYTES[PATH_ENGINE_AREA_COUNT];

#pragma pack(push, 2)
// A search label; also the form of a label template.
struct PATH_ParcelLabel {
  uint32_t chain;
  uint32_t predecessor;
  uint32_t linkRecord;   // handle of the link's record
  uint8_t linkWord[4];   // little-endian, byte by byte
  uint16_t listWord;
  uint16_t heapIndex;
  uint16_t flags;
  uint16_t side;         // bit 15: against the stored direction
  uint32_t turnCost;
  uint32_t cost;
  uint16_t regulationState;
  uint16_t zoneDistance;
  uint16_t junction[2];
};

// Work area 0. The section's end coordinates and the start-side list lie outside the work memory:
// the engine keeps them (PATH_ParcelSearchEngine::runStartEnd and following).
struct PATH_ParcelRunHeader {
  uint32_t mode;
  uint32_t startTemplates;  // offsets of areas 1 and 2
  uint32_t goalTemplates;
  uint16_t goalCount;
  uint8_t reserved0[6];
  uint32_t startZone;
  uint32_t startEnd;
  uint32_t otherEnd;
  uint32_t startList;
  int16_t startTemplateCount;
  uint16_t reserved1;
};

// A point-link entry of the point-link region.
struct PATH_PointLinkEntry {
  uint16_t one;
  uint32_t identity[2];
  uint16_t count;
  uint32_t list;  // the caller's list lies outside: the controller keeps it beside the table
};
#pragma pack(pop)
static_assert(sizeof(PATH_ParcelLabel) == 40, "label is 40 bytes");
static_assert(sizeof(PATH_ParcelRunHeader) == 40, "run header is 40 bytes");

inline uint32_t PATH_LabelLinkWord(const PATH_ParcelLabel& l) {
  return static_cast<uint32_t>(l.linkWord[0]) | l.linkWord[1] << 8 | l.linkWord[2] << 16 |
         static_cast<uint32_t>(l.linkWord[3]) << 24;
}
inline void PATH_SetLabelLinkWord(PATH_ParcelLabel* l, uint32_t w) {
  for (int i = 0; i < 4; ++i) l->linkWord[i] = static_cast<uint8_t>(w >> (8 * i));
}

constexpr int PATH_ENGINE_PARCELS = 32;

class PATH_ParcelSearchEngine {
 public:
  PATH_ParcelSearchEngine() = default;
  virtual ~PATH_ParcelSearchEngine() = default;

  int Init(PATH_SearchCtrl* ctrl);
  // One search from the prepared header into the result area; a status of the 0xF0xx family.
  virtual int Run(PATH_ParcelRunHeader* header, uint8_t* resultArea);

  uint8_t* GetWorkArea(int n) const;
  // 1, or 0 when the list holds 32 parcels.
  int AddParcel(const uint32_t identity[2], int added);
  void ClearParcelList();
  void ClearRegulationStore();

  PATH_SearchCtrl* controller = nullptr;
  uint8_t* workMemory = nullptr;
  uint32_t regulationSwitch = 0;
  uint16_t regulationStoreCount = 0;
  uint32_t scaleFactors[2] = {};
  uint16_t roadKindMasks[2] = {};
  uint16_t gridValues[3] = {};
  uint32_t sectionDistance = 0;
  uint32_t secondZoneLength = 0;
  uint16_t firstZoneLength = 0;
  uint32_t goalExtraCosts[2] = {};
  uint8_t* pointLinks = nullptr;
  struct ParcelListEntry {
    uint32_t identity[2];
    uint16_t visited;
  };
  uint16_t parcelCount = 0;
  uint16_t parcelsVisited = 0;
  uint16_t parcelsAdded = 0;
  ParcelListEntry parcels[PATH_ENGINE_PARCELS] = {};
  // The run's outside references (see the run header).
  const void* runStartEnd = nullptr;
  const void* runOtherEnd = nullptr;
  const void* runStartList = nullptr;
};
