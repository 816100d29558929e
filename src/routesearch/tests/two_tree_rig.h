// Test support for route extraction after a bidirectional search: both trees of the search grown by
// hand on a drawn map (the start tree from the start records, the goal tree from the goal records),
// the candidate table that then holds the meetings, and the real extractor bound to the searcher.
#pragma once

#include <string>
#include <vector>

#include "routeplan/path_bytes.h"
#include "routesearch/path_extract.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_candidates.h"
#include "search_rig.h"

struct TwoTreeRig : SearchRig {
  // One level of the map; a start record at `start`, a goal record at `goal`; each tree takes and
  // expands its cheapest open entry `pops[side]` times.
  void Grow(const std::string& text, const char* start, const char* goal, const int pops[2]) {
    Build(text, false);
    c().oneSided = 0;
    c().routeCount = 1;
    Start(start);
    Start(goal, "", &goals);
    PATH_LayoutTrees(area.data(), 0);
    table = PATH_AreaAt<PATH_SearchCandidateTable>(area.data(), PATH_Tree(area.data(), 0)->candidates);
    s.candidates = table;
    for (int side = 0; side < 2; ++side) {
      PATH_SearchTree* t = PATH_Tree(area.data(), side);
      PATH_ResetTree(area.data(), t, startPos, endPos, c());
      c().reverse = static_cast<uint32_t>(side);
      ASSERT_EQ(s.SetUp(t, s.StartList(*t)), 0);
    }
    for (int side = 0; side < 2; ++side) {
      c().reverse = static_cast<uint32_t>(side);
      PATH_SearchTree* t = PATH_Tree(area.data(), side);
      for (int i = 0; i < pops[side]; ++i) {
        PATH_SearchEntryState st;
        st.entry = s.PopOpen(t);
        ASSERT_EQ(s.LoadEntryState(t, &st), 0);
        ASSERT_EQ(s.ExpandNode(t, PATH_NodeRef(st.section, st.farNode), st), 0);
      }
    }
    c().reverse = 0;
    table->candidateCount = 0;
    extractor.searcher = &s;
    out.assign(PATH_NET_ROUTE_BYTES * PATH_NET_ROUTES, 0xAA);
  }
  // The entry of a tree for the link that leaves `from` towards `to`.
  uint16_t EntryOf(int side, const char* from, const char* to) {
    const PATH_TreeData d = TreeData(side);
    const uint32_t r = f.Ref(from);
    return static_cast<uint16_t>(d.nodeKeyMap[PATH_NodeKeyBase()[0] + PATH_RefNode(r)] + f.SlotTo(r, to));
  }
  PATH_TreeData TreeData(int side) { return PATH_TreeDataOf(area.data(), *PATH_Tree(area.data(), side)); }
  PATH_SearchTree* Tree0() { return PATH_Tree(area.data(), 0); }
  // Appends a meeting of the two entries at the given cost (its score starts as the cost).
  PATH_MeetingRecord& AddMeeting(uint16_t entry0, uint16_t entry1, uint32_t cost) {
    PATH_MeetingRecord& m = *PATH_Meeting(table, table->candidateCount++);
    m = PATH_MeetingRecord{};
    m.entry0 = entry0;
    m.entry1 = entry1;
    m.cost = m.score = cost;
    return m;
  }
  int Extract(uint32_t* count) {
    return extractor.ExtractRoutes(Tree0(), 0, starts.List(), goals.List(), out.data(), count);
  }
  // The link identifiers (start words and difference) of route record i in route order.
  std::vector<uint32_t> RouteLinks(uint32_t i) {
    const PATH_RouteSlot r = PATH_NetRouteSlot(out.data(), i);
    std::vector<uint32_t> ids;
    for (uint32_t k = 0; k < PATH_Le16(r.header + PATH_RH_LINK_COUNT); ++k) ids.push_back(PATH_LinkRefFirst(r.Link(k)));
    return ids;
  }
  // The identifiers of the links along the named nodes.
  std::vector<uint32_t> LinksAlong(const std::vector<const char*>& nodes) {
    std::vector<uint32_t> ids;
    for (size_t k = 0; k + 1 < nodes.size(); ++k) {
      const uint32_t from = f.Ref(nodes[k]);
      const uint16_t* attr = PATH_Net_GetAttrRecord(&f.net, from, f.SlotTo(from, nodes[k + 1]));
      ids.push_back(attr ? (static_cast<uint32_t>(attr[0]) << 16) | attr[1] : 0);
    }
    return ids;
  }

  PATH_SearchCandidateTable* table = nullptr;
  PATH_RouteExtractor extractor;
  std::vector<uint8_t> out;
};
