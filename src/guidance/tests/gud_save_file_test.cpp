// The guidance save areas: the guide-info area byte by byte, a save, reset and restore round trip
// over every module, restores that are refused without changing anything, the minimum passed count,
// and the speed area kept in its file, with a damaged file leaving it zeroed, kept as .bad and told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guidance/gud_arrive_time.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_forecast.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_link_walker.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_save_file.h"
#include "guidance/gud_tour_time.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/route_fixture.h"
#include "guidedata/gdm_average_speed.h"
#include "guidedata/gdm_interface.h"
#include "platform/file_access.h"
#include "platform/testing/told_damage.h"
#include "routeplan/path_bytes.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// 30 m per character; every node after a is a route point: start, five via points, destination.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
a---b---c---d---e---f---g
end
road general : a b c d e f g
)";

// The route id that Scatter writes into the engine state and SetUp gives to the save file. A saved
// area whose route id field differs from it, even by one, is refused by Restore.
constexpr uint32_t kRouteId = 0x00002222;
const uint8_t kAdvice[8] = {1, 2, 3, 4, 5, 6, 0, 0};  // link id 0x04030201, advice word 0x0605

// What the modules hold, for comparing before and after.
struct Snapshot {
  // Fields are filled by Take alone. Equality is a raw memory compare, so a new field must be
  // plain data without pointers, and Take has to fill it.
  uint32_t linkStart;
  int16_t passed;
  int16_t saveRequest;
  uint32_t driven;
  uint32_t remaining;
  uint16_t linkIndex;
  int32_t refDistance;
  int32_t next;
  uint32_t params[3];
  uint8_t tour[GUD_TOUR_STATE_BYTES];
  uint32_t ring0Id;
  // Compares padding too: two bytes follow linkIndex, because the int32_t after it is aligned to
  // four. Two snapshots of equal fields therefore match only when both were zeroed before filling,
  // as Take does.
  bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

class SaveFileTest : public RouteFixture {
 protected:
  // The five via points b to f set the limit for the passed count: the 3 that Scatter stores is
  // accepted, while 6 is the value that the refusal test plants. The ring must be filled as well,
  // since a save copies one of its records.
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g"}, {"b", "c", "d", "e", "f"}));
    ASSERT_TRUE(FillRing());
    // Lends the task a search object owned by this fixture. A restore writes to it, which the
    // round trip checks through GetLaneSum.
    Task()->SetGuidePointSearch(&search_);
    ASSERT_NE(Task()->GetArriveTime(), nullptr);
    ASSERT_NE(Task()->GetGuideInfoFile(), nullptr);
    file_ = Task()->GetGuideInfoFile();
    file_->SetRouteId(kRouteId);
    // With a minimum of 0 the saved passed count comes back unchanged; the test of the minimum
    // sets its own values.
    file_->SetMinimumValue(0);
  }
  void TearDown() override {
    // The task holds a plain pointer to search_, a member of this fixture, so the pointer is
    // withdrawn before the base teardown and before search_ is destroyed.
    Task()->SetGuidePointSearch(nullptr);
    RouteFixture::TearDown();
  }
  GUD_GM_ArriveTime& Arrive() { return *Task()->GetArriveTime(); }
  // Distinct values in every module.
  void Scatter() {
    // Together with the route distance of 1500 set below, this link start decides the reference
    // distance after a restore: 1500 - 1111 = 389.
    GUD_GP_Link::SetLinkStartDistance(1111);
    Task()->GetDropControl()->SetPassedCount(3);
    GUD_GP_Link::SetSaveRequest(1);
    GUD_State().searchRouteId = kRouteId;
    // AddDrivenDistance adds to a running total. Resetting first makes the total exactly 3333,
    // also in tests that call Scatter once per table row.
    GUD_GM_RerouteControl::ResetDrivenDistance();
    GUD_GM_RerouteControl::AddDrivenDistance(3333);
    Arrive().SetLinkBlock({444, 2});
    GUD_GM_SetRouteDistance(1500);
    Arrive().SetReference({reference_.longitude, reference_.latitude}, 1);
    Arrive().SetNext(555, 1);
    Task()->GetForecast()->SetRouteParams(6, 7, 8);
    // Ten little-endian 16-bit words. The bytes 0xEA, 0x07 form the second one, 0x07EA = 2026,
    // which the field test finds at offset 182, two bytes after the tour state begins at 180.
    uint8_t tour[GUD_TOUR_STATE_BYTES] = {1, 0, 0xEA, 0x07, 12, 0, 0, 0, 19, 0, 18, 0, 30, 0, 5, 0, 0, 0, 0, 0};
    Task()->GetOwnTourTime()->SetState(tour);
    // The tests that follow expect a save to take ring record 2, the one at this mark, and a
    // restore to put it into slot 0. Clear does not move the mark back.
    GUD_GP_Link::RaiseProgressMark(2);
    Task()->GetAdviserData()->PushAdvice(kAdvice);
  }
  // The state a guidance reset leaves.
  void Clear() {
    // Clears what Take reads, ring slot 0 included, so that a value seen after Restore must come
    // from the saved area. The area itself is not touched.
    Arrive().Reset();
    Task()->GetDropControl()->SetPassedCount(0);
    GUD_GM_RerouteControl::ResetDrivenDistance();
    GUD_GP_Link::SetLinkStartDistance(0);
    GUD_GP_Link::SetSaveRequest(0);
    const uint32_t zeros[3] = {};
    Task()->GetForecast()->RestoreRouteParams(zeros);
    const uint8_t tour[GUD_TOUR_STATE_BYTES] = {};
    Task()->GetOwnTourTime()->SetState(tour);
    *GUD_WorkMemory::RouteRingRecord(0) = GUD_LinkRecord{};
    const uint8_t none[8] = {};
    // Pushing moves the last advice into the previous slot, so zeros are now last and kAdvice is
    // previous. A restore that pushes the saved advice swaps the two, which the round trip checks.
    Task()->GetAdviserData()->PushAdvice(none);
  }
  Snapshot Take() {
    Snapshot s;
    // Zeroes the padding as well as the fields, because operator== compares every byte of the
    // struct.
    std::memset(&s, 0, sizeof s);
    s.linkStart = GUD_GP_Link::GetLinkStartDistance();
    s.passed = Task()->GetDropControl()->GetPassedCount();
    s.saveRequest = GUD_GP_Link::GetSaveRequest();
    s.driven = GUD_GM_RerouteControl::GetDrivenDistance();
    s.remaining = Arrive().GetLinkBlock().remaining;
    s.linkIndex = Arrive().GetLinkBlock().linkIndex;
    s.refDistance = Arrive().GetRefDistance();
    Arrive().GetNext(&s.next);
    Task()->GetForecast()->GetRouteParams(s.params);
    Task()->GetOwnTourTime()->GetState(s.tour);
    s.ring0Id = GUD_WorkMemory::RouteRingRecord(0)->item.head.linkId;
    return s;
  }

  GUD_GP_SearchGuidePoint search_;
  GUD_GuideInfoFile* file_ = nullptr;
  const GEO_Pair reference_{128163000, 32270000};
};

TEST_F(SaveFileTest, TheGuideInfoAreaFieldByField) {
  Scatter();
  ASSERT_EQ(file_->Save(), 0u);
  // Points at the save area itself, so the same pointer also shows the result of the second Save
  // further down.
  const uint8_t* a = GUD_GuideInfoArea();
  EXPECT_EQ(std::memcmp(a, GUD_WorkMemory::RouteRingRecord(2), sizeof(GUD_LinkRecord)), 0);
  // One row per saved value: its byte offset in the area, its width of 2 or 4 bytes and the number
  // expected there. The rows begin at 116, behind the ring record compared above. Moving a field
  // in the area means changing its row here.
  struct Field {
    uint32_t offset, size, value;
  } fields[] = {
      {116, 4, 1111}, {120, 2, 3}, {122, 2, 1}, {124, 4, kRouteId}, {128, 4, 0x04030201}, {132, 4, 0x0605}, {136, 4, 3333},
      {140, 4, 444}, {144, 2, 2}, {146, 2, 0}, {148, 4, 1500}, {152, 4, static_cast<uint32_t>(reference_.longitude)},
      {156, 4, static_cast<uint32_t>(reference_.latitude)}, {160, 4, 555}, {164, 4, 1}, {168, 4, 6}, {172, 4, 7},
      {176, 4, 8}, {180, 2, 1}, {182, 2, 2026}, {184, 2, 12}, {198, 2, 0},
  };
  for (const Field& f : fields) {
    // Multi-byte values are stored little-endian: the first four bytes of kAdvice, 1 2 3 4, read
    // as 0x04030201 at offset 128, and the next four, 5 6 0 0, as 0x0605 at 132.
    const uint32_t got = f.size == 2 ? PATH_Le16(a + f.offset) : PATH_Le32(a + f.offset);
    EXPECT_EQ(got, f.value) << "offset " << f.offset;
  }
  // Without a next distance or a reference point.
  Arrive().ClearNext();
  Arrive().ClearReference();
  ASSERT_EQ(file_->Save(), 0u);
  // Missing values have their own marks: all ones for the next distance, 0x80000000 for the
  // longitude together with a flag of 0 for the reference point. A saved distance of 0 thus stays
  // different from no distance.
  EXPECT_EQ(PATH_Le32(a + 160), 0xFFFFFFFFu);
  EXPECT_EQ(PATH_Le32(a + 152), 0x80000000u);
  EXPECT_EQ(PATH_Le32(a + 164), 0u);
}

TEST_F(SaveFileTest, ASaveResetAndRestoreBringsEveryModuleBack) {
  Scatter();
  // A copy by value taken before the restore writes to the ring, for the comparison with slot 0
  // afterwards.
  const GUD_LinkRecord saved = *GUD_WorkMemory::RouteRingRecord(2);
  ASSERT_EQ(file_->Save(), 0u);
  const Snapshot before = Take();
  Clear();
  // Guards the test itself: had Clear changed nothing, the checks after Restore would pass without
  // any restoring.
  ASSERT_FALSE(Take() == before);
  // Forgets the data manager calls made while setting up, so the two call counts checked below
  // belong to Restore alone.
  Harness().Gdm().ClearCalls();
  ASSERT_EQ(file_->Restore(), 0u);
  const Snapshot after = Take();
  EXPECT_EQ(after.linkStart, 1111u);
  EXPECT_EQ(after.passed, 3);
  EXPECT_EQ(after.saveRequest, 1);
  EXPECT_EQ(after.driven, 3333u);
  EXPECT_EQ(after.remaining, 444u);
  EXPECT_EQ(after.linkIndex, 2);
  EXPECT_EQ(after.refDistance, 1500 - 1111);  // into the current link, not from the section start
  EXPECT_EQ(after.next, 555);
  EXPECT_EQ(std::vector<uint32_t>(after.params, after.params + 3), (std::vector<uint32_t>{6, 7, 8}));
  EXPECT_EQ(std::memcmp(after.tour, before.tour, GUD_TOUR_STATE_BYTES), 0);
  EXPECT_EQ(std::memcmp(GUD_WorkMemory::RouteRingRecord(0), &saved, sizeof saved), 0);
  EXPECT_EQ(GUD_State().currentRouteId, kRouteId);
  EXPECT_EQ(GUD_GM_GetRouteDistance(), 1500u);
  EXPECT_EQ(search_.GetLaneSum(), saved.item.head.attrB);
  GEO_Pair point;
  uint32_t flag = 0;
  ASSERT_EQ(Arrive().GetReference(&point, &flag), 0);
  EXPECT_EQ(point.longitude, reference_.longitude);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(Harness().Gdm().CallsOf("SetPassedViaCount(3").size(), 1u);
  EXPECT_EQ(Harness().Gdm().CallsOf("SetArrivalTag(").size(), 1u);
  // The advice comes back as the last one; the one given since becomes the previous advice.
  const GUD_GM_AdviserData& advice = *Task()->GetAdviserData();
  EXPECT_EQ(std::memcmp(advice.LastAdvice(), kAdvice, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(advice.PreviousAdvice(), advice.PreviousAdvice() + 8), std::vector<uint8_t>(8, 0));
  // The look-ahead walks begin there again.
  GUD_GP_StartReference start = {};
  // The start reference is read from the restored advice: its bytes 1 2 3 4 give link id
  // 0x04030201 and 5 6 give link index 0x0605.
  ASSERT_TRUE(GUD_DefaultLinkWalker()->GetStartReference(&start));
  EXPECT_EQ(start.linkId, 0x04030201u);
  EXPECT_EQ(start.linkIndex, 0x0605);
}

TEST_F(SaveFileTest, ARefusedRestoreChangesNothing) {
  // Each row spoils one field of an otherwise good save. Count 6 is one more than the five via
  // points, and link 99 lies far past a route over seven nodes. Offset 108 falls inside the ring
  // record at the head of the area.
  struct Row {
    const char* name;
    uint32_t offset, size, value;  // the saved field spoiled
  } rows[] = {
      {"another route", 124, 4, kRouteId + 1},
      {"passed count beyond the via points", 120, 2, 6},
      {"ring link beyond the route", 108, 2, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row needs a fresh save, because the row before it left a spoiled field in the area and
    // cleared modules.
    Scatter();
    ASSERT_EQ(file_->Save(), 0u);
    uint8_t* a = GUD_GuideInfoArea();
    if (r.size == 2) {
      PATH_PutLe16(a + r.offset, static_cast<uint16_t>(r.value));
    } else {
      PATH_PutLe32(a + r.offset, r.value);
    }
    Clear();
    // Taken after Clear, so equality after the refused restore shows that the modules in the
    // snapshot were not written, not even those whose saved fields were good.
    const Snapshot before = Take();
    ErrorCapture errors;
    EXPECT_EQ(file_->Restore(), GUD_ERR_RESTORE);
    EXPECT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_RESTORE});
    EXPECT_TRUE(Take() == before);
  }
  // Without its guidance task's modules nothing can be saved or restored.
  GUD_GuideInfoFile detached;
  // The route id is the right one, so the refusal comes from the absent modules and not from the
  // route check.
  detached.SetRouteId(kRouteId);
  ErrorCapture errors;
  EXPECT_EQ(detached.Save(), GUD_ERR_SAVE);
  EXPECT_EQ(detached.Restore(), GUD_ERR_RESTORE);
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_SAVE, GUD_ERR_RESTORE}));
}

TEST_F(SaveFileTest, TheMinimumPassedCountAndAMissingNextDistance) {
  // The saved count is 3 in each row, and the restored count is the larger of it and the minimum:
  // 5 against 3 gives 5, while 2 or 0 against 3 gives 3.
  struct Row {
    int16_t minimum;
    int16_t restored;
  } rows[] = {{5, 5}, {2, 3}, {0, 3}};
  for (const Row& r : rows) {
    Scatter();
    Arrive().ClearNext();
    ASSERT_EQ(file_->Save(), 0u);
    Clear();
    // Puts a distance in place that the restore has to remove. Without it HasNext would be false
    // already after Clear.
    Arrive().SetNext(999, 1);
    file_->SetMinimumValue(r.minimum);
    ASSERT_EQ(file_->Restore(), 0u) << r.minimum;
    EXPECT_EQ(Task()->GetDropControl()->GetPassedCount(), r.restored) << r.minimum;
    EXPECT_FALSE(Arrive().HasNext());  // 0xFFFFFFFF clears the stored distances
  }
}

TEST_F(SaveFileTest, DescriptorTextsAreBounded) {
  GUD_SpeedFile speed;
  EXPECT_STREQ(speed.Name(), "\\GDMAVESP.DAT");
  EXPECT_STREQ(file_->Version(), "5.02");
  // Of 150 characters 99 are kept, so an owner text that is too long is cut and not refused. A
  // null owner gives an empty text.
  const std::string longer(150, 'x');
  speed.SetOwner(longer.c_str());
  EXPECT_EQ(std::strlen(speed.Owner()), 99u);
  speed.SetOwner(nullptr);
  EXPECT_STREQ(speed.Owner(), "");
}

TEST_F(SaveFileTest, TheSpeedAreaOutlivesARestartInItsFile) {
  TempDeviceRoot device;
  GDM_AverageSpeed* learner = GDM_GetInstance()->GetAverageSpeed();
  ASSERT_NE(learner, nullptr);
  GUD_SpeedFile speed;
  // Two little-endian 16-bit words, 42 and 17, read back below as Learned(0) and Learned(1).
  const uint8_t learnt[4] = {42, 0, 17, 0};
  learner->SetSaveData(learnt);
  GUD_State().judgeOption = 1;
  GUD_State().phraseOption = 0;
  ASSERT_EQ(speed.Save(), 0u);
  const std::vector<uint8_t> area(GUD_SpeedArea(), GUD_SpeedArea() + GUD_SPEED_AREA_BYTES);
  // The four learner bytes come first and judgeOption follows at byte 4. The remaining bytes are 0
  // here, with phraseOption at 0.
  EXPECT_EQ(area, (std::vector<uint8_t>{42, 0, 17, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  std::string file;
  ASSERT_TRUE(AL_File_ReadWhole(speed.Path(), &file));
  ASSERT_EQ(file.size(), GUD_SPEED_FILE_HEADER + GUD_SPEED_AREA_BYTES);
  // The length is given because the text contains a zero byte. The literal is split because "\0"
  // directly followed by "1" would be read as the single octal escape \01.
  EXPECT_EQ(file.substr(0, 8), std::string("GDM\0" "1.01", 8));

  // A restart: the areas start zeroed and the file brings the speed area back.
  GUD_ClearSaveAreas();
  const uint8_t zero[4] = {};
  learner->SetSaveData(zero);
  GUD_State().judgeOption = 0;
  ASSERT_TRUE(speed.Load());
  ASSERT_EQ(speed.Restore(), 0u);
  EXPECT_EQ(learner->Learned(0), 42);
  EXPECT_EQ(learner->Learned(1), 17);
  EXPECT_EQ(GUD_State().judgeOption, 1);

  ASSERT_TRUE(DeleteFileW(speed.Path().c_str()));
  AL_ToldDamage told;
  EXPECT_FALSE(speed.Load());
  EXPECT_EQ(told.Texts(), std::vector<std::u16string>()) << "a missing file is the first start";
  std::string none;
  EXPECT_FALSE(AL_File_ReadWhole(speed.Path() + u".bad", &none));
}

// A damaged file leaves the learnt speeds and the options at their defaults (the learner starts again
// from the set speeds), is kept as GDMAVESP.DAT.bad before the next save writes over it, and is told
// once by name however often it is read.
TEST_F(SaveFileTest, ADamagedSpeedFileIsKeptAsBadAndToldOnceByName) {
  TempDeviceRoot device;
  GDM_AverageSpeed* learner = GDM_GetInstance()->GetAverageSpeed();
  GUD_SpeedFile speed;
  const std::u16string bad = speed.Path() + u".bad";
  // Sets learner and both options to nonzero values, so the zeros expected after a damaged load
  // are a visible change. The inputs are fixed, so each call should write the same bytes as the
  // first.
  auto saveLearnt = [&] {
    const uint8_t learnt[4] = {42, 0, 17, 0};
    learner->SetSaveData(learnt);
    GUD_State().judgeOption = 1;
    GUD_State().phraseOption = 1;
    return speed.Save();
  };
  ASSERT_EQ(saveLearnt(), 0u);
  std::string file;
  ASSERT_TRUE(AL_File_ReadWhole(speed.Path(), &file));
  std::string flipped = file;
  // Inverts the body and leaves the 16 header bytes alone, so owner, version and size still pass
  // and only the checksum can disagree.
  for (size_t i = GUD_SPEED_FILE_HEADER; i < flipped.size(); ++i) flipped[i] = static_cast<char>(~flipped[i]);

  // Each row spoils one thing, so the told text can name it. The header offsets used are owner at
  // 0, version at 4, body size at 8 and checksum at 12. A whole file is 16 + 12 = 28 bytes, half
  // of it 14.
  struct Row {
    const char* name;
    std::string content;
    const char* what;  // what the teller says is wrong
  } rows[] = {
      {"cut to half", file.substr(0, file.size() / 2), "the file has 14 bytes, not 28"},
      {"0 bytes", "", "the file has 0 bytes, not 28"},
      {"the body's 12 bytes flipped", flipped, "its checksum does not match its body"},
      {"one bit of the checksum", file.substr(0, 12) + static_cast<char>(file[12] ^ 1) + file.substr(13),
       "its checksum does not match its body"},
      {"another owner", "GUD" + file.substr(3), "its owner is not GDM"},
      {"another version", file.substr(0, 4) + "1.02" + file.substr(8), "its version is not 1.01"},
      {"another body size", file.substr(0, 8) + std::string("\x0d\0\0\0", 4) + file.substr(12),
       "its body size is not 12"},
      {"longer", file + "x", "the file has 29 bytes, not 28"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Removes the copy kept by the previous row; otherwise it could pass for this row's copy, or
    // appear where the empty file should leave none.
    DeleteFileW(bad.c_str());
    ASSERT_TRUE(AL_File_WriteWhole(speed.Path(), r.content));
    AL_ToldDamage told;
    EXPECT_FALSE(speed.Load());
    // The second read of the damaged file must fail as well, yet add no second message to the
    // texts compared below.
    EXPECT_FALSE(speed.Load());
    const bool kept = !r.content.empty();  // an empty file has nothing to keep
    std::string badBytes;
    EXPECT_EQ(AL_File_ReadWhole(bad, &badBytes), kept);
    EXPECT_EQ(badBytes, kept ? r.content : "") << "the damaged bytes are kept";
    EXPECT_EQ(told.Texts(),
              std::vector<std::u16string>{u"\\GDMAVESP.DAT: " + WStr_FromUtf8(r.what) +
                                          (kept ? u"; its bytes are kept in \\GDMAVESP.DAT.bad" : u"")});
    // Restore succeeds even after the failed load: it takes the zeroed area and overwrites the 42,
    // 17 and the options that saveLearnt had left in the modules.
    ASSERT_EQ(speed.Restore(), 0u);
    EXPECT_EQ(learner->Learned(0), 0);
    EXPECT_EQ(learner->Learned(1), 0);
    EXPECT_EQ(GUD_State().judgeOption, 0);
    EXPECT_EQ(GUD_State().phraseOption, 0);

    // The next save writes a sound file under the name and leaves the kept one as it was.
    ASSERT_EQ(saveLearnt(), 0u);
    std::string now;
    ASSERT_TRUE(AL_File_ReadWhole(speed.Path(), &now));
    EXPECT_EQ(now, file);
    EXPECT_TRUE(speed.Load());
    // A failed read counts as empty text, which is what the row with the empty file expects, since
    // no .bad file exists there.
    EXPECT_EQ(AL_File_ReadWhole(bad, &badBytes) ? badBytes : "", kept ? r.content : "");
  }
}

}  // namespace
