#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parcel_engine_rig.h"

namespace {

// Two nodes: x, where w-x meets x-e, x-n and x-s (ring in that order), and n, where x-n meets k-n
// and n-m. Link indexes relative to w-x at x: w-x 1, x-e 2, x-n 3, x-s 4; relative to x-n at n:
// x-n 1, k-n 2, n-m 3.
constexpr const char* kNodes = R"(
origin 139.70 35.60
spacing 100
grid
k---n---m
    |
w---x---e
    |
    s
end
road general : w x
road general : x e
road national : x n
road general : x s
road general : k n
road general : n m
)";

// Record bytes (after the word swap): header word (n sequences, c conditional, m simple), entries.
std::vector<uint8_t> Record(uint32_t n, uint32_t c, uint32_t m, std::vector<uint8_t> entries) {
  const uint16_t header = static_cast<uint16_t>(n | c << 4 | m << 10);
  std::vector<uint8_t> r = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
  r.insert(r.end(), entries.begin(), entries.end());
  return r;
}
// An entry byte: from link index f with travel flag ff into link index t with direction td.
constexpr uint8_t Turn(uint32_t f, uint32_t ff, uint32_t t, uint32_t td) {
  return static_cast<uint8_t>(f << 5 | ff << 4 | t << 1 | td);
}
constexpr uint8_t Nibble(uint32_t index, uint32_t dir) { return static_cast<uint8_t>(index << 1 | dir); }

class Regulations : public ParcelRig {
 protected:
  void SetUp() override {
    Build(kNodes);
    Place();
  }
  // Gives the end of w-x at x a regulation record and prepares the run's tables.
  void Regulate(std::vector<uint8_t> record) {
    built.parcel.lists[0].links[Link("w-x")].points[1].regulation = std::move(record);
    std::string bytes, error;
    ASSERT_TRUE(KWW_NetParcelBytes(built.parcel, &bytes, &error)) << error;
    std::vector<uint16_t> words = KWW_HostWords(bytes);
    std::memcpy(f.arena.data() + parcel / 2, words.data(), words.size() * 2);
    Prepared();
  }
  // The bits allowed for a forward move from w-x at x into `into` (its end at x, travelling away).
  uint32_t Into(const std::string& into, int cls = 0) {
    from = At("w-x", 1);
    entered = At(into, 0);
    return cls < 2 ? engine->EvalNodeRegulations(&entered, &from, cls)
                   : engine->EvalNodeRegulations(&from, &entered, cls);
  }
  PATH_ParcelLabel from, entered;
};

TEST_F(Regulations, SimpleAndConditionalEntries) {
  struct Row {
    const char* what;
    std::vector<uint8_t> record;
    const char* into;
    uint32_t bits;
    uint16_t timeRefusals;
  } rows[] = {
      {"no record", {}, "x-n", 3, 0},
      {"w-x into x-n with its direction", Record(0, 0, 1, {Turn(1, 0, 3, 0)}), "x-n", 1, 0},
      {"the same entry leaves x-e", Record(0, 0, 1, {Turn(1, 0, 3, 0)}), "x-e", 3, 0},
      {"against x-n's direction", Record(0, 0, 1, {Turn(1, 0, 3, 1)}), "x-n", 2, 0},
      {"both indexes 0: every turn", Record(0, 0, 1, {Turn(0, 0, 0, 0)}), "x-s", 0, 0},
      {"another travel flag", Record(0, 0, 1, {Turn(1, 1, 3, 0)}), "x-n", 3, 0},
      {"conditional code 0 is ignored", Record(0, 1, 0, {0, Turn(1, 0, 3, 0)}), "x-n", 3, 0},
      {"conditional code 127 acts", Record(0, 1, 0, {127, Turn(1, 0, 3, 0)}), "x-n", 1, 0},
      {"conditional code 124 acts", Record(0, 1, 0, {124, Turn(1, 0, 3, 0)}), "x-n", 1, 0},
      {"a time condition in force acts and counts", Record(0, 1, 0, {5, Turn(1, 0, 3, 0)}), "x-n", 1, 1},
      {"a time condition not in force", Record(0, 1, 0, {6, Turn(1, 0, 3, 0)}), "x-n", 3, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    engine->inForce = {5};
    Regulate(r.record);
    EXPECT_EQ(Into(r.into), r.bits);
    EXPECT_EQ(engine->counters[PATH_RC_TIME], r.timeRefusals);
  }
  // The regulation switch leaves conditional entries unevaluated.
  engine->regulationSwitch = 1;
  Regulate(Record(0, 1, 0, {127, Turn(1, 0, 3, 0)}));
  EXPECT_EQ(Into("x-n"), 3u);
  engine->regulationSwitch = 0;
}

TEST_F(Regulations, SequencesCarryTheirRestToTheNextNode) {
  // From w-x into x-n, then at n into k-n (against its direction): the second turn is prohibited.
  const uint8_t head = static_cast<uint8_t>(2 << 4 | 1 << 1);
  Regulate(Record(1, 0, 0, {127, head, static_cast<uint8_t>(Nibble(3, 0) << 4 | Nibble(2, 1))}));
  EXPECT_EQ(Into("x-n"), 3u) << "the first turn itself is allowed";
  const uint16_t state = entered.regulationState;
  ASSERT_NE(state, 0);
  EXPECT_EQ(engine->RegulationEntry(state)->pending, (1u << 28) | Nibble(2, 1));
  EXPECT_EQ(engine->RegulationDepth(&from), 2u);

  PATH_ParcelLabel atN = At("x-n", 1), kn = At("k-n", 1, PATH_SIDE_AGAINST), nm = At("n-m", 0);
  atN.regulationState = state;
  EXPECT_EQ(engine->EvalNodeRegulations(&kn, &atN, 0), 2u) << "into k-n against its direction: bit 0 cleared";
  EXPECT_EQ(engine->EvalNodeRegulations(&nm, &atN, 0), 3u);
  EXPECT_EQ(Into("x-e"), 3u) << "another first turn leaves nothing pending";
  EXPECT_EQ(entered.regulationState, 0);

  // Six elements: all five that follow the first turn are kept.
  const uint8_t six = static_cast<uint8_t>(6 << 4 | 1 << 1);
  Regulate(Record(1, 0, 0,
                  {127, six, static_cast<uint8_t>(Nibble(3, 0) << 4 | Nibble(2, 1)),
                   static_cast<uint8_t>(Nibble(3, 0) << 4 | Nibble(1, 1)), static_cast<uint8_t>(Nibble(2, 0) << 4 | Nibble(3, 1))}));
  Into("x-n");
  ASSERT_NE(entered.regulationState, 0);
  EXPECT_EQ(engine->RegulationEntry(entered.regulationState)->pending,
            (5u << 28) | Nibble(2, 1) | Nibble(3, 0) << 4 | Nibble(1, 1) << 8 | Nibble(2, 0) << 12 |
                static_cast<uint32_t>(Nibble(3, 1)) << 16);

  // Code 124 is unconditional in conditional entries but ignored in sequences; a time condition in
  // force acts and counts.
  Regulate(Record(1, 0, 0, {124, head, static_cast<uint8_t>(Nibble(3, 0) << 4 | Nibble(2, 1))}));
  Into("x-n");
  EXPECT_EQ(entered.regulationState, 0);
  engine->inForce = {9};
  Regulate(Record(1, 0, 0, {9, head, static_cast<uint8_t>(Nibble(3, 0) << 4 | Nibble(2, 1))}));
  Into("x-n");
  EXPECT_NE(entered.regulationState, 0);
  EXPECT_EQ(engine->counters[PATH_RC_TIME], 1);
  // A sequence of one element acts at once.
  Regulate(Record(1, 0, 0, {127, static_cast<uint8_t>(1 << 4 | 1 << 1), static_cast<uint8_t>(Nibble(3, 0) << 4)}));
  EXPECT_EQ(Into("x-n"), 1u);
  EXPECT_EQ(entered.regulationState, 0);

  // A full store continues nothing.
  Regulate(Record(1, 0, 0, {127, head, static_cast<uint8_t>(Nibble(3, 0) << 4 | Nibble(2, 1))}));
  engine->regulationStoreCount = PATH_REGULATION_ENTRIES;
  EXPECT_EQ(Into("x-n"), 3u);
  EXPECT_EQ(entered.regulationState, 0);
}

TEST_F(Regulations, RoadKindsAndRestrictedAreas) {
  Prepared();
  EXPECT_EQ(Into("x-n"), 3u) << "mask 0: everything allowed";
  EXPECT_EQ(engine->counters[PATH_RC_ROAD_KIND], 0);
  engine->roadKindMasks[0] = engine->roadKindMasks[1] = 1u << static_cast<int>(MapRoadKind::National);
  EXPECT_EQ(Into("x-n"), 0u);
  EXPECT_EQ(engine->counters[PATH_RC_ROAD_KIND], 1) << "forward: the label's own kind is not excluded";
  EXPECT_EQ(Into("x-e"), 3u);
  EXPECT_EQ(Into("x-n", 2), 0u);
  EXPECT_EQ(engine->counters[PATH_RC_ROAD_KIND], 1) << "reverse: never counted";
  engine->roadKindMasks[0] = engine->roadKindMasks[1] = 0;

  PATH_ParcelLabel xe = At("x-e", 0), wx = At("w-x", 0);
  f.arena[xe.linkRecord / 2] |= 0x8000;
  EXPECT_EQ(Into("x-e"), 0u) << "into a restricted area";
  f.arena[wx.linkRecord / 2] |= 0x8000;
  EXPECT_EQ(Into("x-e"), 3u) << "within it";
}

TEST_F(Regulations, ExcludedLinksAndRefusedPositions) {
  // The caller's excluded-link table: count word 2, 4-byte keys (low half, high half) from byte 8.
  const uint32_t key = 64 * (Link("x-n") + 1);
  std::vector<uint16_t> table = {0, 0, 1, 0, static_cast<uint16_t>(key), static_cast<uint16_t>(key >> 16)};
  f.used += 64;
  const uint32_t handle = static_cast<uint32_t>(f.used * 2);
  std::memcpy(f.arena.data() + f.used, table.data(), table.size() * 2);
  f.used += table.size();
  request.parcels[0].value = handle;
  Prepared();
  PATH_ParcelLabel xn = At("x-n", 0), xe = At("x-e", 0), wx = At("w-x", 1), kn = At("k-n", 0);
  EXPECT_EQ(engine->IsExcludedLink(&xn), 1);
  EXPECT_EQ(engine->IsExcludedLink(&xe), 0);
  EXPECT_EQ(engine->HasExcludedNeighbour(&wx), 1) << "x-n meets w-x at x";
  EXPECT_EQ(engine->HasExcludedNeighbour(&kn), 0) << "k is a dead end";

  PATH_ParcelLabel deadEnd = At("w-x", 0), atNode = At("x-n", 1);
  EXPECT_TRUE(engine->IsRefusedPosition(&deadEnd));
  EXPECT_FALSE(engine->IsRefusedPosition(&atNode));
  PATH_ParcelRunHeader header = {};
  header.goalCount = 1;
  header.goalTemplates = PATH_ENGINE_AREA_OFFSET[2];
  reinterpret_cast<PATH_ParcelLabel*>(engine->GetWorkArea(2))[0] = At("w-x", 1);
  engine->BindRun(&header, engine->GetWorkArea(11));
  EXPECT_FALSE(engine->IsRefusedPosition(&deadEnd)) << "the goal's link is always entered";
}

TEST_F(Regulations, GatheredConnectionsCarryTheirBearings) {
  Prepared();
  PATH_ParcelRunHeader header = {};
  header.mode = PATH_PMODE_BASE;
  engine->BindRun(&header, engine->GetWorkArea(11));
  PATH_ParcelLabel behind = At("w-x", 0), label = At("w-x", 1);
  ASSERT_EQ(engine->GatherConnections(0, &behind, &label), 0);
  const PATH_ConnectionScratch& s = PATH_ParcelSharedStorage().scratch;
  ASSERT_EQ(s.count, 3);
  const char* links[] = {"x-e", "x-n", "x-s"};
  const int16_t bearings[] = {184, 92, 272};  // east, north, south seen from the way in from the west
  for (int k = 0; k < 3; ++k) {
    PATH_ParcelLabel want = At(links[k], 0);
    EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(&s.labels[k], &want), 1) << links[k];
    EXPECT_EQ(s.labels[k].side, 0) << links[k];
    EXPECT_EQ(s.entries[k].angle, bearings[k]) << links[k];
    EXPECT_EQ(s.entries[k].linkType, static_cast<int>(k == 1 ? MapRoadKind::National : MapRoadKind::General));
  }
  header.mode |= PATH_PMODE_REVERSE;
  ASSERT_EQ(engine->GatherConnections(0, &behind, &label), 0);
  EXPECT_EQ(s.entries[0].angle, 360 - 184) << "reverse: 360 minus the bearing";
  PATH_ParcelLabel deadEnd = At("k-n", 0), beyond = At("k-n", 1);
  ASSERT_EQ(engine->GatherConnections(0, &beyond, &deadEnd), 0);
  EXPECT_EQ(s.count, 0) << "nothing at a dead end";
}

// A link running north to its parcel's edge continues in the parcel north of it, which the search
// loads when it gathers the connections there.
TEST_F(ParcelRig, GatheringLoadsTheNeighbourParcel) {
  const uint32_t latSouth = 100 * 2400 * 256, latNorth = latSouth + 2400 * 256, lon = 50 * 3600 * 256;
  KWW_NetParcel north;
  north.code = latNorth;
  north.level = lon;
  north.lists.resize(1);
  north.lists[0].links.push_back(ParcelLine(128, 1000, 1000, 0));
  north.lists[0].links[0].points[1].y = 900;
  built.parcel.code = latSouth;
  built.parcel.level = lon;
  built.parcel.lists.resize(1);
  KWW_NetParcelLink up = ParcelLine(64, 1000, 1000, 3000);
  up.points[1].y = 4096;
  up.points[1].place = KWW_NetParcelCrossing(KWW_NetParcelPlace(0, 0, 0), 0);
  built.parcel.lists[0].links.push_back(up);
  Place();
  const uint32_t northHandle = f.Place(north);
  finder.at[0] = latNorth;
  finder.at[1] = lon;
  finder.at[2] = northHandle;
  PATH_LinkCandidate c = ParcelCandidate(latSouth, lon, 64);
  Starts({c});
  Prepared();
  PATH_ParcelRunHeader header = {};
  engine->BindRun(&header, engine->GetWorkArea(11));
  PATH_ParcelLabel behind = AtIndex(0, 0), label = AtIndex(0, 1);
  ASSERT_EQ(engine->GatherConnections(0, &behind, &label), 0);
  EXPECT_EQ(finder.atCalls.size(), 1u);
  EXPECT_EQ(ctrl.Table()->count, 2) << "the north parcel entered the table";
  EXPECT_EQ(engine->parcelsAdded, 1);
  const PATH_ConnectionScratch& s = PATH_ParcelSharedStorage().scratch;
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.labels[0].linkRecord, f.Record(northHandle, 0, 0));
  EXPECT_EQ(s.entries[0].angle, 180) << "straight on across the parcel edge";

  // With six results the parcel is not loaded and the gathering stops there.
  Prepared();
  engine->BindRun(&header, engine->GetWorkArea(11));
  engine->resultCount = 6;
  ASSERT_EQ(engine->GatherConnections(0, &behind, &label), 0);
  EXPECT_EQ(ctrl.Table()->count, 1);
  EXPECT_EQ(s.count, 0);
  engine->resultCount = 0;
}

}  // namespace
