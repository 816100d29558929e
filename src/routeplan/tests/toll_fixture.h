// Test fixture of the toll tests: a throw-away device root with the map data folder, a started memory
// system and the toll control with its head loader attached, as the engine start-up leaves them; the
// toll tables are written by the data writer from descriptions drawn in the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mapwriter/kwi_tollwriter.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/memory_plan.h"
#include "routeplan/path_toll_table.h"
#include "wincompat/testing/temp_device.h"

// A group of n gates whose fee from position e to position x is base + 100 e + 10 x, so that every
// journey has its own fee and a wrong position shows in the digits.
inline KWW_TollGroup TollTestGroup(size_t n, int16_t base) {
  KWW_TollGroup g;
  g.fees.assign(n, std::vector<int16_t>(n, 0));
  for (size_t e = 0; e < n; ++e)
    for (size_t x = 0; x < n; ++x) g.fees[e][x] = static_cast<int16_t>(base + 100 * e + 10 * x);
  return g;
}

inline KWW_TollGate TollTestGate(uint16_t number, uint8_t group, int16_t position, int16_t value = 0, bool flagB = false,
                                 bool flagA = false, int list = -1) {
  KWW_TollGate g;
  g.number = number;
  g.group = group;
  g.position = position;
  g.value = value;
  g.flagB = flagB;
  g.flagA = flagA;
  g.list = list;
  return g;
}

struct TollLogCapture {
  std::vector<std::u16string> lines;
  static void Sink(void* self, const WCHAR* line) { static_cast<TollLogCapture*>(self)->lines.emplace_back(line); }
  TollLogCapture() {
    LOG_SetSink(&TollLogCapture::Sink, this);
    LOG_SetCategoryOn(LOG_CAT_ERROR, true);
  }
  ~TollLogCapture() {
    LOG_SetAllCategoriesOff();
    LOG_SetSink(nullptr, nullptr);
  }
  bool Has(uint32_t code) const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", code);
    std::u16string wanted(text, text + std::strlen(text));
    for (const auto& l : lines)
      if (l.find(wanted) != std::u16string::npos) return true;
    return false;
  }
};

class TollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    AL_MemorySystem_Start();
    control_ = TollControl_GetInstance();
    ASSERT_NE(control_, nullptr);
    control_->CreateHeadLoader();
    control_->AttachHeadArea();
    ASSERT_TRUE(control_->GetManager()->IsAttached());
    work_.assign(TOLL_WORK_AREA_SIZE, 0);
    table_.SetWorkArea(work_.data(), TOLL_WORK_AREA_SIZE, 1);
  }
  void TearDown() override {
    table_.Close();
    AL_FileAccess::GetInstance()->Close();
    TollControl_Destroy();
    AL_MemorySystem_Stop();
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
  }

  std::string Bytes(const KWW_TollTable& t) {
    std::string bytes, error;
    EXPECT_TRUE(KWW_TollTableFile(t, &bytes, &error)) << error;
    return bytes;
  }
  void WriteToll(const std::string& bytes) { device_.Write("Storage Card/kiwi/TOLL.TBL", bytes); }
  bool Load(const KWW_TollTable& t) {
    WriteToll(Bytes(t));
    return control_->LoadTable(&table_) == 1;
  }

  TempDeviceRoot device_;
  TollControl* control_ = nullptr;
  std::vector<uint8_t> work_;
  CTollControlBlock table_;
};
