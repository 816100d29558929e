/*
 * Checks the 4,096-byte body of route settings and point records that is held in memory and saved
 * as ROUTESTG.DAT behind a 12-byte file header. Setters change the body in memory, Save writes it
 * out, and the next Init reads it back or falls back to the defaults. The first tests use the
 * storage alone; the later ones go through PDM_If and PATH_Facade, which lead to one storage
 * object, so what one writes the other can read. Expected places are plain offsets: n in the body
 * is 12 + n in the file.
 */
#include "routeplan/pdm_stg_storage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/memory_plan.h"
#include "platform/testing/told_damage.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_control.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_store.h"
#include "wincompat/host.h"
#include "wincompat/wstring.h"

namespace {

// A device root of its own for each test, so the route storage file of one test is not another's.
class DeviceRoot {
 public:
  // The old root is remembered before the new one is set. mkdtemp replaces the X characters in the
  // pattern itself, which is why the pattern is a writable array and not a string literal.
  DeviceRoot() : saved_(Host_GetDeviceRoot()) {
    char pattern[] = "/tmp/orvik-stg-XXXXXX";
    folder_ = mkdtemp(pattern);
    Host_SetDeviceRoot(folder_);
  }
  // The old root comes back before the folder is deleted. Declare this object first in a test:
  // locals are destroyed in reverse order, so the storage is then gone before its folder.
  ~DeviceRoot() {
    Host_SetDeviceRoot(saved_);
    std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string saved_;
  std::string folder_;
};

// A file that cannot be opened gives an empty vector, just like an empty file. Where the
// difference matters, the tests open the name themselves and look at good().
std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Old content is dropped even when it was longer, and the stream closes on return, so an Init that
// follows reads the complete bytes.
void WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Eight records of 376 bytes start at body byte 108: record 3 is at 108 + 3 * 376 = 1,236, and
// record 7 ends at 3,116, inside the body. The caller has to keep r within 0 to 7.
const uint8_t* PointRecord(const PDM_STG_Storage& s, uint32_t r) { return s.GetBody() + 108 + 376 * r; }

TEST(RouteStorage, FreshBodyHoldsTheDefaults) {
  DeviceRoot root;
  PDM_STG_RouteStorage s;
  s.Init();
  EXPECT_TRUE(s.IsLoaded());
  EXPECT_EQ(s.GetLoadStatus(), 0u);
  // The start values differ from the defaults, so a getter that writes nothing is noticed.
  uint32_t status = 9, guide = 9, a = 0, b = 0;
  s.GetRouteStatus(&status);
  s.GetCurrentGuide(&guide);
  s.GetWord100(&a);
  s.GetWord104(&b);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(guide, 0u);
  EXPECT_EQ(a, 500u);
  EXPECT_EQ(b, 100u);
  for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(PATH_Le16(PointRecord(s, r) + 12), 0xFFFF) << r;
  // The whole image is compared, so a stray value anywhere else in the body fails as well.
  std::vector<uint8_t> want(4096, 0);
  PATH_PutLe32(want.data() + 100, 500);
  PATH_PutLe32(want.data() + 104, 100);
  for (uint32_t r = 0; r < 8; ++r) PATH_PutLe16(want.data() + 108 + 376 * r + 12, 0xFFFF);
  EXPECT_EQ(std::vector<uint8_t>(s.GetBody(), s.GetBody() + 4096), want);
  // In memory the magic and version are 16-bit strings, while the file has one byte per character.
  // The file size is the 12-byte header plus the 4,096-byte body.
  EXPECT_EQ(std::u16string(s.GetImageHeader().GetMagic()), u"RSTG");
  EXPECT_EQ(std::u16string(s.GetImageHeader().GetVersion()), u"2.01");
  EXPECT_EQ(s.GetImageHeader().GetFileSize(), 4108u);
}

TEST(RouteStorage, PointRecordsByIndexAndByKey) {
  DeviceRoot root;
  PDM_STG_RouteStorage s;
  s.Init();
  // Three route points take records 0 to 2, and record 3 behind them can be used too. Keys are not
  // indexes: 0 is the first point, 5 the last one (3 - 1 = 2) and 1 the record behind it (3). Keys
  // 2 and 4 lead to no record.
  ASSERT_EQ(s.SetHalf70(3), 0u);
  struct Case {
    uint16_t key;
    AL_Status want;
    uint32_t record;
  } keys[] = {{0, 0, 0}, {5, 0, 2}, {1, 0, 3}, {2, 0xF00A0700u, 0}, {4, 0xF00A0700u, 0}};
  for (const Case& c : keys) {
    // Each key writes a marker of its own, so a write into the wrong record is seen: key 5 must
    // leave 0x1005 in record 2.
    uint32_t marker = 0x1000u + c.key;
    EXPECT_EQ(s.SetPointWord16ByKey(c.key, marker), c.want) << c.key;
    if (c.want == 0) {
      EXPECT_EQ(PATH_Le32(PointRecord(s, c.record) + 16), marker) << c.key;
    }
  }
  uint32_t v = 0;
  EXPECT_EQ(s.GetPointWord16(3, &v), 0u);  // the record after the last route point
  EXPECT_EQ(s.GetPointWord16(4, &v), 0xF00A0701u);
  EXPECT_EQ(s.CheckPointIndex(3), 0u);

  // With one point every point accessor fails.
  ASSERT_EQ(s.SetHalf70(1), 0u);
  uint8_t block[184] = {};
  // The code tells which form was used: an index is refused with 0xF00A0701, a key that leads to
  // no record with 0xF00A0700.
  EXPECT_EQ(s.SetPointBlock36(0, block), 0xF00A0701u);
  EXPECT_EQ(s.GetPointBlock36ByKey(0, block), 0xF00A0700u);
  EXPECT_EQ(s.GetPointWord0(0, &v), 0xF00A0701u);
  EXPECT_EQ(s.SetPointHalf12ByKey(5, 1), 0xF00A0700u);
  EXPECT_EQ(s.CountPointsInState3(), 0u);

  // A count beyond the last record is refused; so is an index past record 7 whatever the count.
  EXPECT_EQ(s.SetHalf70(8), 0xF00A0701u);
  // Count 8 would put the record behind the last point at index 8, but the records end at 7. The
  // refused call leaves the stored 1 as it was.
  uint16_t count = 0;
  s.GetHalf70(&count);
  EXPECT_EQ(count, 1);
  // The six 16-bit route values have the indexes 0 to 5 and an error code of their own.
  EXPECT_EQ(s.SetRouteHalf76(6, 1), 0xF00A0702u);
  EXPECT_EQ(s.GetRouteHalf76(6, &count), 0xF00A0702u);

  ASSERT_EQ(s.SetHalf70(5), 0u);
  s.SetPointWord8(1, 3);
  s.SetPointWord8(3, 3);
  s.SetPointWord8(4, 3);  // the last route point
  s.SetPointWord8(0, 3);  // the start is not counted
  s.SetPointWord8(5, 3);  // nor the record after the last point
  // With a count of 5 the points are records 0 to 4. Without the start, records 1, 3 and 4 make 3.
  EXPECT_EQ(s.CountPointsInState3(), 3u);
}

// Collects trace lines. The log takes a plain function and a context pointer, so Sink is static
// and gets its object back through self. Each line is copied into a string, so the list does not
// depend on the log's buffer.
struct TraceCapture {
  std::vector<std::u16string> lines;
  static void Sink(void* self, const WCHAR* line) { static_cast<TraceCapture*>(self)->lines.emplace_back(line); }
};

TEST(RouteStorage, StatusChangesAreTracedOnlyWhenTheyChange) {
  DeviceRoot root;
  PDM_STG_RouteStorage s;
  s.Init();
  TraceCapture cap;
  LOG_SetSink(&TraceCapture::Sink, &cap);
  LOG_SetCategoryOn(PDM_STG_TRACE_CATEGORY, true);
  s.SetRouteStatus(PDM_STG_ROUTE_STATUS_NONE);  // the value it has
  s.SetRouteStatus(PDM_STG_ROUTE_STATUS_COMP);
  s.SetCurrentGuide(PDM_STG_CURRENT_GUIDE_STOP);
  s.SetRouteStatus(7);  // no text: stored without trace
  // Tracing is switched off and the sink removed before the test ends, because cap is a local
  // object and the log holds a pointer to it.
  LOG_SetAllCategoriesOff();
  LOG_SetSink(nullptr, nullptr);
  // Four calls give two lines: the first one changes nothing, and 7 has no text.
  EXPECT_EQ(cap.lines, (std::vector<std::u16string>{u"[PATH  : PDM_STG: RouteStatus => PDM_STG_ROUTE_STATUS_COMP\r\n",
                                                     u"[PATH  : PDM_STG: CurrentGuide => PDM_STG_CURRENT_GUIDE_STOP\r\n"}));
  uint32_t status = 0;
  s.GetRouteStatus(&status);
  // The setter does not limit the status to the named values.
  EXPECT_EQ(status, 7u);
}

TEST(RouteStorage, ASavedBodyComesBack) {
  DeviceRoot root;
  {
    // This object is gone before the second one is made, so what the second one returns can come
    // only from the file.
    PDM_STG_RouteStorage s;
    s.Init();
    // Point 2 is out of reach until the count covers it. The count is saved too, which is what
    // lets the same index pass after loading.
    s.SetHalf70(4);
    s.SetWord56(0xCAFEBABEu);
    uint8_t point[184];
    for (int i = 0; i < 184; ++i) point[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(s.SetPointBlock36(2, point), 0u);
    ASSERT_EQ(s.Save(), 0u);
  }
  std::vector<uint8_t> file = ReadHostFile(root.File("ROUTESTG.DAT"));
  ASSERT_EQ(file.size(), 4108u);
  // Magic and version take four characters each without a terminator; then comes the body size,
  // 4,096 = 0x1000, low byte first.
  const uint8_t header[12] = {'R', 'S', 'T', 'G', '2', '.', '0', '1', 0x00, 0x10, 0, 0};
  EXPECT_EQ(std::memcmp(file.data(), header, 12), 0);
  EXPECT_EQ(PATH_Le32(file.data() + 12 + 56), 0xCAFEBABEu);
  {
    PDM_STG_RouteStorage s;
    s.Init();
    EXPECT_EQ(s.GetLoadStatus(), 0u);
    uint32_t v = 0;
    s.GetWord56(&v);
    EXPECT_EQ(v, 0xCAFEBABEu);
    uint8_t point[184] = {};
    ASSERT_EQ(s.GetPointBlock36(2, point), 0u);
    // The last byte of the block shows that all 184 came back.
    EXPECT_EQ(point[183], 183);
  }
}

// A damaged file leaves the body at its defaults, is kept as ROUTESTG.DAT.bad before the next save
// writes over it, and is told once by name however often it is loaded.
TEST(RouteStorage, ADamagedFileIsKeptAsBadAndToldOnceByName) {
  DeviceRoot root;
  {
    // Makes the sound file from which the damaged ones are derived: the defaults plus one value at
    // 56.
    PDM_STG_RouteStorage s;
    s.Init();
    s.SetWord56(0xCAFEBABEu);
    ASSERT_EQ(s.Save(), 0u);
  }
  const std::vector<uint8_t> file = ReadHostFile(root.File("ROUTESTG.DAT"));
  ASSERT_EQ(file.size(), 4108u);
  // Overwrites part of a copy. The length comes from strlen, so the new bytes cannot include a
  // zero. At 9, the byte 0x0F turns the size field 00 10 00 00 into 00 0F 00 00, which is 3,840,
  // while the file keeps its correct length.
  auto with = [&](size_t at, const char* bytes) {
    std::vector<uint8_t> changed = file;
    std::memcpy(changed.data() + at, bytes, std::strlen(bytes));
    return changed;
  };
  std::vector<uint8_t> flipped = file;
  // Inverts body bytes 56 to 71, which takes in the word at 56 and also the point count at 70.
  for (size_t i = 12 + 56; i < 12 + 72; ++i) flipped[i] = static_cast<uint8_t>(~flipped[i]);
  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* what;  // what the teller says is wrong; null: the file is taken
  } damages[] = {
      {"cut to half", std::vector<uint8_t>(file.begin(), file.begin() + 2054),
       "the file has 2054 bytes, not 4108"},
      {"0 bytes", {}, "the file has 0 bytes, not 4108"},
      {"another magic", with(0, "XSTG"), "its magic is not RSTG"},
      {"another version", with(4, "2.02"), "its version is not 2.01"},
      {"another body size", with(9, "\x0f"), "its body size is not 4096"},
      {"too long",
       [&] {
         std::vector<uint8_t> longer = file;
         longer.resize(4200);
         return longer;
       }(),
       "the file has 4200 bytes, not 4108"},
      // The body has no checksum of its own: a changed byte inside it cannot be told from a value.
      {"16 bytes flipped in the body", flipped, nullptr},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A copy kept in the case before would otherwise pass for one made in this case.
    std::remove(root.File("ROUTESTG.DAT.bad").c_str());
    WriteHostFile(root.File("ROUTESTG.DAT"), d.bytes);
    // The collector has to exist before the loads whose reports it gathers, and a new one for each
    // case keeps the cases apart.
    AL_ToldDamage told;
    PDM_STG_RouteStorage s;
    s.Init();
    // The second load meets the same file again; the single text expected below shows that it adds
    // no second report.
    s.Init();
    // Starts at 1, so the default 0 must really have been written.
    uint32_t v = 1;
    s.GetWord56(&v);
    if (d.what == nullptr) {
      EXPECT_EQ(s.GetLoadStatus(), 0u);
      // ~0xCAFEBABE is 0x35014541: the changed word is taken as it stands, because the header and
      // the length are still right.
      EXPECT_EQ(v, ~0xCAFEBABEu);
      EXPECT_EQ(told.Texts(), std::vector<std::u16string>());
      EXPECT_FALSE(std::ifstream(root.File("ROUTESTG.DAT.bad")).good());
      continue;
    }
    EXPECT_EQ(s.GetLoadStatus(), 0xF00A0703u);
    EXPECT_EQ(v, 0u);  // the defaults, not the damaged body
    s.GetWord100(&v);
    EXPECT_EQ(v, 500u);
    const bool kept = !d.bytes.empty();  // an empty file has nothing to keep
    EXPECT_EQ(std::ifstream(root.File("ROUTESTG.DAT.bad")).good(), kept);
    // For the empty file this compares a copy that does not exist with an empty vector; they are
    // equal because ReadHostFile returns nothing for a name it cannot open.
    EXPECT_EQ(ReadHostFile(root.File("ROUTESTG.DAT.bad")), kept ? d.bytes : std::vector<uint8_t>());
    // The text names the file, then what is wrong with it, and says where the bytes went only if
    // there were some.
    EXPECT_EQ(told.Texts(),
              std::vector<std::u16string>{u"\\ROUTESTG.DAT: " + WStr_FromUtf8(d.what) +
                                          (kept ? u"; its bytes are kept in \\ROUTESTG.DAT.bad" : u"")});

    // The next save writes a sound file under the name and leaves the kept one as it was.
    s.SetWord56(0xCAFEBABEu);
    ASSERT_EQ(s.Save(), 0u);
    // The first file was also the defaults plus 0xCAFEBABE at 56, so equal bytes prove that
    // nothing of the damaged body was carried over.
    EXPECT_EQ(ReadHostFile(root.File("ROUTESTG.DAT")), file);
    EXPECT_EQ(ReadHostFile(root.File("ROUTESTG.DAT.bad")), kept ? d.bytes : std::vector<uint8_t>());
  }
  // A missing file is the first start: nothing told, nothing kept.
  std::remove(root.File("ROUTESTG.DAT").c_str());
  std::remove(root.File("ROUTESTG.DAT.bad").c_str());
  AL_ToldDamage told;
  PDM_STG_RouteStorage s;
  s.Init();
  EXPECT_EQ(s.GetLoadStatus(), 0u);
  EXPECT_EQ(told.Texts(), std::vector<std::u16string>());
  EXPECT_FALSE(std::ifstream(root.File("ROUTESTG.DAT.bad")).good());
}

TEST(RouteStorage, AFailedWriteKeepsThePreviousFile) {
  DeviceRoot root;
  PDM_STG_RouteStorage s;
  s.Init();
  s.SetWord8(1);
  // This file, with 1 in the word at 8, is the one that has to survive the failed save.
  ASSERT_EQ(s.Save(), 0u);
  std::vector<uint8_t> before = ReadHostFile(root.File("ROUTESTG.DAT"));
  // The new file cannot be made: a folder stands in its place.
  ASSERT_EQ(mkdir(root.File("ROUTESTG.DAT.new").c_str(), 0700), 0);
  s.SetWord8(2);
  // Save needs the .new name before it touches ROUTESTG.DAT, so a failure there leaves the old
  // file in place.
  EXPECT_EQ(s.Save(), 0xF00A0704u);
  EXPECT_EQ(ReadHostFile(root.File("ROUTESTG.DAT")), before);
  ASSERT_EQ(rmdir(root.File("ROUTESTG.DAT.new").c_str()), 0);
  // The failed save did not undo the change in memory: the 2 is still in the body and goes out now
  // without being set again.
  EXPECT_EQ(s.Save(), 0u);
  EXPECT_EQ(PATH_Le32(ReadHostFile(root.File("ROUTESTG.DAT")).data() + 12 + 8), 2u);
}

TEST(RouteStorage, AStoredPointCountBeyondTheRecordsIsNotTrusted) {
  DeviceRoot root;
  PDM_STG_RouteStorage s;
  s.Init();
  ASSERT_EQ(s.Save(), 0u);
  std::vector<uint8_t> file = ReadHostFile(root.File("ROUTESTG.DAT"));
  // Changes the point count at body byte 70 inside the saved file. The header and the length stay
  // right, so the load accepts the file with a count of 10.
  PATH_PutLe16(file.data() + 12 + 70, 10);
  WriteHostFile(root.File("ROUTESTG.DAT"), file);
  PDM_STG_RouteStorage loaded;
  loaded.Init();
  uint32_t v = 0;
  // A count of 10 would let the indexes 8 to 10 pass a check against the count alone; the fixed
  // limit of eight records has to stop them.
  EXPECT_EQ(loaded.GetPointWord0(7, &v), 0u);
  EXPECT_EQ(loaded.GetPointWord0(8, &v), 0xF00A0701u);
  // The key itself is resolved, to record 10, so the answer is the index error 0xF00A0701 and not
  // the key error 0xF00A0700.
  EXPECT_EQ(loaded.SetPointWord0ByKey(1, 5), 0xF00A0701u);  // the record at the count: past record 7
  // The count of 10 must not lead the walk past record 7; the eight records hold no 3 in their
  // word at 8, so the result is 0.
  EXPECT_EQ(loaded.CountPointsInState3(), 0u);
}

// ---- Through the route-data interface ----

class RouteDataInterfaceTest : public ::testing::Test {
 protected:
  // The order matters: first the memory system, then the service, whose Init makes the storage
  // that the facade hands out. root_ is a member, so the device root is already set here and lasts
  // until after TearDown. pdm_ and storage_ are borrowed, not owned.
  void SetUp() override {
    AL_MemorySystem_Start();
    pdm_ = PATH_ServiceTable.get();
    ASSERT_NE(pdm_, nullptr);
    ASSERT_EQ(pdm_->Init(), 0u);
    storage_ = PATH_Service::GetFacade()->GetStorage();
    ASSERT_NE(storage_, nullptr);
  }
  // Goes back in reverse: the interface is stopped, the service and its facade are destroyed, and
  // only then does the memory system end.
  void TearDown() override {
    pdm_->Stop();
    PATH_ServiceTable.destroy();
    AL_MemorySystem_Stop();
  }
  const uint8_t* Body() const { return storage_->GetBody(); }

  DeviceRoot root_;
  PDM_If* pdm_ = nullptr;
  PDM_STG_Storage* storage_ = nullptr;
};

TEST_F(RouteDataInterfaceTest, ServiceSingletons) {
  EXPECT_EQ(PATH_ServiceTable.get(), pdm_);
  PATH_Facade* facade = PATH_Service::GetFacade();
  PATH_RouteStoreImpl* store = facade->GetStore();
  ASSERT_EQ(pdm_->Init(), 0u);  // members are made once; the start operations run again
  EXPECT_EQ(facade->GetStore(), store);
  EXPECT_EQ(facade->GetStorage(), storage_);
  EXPECT_EQ(facade->GetMessageHost()->GetStore(), store);
  EXPECT_EQ(facade->GetMessageHost()->GetStorage(), storage_);
  EXPECT_EQ(pdm_->CheckStorage(), 0);
  EXPECT_EQ(facade->PostA(), 1);
  EXPECT_EQ(facade->PostValue(9), 1);
  // PostA and PostValue each left one message in the host.
  EXPECT_EQ(facade->GetMessageHost()->GetMessages().count, 2);
  EXPECT_EQ(facade->AuxOperation(nullptr), 0);
  // After this, pdm_ and storage_ point at objects that are gone. The next get makes a new service
  // with a new facade, and both members are fetched again because TearDown still calls pdm_.
  PATH_ServiceTable.destroy();
  EXPECT_EQ(PATH_Service::GetFacade(), nullptr);
  pdm_ = PATH_ServiceTable.get();
  EXPECT_NE(PATH_Service::GetFacade(), nullptr);
  ASSERT_EQ(pdm_->Init(), 0u);
  storage_ = PATH_Service::GetFacade()->GetStorage();
}

// Every accessor of the interface and of the facade writes its field of the body and reads it back.
TEST_F(RouteDataInterfaceTest, EveryAccessorRoundTripsItsBodyField) {
  // The point checks below rely on this count: records 0 to 2 are the route points, key 5 gives
  // record 2, key 1 gives record 3, index 4 is one too far, and keys 2 and 9 give no record.
  pdm_->SetStgHalf70(3);
  PATH_Facade* facade = PATH_Service::GetFacade();
  uint32_t marker = 0x11;
  // Adding 0x01010101 changes each byte of the value, as in 0x01010112, then 0x02020213. Two calls
  // in a row therefore differ even when the value is cut to 16 bits or to one byte.
  auto next = [&] { return marker += 0x01010101u; };
// The list macro expands this once per row and the accessor names are pasted from the row, so a
// new row is tested without a change here. This round trip shows only that setter and getter
// agree. StgHalf70 gets 3 because a marker value would be refused as a count.
#define CHECK_VALUE(name, target, type)                                        \
  {                                                                            \
    SCOPED_TRACE(#name);                                                       \
    /* the point count must stay a count of route points */                   \
    type v = static_cast<type>(std::string(#name) == "StgHalf70" ? 3 : next()); \
    EXPECT_EQ(pdm_->Set##name(v), 0u);                                         \
    type back = 0;                                                             \
    EXPECT_EQ(pdm_->Get##name(&back), 0u);                                     \
    EXPECT_EQ(back, v);                                                        \
  }
  PDM_IF_VALUES(CHECK_VALUE)
#undef CHECK_VALUE
  uint16_t count = 0;
  pdm_->GetStgHalf70(&count);
  // Stops the test if the count is lost, because the point checks further down would then fail for
  // that one reason.
  ASSERT_EQ(count, 3);
  // Field offsets against the body image.
  struct Field {
    const char* name;
    uint32_t offset;
    uint32_t width;
  };
  // Reads four bytes, or two for any other width; the macros cast the result back to the field's
  // own type before they compare.
  auto bodyValue = [&](uint32_t offset, uint32_t width) {
    return width == 4 ? PATH_Le32(Body() + offset) : PATH_Le16(Body() + offset);
  };
// Writes through the facade but reads the body image directly, so a setter and a getter that share
// a wrong offset are still found out.
#define CHECK_AT(name, offset, type)                                                 \
  {                                                                                  \
    SCOPED_TRACE(#name);                                                             \
    type v = static_cast<type>(next());                                              \
    EXPECT_EQ(facade->Set##name(v), 0u);                                             \
    EXPECT_EQ(static_cast<type>(bodyValue(offset, sizeof(type))), v);                \
  }
  PDM_STG_BODY_VALUES(CHECK_AT)
#undef CHECK_AT
#define CHECK_BLOCK(name, offset, bytes)                                             \
  {                                                                                  \
    SCOPED_TRACE(#name);                                                             \
    std::vector<uint8_t> in(bytes), out(bytes);                                      \
    for (auto& b : in) b = static_cast<uint8_t>(next());                             \
    EXPECT_EQ(facade->Set##name(in.data()), 0u);                                     \
    EXPECT_EQ(std::memcmp(Body() + offset, in.data(), bytes), 0);                    \
    EXPECT_EQ(facade->Get##name(out.data()), 0u);                                    \
    EXPECT_EQ(in, out);                                                              \
    EXPECT_EQ(facade->Set##name(nullptr), 0u);                                       \
    EXPECT_EQ(facade->Get##name(nullptr), 0u);                                       \
  }
  PDM_STG_FORWARDED_BODY_BLOCKS(CHECK_BLOCK)
#undef CHECK_BLOCK
  // Point fields: by index into record 1, by key 5 (the last point, record 2) and key 1 (record 3).
#define CHECK_POINT_VALUE(name, field, type)                                          \
  {                                                                                   \
    SCOPED_TRACE(#name);                                                              \
    type a = static_cast<type>(next()), b = static_cast<type>(next()), back = 0;      \
    EXPECT_EQ(facade->SetPoint##name(1, a), 0u);                                      \
    EXPECT_EQ(facade->SetPoint##name##ByKey(5, b), 0u);                               \
    EXPECT_EQ(static_cast<type>(bodyValue(108 + 376 + field, sizeof(type))), a);      \
    EXPECT_EQ(static_cast<type>(bodyValue(108 + 2 * 376 + field, sizeof(type))), b);  \
    EXPECT_EQ(facade->GetPoint##name(2, &back), 0u);                                  \
    EXPECT_EQ(back, b);                                                               \
    EXPECT_EQ(facade->GetPoint##name##ByKey(5, &back), 0u);                           \
    EXPECT_EQ(back, b);                                                               \
  }
  PDM_STG_POINT_VALUES(CHECK_POINT_VALUE)
#undef CHECK_POINT_VALUE
#define CHECK_POINT_BLOCK(name, field, bytes)                                         \
  {                                                                                   \
    SCOPED_TRACE(#name);                                                              \
    std::vector<uint8_t> in(bytes), out(bytes);                                       \
    for (auto& b : in) b = static_cast<uint8_t>(next());                              \
    EXPECT_EQ(facade->SetPoint##name##ByKey(1, in.data()), 0u);                       \
    EXPECT_EQ(std::memcmp(Body() + 108 + 3 * 376 + field, in.data(), bytes), 0);      \
    EXPECT_EQ(facade->GetPoint##name(3, out.data()), 0u);                             \
    EXPECT_EQ(in, out);                                                               \
  }
  PDM_STG_POINT_BLOCKS(CHECK_POINT_BLOCK)
#undef CHECK_POINT_BLOCK
  // The interface's point accessors reach the same fields.
#define CHECK_IF_POINT_VALUE(name, target, type)                                      \
  {                                                                                   \
    SCOPED_TRACE(#name);                                                              \
    type v = static_cast<type>(next()), back = 0;                                     \
    EXPECT_EQ(pdm_->Set##name##ByKey(0, v), 0u);                                      \
    EXPECT_EQ(pdm_->Get##name(0, &back), 0u);                                         \
    EXPECT_EQ(back, v);                                                               \
    EXPECT_EQ(pdm_->Set##name(1, v), 0u);                                             \
    EXPECT_EQ(pdm_->Get##name##ByKey(2, &back), 0xF00A0700u);                         \
  }
  PDM_IF_POINT_VALUES(CHECK_IF_POINT_VALUE)
#undef CHECK_IF_POINT_VALUE
#define CHECK_IF_POINT_BLOCK(name, target)                                            \
  {                                                                                   \
    SCOPED_TRACE(#name);                                                              \
    uint8_t in[184], out[184] = {};                                                   \
    for (auto& b : in) b = static_cast<uint8_t>(next());                              \
    EXPECT_EQ(pdm_->Set##name(0, in), 0u);                                            \
    EXPECT_EQ(pdm_->Get##name##ByKey(0, out), 0u);                                    \
    EXPECT_EQ(facade->GetPoint##target(0, out), 0u);                                  \
    EXPECT_EQ(pdm_->Set##name##ByKey(9, in), 0xF00A0700u);                            \
    EXPECT_EQ(pdm_->Get##name(4, out), 0xF00A0701u);                                  \
  }
  PDM_IF_POINT_BLOCKS(CHECK_IF_POINT_BLOCK)
#undef CHECK_IF_POINT_BLOCK
  uint32_t w = 0;
  // With a count of 3, key 5 and index 2 meet in the same record.
  EXPECT_EQ(pdm_->SetStgPointWord8ByKey(5, 3), 0u);
  EXPECT_EQ(pdm_->GetStgPointWord8(2, &w), 0u);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(pdm_->SetStgPointWord8(1, 3), 0u);
  // Records 1 and 2 hold a 3 now; the start in record 0 and record 3 behind the last point stay
  // out of the count.
  EXPECT_EQ(pdm_->CountStgPointsInState3(), 2u);
  uint32_t viaFacade = 0;
  EXPECT_EQ(facade->GetPointWord8ByKey(5, &viaFacade), 0u);  // the facade has the get by key
  EXPECT_EQ(viaFacade, 3u);
  pdm_->SetStgWord0(PDM_STG_ROUTE_STATUS_HALF);
  pdm_->SetStgWord4(PDM_STG_CURRENT_GUIDE_ON);
  // The two status words open the body: HALF is stored as 2 at 0, ON as 1 at 4.
  EXPECT_EQ(PATH_Le32(Body() + 0), 2u);
  EXPECT_EQ(PATH_Le32(Body() + 4), 1u);
  pdm_->GetStgWord4(&w);
  EXPECT_EQ(w, 1u);
  uint16_t half = 0;
  EXPECT_EQ(pdm_->SetStgRouteHalf76(5, 0x7777), 0u);
  // Entry 5 of the 16-bit values that begin at 76 is at 76 + 2 * 5 = 86, directly before the block
  // at 88.
  EXPECT_EQ(PATH_Le16(Body() + 86), 0x7777);
  EXPECT_EQ(pdm_->GetStgRouteHalf76(5, &half), 0u);
  EXPECT_EQ(half, 0x7777);
  EXPECT_EQ(pdm_->GetStgRouteHalf76(6, &half), 0xF00A0702u);
  // The 12-byte value at 88 belongs to the storage alone.
  uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(storage_->SetBlock88(twelve), 0u);
  EXPECT_EQ(std::memcmp(Body() + 88, twelve, 12), 0);
  facade->Load();
  EXPECT_EQ(facade->Save(), 0u);
}

TEST_F(RouteDataInterfaceTest, CommitRouteThroughTheRealStore) {
  PATH_RouteStoreArea* area = pdm_->PrepareWorkArea();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(pdm_->HasRouteEntry(area), 1);
  // No search runs in this test and the commit works on the work area alone, so the three
  // factories return null.
  struct Control : PATH_CtrlBase {
    PATH_SearchStep* NewSearchStep() override { return nullptr; }
    PATH_TravelTimeContext* NewTravelTime() override { return nullptr; }
    PATH_SearchRunner* NewSearchRunner() override { return nullptr; }
  } ctrl;
  // ctrl and work refer to one area, so the byte written through the slot below is what the commit
  // picks up.
  ctrl.SetRouteWorkEntry(area);
  PATH_WorkStore work(area);
  PDM_RouteRecord* slot = nullptr;
  ASSERT_EQ(work.GetSlot(1, &slot), 0u);
  slot->Data()[0] = 0x42;
  EXPECT_EQ(ctrl.CommitRoute(1), 0u);
  uint8_t* committed = nullptr;
  ASSERT_EQ(pdm_->GetRouteSlot(1, &committed), 0u);
  EXPECT_EQ(committed[0], 0x42);
  // The store's answer to a bad slot number comes back unchanged through the controller.
  EXPECT_EQ(ctrl.CommitRoute(6), 0xF00A0103u);
  // The source is the main slot, so the route has to be committed before it can become the current
  // one; the 0x42 then shows up there too.
  EXPECT_EQ(pdm_->SR_SaveTempRoute(1), 0u);
  uint32_t counter = 0;
  pdm_->GetCurrentRouteWord(&counter);
  EXPECT_EQ(counter, 1u);
  uint8_t* current = nullptr;
  ASSERT_EQ(pdm_->GetRouteSlot(65535, &current), 0u);
  EXPECT_EQ(current[0], 0x42);
  // The controller lets go of the area before it is removed. Without an area the commit returns
  // 0xF00A0600 and copies nothing.
  ctrl.SetRouteWorkEntry(nullptr);
  EXPECT_EQ(ctrl.CommitRoute(1), 0xF00A0600u);
  PATH_Service::GetFacade()->RemoveStoreArea(area);
}

}  // namespace
