// The lane information of a guide point, read from the lane section of a link's extension entry:
// how many lanes there are, which arrows each lane shows and which lanes lead along the route; and
// the questions of the guide-point search that rest on lane data (the branch class of a fork, the
// direction code of a branch, whether a fork's other exits are unambiguous, the route's own lanes).
//
// Lane section: laneCount lane entries from the item base + laneOffset, each
//   word 0  bits 14-15 direction code for the guide link, bits 10-13 lane count (0: none),
//           bits 2-9 layout byte B (bits 6-7 left edge lanes, bits 4-5 right edge lanes)
//   word 1  number of exit patterns (at most 16)
//   patterns: word 0 (bits 12-15 layer of the next link, bits 10-11 its direction code, bit 9 an
//           extra word follows, bits 1-4 branch shape), word 1 lane mask (bit 15 lane 0), word 2
//           (low byte branch type t, high byte k link references), word 3 (bits 5-13 exit angle in
//           degrees, 511 none; bits 14-15 pattern kind, 1 branch information), [extra], k references
//           of three words.
// An exit angle a becomes r = (a + 180) mod 360 and one of seven arrow bits by sector.
#pragma once

#include <cstdint>

#include "guidance/gud_item_maker.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_next_link.h"

constexpr uint32_t GUD_LANES = 16;
constexpr uint8_t GUD_LANE_ROUTE = 0x80;

// The lane record of a guide point (20 bytes): lane count, layout byte B, one picture code per lane
// with bit 7 for a lane along the route.
struct GUD_LaneRecord {
  uint16_t laneCount;
  uint16_t layout;
  uint8_t lanes[GUD_LANES];
};
static_assert(sizeof(GUD_LaneRecord) == 20);

// One pattern's header as the lane section holds it: its four words.
struct GUD_LanePatternHeader {
  uint16_t w[4];
};
static_assert(sizeof(GUD_LanePatternHeader) == 8);

// The patterns one MakeLaneInfo call has accepted, and the arrow bits settled by a conflict.
struct GUD_LaneMergeState {
  struct Pattern {
    uint16_t mask;
    uint16_t turnWord;  // bits 0-13 r, bit 15 the route's pattern
  } patterns[GUD_LANES];
  uint16_t count;
  uint8_t settled;
};

enum GUD_LaneMode : uint32_t { GUD_LANE_MODE_NONE = 0, GUD_LANE_MODE_RING = 1, GUD_LANE_MODE_GUIDE_INFO = 2 };

// What MarkSideLanes needs of the guide point: its flag word, its lane record, and in mode 1 the
// ring records of the coming guide points (fewer than 32 records ahead are compared).
struct GUD_SideLaneInput {
  uint16_t* flagWord;
  const GUD_LaneRecord* lanes;
  const GUD_LinkRecord* ring;  // the route-link ring (512 records)
  uint32_t ringIndex;          // the guide point's ring record
  const uint16_t* aheadRingIndexes;
  uint32_t aheadCount;
};

class GUD_GP_LaneItem : public GUD_GP_ItemMaker {
 public:
  // 1 with the lane record made. Mode 1: the route is checked against the ring records at ring
  // index `index` and after it (the record there must be the guide link's); mode 2 against those of
  // guide-info entry `index`; other modes make no route check.
  virtual int32_t MakeLaneInfo(GUD_LaneRecord* laneRecord, const GUD_LinkRecord& guideRecord,
                               const KWI_BlockView& extRecord, const GUD_GP_LinkExtEntry& entry, uint32_t mode,
                               uint32_t index);
  // 1 when the route's exit has lanes no other exit uses; arrowWord = arrow bit | lane count << 8.
  virtual int32_t CheckTurnLanes(const KWI_BlockView& extRecord, const GUD_GP_LinkExtEntry& entry,
                                 const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint16_t* arrowWord,
                                 uint16_t* laneMask);
  // The class of the route's branch pattern (0, 1, 2) or 4 when none; the pattern's header copied.
  virtual uint16_t FindRouteBranch(int16_t roadClass, const GUD_LinkRecord& guideRecord,
                                   const GUD_LinkRecord& nextRecord, GUD_LanePatternHeader* patternHeader);
  virtual void MarkSideLanes(uint32_t mode, const GUD_LinkRecord& guideRecord, const GUD_GP_CrossLinks& crossLinks,
                             const GUD_SideLaneInput& guidePoint);
  // A fork's guide kind and direction code into the candidate entry: 1, 2 or 4 (0 without branch
  // information).
  virtual uint32_t ClassifyBranch(const GUD_LinkRecord& guideRecord, const GUD_GP_CrossLinks& crossLinks,
                                  const GUD_LanePatternHeader* patternHeader, GUD_GuideInfoEntry* candidate);
  virtual uint32_t CheckLaneFork(int16_t roadClass, const GUD_LinkRecord& guideRecord,
                                 const GUD_GP_CrossLinks& crossLinks);
  virtual uint32_t ClassifyNodeExit(const GUD_LinkRecord& guideRecord, const GUD_GP_CrossLinks& crossLinks,
                                    GUD_GuideInfoEntry* candidate);

  // Word offsets in the record of lane entry `index` and of a pattern; false when the walk leaves
  // the record (it is then marked bad) or the index lies beyond the counts.
  virtual bool FindLaneEntry(GUD_RecordWords& words, const GUD_GP_LinkExtEntry& entry, uint32_t index,
                             uint64_t* entryAt);
  virtual bool GetPattern(GUD_RecordWords& words, uint64_t laneEntryAt, uint32_t index, uint64_t* referencesAt,
                          GUD_LanePatternHeader* header);
  virtual bool HasLaneSection(const GUD_GP_LinkExtEntry& entry);
  virtual int32_t AddLanePattern(const GUD_LinkRecord& guideRecord, GUD_RecordWords& words, uint64_t laneEntryAt,
                                 uint32_t patternIndex, uint8_t lanes[GUD_LANES], uint32_t mode,
                                 GUD_LaneMergeState* state, uint32_t index);
  virtual uint8_t AngleToArrowBit(uint32_t r);
  virtual int32_t MergeLanePattern(uint8_t lanes[GUD_LANES], uint16_t turnWord, uint16_t laneMask,
                                   GUD_LaneMergeState* state);
  virtual uint32_t CloserAngle(uint32_t a, uint32_t b, uint8_t arrowBits);
  virtual uint32_t CountArrowBits(uint8_t laneByte);
  virtual uint8_t ArrowCode(uint8_t laneByte);
  virtual int32_t IsArrowFree(const uint8_t lanes[GUD_LANES], uint8_t bit);
  virtual void SetLaneArrow(uint8_t lanes[GUD_LANES], uint32_t lane, uint16_t laneMask, uint8_t bit, uint8_t routeBit);
  virtual void MarkArrowSettled(GUD_LaneMergeState* state, uint8_t bitA, uint8_t bitB);
  virtual uint16_t ClassifyPattern(const GUD_LanePatternHeader* header);
  virtual uint32_t CheckForkExits(const GUD_GP_CrossLinks& crossLinks);

  uint16_t RouteFound() const { return routeFound_; }
  // The extension record and entry of a link, through the holder; false when the link has none.
  bool FetchEntry(GUD_ParcelRecordHolder* holder, const GUD_LinkRecord& link, KWI_BlockView* record,
                  GUD_GP_LinkExtEntry* entry);

 protected:
  // Whether the pattern at `at` leads along the route: its layer and direction code against the
  // next link, and its k references against the stored route after the guide link.
  bool PatternOnRoute(const GUD_LinkRecord& guide, const GUD_LinkRecord& next, GUD_RecordWords& words,
                      const GUD_LanePatternHeader& h, uint64_t referencesAt);
  // Fills the candidate's place from the guide link and the node.
  void FillCandidate(const GUD_LinkRecord& guideRecord, const GUD_GP_CrossLinks& crossLinks,
                     GUD_GuideInfoEntry* candidate);

  uint16_t routeFound_ = 0;
};

// The services of the search that the judgement's neighbours give: the lane item for the
// pre-judgements and the lane query, the continuous-point check and the hold test.
class GUD_GP_JudgeServicesImpl : public GUD_GP_JudgeServices {
 public:
  std::unique_ptr<GUD_GP_PreJudgeWork> NewPreJudgeWork() override;
  uint16_t PreJudgeKind(GUD_GP_PreJudgeWork& work, int16_t routeLinkIndex, const GUD_LinkRecord& current,
                        const GUD_LinkRecord& next, GUD_GP_PreJudgeRecord* out) override;
  uint8_t PreJudgeCross(GUD_GP_PreJudgeWork& work, int16_t routeLinkIndex, const GUD_LinkRecord& current,
                        const GUD_LinkRecord& next, const GUD_BranchTable& table) override;
  void MakeEntryFromPreJudge(GUD_GP_PreJudgeWork& work, const GUD_LinkRecord& current, const GUD_BranchTable& table,
                             const GUD_GP_PreJudgeRecord& record, GUD_GuideInfoEntry* out) override;
  void CheckContPoint(uint16_t* previousKind, uint16_t* kind, int32_t distance, uint32_t previousFlag,
                      uint32_t flag) override;
  bool HoldTest(uint16_t kindWord, uint32_t metres, uint32_t flag) override;
  bool LaneQuery(const GUD_LinkRecord& next, int16_t routeLinkIndex, uint16_t* unused, uint16_t* count,
                 uint16_t* value1, uint16_t* value2) override;

 private:
  GUD_GP_LaneItem lanes_;
  // The node the pre-judgements were last asked about; the lane query of the same node reads the
  // link arriving there.
  GUD_LinkRecord current_ = {};
  GUD_LinkRecord next_ = {};
};
