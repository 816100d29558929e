// Route extraction of the one-sided search: the candidate set written from the tree, byte by byte.
#include <algorithm>

#include "mapdata/kwi_packed.h"
#include "routeplan/path_bytes.h"
#include "routesearch/path_extract.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_net_relations.h"
#include "search_rig.h"
#include "two_tree_rig.h"

namespace {

// Ties an extractor, its output buffer and the route count to a search over kSpokes. Run must come
// first, because Nodes and the tests read the tree, the candidate table and the output that it
// leaves behind. The rig stores pointers to its own members, so a copied rig would still point
// into the one it was copied from.
struct ExtractRig : SearchRig {
  void Run(const char* start, const char* from, uint32_t reverse = 0) {
    Build(kSpokes);
    c().reverse = reverse;
    // A one-sided search grows from the first list it is given, from either end.
    Start(start, from, &starts);
    // The two objects need each other: the search reaches the extractor through its extraction
    // pointer, and the extractor reads the search's state through searcher. Both must be set
    // before SearchOneSided.
    extractor.searcher = &s;
    s.extraction = &extractor;
    // The fill is neither 0 nor 0xFFFF, the two values expected in empty fields. A slot that reads
    // as empty afterwards was therefore written by the extraction and not simply left alone.
    out.assign(PATH_CANDIDATE_ROUTES_BYTES, 0xAA);
    PATH_LayoutTrees(area.data(), 1);
    ASSERT_EQ(s.SearchOneSided(out.data(), &count), 0);
  }
  // The nodes of candidate i's route in route order, from the tree's parent chain.
  std::vector<uint32_t> Nodes(uint32_t i) {
    PATH_TreeData d = Data();
    std::vector<uint32_t> nodes;
    // Follows the parents from the candidate's entry to the first entry below 32, where a chain
    // ends. The node is stored before the test, so that last entry counts too. Inserting at the
    // front puts the root first: the chain 40, 35, 0 gives the nodes of 0, 35, 40. A search from
    // the end grows against the route, so its list is turned round afterwards.
    for (uint32_t e = PATH_Candidate(Table(), i)->entry;; e = d.parent[e]) {
      nodes.insert(nodes.begin(), PATH_NodeRef(d.flags[e] & 7, d.farNode[e]));
      if (e < 32) break;
    }
    if (c().reverse) std::reverse(nodes.begin(), nodes.end());
    return nodes;
  }
  PATH_RouteExtractor extractor;
  std::vector<uint8_t> out;
  uint32_t count = 0;
};

// The one-sided search of the rig with the real extraction into a fresh candidate set.
int SearchInto(SearchRig& rig, PATH_RouteExtractor* extractor, std::vector<uint8_t>* out, uint32_t* count) {
  extractor->searcher = &rig.s;
  rig.s.extraction = extractor;
  out->assign(PATH_CANDIDATE_ROUTES_BYTES, 0);
  PATH_LayoutTrees(rig.area.data(), 1);
  return rig.s.SearchOneSided(out->data(), count);
}

TEST(CandidateSetTest, EveryCandidateARouteInItsSlot) {
  for (uint32_t reverse : {0u, 1u}) {
    SCOPED_TRACE(reverse);
    ExtractRig rig;
    rig.Run("e", "h", reverse);
    const uint32_t n = rig.Table()->candidateCount;
    ASSERT_EQ(n, 4u);
    // The same number has to appear in three places: the candidate table, the count handed back to
    // the caller and the word at byte 2 of the head. They agree here because none of the four
    // candidates fails.
    EXPECT_EQ(rig.count, n);
    EXPECT_EQ(PATH_Le16(rig.out.data() + 2), n) << "the head's route count";
    EXPECT_EQ(PATH_Le16(rig.out.data()), rig.f.sections.Entry(0)->blockId) << "the pass block";
    EXPECT_EQ(PATH_Le16(rig.out.data() + 4), 0);
    EXPECT_EQ(PATH_Le16(rig.out.data() + 6), 1);
    PATH_TreeData d = rig.Data();
    for (uint32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const PATH_CandidateRecord* cand = PATH_Candidate(rig.Table(), i);
      const PATH_RouteSlot slot = PATH_CandidateSlot(rig.out.data(), i);
      const uint8_t* h = slot.header;
      std::vector<uint32_t> nodes = rig.Nodes(i);
      // A route of n nodes has n - 1 links. This holds because Nodes includes the chain's root as
      // well as the candidate's own node.
      const uint32_t links = static_cast<uint32_t>(nodes.size() - 1);
      ASSERT_EQ(PATH_Le16(h + PATH_RH_LINK_COUNT), links);
      EXPECT_EQ(PATH_Le32(h + PATH_RH_COST), d.cost[cand->entry]);
      EXPECT_EQ(PATH_Le32(h + PATH_RH_DISTANCE), d.distance[cand->entry]) << "the links' lengths";
      EXPECT_EQ(PATH_Le16(h + PATH_RH_BLOCK), cand->section);
      EXPECT_EQ(PATH_Le16(h + PATH_RH_LEVEL), 0);
      EXPECT_EQ(PATH_Le16(h + PATH_RH_NODE), cand->nextLevelNode);
      // The mask 0xC3FF compares bits 15, 14 and 9 to 0. Bits 15 and 9 must be set, bit 14 must be
      // clear and the low bits must give the candidate's heading. Bits 10 to 13 and the upper half
      // of the 32-bit word are left out of the comparison.
      EXPECT_EQ(PATH_Le32(h + PATH_RH_ARRIVING) & 0xC3FF, 0x8000u | 0x0200 | cand->heading) << "usable, valid";
      EXPECT_EQ(PATH_Le16(h + PATH_RH_START_RECORD), 0);
      // Each link begins at its node in route order: its identifier is the link between the two
      // nodes, its position the node's place in its parcel.
      for (uint32_t k = 0; k < links; ++k) {
        const uint8_t* entry = slot.Link(k);
        // 15 stands for "no link found" and is caught by the assertion below. The loop does not
        // stop at a match, so with two links to the same neighbour the last one would be taken.
        uint32_t slotTo = 15;
        for (uint32_t j = 0; j < PATH_Net_GetNodeLinkCount(&rig.f.net, nodes[k]); ++j)
          if (PATH_Net_GetFarNode(&rig.f.net, nodes[k], j) == PATH_RefNode(nodes[k + 1])) slotTo = j;
        ASSERT_LT(slotTo, 15u);
        const uint16_t* attr = PATH_Net_GetAttrRecord(&rig.f.net, nodes[k], slotTo);
        // The identifier is built from two 16-bit attribute words, the first one being the high
        // half: 0x0012 and 0x3456 give 0x00123456.
        EXPECT_EQ(PATH_LinkRefFirst(entry), (static_cast<uint32_t>(attr[0]) << 16) | attr[1]) << k;
        // Both sides are reduced to true or false before they are compared, since the entry's mask
        // and the network's flag need not have the same numeric value.
        EXPECT_EQ((PATH_Le16(entry + PATH_LE_TYPE) & PATH_LE_AGAINST) != 0,
                  PATH_Net_GetLinkFlag13(&rig.f.net, nodes[k], slotTo) != 0) << "used against its stored sense";
        EXPECT_EQ(PATH_Le16(entry + PATH_LE_TYPE) & 15, attr[4] & 15);
        EXPECT_EQ(PATH_Le16(entry + PATH_LE_RANGE), 0xFFF0) << "no range entry";
        uint32_t parcel = 0, x = 0, y = 0;
        ASSERT_EQ(PATH_Net_GetNodeCell(&rig.f.net, nodes[k], &parcel, &x, &y), 0);
        EXPECT_EQ(PATH_Le16(entry + PATH_LE_X), x) << k;
        EXPECT_EQ(PATH_Le16(entry + PATH_LE_Y), y) << k;
        EXPECT_NE(PATH_Le16(slot.Mark(k)), 0xFFFF) << "the link's time";
      }
      uint32_t parcel = 0, x = 0, y = 0;
      // A link entry holds the position of the node where the link begins, so the last node of the
      // route appears in no entry. The header's end position supplies it, with x first and y two
      // bytes behind.
      ASSERT_EQ(PATH_Net_GetNodeCell(&rig.f.net, nodes.back(), &parcel, &x, &y), 0);
      EXPECT_EQ(PATH_Le16(h + PATH_RH_END_POSITION), x);
      EXPECT_EQ(PATH_Le16(h + PATH_RH_END_POSITION + 2), y);
      // One parcel: the first link starts it, and its code names the shape table's corner.
      EXPECT_EQ(PATH_Le16(h + PATH_RH_PARCEL_COUNT), 1);
      EXPECT_NE(PATH_Le16(slot.Link(0) + PATH_LE_TYPE) & PATH_LE_NEW_PARCEL, 0);
      uint32_t lat = 0, lon = 0;
      KWI_Unpack24Pair(PATH_Net_GetShapePoint(&rig.f.net, 0, parcel), &lat, &lon);
      // A parcel entry is eight bytes, latitude and then longitude. Each 24-bit value sits in the
      // upper bits of a 32-bit word with the low byte zero, so 0x123456 is stored as 0x12345600.
      EXPECT_EQ(PATH_Le32(slot.Parcel(0)), lat << 8);
      EXPECT_EQ(PATH_Le32(slot.Parcel(0) + 4), lon << 8);
      // The route stays in one parcel, so the parcel where it ends must have the same code as the
      // first one in its list.
      EXPECT_EQ(0, std::memcmp(slot.Parcel(0), h + PATH_RH_END_PARCEL, 8));
      EXPECT_EQ(PATH_Le16(slot.Mark(links)), 0xFFFF) << "marks behind the route stay preset";
    }
    // The slots no candidate took are empty.
    const PATH_RouteSlot unused = PATH_CandidateSlot(rig.out.data(), n);
    // The slot behind the last route must show no links and a preset first mark. With the buffer's
    // 0xAA fill this proves that the extraction also prepares slots it does not use.
    EXPECT_EQ(PATH_Le16(unused.header + PATH_RH_LINK_COUNT), 0);
    EXPECT_EQ(PATH_Le16(unused.Mark(0)), 0xFFFF);
    EXPECT_EQ(PATH_Le16(unused.Mark(0) + 2), 0);
  }
}

TEST(CandidateSetTest, AFailingCandidateLeavesItsSlotToTheNext) {
  ExtractRig rig;
  rig.Run("e", "h");
  // The third candidate's entry is made unresolvable: its route fails and the fourth takes its slot.
  const uint32_t n = rig.Table()->candidateCount;
  ASSERT_EQ(n, 4u);
  PATH_TreeData d = rig.Data();
  const PATH_CandidateRecord fourth = *PATH_Candidate(rig.Table(), 3);
  const uint16_t keep = d.parent[PATH_Candidate(rig.Table(), 2)->entry];
  d.parent[PATH_Candidate(rig.Table(), 2)->entry] = 40000;
  std::vector<uint8_t> again(PATH_CANDIDATE_ROUTES_BYTES, 0);
  uint32_t count = 0;
  // The extraction is called directly on the finished tree, without a new search, so the damaged
  // parent is the one difference from the first run. The status stays 0: one failing candidate
  // does not fail the whole call, it just lowers the count from 4 to 3.
  EXPECT_EQ(rig.extractor.ExtractRoutes(rig.Tree(), 0, rig.starts.List(), nullptr, again.data(), &count), 0);
  EXPECT_EQ(count, 3u);
  const PATH_RouteSlot slot2 = PATH_CandidateSlot(again.data(), 2);
  EXPECT_EQ(PATH_Le32(slot2.header + PATH_RH_COST), d.cost[fourth.entry]) << "the fourth in the third slot";
  const PATH_RouteSlot ok = PATH_CandidateSlot(rig.out.data(), 1), same = PATH_CandidateSlot(again.data(), 1);
  // The first run started from a buffer of 0xAA and this one from zeros. Equal marks therefore
  // also show that all 400 bytes are written, not just those of the route's links.
  EXPECT_EQ(0, std::memcmp(ok.marks, same.marks, 400)) << "earlier slots keep their marks";
  EXPECT_EQ(PATH_Le16(PATH_CandidateSlot(again.data(), 3).Mark(0)), 0xFFFF);
  d.parent[PATH_Candidate(rig.Table(), 2)->entry] = keep;
  // No candidate: 0x2001.
  rig.Table()->candidateCount = 0;
  EXPECT_EQ(rig.extractor.ExtractRoutes(rig.Tree(), 0, rig.starts.List(), nullptr, again.data(), &count), 0x2001);
}

}  // namespace

namespace {

// A road of `links` links from n0 to the node n<links>, which reaches the level above by a national
// spur.
std::string Chain(int links) {
  // A road of n links needs n + 1 nodes, n0 to n<n>. The extra node x is placed by the link count:
  // for 100 links it gets 139.510100 and 35.500300, the integer division by 1000 adding nothing to
  // the latitude.
  std::string text = NetFixture::ChainMap(links + 1);
  char buf[80];
  std::snprintf(buf, sizeof buf, "node x %.6f %.6f\n", 139.5 + 0.0001 * ((links % 1000) + 1), 35.5003 + 0.0001 * (links / 1000));
  return text + buf + "road national : n" + std::to_string(links) + " x\n";
}

TEST(CandidateSetTest, LinkAndIdCapacitiesOfASlot) {
  // Each limit is tested at its last allowed value and one above it. A slot takes 100 links and
  // refuses 101 with 0x200E. It takes 16 listed identifiers and refuses 17 with 0x2018, with a
  // road of 20 links so that the link limit plays no part.
  struct Case {
    int links, regulated, code;
  } cases[] = {{100, 0, 0}, {101, 0, 0x200E}, {20, 16, 0}, {20, 17, 0x2018}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.links) + " links, " + std::to_string(k.regulated) + " regulated");
    SearchRig rig;
    rig.Build(Chain(k.links));
    PATH_LevelProc proc;
    std::vector<uint8_t> statics(261556, 0);
    rig.step.network = &rig.f.net;
    rig.step.conditions = rig.c();
    proc.AttachStaticArea(statics.data(), static_cast<uint32_t>(statics.size()));
    proc.Init(&rig.step);
    ASSERT_EQ(proc.Process(0), 0);
    // The first links of the road are regulated.
    for (int i = 0; i < k.regulated; ++i) {
      const uint32_t r = rig.f.Ref("n" + std::to_string(i));
      // The mark goes to the link's number alone, without a direction. It has to be set before the
      // search runs, since the extraction happens inside that search and lists the regulated links
      // as it writes the route.
      proc.MarkRegulated(0, PATH_Net_GetLinkNo15(&rig.f.net, r, rig.f.SlotTo(r, "n" + std::to_string(i + 1))));
    }
    rig.s.levelProc = &proc;
    rig.Start("n0");
    PATH_RouteExtractor extractor;
    std::vector<uint8_t> out;
    uint32_t count = 0;
    ASSERT_EQ(SearchInto(rig, &extractor, &out, &count), k.code);
    // A refused route leaves nothing to compare, so the cases that expect an error code end here.
    if (k.code != 0) continue;
    ASSERT_EQ(count, 1u);
    const PATH_RouteSlot slot = PATH_CandidateSlot(out.data(), 0);
    EXPECT_EQ(PATH_Le16(slot.header + PATH_RH_LINK_COUNT), k.links);
    ASSERT_EQ(PATH_Le16(slot.header + PATH_RH_ID_COUNT), k.regulated);
    for (int i = 0; i < k.regulated; ++i) {
      const uint32_t r = rig.f.Ref("n" + std::to_string(i)), toNext = rig.f.SlotTo(r, "n" + std::to_string(i + 1));
      // The expected identifier holds the link number in the low 15 bits and the direction flag in
      // bit 15. Link number 5 with the flag set gives 0x8005, without it 0x0005.
      const uint16_t expected = static_cast<uint16_t>(PATH_Net_GetLinkNo15(&rig.f.net, r, toNext) |
                                                      (PATH_Net_GetLinkFlag13(&rig.f.net, r, toNext) ? 0x8000 : 0));
      EXPECT_EQ(PATH_Le16(slot.Id(static_cast<uint32_t>(i)) + 2), expected) << "in route order, " << i;
      EXPECT_NE(PATH_Le16(slot.Link(static_cast<uint32_t>(i)) + PATH_LE_RANGE) & PATH_LR_ID_LISTED, 0);
    }
    if (k.regulated) {
      // The first link behind the regulated ones must not be marked as listed. With 16 regulated
      // links of 20 this is link 16, which still exists.
      EXPECT_EQ(PATH_Le16(slot.Link(static_cast<uint32_t>(k.regulated)) + PATH_LE_RANGE) & PATH_LR_ID_LISTED, 0);
    }
  }
}

// w, b and e across a parcel's west edge: b lies on it (139.52 E is a multiple of the 4,096-unit cell).
// A route that goes on westward from b gives b in the western parcel, on its east edge.
TEST(CandidateSetTest, ParcelsAndTheWestEdge) {
  // Going east from w, b begins the link b-e in the eastern parcel and has x = 0. Going west from
  // e, b begins the link b-w in the western parcel. Its x would be 4096 there, which is outside
  // the range 0 to 4095, so the expected value is 0x0FFF.
  struct Case {
    const char* start;
    const char* from;
    uint32_t westX;  // x of b's link entry, or of the end position
    uint32_t parcels;
  } cases[] = {{"w", "", 0, 2}, {"e", "", 0x0FFF, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    SearchRig rig;
    // The national road joins v and f, so both can become candidates. From w, v is one link away
    // while f lies beyond b, and from e it is the other way round. The test therefore has to pick
    // out the candidate on the far side by name.
    rig.Build(R"(
origin 139.5 35.5
node w 139.519 35.5
node b 139.52 35.5
node e 139.521 35.5
node v 139.519 35.501
node f 139.521 35.501
road general : w b e
road general : w v
road general : e f
road national : v 139.52,35.51 f
)");
    rig.Start(k.start, k.from);
    PATH_RouteExtractor extractor;
    std::vector<uint8_t> out;
    uint32_t count = 0;
    ASSERT_EQ(SearchInto(rig, &extractor, &out, &count), 0);
    // The candidate beyond b: f from w, v from e.
    const PATH_CandidateRecord* far = rig.CandidateAt(std::string(k.start) == "w" ? "f" : "v");
    ASSERT_NE(far, nullptr);
    // The slot is found by the candidate's place in the table. This works as long as no earlier
    // candidate fails, because a failure would move the later routes one slot forward. The loop
    // ends because far is known to point into the table.
    uint32_t slotIndex = 0;
    while (PATH_Candidate(rig.Table(), slotIndex) != far) ++slotIndex;
    const PATH_RouteSlot slot = PATH_CandidateSlot(out.data(), slotIndex);
    ASSERT_EQ(PATH_Le16(slot.header + PATH_RH_LINK_COUNT), 3u) << "start, b, the other side, the candidate";
    EXPECT_EQ(PATH_Le16(slot.Link(1) + PATH_LE_X), k.westX) << "b";
    EXPECT_EQ(PATH_Le16(slot.header + PATH_RH_PARCEL_COUNT), k.parcels);
    EXPECT_NE(PATH_Le16(slot.Link(1) + PATH_LE_TYPE) & PATH_LE_NEW_PARCEL, 0) << "b's link starts the second parcel";
    EXPECT_EQ(PATH_Le16(slot.Link(2) + PATH_LE_TYPE) & PATH_LE_NEW_PARCEL, 0);
  }
}

}  // namespace

namespace {

// Covers both halves of handing routes on: StoreEndSets copies finished routes into an end set,
// and JoinEndRoutes later puts a stored route in front of new ones. One output buffer serves as
// the source of the set and as the routes to be extended, so the order of the steps matters.
TEST(EndSetTest, StoredAndJoinedInFrontOfTheRoutes) {
  ExtractRig rig;
  rig.Run("e", "h");
  std::vector<uint8_t> set(PATH_END_ROUTE_SET_BYTES, 0);
  // The search's end set is memory owned by this test. The vector must outlive its use, and the
  // pointer is set back to null below to test a missing set.
  rig.ends.endSets[0] = reinterpret_cast<PATH_EndRouteSet*>(set.data());
  ASSERT_EQ(rig.extractor.StoreEndSets(rig.out.data(), 4), 0);
  EXPECT_EQ(0, std::memcmp(set.data(), rig.out.data(), PATH_ROUTE_HEAD_BYTES));
  const PATH_RouteSlot stored = PATH_EndSetSlot(set.data(), 0), route0 = PATH_CandidateSlot(rig.out.data(), 0);
  const uint32_t storedLinks = PATH_Le16(stored.header + PATH_RH_LINK_COUNT);
  ASSERT_GT(storedLinks, 0u);
  EXPECT_NE(PATH_Le16(stored.header + PATH_RH_FLAGS) & 0x4000, 0) << "the next search computes the exit mask";
  // The goal link end: the last link's end in the direction of use.
  const uint8_t* last = stored.Link(storedLinks - 1);
  // A link used in its stored sense ends at its first identifier. Used against it, the word at
  // byte 4 is added: first identifier 0x100 and word 3 give 0x103.
  uint32_t id = PATH_LinkRefFirst(last);
  if (PATH_Le16(last + PATH_LE_TYPE) & PATH_LE_AGAINST) id += PATH_Le16(last + 4);
  EXPECT_EQ(PATH_Le32(stored.header + PATH_RH_GOAL_LINK_END), id);
  EXPECT_EQ(0, std::memcmp(stored.links, route0.links, PATH_LINK_ENTRY_BYTES * storedLinks));
  EXPECT_EQ(0, std::memcmp(stored.marks, route0.marks, 400));

  // The routes' end record came from that end set: stored route 0 goes in front of every route.
  const_cast<PATH_RouteHeader*>(rig.starts.List()->Record(0))->recordFlags |= 0x4000;
  const PATH_RouteSlot route1 = PATH_CandidateSlot(rig.out.data(), 1);
  const uint32_t links1 = PATH_Le16(route1.header + PATH_RH_LINK_COUNT);
  // The join changes the slot in place, so the route's own links and goal link end have to be
  // copied before the call.
  std::vector<uint8_t> own(route1.links, route1.links + PATH_LINK_ENTRY_BYTES * links1);
  const uint32_t ownGoalEnd = PATH_Le32(route1.header + PATH_RH_GOAL_LINK_END);
  ASSERT_EQ(rig.extractor.JoinEndRoutes(rig.out.data(), rig.Tree(), 4), 0);
  EXPECT_EQ(PATH_Le16(route1.header + PATH_RH_LINK_COUNT), links1 + storedLinks);
  EXPECT_EQ(0, std::memcmp(route1.links, stored.links, PATH_LINK_ENTRY_BYTES * storedLinks));
  // The route's own links move back unchanged by the number of stored links. With 2 stored and 3
  // own links, entries 0 and 1 are the stored ones and 2 to 4 the route's own.
  EXPECT_EQ(0, std::memcmp(route1.Link(storedLinks), own.data(), own.size()));
  // The parcel lists are put one behind the other, 1 + 1 = 2. They are not merged, even though
  // both parts lie in the same parcel.
  EXPECT_EQ(PATH_Le16(route1.header + PATH_RH_PARCEL_COUNT), 2);
  EXPECT_EQ(PATH_Le32(route1.header + PATH_RH_GOAL_LINK_END), ownGoalEnd) << "taken over only with record flag 0x20";

  // A join that passes the slot's 100 links is refused.
  PATH_PutLe16(stored.header + PATH_RH_LINK_COUNT, 99);
  // Route 0 already carries the first join and so has at least 2 links. Together with the 99 now
  // claimed by the stored route that is at least 101, one more than a slot holds.
  EXPECT_EQ(rig.extractor.JoinEndRoutes(rig.out.data(), rig.Tree(), 1), 0x200E);
  rig.ends.endSets[0] = nullptr;
  EXPECT_EQ(rig.extractor.JoinEndRoutes(rig.out.data(), rig.Tree(), 1), 0x2025);
}

TEST(EndSetTest, JoinedBehindFromTheEndTheFirstAddedLinkStartsAtTheRoutesEnd) {
  ExtractRig rig;
  rig.Run("e", "h", 1);
  std::vector<uint8_t> set(PATH_END_ROUTE_SET_BYTES, 0);
  rig.ends.endSets[0] = reinterpret_cast<PATH_EndRouteSet*>(set.data());
  const PATH_RouteSlot stored = PATH_EndSetSlot(set.data(), 0), route = PATH_CandidateSlot(rig.out.data(), 0);
  // The stored route is made by hand with values that differ from the real route's. If x 5 or the
  // parcel code 0x11111100 turned up in the result, the added link would have kept its own
  // beginning instead of taking over the route's end.
  PATH_PutLe16(stored.header + PATH_RH_LINK_COUNT, 1);
  PATH_PutLe16(stored.header + PATH_RH_PARCEL_COUNT, 1);
  PATH_PutLe32(stored.Parcel(0), 0x11111100);
  PATH_PutLe16(stored.Link(0) + PATH_LE_X, 5);
  const uint8_t storedEnd[8] = {0, 1, 2, 3, 0, 4, 5, 6};
  std::memcpy(stored.header + PATH_RH_END_PARCEL, storedEnd, 8);
  PATH_PutLe16(stored.header + PATH_RH_END_POSITION, 77);
  const_cast<PATH_RouteHeader*>(rig.starts.List()->Record(0))->recordFlags |= 0x4000;
  // The join overwrites these header fields, so the old counts, end position and end parcel are
  // saved first. The old counts then serve as the indexes of the added link and parcel.
  const uint32_t links = PATH_Le16(route.header + PATH_RH_LINK_COUNT), parcels = PATH_Le16(route.header + PATH_RH_PARCEL_COUNT);
  const uint16_t endX = PATH_Le16(route.header + PATH_RH_END_POSITION);
  std::vector<uint8_t> endParcel(route.header + PATH_RH_END_PARCEL, route.header + PATH_RH_END_PARCEL + 8);
  ASSERT_EQ(rig.extractor.JoinEndRoutes(rig.out.data(), rig.Tree(), 1), 0);
  EXPECT_EQ(PATH_Le16(route.header + PATH_RH_LINK_COUNT), links + 1);
  EXPECT_EQ(PATH_Le16(route.Link(links) + PATH_LE_X), endX) << "the added link begins at the route's end";
  EXPECT_EQ(0, std::memcmp(route.Parcel(parcels), endParcel.data(), 8)) << "in the route's end parcel";
  EXPECT_EQ(0, std::memcmp(route.header + PATH_RH_END_PARCEL, storedEnd, 8));
  EXPECT_EQ(PATH_Le16(route.header + PATH_RH_END_POSITION), 77);
}

TEST(NetRouteTest, ArrangementAndMissingRoutes) {
  SearchRig rig;
  rig.Build(kSpokes);
  PATH_RouteExtractor x;
  x.searcher = &rig.s;
  std::vector<uint8_t> out(PATH_NET_ROUTE_BYTES * PATH_NET_ROUTES, 0);
  // The cost field serves as a name tag for a route: reset gives slot i the value 100 + i and
  // clears the rest, so 102 means the route that began in slot 2 and 0 means an empty slot.
  auto tag = [&](uint32_t i) { return PATH_Le32(PATH_NetRouteSlot(out.data(), i).header + PATH_RH_COST); };
  auto reset = [&](uint32_t n) {
    std::fill(out.begin(), out.end(), 0);
    for (uint32_t i = 0; i < n; ++i) PATH_PutLe32(PATH_NetRouteSlot(out.data(), i).header + PATH_RH_COST, 100 + i);
    rig.c().flags = 0;
  };
  // With three routes and two wanted, the result is two pairs that both begin with route 100.
  // Without a second route set the pairs are 100, 101 and 100, 102; with it the pair holding 102
  // comes first. The count rises to 4 because the slots now hold two full pairs.
  struct Case {
    uint32_t n, withSecond;
    int32_t routeCount;
    uint32_t flags, count;
    std::vector<uint32_t> order;
  } cases[] = {
      {1, 0, 2, 0, 1, {100, 100}},                 // copied behind, the count stays
      {2, 0, 2, 0, 2, {100, 101, 100, 101}},
      {2, 1, 2, 0, 2, {100, 101, 0}},              // nothing to arrange
      {3, 1, 2, 0, 4, {100, 102, 100, 101}},       // one route more than wanted
      {3, 0, 2, 0, 4, {100, 101, 100, 102}},
      {3, 0, 2, 0x0400, 3, {100, 101, 102, 0}},    // flag 0x0400 keeps the order
  };
  for (const Case& k : cases) {
    reset(k.n);
    rig.c().routeCount = k.routeCount;
    // reset clears the flags, so the case's own flags must be set after it.
    rig.c().flags = k.flags;
    uint32_t count = k.n;
    x.ArrangeRoutes(out.data(), k.withSecond, &count);
    EXPECT_EQ(count, k.count) << k.n << " " << k.withSecond;
    for (uint32_t i = 0; i < k.order.size(); ++i) EXPECT_EQ(tag(i), k.order[i]) << k.n << " record " << i;
  }
  reset(1);
  PATH_PutLe16(out.data() + 2, 1);
  PATH_RouteExtractor::FillMissingRoutes(out.data(), 1, 3);
  EXPECT_EQ(PATH_Le16(out.data() + 2), 3);
  // The count at byte 2 lies inside the compared record, so the copy in slot 2 must carry the
  // raised count of 3 as well.
  EXPECT_EQ(0, std::memcmp(out.data(), out.data() + 2 * PATH_NET_ROUTE_BYTES, PATH_NET_ROUTE_BYTES));
}

}  // namespace

namespace {

// Both trees of a bidirectional search on the road a-b-c-d, grown by hand: the start tree from a to
// c, the goal tree from d to b; they meet on the link b-c.
struct MeetingRig : TwoTreeRig {
  void Grow() {
    // Two pops for each tree let the start tree go from a over b to c and the goal tree from d
    // over c to b. Both trees then hold the link b-c, which is what AddMeeting needs.
    const int pops[2] = {2, 2};
    TwoTreeRig::Grow(R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---d
end
road general : a b
road minor : b c
road general : c d
)", "a", "d", pops);
    // The meeting link b-c: the start tree's entry at b, the goal tree's at c.
    AddMeeting(EntryOf(0, "b", "c"), EntryOf(1, "c", "b"), 1000);
  }
};

TEST(NetRouteTest, AMeetingBecomesTheRouteThroughBothTrees) {
  MeetingRig rig;
  rig.Grow();
  uint32_t count = 0;
  ASSERT_EQ(rig.extractor.ExtractRoutes(PATH_Tree(rig.area.data(), 0), 0, rig.starts.List(), rig.goals.List(), rig.out.data(), &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(PATH_Le16(rig.out.data() + 2), 1);
  const PATH_RouteSlot r = PATH_NetRouteSlot(rig.out.data(), 0);
  ASSERT_EQ(PATH_Le16(r.header + PATH_RH_LINK_COUNT), 3u) << "2 + 2 - 1: the meeting link once";
  EXPECT_EQ(PATH_Le32(r.header + PATH_RH_COST), 1000u);
  const char* nodes[] = {"a", "b", "c", "d"};
  uint32_t total = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    // The goal tree grew from d back to b, but the entries must read in the direction of travel.
    // Each expected link is therefore looked up from its earlier node, for example c towards d for
    // the last one.
    const uint32_t from = rig.f.Ref(nodes[k]), slot = rig.f.SlotTo(from, nodes[k + 1]);
    const uint16_t* attr = PATH_Net_GetAttrRecord(&rig.f.net, from, slot);
    EXPECT_EQ(PATH_LinkRefFirst(r.Link(k)), (static_cast<uint32_t>(attr[0]) << 16) | attr[1]) << k;
    EXPECT_EQ((PATH_Le16(r.Link(k) + PATH_LE_TYPE) & PATH_LE_AGAINST) != 0, PATH_Net_GetLinkFlag13(&rig.f.net, from, slot) != 0) << k;
    uint32_t parcel = 0, x = 0, y = 0;
    ASSERT_EQ(PATH_Net_GetNodeCell(&rig.f.net, from, &parcel, &x, &y), 0);
    EXPECT_EQ(PATH_Le16(r.Link(k) + PATH_LE_X), x) << k;
    total += PATH_Net_GetLinkLength(&rig.f.net, from, slot);
    EXPECT_NE(PATH_Le16(r.Mark(k)), 0xFFFF) << k;
  }
  // The expected length adds each of the three links once. If the extraction added the lengths of
  // both trees without taking the meeting link off, b-c would be in the sum twice.
  EXPECT_EQ(PATH_Le32(r.header + PATH_RH_DISTANCE), total);
  EXPECT_EQ(PATH_Le16(r.Mark(3)), 0xFFFF);
  uint32_t parcel = 0, x = 0, y = 0;
  ASSERT_EQ(PATH_Net_GetNodeCell(&rig.f.net, rig.f.Ref("d"), &parcel, &x, &y), 0);
  EXPECT_EQ(PATH_Le16(r.header + PATH_RH_END_POSITION), x);
  EXPECT_EQ(PATH_Meeting(rig.table, 0)->difference, 100) << "the first route's difference";
  // Without the goal side's end records the goal tree cannot be walked.
  rig.s.endRecords[1] = nullptr;
  EXPECT_EQ(rig.extractor.ExtractRoutes(PATH_Tree(rig.area.data(), 0), 0, rig.starts.List(), nullptr, rig.out.data(), &count), 0x2011);
}

TEST(NetRouteTest, TheCostGateAndTheMissingRoutes) {
  MeetingRig rig;
  rig.Grow();
  rig.c().routeCount = 3;
  rig.c().stage = 2;
  // Three meetings on the same link: the second at 160 % passes after its raise to 200 %, the third at
  // 171 % does not.
  rig.table->candidateCount = 3;
  *PATH_Meeting(rig.table, 1) = *PATH_Meeting(rig.table, 0);
  *PATH_Meeting(rig.table, 2) = *PATH_Meeting(rig.table, 0);
  // The gate measures against the first meeting's cost of 1000: 1600 is 160 % and 1710 is 171 %.
  PATH_Meeting(rig.table, 1)->cost = 1600;
  PATH_Meeting(rig.table, 2)->cost = 1710;
  uint32_t count = 0;
  ASSERT_EQ(rig.extractor.ExtractRoutes(PATH_Tree(rig.area.data(), 0), 0, rig.starts.List(), rig.goals.List(), rig.out.data(), &count), 0);
  // Two meetings pass the gate but three routes are wanted, so the count is 3 after the gap has
  // been filled with a copy.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(PATH_Le16(rig.out.data() + 2), 3);
  EXPECT_EQ(PATH_Le32(PATH_NetRouteSlot(rig.out.data(), 1).header + PATH_RH_COST), 2000u);
  // The raise to 2000 is written back to the meeting record as well as to the route's header, so
  // later readers of the table see the raised cost.
  EXPECT_EQ(PATH_Meeting(rig.table, 1)->cost, 2000u);
  EXPECT_EQ(0, std::memcmp(rig.out.data(), rig.out.data() + 2 * PATH_NET_ROUTE_BYTES, PATH_NET_ROUTE_BYTES))
      << "the missing third route is a copy of the first";
}

}  // namespace

namespace {

// c is a complex node: the way from a to b through it runs over its inner links x-y and y-z, the
// way back over z-y and y-x.
TEST(ComplexNodeTest, InnerLinksInListOrderAlongTheRoute) {
  const char* text = R"(
origin 139.5 35.5
spacing 100
grid
  a---c---b
  .
  x-y-z
end
node q 139.53 35.53
road general : a c b
road general : x y z
road national : b q
)";
  // The expected links are in route order with the nodes they run between. With reverse set, the
  // search still starts at a, but the route leads from b to a, so the inner links are those of the
  // opposite way through c.
  struct Case {
    uint32_t reverse;
    const char* start;
    std::vector<std::pair<std::string, std::string>> links;
  } cases[] = {
      {0, "a", {{"a", "c"}, {"x", "y"}, {"y", "z"}, {"c", "b"}}},
      {1, "a", {{"b", "c"}, {"z", "y"}, {"y", "x"}, {"c", "a"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reverse);
    SearchRig rig;
    KWW_NetBlockLayout low, high;
    low.nodeFlags["c"] = 0x400;
    // Inner links are listed for each pair of neighbours, that is for each way through c. The way
    // back has its own list, so the extraction must choose by arrival and departure and cannot
    // simply reuse the first one.
    low.complexNodes = {{"c", {{"a", "b", {{"x", "y"}, {"y", "z"}}}, {"b", "a", {{"z", "y"}, {"y", "x"}}}}}};
    high.level = 1;
    high.blockNo = 1;
    // Level 1 holds the national roads alone. The road b-q makes b the one node of the route that
    // reaches it, hence the single candidate expected below.
    high.roads = [](const MapRoad& r) { return r.kind == MapRoadKind::National; };
    rig.Build(text, {low, high}, 2);
    rig.c().reverse = k.reverse;
    rig.Start(k.start, "", &rig.starts);
    PATH_RouteExtractor extractor;
    std::vector<uint8_t> out;
    uint32_t count = 0;
    ASSERT_EQ(SearchInto(rig, &extractor, &out, &count), 0);
    ASSERT_EQ(count, 1u);
    const PATH_RouteSlot slot = PATH_CandidateSlot(out.data(), 0);
    ASSERT_EQ(PATH_Le16(slot.header + PATH_RH_LINK_COUNT), 4u);
    uint32_t parcel = 0, cx = 0, cy = 0;
    ASSERT_EQ(PATH_Net_GetNodeCell(&rig.f.net, rig.f.Ref("c"), &parcel, &cx, &cy), 0);
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t from = rig.f.Ref(k.links[i].first), slotTo = rig.f.SlotTo(from, k.links[i].second);
      const uint16_t* attr = PATH_Net_GetAttrRecord(&rig.f.net, from, slotTo);
      // Inner links keep the identifiers they have between x, y and z. Their position is a
      // different matter: it is that of c, as checked below, because the route sees the complex
      // node as one point.
      EXPECT_EQ(PATH_LinkRefFirst(slot.Link(i)), (static_cast<uint32_t>(attr[0]) << 16) | attr[1]) << i;
      EXPECT_EQ((PATH_Le16(slot.Link(i) + PATH_LE_TYPE) & PATH_LE_AGAINST) != 0,
                PATH_Net_GetLinkFlag13(&rig.f.net, from, slotTo) != 0) << i;
      const bool inner = i == 1 || i == 2;
      EXPECT_EQ((PATH_Le16(slot.Link(i) + PATH_LE_FLAGS) & PATH_LF_INNER) != 0, inner) << i;
      if (i >= 1) {
        EXPECT_EQ(PATH_Le16(slot.Link(i) + PATH_LE_X), cx) << "every link after the arrival begins at c, " << i;
        EXPECT_EQ(PATH_Le16(slot.Link(i) + PATH_LE_Y), cy) << i;
      }
    }
  }
}

}  // namespace

namespace {

// With no meeting in the table the route has no links, and its length comes from the end records:
// 200 + 300 = 500. The flags are cleared before the call, so the held-output flag found afterwards
// was set by it.
TEST(NetRouteTest, ADirectRouteFromTheEndRecordsAlone) {
  MeetingRig rig;
  rig.Grow();
  rig.table->candidateCount = 0;
  const_cast<PATH_RouteHeader*>(rig.starts.List()->Record(0))->distance = 200;
  const_cast<PATH_RouteHeader*>(rig.goals.List()->Record(0))->distance = 300;
  rig.c().flags = 0;
  ASSERT_EQ(rig.extractor.ExtractDirectRoute(PATH_Tree(rig.area.data(), 0), rig.f.Ref("b"), rig.out.data()), 0);
  EXPECT_EQ(PATH_Le16(rig.out.data() + 2), 1);
  const PATH_RouteSlot r = PATH_NetRouteSlot(rig.out.data(), 0);
  EXPECT_EQ(PATH_Le16(r.header + PATH_RH_LINK_COUNT), 0);
  EXPECT_EQ(PATH_Le32(r.header + PATH_RH_DISTANCE), 500u) << "the two end records' distances";
  EXPECT_EQ(PATH_Le16(r.header + PATH_RH_PARCEL_COUNT), 0);
  EXPECT_NE(rig.c().flags & PATH_COND_OUTPUT_HELD, 0u);
  EXPECT_EQ(PATH_Meeting(rig.table, 0)->entry0, 0xFFFF);
  uint32_t parcel = 0, x = 0, y = 0;
  ASSERT_EQ(PATH_Net_GetNodeCell(&rig.f.net, rig.f.Ref("b"), &parcel, &x, &y), 0);
  EXPECT_EQ(PATH_Le16(r.header + PATH_RH_END_POSITION), x) << "the search's last node";
}

}  // namespace

namespace {

// Route planning's link-entry builders, recording what they are asked and answering with a marked entry.
struct RecordingEntryBuilder : PATH_LinkEntryBuilder {
  struct Call {
    bool fromPoint;
    uint32_t link;
    uint16_t level;
    std::vector<uint8_t> in;
  };
  int MakeLinkEntry(uint32_t link, uint16_t level, const uint8_t in[26], uint8_t out[26]) override {
    return Answer(false, link, level, in, out);
  }
  int MakeLinkEntryFromPoint(uint32_t link, uint16_t level, const PATH_Coord* point, const uint8_t in[26],
                             uint8_t out[26]) override {
    EXPECT_EQ(point, nullptr) << "the position is the input record's";
    return Answer(true, link, level, in, out);
  }
  // The call is recorded first, so calls.size() is 1 for the first answer. Its bytes start at 0x48
  // and those of the second at 0x50, which lets the test tell which answer ended up in which link.
  // The 26 bytes are a parcel code of 8 followed by a link entry of 18.
  int Answer(bool fromPoint, uint32_t link, uint16_t level, const uint8_t in[26], uint8_t out[26]) {
    calls.push_back({fromPoint, link, level, std::vector<uint8_t>(in, in + 26)});
    for (int i = 0; i < 26; ++i) out[i] = static_cast<uint8_t>(0x40 + calls.size() * 8 + i);
    out[8 + PATH_LE_TYPE + 1] = 0;  // the builder knows nothing of the parcel listing
    return status;
  }
  std::vector<Call> calls;
  int status = 0;
};

TEST(NetRouteTest, LevelEndLinksRebuiltByRoutePlanning) {
  SearchRig rig;
  rig.Build(kSpokes);
  ASSERT_GE(rig.f.sections.Count(), 2);
  ASSERT_NE(rig.f.sections.Entry(0)->level, rig.f.sections.Entry(1)->level);
  PATH_RouteExtractor x;
  RecordingEntryBuilder builder;
  x.searcher = &rig.s;
  x.entryBuilder = &builder;
  std::vector<uint8_t> out(PATH_NET_ROUTE_BYTES, 0);
  const PATH_RouteSlot r = PATH_NetRouteSlot(out.data(), 0);
  // Five links over three parcels: the start tree leaves its level at link 1, the goal tree at link 3.
  // Node words 2, 4 and 5 lie in section 1, the others in section 0.
  const uint16_t flags[5] = {0, PATH_LF_LEVEL_CHANGE, 0, PATH_LF_LEVEL_CHANGE, 0};
  const bool parcel[5] = {true, true, false, true, false};
  // Five links have six node words, one more than links. The section is in a word's high byte, so
  // 0x0100 means section 1.
  std::vector<uint16_t> cells(PATH_NODE_CELL_WORDS, 0);
  for (uint32_t i = 0; i < 5; ++i) {
    for (uint32_t b = 0; b < PATH_LINK_ENTRY_BYTES; ++b) r.Link(i)[b] = static_cast<uint8_t>(i * 32 + b);
    PATH_PutLe16(r.Link(i) + PATH_LE_TYPE, parcel[i] ? PATH_LE_NEW_PARCEL : 0);
    PATH_PutLe16(r.Link(i) + PATH_LE_FLAGS, flags[i]);
  }
  for (uint32_t i : {2, 4, 5}) cells[i] = 0x0100;
  for (uint32_t p = 0; p < 3; ++p) std::fill(r.Parcel(p), r.Parcel(p) + 8, static_cast<uint8_t>(0xC0 + p));
  PATH_PutLe16(r.header + PATH_RH_PARCEL_COUNT, 3);
  const std::vector<uint8_t> before = out;

  struct Case {
    bool start, goal;
    uint16_t parcels;
    int builderStatus, status;
    std::vector<uint32_t> rebuilt;  // links the builders rebuilt, in call order
  } cases[] = {
      {true, true, 3, 0, 0, {1, 3}},
      {false, true, 3, 0, 0, {1}},           // the goal tree alone: its link is the first level change
      {true, false, 3, 0x1605, 0x1605, {1}},  // the builder's status is the result
      {true, true, 2, 0, 0x2005, {1}},        // the goal tree's link lies in parcel 2, beyond the count
  };
  for (const Case& k : cases) {
    // r keeps pointers into out. They stay valid because before has the same size, so the
    // assignment reuses the buffer.
    out = before;
    builder.calls.clear();
    builder.status = k.builderStatus;
    PATH_PutLe16(r.header + PATH_RH_PARCEL_COUNT, k.parcels);
    x.levelEnd[0] = k.start;
    x.levelEnd[1] = k.goal;
    x.levelEndLink[0] = 0x1234;
    x.levelEndLink[1] = 0x5678;
    EXPECT_EQ(x.FixLevelEnds(r, 5, cells.data()), k.status) << k.start << k.goal << k.parcels;
    ASSERT_EQ(builder.calls.size(), k.rebuilt.size());
    for (size_t c = 0; c < k.rebuilt.size(); ++c) {
      const uint32_t i = k.rebuilt[c];
      const auto& call = builder.calls[c];
      // The goal tree's call is the second one when both trees end on their level, and the first
      // when the start tree does not. For link 1 the start tree takes the level from node word 2,
      // in section 1, while the goal tree takes it from word 1, in section 0.
      const bool goal = !k.start || c == 1;
      EXPECT_EQ(call.fromPoint, goal);
      EXPECT_EQ(call.link, goal ? 0x5678u : 0x1234u);
      // The level of node word i + 1 for the start tree, word i for the goal tree.
      EXPECT_EQ(call.level, rig.f.sections.Entry(cells[goal ? i : i + 1] >> 8)->level) << i;
      const uint32_t p = i == 1 ? 1 : 2;
      // The slot in out has been overwritten by now, so the original bytes are read from before at
      // the same offset.
      EXPECT_EQ(0, std::memcmp(call.in.data(), before.data() + (r.Parcel(p) - out.data()), 8)) << "parcel code " << p;
      EXPECT_EQ(0, std::memcmp(call.in.data() + 8, before.data() + (r.Link(i) - out.data()), 18)) << "link " << i;
      if (k.status != 0) continue;
      uint8_t expected[26];
      for (int b = 0; b < 26; ++b) expected[b] = static_cast<uint8_t>(0x40 + (c + 1) * 8 + b);
      EXPECT_EQ(0, std::memcmp(r.Parcel(p), expected, 8));
      // The entry is compared in three pieces, because the high byte of the type word must not
      // come from the builder. The builder answers 0 there, and copying it unchanged would lose
      // the link's new-parcel mark.
      EXPECT_EQ(0, std::memcmp(r.Link(i), expected + 8, PATH_LE_TYPE + 1));
      EXPECT_EQ(PATH_Le16(r.Link(i) + PATH_LE_TYPE) >> 8, 0x80u) << "the parcel listing's mark stays";
      EXPECT_EQ(0, std::memcmp(r.Link(i) + PATH_LE_TYPE + 2, expected + 8 + PATH_LE_TYPE + 2, 18 - PATH_LE_TYPE - 2));
    }
  }
  // Without a level-change link there is no level end to rebuild.
  out = before;
  for (uint32_t i = 0; i < 5; ++i) PATH_PutLe16(r.Link(i) + PATH_LE_FLAGS, 0);
  x.levelEnd[0] = true;
  x.levelEnd[1] = false;
  EXPECT_EQ(x.FixLevelEnds(r, 5, cells.data()), 0x2005);
}

}  // namespace

namespace {

// The complex node's counterpart on the level below, where the route came from: the start tree of
// the spokes map climbs from b's neighbours to the national roads of level 1.
TEST(ComplexNodeTest, TheNodeOnTheParentsLevel) {
  SearchRig rig;
  rig.Build(kSpokes);
  rig.Start("b");
  PATH_SearchTree* t = rig.SetUpTree();
  PATH_RouteExtractor x;
  x.searcher = &rig.s;
  PATH_TreeData d = rig.Data();
  // Entry 40 on level 1, its parent 35 on level 0, whose parent 34 arrived at b.
  auto lay = [&](uint16_t arrivedAt, uint16_t parent) {
    // Entry 34 gives the node from which the parent's link set out. Entry 35 gets no far node, as
    // that is the node the look-up has to find.
    d.flags[34] = 0;
    d.farNode[34] = arrivedAt;
    d.parent[34] = 0;
    d.flags[35] = 0;
    d.parent[35] = 34;
    d.flags[40] = 1;
    d.parent[40] = parent;
  };
  const uint16_t b = static_cast<uint16_t>(PATH_RefNode(rig.f.Ref("b")));
  // The look-up searches among the neighbours of the node where the parent's link began. Level 1's
  // a is found as a on level 0 because it is next to b, while g is not and gives 0x2015. When the
  // parent is a start entry, the answer is the start node b itself, whichever upper node was
  // passed.
  struct Case {
    const char* what;
    uint16_t arrivedAt, parent;
    const char* upper;  // the node on level 1
    int status;
    const char* below;  // the answer on level 0
  } cases[] = {
      {"a neighbour of b", b, 35, "a", 0, "a"},
      {"the other one", b, 35, "c", 0, "c"},
      {"not next to b", b, 35, "g", 0x2015, nullptr},
      {"a parent's node that does not exist", 4000, 35, "a", 0x2009, nullptr},
      {"a start entry's record", b, 0, "a", 0, "b"},
  };
  for (const Case& k : cases) {
    lay(k.arrivedAt, k.parent);
    // Both outputs begin with values that no case expects, so a look-up that reports success
    // without writing them is noticed.
    uint32_t number = 0xFFFF, section = 9;
    EXPECT_EQ(x.FindUpperNode(t, 40, PATH_RefNode(rig.f.Ref(k.upper, 1)), &number, &section), k.status) << k.what;
    if (k.below) {
      EXPECT_EQ(number, PATH_RefNode(rig.f.Ref(k.below))) << k.what;
      EXPECT_EQ(section, 0u) << k.what;
    }
  }
}

}  // namespace
