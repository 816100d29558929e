// The parcel fixture hands the process's parcel server back as it found it, however many maps a
// test loads: later tests of the same process read through that server.
#include "parcel_fixture.h"

#include <gtest/gtest.h>

#include "mapdata/kwi_parcel.h"

namespace {

// The installed server, looked at without making one.
KWI_ParcelServer* Installed() {
  KWI_ParcelServer* server = KWI_ParcelServer::Replace(nullptr);
  KWI_ParcelServer::Replace(server);
  return server;
}

class ParcelFixtureReloadTest : public ParcelFixture {
 protected:
  void SetUp() override {
    found_ = Installed();
    ParcelFixture::SetUp();
  }
  void TearDown() override {
    ParcelFixture::TearDown();
    EXPECT_EQ(Installed(), found_) << "the fixture left another server than the one it found";
  }
  KWI_ParcelServer* found_ = nullptr;
};

TEST_F(ParcelFixtureReloadTest, ASecondMapLeavesTheServerItFoundToBePutBack) {
  ASSERT_TRUE(Load(PF_CrossGrid()));
  ASSERT_TRUE(Load(PF_RoadOverThreeParcels()));
  EXPECT_NE(Installed(), found_);
}

}  // namespace
