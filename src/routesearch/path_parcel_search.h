// The parcel-road search controller: prepares the caller's work memory, builds the parcel table and
// the label templates of the candidate links, chooses the mode word, runs the engine and hands the
// found routes to the section writer.
#pragma once

#include <cstdint>
#include <vector>

#include "routesearch/path_parcel_cache.h"
#include "routesearch/path_parcel_engine.h"

class PATH_SearchStep;
class PATH_ResultBuffer;
struct PATH_ParcelRequest;
struct PATH_ParcelSettings;
struct PATH_StartZoneRecord;
struct PATH_LinkCandidate;

// Statuses of a run.
enum PATH_ParcelStatus : int {
  PATH_PS_NO_START_LIST = 0xF005,
  PATH_PS_NO_WORK_MEMORY = 0xF006,
  PATH_PS_WORK_MEMORY_SMALL = 0xF007,
  PATH_PS_NO_TABLE = 0xF008,
  PATH_PS_NO_START = 0xF009,
  PATH_PS_SAME_LINK = 0xF00A,
  PATH_PS_ENGINE = 0xF00C,
  PATH_PS_BAD_TYPE = 0xF00E,
  PATH_PS_NO_GOAL_LIST = 0xF010,
  PATH_PS_DATA = 0xF018,
};

// Mode word bits.
constexpr uint32_t PATH_PMODE_BASE = 0x400;
constexpr uint32_t PATH_PMODE_REVERSE = 0x800;
constexpr uint32_t PATH_PMODE_DIRECT = 0x80;
constexpr uint32_t PATH_PMODE_TYPE3 = 0x1;

// The parcel-road search's view of route planning's parcel finder: fills the parcel record (found flag,
// reserved, identity, data handle, 0) and answers nonzero when the parcel is loaded.
class PATH_NetParcelFinder {
 public:
  virtual ~PATH_NetParcelFinder() = default;
  virtual int FindNetParcel(uint32_t codeWord, uint32_t levelWord, uint16_t pointLevel, uint8_t record[20]) = 0;
  // The parcel at a position (1/256 arc-second) of a level, found or loaded the same way.
  virtual int FindNetParcelAt(int32_t, int32_t, uint32_t, uint8_t[20]) { return 0; }
  // The memory its data handles count in, when the finder knows it better than the engine was told
  // (it can move between searches); false keeps the engine's arena.
  virtual bool GetArena(PATH_ParcelArena*) const { return false; }
};

class PATH_SearchCtrl {
 public:
  PATH_SearchCtrl();
  virtual ~PATH_SearchCtrl();
  PATH_SearchCtrl(const PATH_SearchCtrl&) = delete;
  PATH_SearchCtrl& operator=(const PATH_SearchCtrl&) = delete;

  // The step object and its settings record, request block and start-zone record; the parcel finder
  // and the arena of the parcel data handles. 1, or 0 when the engine or the cache cannot be made.
  int Init(PATH_SearchStep* step, PATH_ParcelSettings* settings, PATH_ParcelRequest* request,
           const PATH_StartZoneRecord* zone, PATH_NetParcelFinder* finder, const PATH_ParcelArena& arena);
  void SetResultBuffer(PATH_ResultBuffer* buffer) { resultBuffer = buffer; }
  int RunParcelSearch();

  // Virtual operations (tests and later stages override them).
  virtual int CreateEngine();
  virtual void OnFirstParcelIndexed() {}
  virtual void SetStartZoneLength();
  // The section writer: writes the found routes as sections; its status is the run's.
  virtual int WriteSections(bool reverse, const PATH_LinkCandidate* startList, uint8_t* resultArea);
  virtual void OnCandidatesBuilt() {}
  virtual void OnBeforeSections() {}
  // The parcel grid of the management data's level-0 entry: three grid values and the element size.
  // 0 or 0xF018.
  virtual int ReadParcelGrid();

  // Steps of a run (also used by the engine).
  int Prepare(int32_t* startZone);
  int BuildParcelTable();
  int GetParcelExtent(uint16_t levelWord, uint32_t extent[4]) const;
  int InsertParcel(const uint32_t identity[2], uint32_t data, uint32_t value);
  void BuildPointLinks();
  int32_t SetStartZones();
  int BuildCandidates(PATH_ParcelRunHeader* header);
  int GetGoalMode() const;
  int CollectViaLinks(PATH_ParcelRunHeader* header);
  int MatchCandidateLink(const PATH_LinkCandidate& candidate, PATH_ParcelLabel* label);
  int FindParcelRecord(const PATH_LinkCandidate& candidate) const;
  uint32_t GetLinkDirectory(uint32_t data) const;

  // The absolute position (1/256 arc-second, x then y) of a label's point; false when its parcel or
  // point cannot be read.
  virtual bool GetLabelPosition(const PATH_ParcelLabel* label, int32_t out[2]) const;

  // Section writing: a length in the 16-bit scaled form (false when it exceeds exponent 7); the
  // route chain of a result from its seed to its end label (R when the route ends at the result's
  // predecessor and is not the direct route, else the result), linked forward through the chain
  // fields, 0 or 0xF001; the compact shape record of a label's step (false: the record stays zero).
  static bool EncodeScaled16(uint32_t value, uint16_t* out);
  int BuildRouteChain(PATH_ParcelLabel* result, bool direct, PATH_ParcelLabel** seed, PATH_ParcelLabel** end,
                      uint32_t* count);
  bool WriteShapeRecord(const PATH_ParcelLabel* label, bool reverse, uint8_t out[18]);
  // The shape reduction of a link of more than 8 deltas to 8 (n unscaled pairs, first component
  // first, and the end point); 1 on success.
  virtual int SimplifyShape(const int8_t* pairs, uint8_t out[18], uint32_t n, const int32_t end[2], bool reverse);
  // One section of result label q (its end list, the section index k and the route cost); 0 or a
  // writer status (0xF001, 0xF002, 0xF00B, 0xF00F).
  int WriteSection(PATH_ParcelLabel* q, const PATH_ParcelLabel* endList, uint32_t k, uint32_t cost, bool reverse,
                   bool direct);
  // The step a label stands for: with the stored direction the label is the step's upper point.
  bool ExpandLabel(const PATH_ParcelLabel* label, PATH_ParcelLabel* x);
  // The parcel-relative position (two u16, clamped) of a label's point.
  bool PointPosition(const PATH_ParcelLabel* label, uint8_t out[4]) const;
  // The length of the shape from x's point to the next point, in metres by the parcel's scale (0 when
  // unreadable).
  virtual uint32_t LinkShapeLength(const PATH_ParcelLabel* x);
  // An absolute position (1/256 arc-second) from a parcel-relative one and the parcel's identity.
  virtual bool ParcelPosition(const uint32_t identity[2], uint16_t x, uint16_t y, int32_t out[2]) const;

  // The link at x (the step from x's point to the next): part B of its record, the node record of x's
  // element and its flags word, and the link's 6-byte shape reference (first identity, span).
  struct DecodedLink {
    uint16_t partB[7];
    uint16_t node[10];
    uint16_t elementFlags;
    uint8_t shapeRef[6];
  };
  bool DecodeLinkAt(const PATH_ParcelLabel* x, DecodedLink* out) const;

  // Writer operations later stages may replace. The flagged length: adds the length when the entry's
  // length word has bit 15. The end record's 32-bit value at byte 28. Road kind 10 marks the section.
  // The number word of an entry (bytes 10-11). The link's identifier entry: appends it to the ids
  // (count entries so far) and sets bit 2 of bytes 10-11; 1 when one was listed.
  virtual void AddFlaggedLength(const uint8_t entry[18], const PATH_ParcelLabel* label, uint32_t* total,
                                uint32_t length);
  virtual void SetEndRecordValue(uint8_t record[144], uint16_t attribute, uint32_t value);
  virtual void MarkKindTen(uint16_t kind, uint16_t* sectionFlags);
  virtual void SetLinkNumber(uint8_t entry[18], uint16_t kind, uint16_t attribute, uint32_t value);
  virtual int AddLinkIdEntry(uint8_t entry[18], const PATH_ParcelLabel* x, uint8_t* ids, uint16_t count);
  // Route planning's reading of a link's shape data at a point: a signed code (negative when the
  // point carries a road identifier) and the identifier's two words. Positive when it could be read.
  // The network parcel data carry no identifier records, so nothing is found by default.
  virtual int WalkLinkShape(const PATH_ParcelLabel* at, int16_t* code, uint16_t words[2]);
  // The end record's base, link list, flag word and bearing (q the result, x its expansion, first and
  // last the route's labels in chain order); false when a part cannot be read.
  bool FillEndRecord(const PATH_ParcelLabel* q, const PATH_ParcelLabel& x, const PATH_ParcelLabel* first,
                     const PATH_ParcelLabel* last, const PATH_ParcelLabel* endList, uint32_t k, bool reverse,
                     uint8_t record[144]);
  // The bearing word of a label's link in travel order (degrees from north, the node's attribute
  // bits 9-14, bit 15 valid); 0 when its points cannot be read.
  uint16_t BearingWord(const PATH_ParcelLabel* label, bool reverse);

  PATH_NetParcelCache* Cache() const { return parcelCache; }
  PATH_NetParcelFinder* Finder() const { return finder_; }
  PATH_ParcelSearchEngine* Engine() const { return engine; }
  PATH_ParcelTable* Table() const;
  const PATH_ParcelContext& Context() const { return context_; }
  // The point-link list of parcel table slot i (the caller's memory).
  const uint8_t* PointLinkList(int i) const { return i >= 0 && i < PATH_PARCEL_SLOTS ? pointLinkLists_[i] : nullptr; }

  PATH_SearchStep* step = nullptr;
  PATH_ParcelSearchEngine* engine = nullptr;
  PATH_ParcelSettings* settings = nullptr;
  PATH_ParcelRequest* request = nullptr;
  uint8_t* workMemory = nullptr;
  uint16_t gridElementSize = 0;
  uint16_t runKind = 0;
  PATH_ResultBuffer* resultBuffer = nullptr;
  uint16_t runFlags = 0;
  uint8_t startEnd[12] = {};
  const PATH_LinkCandidate* goalCandidates[8] = {};
  uint32_t searchWord = 0;
  uint16_t viaIndex = 0;
  PATH_NetParcelCache* parcelCache = nullptr;
  uint16_t sectionStartCandidate = 255;
  uint16_t sectionGoalCandidate = 255;
  const PATH_StartZoneRecord* startZoneRecord = nullptr;

 protected:
  // Fills slot i of the table from the parcel's data; 0 or a status.
  int WriteEntry(int i, uint32_t data, uint32_t value);
  int SetScaleFactors(uint32_t data);

  // The running state of one section's write.
  struct SectionWrite {
    uint16_t links = 0, parcels = 0, ids = 0, parcelsLeft = 0, sectionFlags = 0;
    uint8_t* parcelSlots = nullptr;
    uint8_t* idSlots = nullptr;
    uint32_t lastParcel[2] = {};
    uint32_t length = 0, flaggedLength = 0, endFactor = 0;
    std::vector<uint32_t> written, unwritten;  // chain places, in travel order
  };
  int BuildLinkEntry(const PATH_ParcelLabel* label, bool reverse, uint8_t entry[18], SectionWrite* w, bool* written);
  int WriteLinks(const std::vector<PATH_ParcelLabel*>& order, const PATH_ParcelLabel* seed, bool reverse, bool direct,
                 SectionWrite* w);
  // The seed's start candidate (its list index in *index; the start end is kept) and the goal
  // candidate of the via index; null when there is none.
  const PATH_LinkCandidate* SeedCandidate(const PATH_ParcelLabel* seed, uint16_t* index);
  const PATH_LinkCandidate* ViaCandidate(uint16_t* index) const;
  // A candidate end of an entry (at the section's start or its end); false when the candidate's link
  // is not the entry's.
  bool ApplyCandidateEnd(uint8_t entry[18], const PATH_LinkCandidate* c, bool atStart, SectionWrite* w);
  // The end factor of the route's end label and its written length.
  uint32_t EndFactor(const PATH_ParcelLabel* label, uint32_t length);
  // The section's two end positions.
  int EndPositions(const std::vector<PATH_ParcelLabel*>& order, const SectionWrite& w, bool reverse, bool direct,
                   int32_t out[4]);
  bool startEndKept_ = false;

  PATH_ParcelContext context_;
  PATH_NetParcelFinder* finder_ = nullptr;
  const uint8_t* pointLinkLists_[PATH_PARCEL_SLOTS] = {};
  // The accepted start candidates of the run (list indexes); the goal-side count after clamping.
  int16_t goalCount_ = 0;
};
