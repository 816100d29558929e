/*
 * Runs road searches over a single network block and writes the same block as a plain directed
 * graph, so that another router can solve it with the same evaluator costs. Build or Use has to
 * succeed first: the block is copied into members, becomes section 0, and the engine is given its
 * memory. Run then fills the end lists, starts the engine and reads costs back out of that memory
 * before another search reuses it. The engine pointer and the section table are global, so two of
 * these objects should not be in use at once.
 */
#include "routesearch/peer/road_search_bench.h"

#include <cstring>

#include "routesearch/path_link_cost.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_route_records.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_engine.h"
#include "routesearch/path_search_tree.h"
#include "routesearch/path_sections.h"

namespace {
void FillList(std::vector<uint8_t>* list, const std::vector<PATH_RouteHeader>& records) {
  // Room for one record more than given, which stays zero; routeCount does not include it.
  list->assign(sizeof(PATH_RouteHead) + sizeof(PATH_RouteHeader) * (records.size() + 1), 0);
  auto* l = reinterpret_cast<PATH_EndRecordList*>(list->data());
  l->head.routeCount = static_cast<uint16_t>(records.size());
  std::memcpy(list->data() + sizeof(PATH_RouteHead), records.data(), sizeof(PATH_RouteHeader) * records.size());
}
}  // namespace

PATH_RouteHeader PATH_RoadSearchBench::NodeRecord(uint32_t node) {
  PATH_RouteHeader r{};
  r.nodeNo = static_cast<uint16_t>(node);
  r.arrivingSlot = 0x8000 | 0x1FF;  // no arriving link: the search starts at the node itself
  return r;
}

PATH_RoadSearchBench::PATH_RoadSearchBench() : previous_(PATH_SearchEngine) {}

// The section table outlives this object and would keep an entry for its block, so it is cleared
// before the members go. The engine pointer found at construction is put back last.
PATH_RoadSearchBench::~PATH_RoadSearchBench() {
  step_.reset();
  PATH_SectionList::Clear();
  PATH_SearchEngine = previous_;
}

bool PATH_RoadSearchBench::Build(const std::string& text, std::string* error, uint16_t level) {
  if (!MapText_Parse(text, &map_, error)) return false;
  std::vector<KWW_NetBlock> written;
  KWW_NetBlockLayout layout;
  if (!KWW_BuildNetBlocks(map_, {layout}, &written, error)) return false;
  return Use(written[0], error, level);
}

bool PATH_RoadSearchBench::Use(const KWW_NetBlock& block, std::string* error, uint16_t level) {
  // A copy is kept, so the caller's block may go away after the call.
  block_ = block;
  words_ = KWW_HostWords(block_.bytes);
  region_ = KWW_HostWords(block_.regionRecord);
  data_.level = level;
  data_.blockId = 1;
  data_.recordIndex = 0;
  std::memcpy(data_.recordLengths, block_.recordLengths, sizeof data_.recordLengths);
  // Both views point into region_ and words_, which must stay unchanged while searches run. Their
  // length is in bytes, two per host word: 100 words give 200.
  data_.selected = KWI_BlockView(region_.data(), 2 * region_.size());
  data_.record = KWI_BlockView(words_.data(), 2 * words_.size());
  uint16_t first = 0, count = 0;
  if (PATH_NetBlock_LocateTables(data_.record, &data_.tables, &first, &count) != 0) {
    *error = "the block's tables cannot be located";
    return false;
  }
  PATH_InstallEngine();
  step_ = std::make_unique<PATH_CtrlSearchStep>();
  // Init reports success with 1, whereas the table lookup above does so with 0.
  if (step_->Init() != 1) {
    *error = "the engine's members cannot be made";
    return false;
  }
  // Clearing first makes this block section 0, the index that WriteLinkGraph and ReverseVertex put
  // into their node references.
  PATH_SectionList::Clear();
  step_->sections.Append(data_, 0);
  // Both buffers get their full size before the engine receives the address of the search area;
  // resizing that one later could move it.
  area_.assign(PATH_SEARCH_AREA_BYTES, 0);
  output_.assign(PATH_NET_ROUTE_BYTES * PATH_NET_ROUTES, 0);
  PATH_SearchEngine->TakeSearchMemory(step_.get(), area_.data());
  return true;
}

// Translates the map's node index into the block's own numbering, which is what Route expects; an
// unknown name gives -1.
int PATH_RoadSearchBench::NodeOf(const std::string& name) const {
  const int n = map_.FindNode(name);
  return n < 0 ? -1 : block_.nodeNumber[static_cast<size_t>(n)];
}

PATH_RoadSearchBench::Result PATH_RoadSearchBench::Route(uint32_t fromNode, uint32_t toNode, bool oneSided,
                                                         uint16_t routeCount) {
  return Run({NodeRecord(fromNode)}, {NodeRecord(toNode)}, oneSided ? PATH_MODE_ONE_SIDED : 0, routeCount);
}

PATH_RoadSearchBench::Result PATH_RoadSearchBench::Run(const std::vector<PATH_RouteHeader>& starts,
                                                       const std::vector<PATH_RouteHeader>& goals, uint16_t mode,
                                                       uint16_t routeCount, uint16_t pass) {
  // The lists are members because the step still holds pointers to them after this call; the next
  // Run overwrites them.
  FillList(&starts_, starts);
  FillList(&goals_, goals);
  const bool oneSided = (mode & PATH_MODE_ONE_SIDED) != 0;
  PATH_SearchStep& s = *step_;
  s.ends.mode = mode;
  s.ends.routeCount = routeCount;
  s.ends.stage = 2;
  s.ends.pass = pass;
  s.ends.startRecords = reinterpret_cast<const PATH_EndRecordList*>(starts_.data());
  s.ends.endRecords = reinterpret_cast<const PATH_EndRecordList*>(goals_.data());
  // The one-sided fields get the same lists, so mode alone decides which kind of search runs.
  s.ends.startOneSided = s.ends.startRecords;
  s.ends.endOneSided = s.ends.endRecords;
  s.ends.output = output_.data();
  s.ends.costParam = &params_;
  Result out;
  uint16_t position = 0;
  out.code = PATH_SearchEngine->RunSearch(&s, 0, &position);
  out.routes = static_cast<int16_t>(s.ends.routesFound);
  // Only a two-sided search has meetings of two trees to read; a one-sided one leaves the cost
  // fields at their defaults. The meeting table lies inside the search area and is found through
  // tree 0. Check code before relying on the route 0 values.
  if (!oneSided) {
    auto* table = PATH_AreaAt<PATH_SearchCandidateTable>(area_.data(), PATH_Tree(area_.data(), 0)->candidates);
    for (uint32_t i = 0; table && i < table->candidateCount && i < PATH_MEETING_PLACES; ++i)
      out.bestCost = std::min(out.bestCost, PATH_Meeting(table, i)->cost);
    const PATH_RouteSlot r0 = PATH_NetRouteSlot(output_.data(), 0);
    out.route0Cost = PATH_Le32(r0.header + PATH_RH_COST);
    out.route0Links = PATH_Le16(r0.header + PATH_RH_LINK_COUNT);
  }
  return out;
}

// Puts the step into the state of a forward, two-sided search over one section, then binds the
// network with an all-zero time and day type 0. This overwrites the step's conditions.
void PATH_RoadSearchBench::StartLinkCosts(PATH_NetLinkCost* eval, uint8_t* transition) {
  PATH_SearchStep& s = *step_;
  PATH_RoadNetwork* net = s.network;
  s.conditions.sectionCount = 1;
  s.conditions.oneSided = 0;
  s.conditions.reverse = 0;
  net->ResetCache();
  static const uint8_t kTime[8] = {};
  net->BindSections(kTime, 0, 0x2000);
  *transition = 0;
  eval->Init(net, &s.conditions, &s.sections, &s.setting, nullptr, transition);
}

// Makes each directed link a vertex, because a turn's cost depends on two links and could not sit
// on a node. An edge carries the cost of the link it enters plus the turn: links of 100 and 250
// with a turn of 30 add up to 100 + 280 + 0 = 380.
void PATH_RoadSearchBench::WriteLinkGraph(std::ostream& out) {
  PATH_RoadNetwork* net = step_->network;
  PATH_NetLinkCost eval;
  uint8_t transition = 0;
  StartLinkCosts(&eval, &transition);
  uint64_t id = 0;
  // Sixteen numbers per node, starting at 1 so that 0 can mean no vertex: node 3, link 2 is 1 + 48
  // + 2 = 51.
  auto vertex = [](uint32_t node, uint32_t k) { return 1 + 16 * node + k; };
  for (uint32_t n = 0; n < NodeCount(); ++n) {
    const uint32_t r = PATH_NodeRef(0, n);
    uint16_t ref[2];
    if (PATH_Net_MakeNodeRef(net, 0, n, ref) != 0) continue;
    const uint32_t links = PATH_Net_GetNodeLinkCount(net, r);
    for (uint32_t k = 0; k < links && k < 16; ++k) {
      if (!PATH_Net_GetDirFlag(net, r, k, 0) || !PATH_Net_IsLinkInSection(net, r, k)) continue;
      const uint32_t far = PATH_Net_GetFarNode(net, r, k);
      const uint32_t m = PATH_NodeRef(0, far);
      if (PATH_Net_MakeNodeRef(net, 0, far, ref) != 0) continue;
      uint32_t back = 0;
      // back is this link's slot at the far node, needed below to recognise the U-turn.
      if (PATH_Net_FindSameLink(net, m, r, k, &back) != 0) continue;
      // Bound again for each link, since the turn loop below leaves the evaluator on the far node.
      eval.Bind(r, &params_, 0);
      eval.PrepareNode();
      uint32_t linkCost = 0;
      // A link the evaluator gives no cost for is left out, together with its turns.
      if (!eval.GetCachedCost(static_cast<int>(k), &linkCost)) continue;
      // Leaving the start node, and arriving at the end node.
      out << ++id << ',' << StartVertex(n) << ',' << vertex(n, k) << ',' << linkCost << '\n';
      out << ++id << ',' << vertex(n, k) << ',' << EndVertex(far) << ",0\n";
      // Every turn at the far node but the U-turn.
      eval.Bind(m, &params_, 0);
      eval.PrepareNode();
      const uint32_t farLinks = PATH_Net_GetNodeLinkCount(net, m);
      for (uint32_t j = 0; j < farLinks && j < 16; ++j) {
        if (j == back || !PATH_Net_GetDirFlag(net, m, j, 0) || !PATH_Net_IsLinkInSection(net, m, j)) continue;
        uint32_t next = 0, turn = 0;
        if (!eval.GetCachedCost(static_cast<int>(j), &next)) continue;
        eval.EvaluateTurn(m, j, back, 0);
        // A turn without a cost value is still allowed and adds nothing.
        if (!eval.GetTurnCostValue(&turn)) turn = 0;
        // The sum is widened to 64 bits first, so two large costs cannot wrap.
        out << ++id << ',' << vertex(n, k) << ',' << vertex(far, j) << ',' << (static_cast<uint64_t>(next) + turn) << '\n';
      }
    }
  }
}

// Gives the vertex of the same link driven the other way, or 0 if there is none; numbers from
// kStartBase up are not link vertices. The peer test uses it to count links a path drives both
// ways.
uint32_t PATH_RoadSearchBench::ReverseVertex(uint32_t vertex) {
  if (vertex == 0 || vertex >= kStartBase) return 0;
  PATH_RoadNetwork* net = step_->network;
  // Undoes the numbering of WriteLinkGraph: 51 gives 50 / 16 = 3 and 50 % 16 = 2. If that link
  // ends at node 7 in slot 0, the result is 1 + 112 + 0 = 113.
  const uint32_t n = (vertex - 1) / 16, k = (vertex - 1) % 16;
  uint16_t ref[2];
  if (PATH_Net_MakeNodeRef(net, 0, n, ref) != 0) return 0;
  const uint32_t r = PATH_NodeRef(0, n);
  if (k >= PATH_Net_GetNodeLinkCount(net, r)) return 0;
  const uint32_t far = PATH_Net_GetFarNode(net, r, k);
  if (PATH_Net_MakeNodeRef(net, 0, far, ref) != 0) return 0;
  uint32_t back = 0;
  if (PATH_Net_FindSameLink(net, PATH_NodeRef(0, far), r, k, &back) != 0) return 0;
  return 1 + 16 * far + back;
}
