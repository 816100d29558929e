/*
 * Stands in for the judgement side of the guide-point search and for the item makers, answering
 * from scripts and recording the calls. JudgeDoubles publishes itself through gDoubles, where the
 * judges made by the hook read their scripts and leave their counts. Scripts are keyed by the id
 * of the link arriving at a node; the judgement falls back to the rule for an unscripted node,
 * while the pre-judgements and the lane query do not. ItemServicesDouble is installed separately
 * and shares no state with JudgeDoubles.
 */
#include "guidance/tests/support/judge_doubles.h"

#include <cstring>

#include "guidance/gud_gp_search.h"

namespace {
// The maker hook passes no context, so scripted judges reach their doubles through this pointer.
// It holds one instance: a second JudgeDoubles would replace the first, and destroying either one
// clears it.
JudgeDoubles* gDoubles = nullptr;

// Counts itself in the owner's worksLive, so 0 there means that each work record handed out was
// destroyed. The doubles have to outlive these records, whose destructor still writes through the
// pointer.
class CountedWork : public GUD_GP_PreJudgeWork {
 public:
  explicit CountedWork(int* live) : live_(live) { ++*live_; }
  ~CountedWork() override { --*live_; }

 private:
  int* live_;
};

class ScriptedJudge : public GUD_GP_GuidePointJudge {
 public:
  uint32_t Start(GUD_GP_SearchGuidePoint* search) override {
    ++gDoubles->starts;
    gDoubles->startedFor = search;
    return 0;
  }
  uint16_t Judge(const GUD_LinkRecord& link, const GUD_LinkRecord& next, GUD_BranchTable& table,
                 GUD_GuideInfoEntry* entry, int16_t* back, uint16_t lastKind, uint16_t recordsWritten,
                 uint32_t pendingWord) override {
    gDoubles->judged.push_back({link.item.head.linkId, next.item.head.linkId, lastKind, recordsWritten, pendingWord});
    // The call is logged before the script is looked up, so a rule already finds this node at the
    // back of judged.
    const NodeScript& s = gDoubles->ScriptOf(link, table);
    *back = s.back;
    // Without bit 15 the entry stays as it came: turnKind 0x0002 answers only the kind and back,
    // while 0x8002 also fills in the kind word and the hold flag.
    if ((s.turnKind & GUD_TURN_GUIDE_POINT) == 0) return s.turnKind;
    entry->guidePointKind = s.kind;
    entry->holdFlag = s.hold;
    return s.turnKind;
  }
  void Reset() override { ++gDoubles->resets; }
};

std::unique_ptr<GUD_GP_GuidePointJudge> MakeScriptedJudge() {
  if (gDoubles == nullptr) return nullptr;
  ++gDoubles->judgesMade;
  return std::make_unique<ScriptedJudge>();
}
}  // namespace

JudgeDoubles::JudgeDoubles() {
  gDoubles = this;
  GUD_SetJudgeMaker(MakeScriptedJudge);
  GUD_SetJudgeServices(this);
  GUD_SetGuideItemBuilder(this);
  GUD_SetStartReferenceHolder(this);
}

JudgeDoubles::~JudgeDoubles() {
  GUD_SetJudgeMaker(nullptr);
  GUD_SetJudgeServices(nullptr);
  GUD_SetGuideItemBuilder(nullptr);
  GUD_SetStartReferenceHolder(nullptr);
  gDoubles = nullptr;
}

const NodeScript& JudgeDoubles::ScriptOf(const GUD_LinkRecord& link, const GUD_BranchTable& table) {
  auto it = nodes.find(link.item.head.linkId);
  if (it != nodes.end()) return it->second;
  // The rule's result is parked in ruled_ so that a reference can be returned. The next lookup of
  // an unscripted node overwrites it, so copy the script if it must last longer.
  ruled_ = rule ? rule(link, table) : NodeScript{};
  return ruled_;
}

std::unique_ptr<GUD_GP_PreJudgeWork> JudgeDoubles::NewPreJudgeWork() {
  ++worksMade;
  return std::make_unique<CountedWork>(&worksLive);
}

uint16_t JudgeDoubles::PreJudgeKind(GUD_GP_PreJudgeWork& /*work*/, int16_t /*routeLinkIndex*/,
                                    const GUD_LinkRecord& current, const GUD_LinkRecord& /*next*/,
                                    GUD_GP_PreJudgeRecord* out) {
  auto it = nodes.find(current.item.head.linkId);
  // The rule is not asked here: a node missing from nodes answers GUD_PRE_KIND_NONE, even if the
  // rule would make it a guide point.
  const uint16_t kind = it != nodes.end() ? it->second.preKind : GUD_PRE_KIND_NONE;
  out->words[0] = kind;
  return kind;
}

uint8_t JudgeDoubles::PreJudgeCross(GUD_GP_PreJudgeWork& /*work*/, int16_t /*routeLinkIndex*/,
                                    const GUD_LinkRecord& current, const GUD_LinkRecord& /*next*/,
                                    const GUD_BranchTable& /*table*/) {
  auto it = nodes.find(current.item.head.linkId);
  return it != nodes.end() ? it->second.crossResult : 0;
}

void JudgeDoubles::MakeEntryFromPreJudge(GUD_GP_PreJudgeWork& /*work*/, const GUD_LinkRecord& current,
                                         const GUD_BranchTable& table, const GUD_GP_PreJudgeRecord& /*record*/,
                                         GUD_GuideInfoEntry* out) {
  const NodeScript& s = nodes[current.item.head.linkId];
  // Bit 15 is forced on, so a scripted 0x0001 becomes 0x8001 and the entry is a guide point either
  // way.
  out->turnKind = static_cast<uint16_t>(s.preTurnKind | GUD_TURN_GUIDE_POINT);
  out->guidePointKind = s.preKindWord;
  out->incomingAngle = table.incomingAngle;
  // A chosen index outside the table gives angle 0 instead of a read past the array.
  out->turnAngle = table.chosen < GUD_BRANCH_MAX ? table.angle[table.chosen] : 0;
  GUD_PlaceAtTravelEnd(current.item, out);
}

void JudgeDoubles::CheckContPoint(uint16_t* previousKind, uint16_t* kind, int32_t distance, uint32_t previousFlag,
                                  uint32_t flag) {
  // The kinds are copied as they stand at the call and handed back unchanged, although the
  // pointers would allow a rewrite.
  contChecks.push_back({*previousKind, *kind, distance, previousFlag, flag});
}

bool JudgeDoubles::HoldTest(uint16_t kindWord, uint32_t metres, uint32_t flag) {
  // The limit is 350 m for a kind without bit 0x100 and a flag other than 1, else 1000 m. At 351
  // m, kind 14 is not held with flag 0 but is held with flag 1.
  const bool held = (kindWord & 0x100) == 0 && flag != 1 ? metres < 351 : metres < 1001;
  holdTests.push_back({kindWord, metres, flag, held});
  return held;
}

bool JudgeDoubles::LaneQuery(const GUD_LinkRecord& /*next*/, int16_t routeLinkIndex, uint16_t* /*unused*/,
                             uint16_t* count, uint16_t* value1, uint16_t* value2) {
  laneQueries.push_back(routeLinkIndex);
  if (judged.empty()) return false;
  // The query names no arriving link, so the script of the node judged last answers. Before the
  // first judgement, or without lanes in that script, the outputs stay untouched.
  auto it = nodes.find(judged.back().linkId);
  if (it == nodes.end() || !it->second.lanes) return false;
  *count = it->second.laneCount;
  *value1 = it->second.laneValue1;
  *value2 = it->second.laneValue2;
  return true;
}

uint32_t JudgeDoubles::BuildCrossing(uint32_t routeId, const GUD_GuideInfoEntry& entry) {
  // Both lists grow together, so the same index gives a crossing's sequence and its route id.
  crossings.push_back(entry.sequence);
  crossingRouteIds.push_back(routeId);
  return 0;
}

uint32_t JudgeDoubles::BuildArrow(uint32_t sequence, GUD_GP_RoundaboutSave* /*save*/) {
  arrows.push_back(sequence);
  return 1;
}

void JudgeDoubles::SetStartReference(const GUD_GP_StartReference& reference) { startReferences.push_back(reference); }

// --- Item makers ---

uint32_t ItemServicesDouble::NodeLookup(const KWI_BlockView&, const GUD_GuideInfoEntry&, GUD_GP_CrossingRecord* out) {
  calls.push_back("node");
  *out = {};
  // The cleared record and its flags are delivered whatever lookupStatus says.
  out->flags = recordFlags;
  return lookupStatus;
}

namespace {
template <typename Section>
bool FillParts(const ItemServicesDouble::Maker& m, Section* out) {
  // A failing maker leaves its section untouched; a successful one writes only the leading words
  // of the two parts.
  if (!m.ok) return false;
  out->part[0].word = m.first;
  out->part[1].word = m.second;
  return true;
}
}  // namespace

bool ItemServicesDouble::LaneMaker(const GUD_GP_SectionInput&, GUD_CrossingSection* out) {
  calls.push_back("lanes");
  return FillParts(lanes, out);
}

bool ItemServicesDouble::SignMaker(const GUD_GP_SectionInput&, GUD_SignMode mode, GUD_CrossingItem* item) {
  // The mode picks both the script and the section filled, and the two cases are recorded under
  // different names.
  if (mode == GUD_SIGN_LANE_BOARD) {
    calls.push_back("lane board");
    return FillParts(laneBoard, &item->lanes);
  }
  calls.push_back("signboard");
  return FillParts(signboard, &item->signs);
}

bool ItemServicesDouble::NameMaker(const GUD_GP_SectionInput&, uint8_t out[GUD_CROSSING_NAME_BYTES]) {
  calls.push_back("name");
  // A failing maker may leave a part written; the builder clears it.
  std::memset(out, 'N', GUD_CROSSING_NAME_BYTES);
  return name.ok;
}

bool ItemServicesDouble::ExtraLaneMaker(const GUD_GP_SectionInput&, uint16_t pair[2]) {
  calls.push_back("extra lanes");
  if (!extraLanes.ok) return false;
  pair[0] = extraLanePair[0];
  pair[1] = extraLanePair[1];
  return true;
}

bool ItemServicesDouble::DirSignMaker(const GUD_GP_SectionInput&, GUD_SignSection* out) {
  calls.push_back("direction signs");
  return FillParts(directionSigns, out);
}

bool ItemServicesDouble::ForkListMaker(const GUD_GP_SectionInput&, uint8_t list[GUD_CROSSING_FORK_BYTES]) {
  calls.push_back("fork list");
  uint8_t n = 0;
  // Codes are packed from byte 3 without their zeros and counted in byte 0: {5, 0, 7, 0} gives
  // list[3] = 5, list[4] = 7 and list[0] = 2. This happens even when the maker then reports
  // failure.
  for (uint8_t code : forkCodes) {
    if (code != 0) list[3 + n++] = code;
  }
  list[0] = n;
  return forkList.ok;
}

uint32_t ItemServicesDouble::LinkRefMaker(const GUD_GP_SectionInput&, uint8_t part[GUD_CROSSING_LINK_REF_BYTES]) {
  calls.push_back("link reference");
  part[0] = 1;
  return linkRefStatus;
}

void ItemServicesDouble::ItemHelper(const GUD_GuideInfoEntry&, GUD_CrossingItem* item) {
  calls.push_back("item helper");
  item->marker = marker;
}

void ItemServicesDouble::RoundaboutMaker(GUD_ArrowItem*, uint16_t sequence, const GUD_CoordBox& box) {
  calls.push_back("roundabout");
  roundabouts.push_back({sequence, box});
}

NodeScript JudgeDoubles::TurnsOver45(const GUD_LinkRecord&, const GUD_BranchTable& table) {
  // Angles are 1/65536 of a circle, so 45 degrees is 65536 / 8 = 8192.
  constexpr int16_t kTurn45 = 8192;
  NodeScript s;
  const int16_t turn = table.chosen < GUD_BRANCH_MAX ? table.angle[table.chosen] : 0;
  // The comparison is strict: 8192 keeps the default script, 16384 gives 0x8012 and -16384 gives
  // 0x8002. A chosen index outside the table counts as turn 0.
  if (turn > kTurn45 || turn < -kTurn45) {
    s.turnKind = turn > 0 ? 0x8012 : 0x8002;
    s.kind = 14;
  }
  return s;
}
