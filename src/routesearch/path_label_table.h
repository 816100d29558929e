// Link label tables: before a bidirectional search, the node correspondences between twin sections
// (one node seen in two overlapping blocks) and from the sections of the highest level but one to the
// section above, found by matching link end identifiers through a direct-indexed hash.
#pragma once

#include <cstdint>

struct PATH_SearchConditions;
struct PATH_RouteHeader;
class PATH_RoadNetwork;
class PATH_SectionList;

// The tables live in the first 61,512 bytes of the static search work area.
constexpr uint32_t PATH_LABEL_AREA_BYTES = 61512;
constexpr uint32_t PATH_LABEL_DESCRIPTORS = 6;
constexpr uint32_t PATH_LABEL_FIRST_TABLE = 36;  // words: right behind the six 12-byte descriptors
constexpr uint32_t PATH_LABEL_MAX_NODES = 30720;
// The hash buffer: H and V over 77,869 slots, X for the slots from 65,535 on.
constexpr uint32_t PATH_LABEL_SLOTS = 77869;
constexpr uint32_t PATH_LABEL_X_SLOTS = 12334;
constexpr uint32_t PATH_LABEL_HASH_WORDS = 2 * PATH_LABEL_SLOTS + PATH_LABEL_X_SLOTS;  // 336,144 bytes

constexpr int PATH_LABEL_NO_ROOM = 0x2002;
constexpr int PATH_LABEL_NO_SECTION = 0x2004;

struct PATH_LabelDescriptor {
  uint16_t firstLevel, firstBlockNo;
  uint16_t secondLevel, secondBlockNo;
  uint16_t offset;      // words from the area's start; 0 = unused
  uint16_t matchCount;
};
static_assert(sizeof(PATH_LabelDescriptor) == 12, "label table descriptor is 12 bytes");

class PATH_LinkLabelTable {
 public:
  PATH_LinkLabelTable() = default;
  virtual ~PATH_LinkLabelTable() = default;

  void Init(PATH_RoadNetwork* network, PATH_SearchConditions* conditions, const PATH_SectionList* sections);
  // The static search work area (at least 61,512 bytes).
  void AttachArea(uint8_t* area, uint32_t size);
  // hash: PATH_LABEL_HASH_WORDS words of scratch. 0, 0x2002 or 0x2004.
  int Build(uint16_t* hash);

  bool HasUpper(uint32_t ref) const;
  bool HasUpperAt(uint32_t section, uint32_t node) const;
  uint16_t GetUpperNode(uint32_t section, uint32_t node) const;
  void SetTwin(uint32_t section, uint32_t node, uint16_t value);
  void SetUpper(uint32_t ref, uint16_t value);
  static uint32_t DecodeLength(uint16_t code);
  uint32_t NodeCount(uint32_t section) const;
  PATH_LabelDescriptor* Descriptors() const;

  PATH_RoadNetwork* network = nullptr;
  uint8_t* area = nullptr;
  uint32_t areaSize = 0;
  uint16_t* hash = nullptr;
  uint8_t twinFound = 0;
  PATH_SearchConditions* conditions = nullptr;
  const PATH_SectionList* sections = nullptr;

 private:
  struct Pair {
    uint16_t s, t;
    uint16_t sLevel, sBlockNo, tLevel, tBlockNo;
    uint16_t kind;  // 1 build, 0 reused, 2 skipped
  };
  int Collect(Pair* pairs, int* count);
  int Reuse(Pair* pairs, int count);
  int Assign(Pair* pairs, int count);
  int Prepare(uint32_t section, int mode);
  void Seed(uint32_t section, uint16_t mark);
  int Match(uint32_t section, int mode, uint16_t* count);
  bool Store(uint32_t id, uint16_t value, bool last);
  int32_t Find(uint32_t id, uint32_t side) const;
  void ClearHash();
};

// The correspondence tables of each section index (0xFFFF = none), valid until the next build.
uint16_t* PATH_LabelUpperTable(uint32_t section);
uint16_t* PATH_LabelTwinTable(uint32_t section);
// The twin mark of the section and an entry of its twin table for the node.
bool PATH_Label_IsSetB(const PATH_SectionList& sections, uint32_t ref);
uint16_t PATH_Label_GetB(uint32_t section, uint32_t node);

int PATH_FindSectionById(const PATH_SectionList& sections, uint16_t level, uint16_t blockNo, uint16_t* out,
                         uint32_t count);
// Whether an end record with these record flags is a plain start of the conditions' pass.
bool PATH_IsPlainStart(uint16_t recordFlags, const PATH_SearchConditions& conditions);
// The start-link match of a start record; out := 0x200A first; 1 when a slot of the exit mask passes.
int PATH_Net_CheckLinkFlags(uint32_t linkCount, const PATH_RouteHeader* record, uint32_t* out,
                            const PATH_SearchConditions* conditions);
