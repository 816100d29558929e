// No exception leaves an exported call: every allocation beneath the opening calls (the library's
// own and the host layer's, CreateFileW and the mappings included) fails in turn, and each call
// answers its own failure code, leaves nothing open and serves the next call as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "block_fixture.h"
#include "pellock/pellock.h"
#include "wincompat/testing/alloc_failure.h"
#include "wincompat/testing/temp_device.h"

namespace pw = pellock_writer;

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A stream with the test dictionary embedded: two entries when a container is wanted.
Bytes EmbeddedStream(bool container) {
  pw::Stream s;
  s.header.version = 2;
  s.header.block_size = 64;
  s.header.flags = pw::kEmbedded;
  s.dictionary = pw::EncodePlainDictionary(TestSections());
  Bytes all(150);
  for (size_t j = 0; j < all.size(); ++j) all[j] = static_cast<uint8_t>(j * 7);
  for (size_t at = 0; at < all.size(); at += 64) {
    Bytes part(all.begin() + at, all.begin() + std::min(all.size(), at + 64));
    s.blocks.push_back({pw::EntryOf(part, true), pw::StoredData(part)});
  }
  s.header.decoded_size = static_cast<uint32_t>(all.size());
  if (container) {
    s.directory = true;
    s.entries = {{u"alpha", 100}, {u"beta", 50}};
  }
  return pw::BuildStream(s);
}

// A dictionary file whose one section is empty.
Bytes DictionaryFile() {
  Bytes b = {0xAC, 0x7F, 0x44, 0x54, 0x01, 0, 0, 0};
  b.push_back(pw::Crc8(b.data(), b.size()));
  Bytes section = {0, 0, 0, 0, 2, 0, 0};
  section.push_back(pw::Crc8(section.data(), section.size()));
  b.insert(b.end(), {0xAC, 0x7F, 0x44, 0x54});
  b.insert(b.end(), section.begin(), section.end());
  return b;
}

// Runs call with each of its allocations failing in turn, then once with none failing: no call may
// throw, and what it answers with an allocation failing is either its success or one of `failures`.
template <class Call>
void EveryAllocationFails(const char* name, Call call, std::initializer_list<int32_t> failures) {
  SCOPED_TRACE(name);
  int32_t clean = 0;
  const int failed = TestAlloc_EveryFailure(
      [&] {
        int32_t result = 0;
        EXPECT_NO_THROW(result = call());
        clean = result;
      },
      [&](bool allocationFailed) {
        if (!allocationFailed) return;
        EXPECT_TRUE(clean == DMT_OK || std::find(failures.begin(), failures.end(), clean) != failures.end())
            << "answered " << clean;
      });
  EXPECT_GT(failed, 0) << "no allocation was reached";
  EXPECT_EQ(clean, DMT_OK) << "the call without a failure";
}

class PellockAllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_.Write("plain.dat", "0123456789");
    dev_.Write("own.mdf", Str(EmbeddedStream(false)));
    dev_.Write("box.mdf", Str(EmbeddedStream(true)));
    dev_.Write("0x0012.msd", Str(DictionaryFile()));
  }
  void TearDown() override { dmt_fcache_flush(); }

  // An opened stream is read once and closed: the open's result as a status.
  static int32_t Finish(dmt_file* f, int32_t error) {
    if (f == nullptr) return error == DMT_OK ? DMT_E_NO_MEMORY : error;
    uint8_t buf[16];
    dmt_fread(buf, 1, sizeof buf, f);
    dmt_fclose_x(f, 1);
    return DMT_OK;
  }

  TempDeviceRoot dev_;
};

TEST_F(PellockAllocationFailure, OpeningCallsAnswerTheirFailureCodes) {
  EveryAllocationFails("dmt_fopen", []() -> int32_t { return Finish(dmt_fopen(1, u"\\own.mdf", u"rb"), DMT_OK); },
                       {DMT_E_NO_MEMORY});
  EveryAllocationFails("dmt_fopen_x plain", []() -> int32_t {
    int32_t error = 0;
    dmt_file* f = dmt_fopen_x(1, u"\\plain.dat", u"rb", &error);
    return Finish(f, error);
  }, {DMT_E_NO_MEMORY, DMT_E_SIZE, DMT_E_OPEN, DMT_E_ARGUMENT});
  EveryAllocationFails("dmt_fopen_x own", []() -> int32_t {
    int32_t error = 0;
    dmt_file* f = dmt_fopen_x(1, u"\\own.mdf", u"rb", &error);
    return Finish(f, error);
  }, {DMT_E_NO_MEMORY, DMT_E_SIZE, DMT_E_OPEN, DMT_E_ARGUMENT});
  EveryAllocationFails("dmt_fopen_m", []() -> int32_t {
    int32_t error = 0;
    dmt_file* f = dmt_fopen_m(1, u"\\own.mdf", u"rb", nullptr, nullptr, nullptr, &error);
    return Finish(f, error);
  }, {DMT_E_NO_MEMORY, DMT_E_SIZE, DMT_E_OPEN, DMT_E_ARGUMENT});
  EveryAllocationFails("dmt_fmmopen_x", []() -> int32_t {
    int32_t error = 0;
    dmt_file* f = dmt_fmmopen_x(1, u"\\own.mdf", u"rb", &error);
    return Finish(f, error);
  }, {DMT_E_NO_MEMORY, DMT_E_SIZE, DMT_E_OPEN, DMT_E_MAP, DMT_E_ARGUMENT});
  EveryAllocationFails("dmt_fmmopen_m", []() -> int32_t {
    int32_t error = 0;
    dmt_file* f = dmt_fmmopen_m(1, u"\\own.mdf", u"rb", nullptr, nullptr, nullptr, &error);
    return Finish(f, error);
  }, {DMT_E_NO_MEMORY, DMT_E_SIZE, DMT_E_OPEN, DMT_E_MAP, DMT_E_ARGUMENT});
}

TEST_F(PellockAllocationFailure, TypeQueriesAnswerTheirFailureCodes) {
  int32_t ownType = 0;
  ASSERT_GE(dmt_file_type(u"\\own.mdf", &ownType), 0);
  EveryAllocationFails("dmt_file_type", []() -> int32_t {
    int32_t version = 0;
    const int32_t rc = dmt_file_type(u"\\own.mdf", &version);
    return rc >= 0 ? DMT_OK : rc;
  }, {DMT_E_NO_MEMORY, DMT_E_NOT_FOUND});
  int32_t dictType = 0;
  ASSERT_GE(dmt_dict_type(u"\\0x0012.msd", &dictType), 0);
  EveryAllocationFails("dmt_dict_type", []() -> int32_t {
    int32_t type = 0;
    const int32_t rc = dmt_dict_type(u"\\0x0012.msd", &type);
    return rc >= 0 ? DMT_OK : rc;
  }, {DMT_E_NO_MEMORY, DMT_E_NOT_FOUND});
}

TEST_F(PellockAllocationFailure, ContainerCallsAnswerTheirFailureCodes) {
  EveryAllocationFails("wfs_container_open", []() -> int32_t {
    int32_t error = 0;
    wfs_container* box = wfs_container_open(u"\\box.mdf", &error);
    if (box == nullptr) return error == DMT_OK ? DMT_E_NO_MEMORY : error;
    wfs_container_close(box);
    return DMT_OK;
  }, {DMT_E_NO_MEMORY, DMT_E_SIZE, DMT_E_OPEN, DMT_E_ARGUMENT});
  EveryAllocationFails("wfs_container_open_m", []() -> int32_t {
    int32_t error = 0;
    wfs_container* box = wfs_container_open_m(u"\\box.mdf", nullptr, nullptr, nullptr, &error);
    if (box == nullptr) return error == DMT_OK ? DMT_E_NO_MEMORY : error;
    wfs_container_close(box);
    return DMT_OK;
  }, {DMT_E_NO_MEMORY, DMT_E_SIZE, DMT_E_OPEN, DMT_E_ARGUMENT});
  // The entry opens of a container draw on its allocator only, never on the host layer.
  int32_t error = 0;
  wfs_container* box = wfs_container_open(u"\\box.mdf", &error);
  ASSERT_NE(box, nullptr) << error;
  dmt_file* beta = wfs_fopen(box, u"beta", &error);
  ASSERT_NE(beta, nullptr) << error;
  uint8_t buf[8];
  EXPECT_EQ(dmt_fread(buf, 1, sizeof buf, beta), sizeof buf);
  dmt_fclose(beta);
  EXPECT_EQ(wfs_container_close(box), DMT_OK);
}

}  // namespace
