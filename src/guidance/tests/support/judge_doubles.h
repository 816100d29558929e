// Doubles of the guide-point search's neighbours: the judgement, the pre-judgements with their work
// record, the hold test, the lane query and the continuous-point check, scripted per node of a
// route (the node at the end of the link that arrives there), and recording doubles of the guide
// item builders and the look-ahead walker's start reference. JudgeDoubles installs all of them for
// its lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "guidance/gud_item_services.h"
#include "guidance/gud_judge_if.h"

// What the doubles answer at one node.
struct NodeScript {
  uint16_t turnKind = 0;  // the judgement's answer; bit 15 makes the node a guide point
  uint16_t kind = 0;      // the guide-point kind word it fills in
  int16_t back = 0;       // ring links behind the node where the guide point lies
  uint8_t hold = 0;       // the entry's hold flag
  uint16_t preKind = 0;   // the kind pre-judgement: 0 none, 4 ignore, else an entry from it
  uint16_t preTurnKind = 0x8001, preKindWord = 14;  // that entry's turn-kind and kind words
  uint8_t crossResult = 0;
  bool lanes = false;     // the lane query's answer
  uint16_t laneCount = 0, laneValue1 = 0, laneValue2 = 0;
};

class JudgeDoubles : public GUD_GP_JudgeServices,
                     public GUD_GP_GuideItemBuilderIf,
                     public GUD_GP_StartReferenceIf {
 public:
  JudgeDoubles();
  ~JudgeDoubles() override;
  JudgeDoubles(const JudgeDoubles&) = delete;
  JudgeDoubles& operator=(const JudgeDoubles&) = delete;

  // The script of the node at the end of the link with this id.
  NodeScript& At(uint32_t arrivingLinkId) { return nodes[arrivingLinkId]; }
  std::map<uint32_t, NodeScript> nodes;
  // Nodes without a script of their own (none: the default script).
  std::function<NodeScript(const GUD_LinkRecord& link, const GUD_BranchTable& table)> rule;
  // A rule for long drives: every node where the route turns by more than 45 degrees is a guide
  // point of kind 14, turning right or left.
  static NodeScript TurnsOver45(const GUD_LinkRecord& link, const GUD_BranchTable& table);
  const NodeScript& ScriptOf(const GUD_LinkRecord& link, const GUD_BranchTable& table);

  struct JudgeCall {
    uint32_t linkId, nextLinkId;
    uint16_t lastKind, recordsWritten;
    uint32_t pendingWord;
  };
  struct HoldCall {
    uint16_t kind;
    uint32_t metres, flag;
    bool held;
  };
  struct ContCall {
    uint16_t previousKind, kind;
    int32_t distance;
    uint32_t previousFlag, flag;
  };
  std::vector<JudgeCall> judged;
  std::vector<HoldCall> holdTests;
  std::vector<ContCall> contChecks;
  std::vector<int16_t> laneQueries;  // route link index asked
  std::vector<uint32_t> crossings;   // sequence of each crossing item built
  std::vector<uint32_t> crossingRouteIds;
  std::vector<uint32_t> arrows;      // sequence of each arrow item built
  std::vector<GUD_GP_StartReference> startReferences;
  int starts = 0, resets = 0, judgesMade = 0;
  int worksMade = 0, worksLive = 0;
  GUD_GP_SearchGuidePoint* startedFor = nullptr;

  // Services.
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
  // Item builders and start reference.
  uint32_t BuildCrossing(uint32_t routeId, const GUD_GuideInfoEntry& entry) override;
  uint32_t BuildArrow(uint32_t sequence, GUD_GP_RoundaboutSave* save) override;
  void SetStartReference(const GUD_GP_StartReference& reference) override;

 private:
  NodeScript ruled_;
};


// The item makers of the guide item builders, scripted: the node lookup's status and crossing
// record, each maker's success and the words it leaves in its section, the link reference's status,
// the item helper's marker byte. Every call is recorded by name. Installs itself for its lifetime.
class ItemServicesDouble : public GUD_GP_ItemServices {
 public:
  ItemServicesDouble() { GUD_SetItemServices(this); }
  ~ItemServicesDouble() override { GUD_SetItemServices(nullptr); }

  uint32_t lookupStatus = 0;
  uint16_t recordFlags = 0;  // GUD_NODE_*
  struct Maker {
    bool ok = true;
    uint16_t first = 1, second = 0;  // the leading words of its two parts
  };
  Maker lanes, signboard, laneBoard, name, extraLanes, directionSigns, forkList;
  uint16_t extraLanePair[2] = {0x0300, 0xA000};  // three lanes, mask bits 15 and 13
  uint8_t forkCodes[4] = {0, 0, 0, 0};           // fork list codes (count = the non-zero ones)
  uint32_t linkRefStatus = 0;
  uint8_t marker = 0;
  std::vector<std::string> calls;
  std::vector<std::pair<uint16_t, GUD_CoordBox>> roundabouts;  // sequence and box

  uint32_t NodeLookup(const KWI_BlockView& parcel, const GUD_GuideInfoEntry& entry,
                      GUD_GP_CrossingRecord* out) override;
  bool LaneMaker(const GUD_GP_SectionInput& in, GUD_CrossingSection* out) override;
  bool SignMaker(const GUD_GP_SectionInput& in, GUD_SignMode mode, GUD_CrossingItem* item) override;
  bool NameMaker(const GUD_GP_SectionInput& in, uint8_t out[GUD_CROSSING_NAME_BYTES]) override;
  bool ExtraLaneMaker(const GUD_GP_SectionInput& in, uint16_t pair[2]) override;
  bool DirSignMaker(const GUD_GP_SectionInput& in, GUD_SignSection* out) override;
  bool ForkListMaker(const GUD_GP_SectionInput& in, uint8_t list[GUD_CROSSING_FORK_BYTES]) override;
  uint32_t LinkRefMaker(const GUD_GP_SectionInput& in, uint8_t part[GUD_CROSSING_LINK_REF_BYTES]) override;
  void ItemHelper(const GUD_GuideInfoEntry& entry, GUD_CrossingItem* item) override;
  void RoundaboutMaker(GUD_ArrowItem* item, uint16_t sequence, const GUD_CoordBox& box) override;
};
