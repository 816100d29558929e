// The double-buffered store: setters write the staged half only, and each reader publishes exactly
// the fields of its kind before it reads.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/tests/support/gdm_test_support.h"

namespace {

// Checks which bytes of the display record move from the staged half to the published half, and
// when. A table describes the record field by field; the first test stages nonzero values
// everywhere, calls one reader on a newly started store and compares both halves with that table.
// The remaining tests cover partial copies, limits on counts and indexes, setters with side
// effects, and distances that must stay with their list. Control runs from setter to staged half,
// then through a reader to the published half, so a test must call a suitable reader before it
// inspects published data. The constant marks fields that travel with any publication.
constexpr uint32_t kEvery = 0xFFFF;

// One row of the expectation table: a byte range in the record plus the kinds that copy it. An
// empty set, as for spareWord, means that none of the readers tested here may publish the field. A
// new record field needs its own row, or the comparison loop passes over it.
struct Field {
  const char* name;
  size_t offset, size;
  std::set<uint32_t> kinds;
};
#define GDM_FIELD(name, ...) \
  Field { #name, offsetof(GDM_DisplayRecord, name), sizeof(GDM_DisplayRecord::name), {__VA_ARGS__} }

// Example: a reader of kind 7 is expected to copy routePosition, highwayBoards, routeLinkPosition
// and adviserTag, plus the four kEvery fields, and to leave the rest at zero. The last row starts
// right behind pointDistance, so it covers the remaining target block only while pointDistance is
// the first member.
const std::vector<Field> kFields = {
    GDM_FIELD(dispInfoFlag, 19, 31),     GDM_FIELD(dispSubFlag, 31),          GDM_FIELD(dispLevel, 31),
    GDM_FIELD(passedViaCount, 17),       GDM_FIELD(spareWord),                GDM_FIELD(linkWordA, kEvery),
    GDM_FIELD(linkWordB, 28),            GDM_FIELD(pointCount, 20),           GDM_FIELD(arrowCount, 26),
    GDM_FIELD(stateWord, kEvery),        GDM_FIELD(tourWord, 19),             GDM_FIELD(listId, 20),
    GDM_FIELD(tollAux, 23),              GDM_FIELD(tollFee, 23),              GDM_FIELD(routeState, kEvery),
    GDM_FIELD(linkIndex, 28),            GDM_FIELD(dispInfoWord, 22),         GDM_FIELD(signalWord, 40),
    GDM_FIELD(pointListEnabled, 41),     GDM_FIELD(firstPointPassed, kEvery), GDM_FIELD(targetTag, 19),
    GDM_FIELD(extraCrossing, 13),        GDM_FIELD(nextCrossing, 12),         GDM_FIELD(routePosition, 6, 7, 10, 19),
    GDM_FIELD(adviserMessage, 10),       GDM_FIELD(highwayBoards, 7),
    GDM_FIELD(arrows, 26),               GDM_FIELD(roadName, 21),             GDM_FIELD(points, 20),
    GDM_FIELD(routeLinkPosition, 7, 19), GDM_FIELD(adviserTag, 6, 7),         GDM_FIELD(arrivalTag, 19),
    // The guide point distances go out with their list (kind 20), and with the rest of the target
    // block (kind 19) only while that list is the published one; StageEverything stages a new list.
    Field{"target.pointDistance", offsetof(GDM_DisplayRecord, target) + offsetof(GDM_TargetBlock, pointDistance),
          sizeof(GDM_TargetBlock::pointDistance), {20}},
    Field{"target", offsetof(GDM_DisplayRecord, target) + sizeof(GDM_TargetBlock::pointDistance),
          sizeof(GDM_TargetBlock) - sizeof(GDM_TargetBlock::pointDistance), {19}},
};
#undef GDM_FIELD

// Writes a distinct nonzero value into every field through the setters.
void StageEverything(GDM_Proxy* gdm) {
  // The values must not be zero: the test tells a copied field from an untouched one by comparing
  // with the staged bytes or with zero, and a field staged as zero would satisfy both checks.
  gdm->SetDispInfoFlag(3);
  gdm->SetDispSubFlag(4);
  gdm->SetDispLevel(5);
  gdm->SetPassedViaCount(6);
  gdm->SetSpareWord(7);
  gdm->SetLinkWordA(8);
  gdm->SetLinkWordB(9);
  // Both counts are four so that a publication copies the full points and arrows arrays. With a
  // smaller count the entries behind it would stay zero and the comparison of the whole array
  // would fail.
  gdm->SetGuidePointCount(4);
  gdm->SetArrowCount(4);
  gdm->SetStateWord(10);
  gdm->SetTollFee(1050, 11);
  gdm->SetRouteState(12);
  gdm->SetLinkIndex(13);
  gdm->SetDispInfoWord(14);
  gdm->SetSignalWord(15);
  gdm->SetPointListEnabled(16);
  gdm->SetFirstPointPassed(17);
  const uint8_t tag4[4] = {1, 2, 3, 4};
  gdm->SetTargetBlock(tag4, GdmTarget().Points({10, 20, 30, 40}).Destination(1, 2, 3, 4).Via(5, 6, 7, 8), 18);
  GDM_CrossingBody extra = GdmCrossing().Name(u"extra").Signals({{1, 2}}).Build().body;
  gdm->SetExtraCrossingDisplay(extra);
  gdm->SetNextCrossingDisplay(GdmCrossing().Name(u"next").Signals({{3, 4}}).Tails(5, 6));
  // The setters below receive a bare pointer without a length, so one buffer sized for the highway
  // boards serves them all.
  uint8_t block[GDM_HIGHWAY_BOARDS_BYTES];
  std::memset(block, 0x21, sizeof block);
  gdm->SetRoutePosition(block);
  gdm->SetAdviserMessage(block);
  gdm->SetHighwayBoards(block);
  gdm->SetRouteLinkPosition(block);
  gdm->SetAdviserTag(block);
  gdm->SetArrivalTag(block);
  gdm->SetRoadName(GdmRoadName(16, u"road"));
  for (uint32_t i = 0; i < GDM_POINTS; ++i) {
    gdm->SetGuidePointListEntry(i, GdmGuidePoint().Id(static_cast<uint16_t>(i + 1)), 19);
    gdm->SetArrowData(i, GdmArrow().Shape(static_cast<uint8_t>(0x30 + i)));
  }
}

class GdmPublish : public ::testing::Test {
 protected:
  // Releases the current instance before starting another, which brings the published half back to
  // zero. Fetch the proxy and any store reference again after calling this.
  GDM_Proxy* Fresh() {
    GDM_ReleaseInstance();
    GDM_Proxy* gdm = harness.Started();
    return gdm;
  }
  // Looks at the store behind the readers, so that inspecting a half does not itself trigger a
  // publication.
  const GDM_DisplayData& Store(GDM_Proxy* gdm) { return gdm->GetImplementation()->Display(); }
  GdmHarness harness;
};

// Readers run one at a time on a new instance, because a field published by an earlier reader
// would no longer be zero and would look like a wrong copy. IsOnRoute has kind 0, which no table
// row lists, so it must move nothing but the kEvery fields. AckGuidePointChange is the one entry
// with two kinds, since it publishes guide points and arrows together.
TEST_F(GdmPublish, EachReaderPublishesExactlyTheFieldsOfItsKind) {
  struct Reader {
    std::set<uint32_t> kinds;
    const char* name;
    std::function<void(GDM_Proxy*)> read;
  };
  const std::vector<Reader> readers = {
      {{0}, "IsOnRoute", [](GDM_Proxy* g) { g->IsOnRoute(); }},
      {{6}, "GetAdviserTag", [](GDM_Proxy* g) { uint8_t b[8]; g->GetAdviserTag(b); }},
      {{7}, "GetRoutePosition", [](GDM_Proxy* g) { uint8_t b[40]; g->GetRoutePosition(b); }},
      {{10}, "GetAdviserMessage", [](GDM_Proxy* g) { uint8_t b[20]; g->GetAdviserMessage(b); }},
      {{12}, "GetNextCrossingDisplay", [](GDM_Proxy* g) { GDM_CrossingDisplay c; g->GetNextCrossingDisplay(&c); }},
      {{13}, "GetExtraCrossingDisplay", [](GDM_Proxy* g) { GDM_CrossingBody c; g->GetExtraCrossingDisplay(&c); }},
      {{17}, "GetPassedViaCount", [](GDM_Proxy* g) { g->GetPassedViaCount(); }},
      {{19}, "GetTourWord", [](GDM_Proxy* g) { g->GetTourWord(); }},
      {{20, 26}, "AckGuidePointChange", [](GDM_Proxy* g) { g->AckGuidePointChange(); }},
      {{21}, "GetRoadName", [](GDM_Proxy* g) { GDM_RoadName r; g->GetRoadName(&r); }},
      {{22}, "GetDispInfoWord", [](GDM_Proxy* g) { g->GetDispInfoWord(); }},
      {{23}, "GetTollFeeText", [](GDM_Proxy* g) { char t[32] = {}; uint16_t a; g->GetTollFeeText(t, sizeof t, &a); }},
      {{28}, "GetLinkWords", [](GDM_Proxy* g) { uint16_t a, b; g->GetLinkWords(&a, &b); }},
      {{31}, "GetDispLevel", [](GDM_Proxy* g) { g->GetDispLevel(); }},
      {{40}, "GetSignalWord", [](GDM_Proxy* g) { g->GetSignalWord(); }},
      {{41}, "GetFacilityPosition", [](GDM_Proxy* g) { GDM_Position p; g->GetFacilityPosition(&p); }},
  };
  for (const Reader& reader : readers) {
    GDM_Proxy* gdm = Fresh();
    StageEverything(gdm);
    const GDM_DisplayData& store = Store(gdm);
    const GDM_DisplayRecord zero = {};
    ASSERT_EQ(std::memcmp(&store.Published(), &zero, sizeof zero), 0) << "setters never publish";
    reader.read(gdm);
    const auto* published = reinterpret_cast<const uint8_t*>(&store.Published());
    const auto* staged = reinterpret_cast<const uint8_t*>(&store.Staged());
    for (const Field& field : kFields) {
      // A field is expected to be copied when it is marked kEvery or shares at least one kind with
      // the reader; otherwise its published bytes must still be zero.
      bool copied = field.kinds.count(kEvery) != 0;
      for (uint32_t kind : reader.kinds) copied = copied || field.kinds.count(kind) != 0;
      const bool equalsStaged = std::memcmp(published + field.offset, staged + field.offset, field.size) == 0;
      const bool stillZero =
          std::memcmp(published + field.offset, reinterpret_cast<const uint8_t*>(&zero) + field.offset, field.size) == 0;
      if (copied) {
        EXPECT_TRUE(equalsStaged) << reader.name << " should publish " << field.name;
      } else {
        EXPECT_TRUE(stillZero) << reader.name << " should leave " << field.name;
      }
    }
  }
}

// The first round publishes ids 1 to 4 as list 7, the second stages 11 to 14 as list 8 with a
// count of two. Published ids then read 11, 12, 3, 4 under list id 8, so entries at or beyond
// pointCount do not belong to the list named by listId. The id sits in the upper 16 bits of
// pointRef, hence the shifts.
TEST_F(GdmPublish, ASmallerCountCopiesOnlyItsEntriesAndTheRestKeepTheirOldBytes) {
  GDM_Proxy* gdm = Fresh();
  for (uint16_t i = 0; i < 4; ++i) gdm->SetGuidePointListEntry(i, GdmGuidePoint().Id(i + 1), 7);
  gdm->SetGuidePointCount(4);
  gdm->AckGuidePointChange();
  for (uint16_t i = 0; i < 4; ++i) gdm->SetGuidePointListEntry(i, GdmGuidePoint().Id(i + 11), 8);
  gdm->SetGuidePointCount(2);
  gdm->AckGuidePointChange();
  const GDM_DisplayRecord& p = Store(gdm).Published();
  EXPECT_EQ(p.pointCount, 2);
  EXPECT_EQ(p.listId, 8);
  EXPECT_EQ(p.points[0].pointRef >> 16, 11u);
  EXPECT_EQ(p.points[1].pointRef >> 16, 12u);
  EXPECT_EQ(p.points[2].pointRef >> 16, 3u);
  EXPECT_EQ(p.points[3].pointRef >> 16, 4u);
}

TEST_F(GdmPublish, CountsAboveFourCopyFourAndIndexesAboveThreeAreIgnored) {
  GDM_Proxy* gdm = Fresh();
  for (uint16_t i = 0; i < 4; ++i) {
    gdm->SetGuidePointListEntry(i, GdmGuidePoint().Id(i + 1), 5);
    gdm->SetArrowData(i, GdmArrow().Words(static_cast<uint16_t>(i + 1), 0, 0, 0));
  }
  // Index 4 is one past the last entry. The call must drop the list id 6 together with the entry,
  // or the store would name a list whose points were never staged.
  gdm->SetGuidePointListEntry(4, GdmGuidePoint().Id(99), 6);
  gdm->SetArrowData(4, GdmArrow().Words(99, 0, 0, 0));
  gdm->SetGuidePointCount(0xFFFF);
  gdm->SetArrowCount(9);
  gdm->AckGuidePointChange();
  const GDM_DisplayRecord& p = Store(gdm).Published();
  EXPECT_EQ(p.listId, 5) << "an ignored entry does not change the list id";
  EXPECT_EQ(p.points[3].pointRef >> 16, 4u);
  // Byte 0 is the low byte of the first arrow word, which was set to 4 for index 3.
  EXPECT_EQ(p.arrows[3].bytes[0], 4);
  GDM_ViewDataArray views;
  EXPECT_EQ(gdm->GetAllEnlargedViewData(&views), 4);
  GDM_GuidePointInfo info;
  EXPECT_EQ(gdm->GetGuidePointInfo(5, &info), 0u);
  EXPECT_EQ(info.count, 4u);
}

// GetSignalWord publishes kind 40 while dispInfoWord belongs to kind 22, so the staged 0x55 must
// not come through yet. The middle check reads the published half directly, because
// GetDispInfoWord would publish the word before returning it.
TEST_F(GdmPublish, ASetterIsSeenOnlyAfterAPublicationOfItsKind) {
  GDM_Proxy* gdm = Fresh();
  gdm->SetDispInfoWord(0x55);
  EXPECT_EQ(gdm->GetSignalWord(), 0u);
  EXPECT_EQ(gdm->GetImplementation()->Display().Published().dispInfoWord, 0u);
  EXPECT_EQ(gdm->GetDispInfoWord(), 0x55u);
}

TEST_F(GdmPublish, DisplayFlagZeroClearsTheFirstPointPassedAndTheStagedListIdNeedsPoints) {
  GDM_Proxy* gdm = Fresh();
  // A live reference to the staged half, so the checks below see each setter's effect without any
  // publication.
  const GDM_DisplayRecord& staged = Store(gdm).Staged();
  gdm->SetFirstPointPassed(1);
  gdm->SetDispInfoFlag(2);
  EXPECT_EQ(staged.firstPointPassed, 1);
  // The setter has a side effect on another field, which makes the order matter: a passed mark set
  // before the flag goes to zero is lost, while the flag value 2 above left it alone.
  gdm->SetDispInfoFlag(0);
  EXPECT_EQ(staged.firstPointPassed, 0);

  gdm->SetGuidePointListEntry(0, GdmGuidePoint(), 42);
  // An entry with id 42 is already staged, but with a point count of zero there is no list to
  // name, and the answer is -1.
  EXPECT_EQ(gdm->GetStagedListId(), -1);
  gdm->SetGuidePointCount(1);
  EXPECT_EQ(gdm->GetStagedListId(), 42);
}

}  // namespace

namespace {

// A new list staged while the old one is still published (the via point passed, the destination
// next): a reader of the old list reads the old points with their own distances, never the new
// list's; the new list's distances come out with its points.
TEST_F(GdmPublish, GuidePointDistancesGoOutWithTheirList) {
  GDM_Proxy* gdm = Fresh();
  const uint8_t tag[4] = {};
  // List 1 holds two points, with distances 17 and 1085 staged before the acknowledgement so that
  // they are published along with the points.
  gdm->SetGuidePointListEntry(0, GdmGuidePoint().Type(13).Name(u"via"), 1);
  gdm->SetGuidePointListEntry(1, GdmGuidePoint().Type(12).Name(u"dest"), 1);
  gdm->SetGuidePointCount(2);
  gdm->SetTargetBlock(tag, GdmTarget().Points({17, 1085}), 0);
  gdm->AckGuidePointChange();
  GDM_GuidePointInfo info;
  ASSERT_EQ(gdm->GetGuidePointInfo(1, &info), 0u);
  ASSERT_EQ(info.count, 2u);
  EXPECT_EQ(info.entries[0].distance, 17);
  uint32_t distance = 0, minutes = 0;
  uint16_t heading = 0;
  gdm->SetTargetBlock(tag, GdmTarget().Points({15, 1083}), 0);  // the same list, driven on
  // Publishes kind 19. The staged and the published list id are both 1, so the new distances 15
  // and 1083 may go out with it.
  gdm->GetTargetInfo(0, &distance, &heading, &minutes);
  ASSERT_EQ(gdm->GetGuidePointInfo(1, &info), 0u);
  EXPECT_EQ(info.entries[0].distance, 15);

  // List 2 is staged but not acknowledged. The next publication of the target block must hold back
  // 1068, which would otherwise appear beside the old point "via" instead of its 15.
  gdm->SetGuidePointListEntry(0, GdmGuidePoint().Type(12).Name(u"dest"), 2);
  gdm->SetGuidePointCount(1);
  gdm->SetTargetBlock(tag, GdmTarget().Points({1068}).Destination(0, 1068, 0, 0), 0);
  gdm->GetTargetInfo(0, &distance, &heading, &minutes);  // publishes the target block
  ASSERT_EQ(gdm->GetGuidePointInfo(1, &info), 0u);
  ASSERT_EQ(info.count, 2u);
  EXPECT_EQ(GdmText(info.entries[0].name, 36), u"via");
  EXPECT_EQ(info.entries[0].distance, 15);
  EXPECT_EQ(info.entries[1].distance, 1083);

  // Publishes the points of list 2, and the 1068 held back until now comes out with them.
  gdm->AckGuidePointChange();
  ASSERT_EQ(gdm->GetGuidePointInfo(2, &info), 0u);
  ASSERT_EQ(info.count, 1u);
  EXPECT_EQ(GdmText(info.entries[0].name, 36), u"dest");
  EXPECT_EQ(info.entries[0].distance, 1068);
}

}  // namespace
