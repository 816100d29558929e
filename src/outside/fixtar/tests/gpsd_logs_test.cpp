// The reader over every receiver log gpsd keeps for its own tests, against gpsd's decoded reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gpsd_logs.h"
#include "outside/fixtar/detail/nmea_reader.h"

namespace {

std::vector<GPS_Fix> ReadAll(const std::string& bytes) {
  std::vector<GPS_Fix> records;
  NmeaReader reader([&](const GPS_Fix& f, int64_t) { records.push_back(f); });
  reader.Feed(bytes.data(), bytes.size());
  reader.Flush();
  return records;
}

// Records against the epochs, in order: the wrong ones, described.
std::vector<std::string> Check(const std::vector<GPS_Fix>& records, const std::vector<gpsdlogs::Epoch>& epochs,
                               int* fixes) {
  std::vector<std::string> wrong;
  *fixes = 0;
  const size_t n = std::max(records.size(), epochs.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= records.size()) {
      wrong.push_back("epoch " + epochs[i].time + ": no record");
      continue;
    }
    if (i >= epochs.size()) {
      wrong.push_back("record " + records[i].time + ": no epoch");
      continue;
    }
    *fixes += records[i].status == 'A';
    const std::string w = gpsdlogs::Compare(records[i], epochs[i]);
    if (!w.empty()) wrong.push_back("epoch " + std::to_string(i) + " " + epochs[i].time + ": " + w);
  }
  return wrong;
}

TEST(GpsdLogs, EveryEpochOfEveryLogGivesOneRecordWithGpsdsFields) {
  const std::vector<std::string> names = gpsdlogs::Names();
  ASSERT_EQ(names.size(), 72u);
  for (const std::string& name : names) {
    std::vector<gpsdlogs::Epoch> epochs;
    std::string error;
    ASSERT_TRUE(gpsdlogs::ReadEpochs(name, &epochs, &error)) << error;
    int expected = 0;
    for (const auto& e : epochs) expected += e.fix;
    int fixes = 0;
    const std::vector<std::string> wrong =
        Check(ReadAll(gpsdlogs::ReadLog(name)), epochs, &fixes);
    std::printf("%-28s epochs %4zu fixes %4d/%4d wrong %zu\n", name.c_str(), epochs.size(), fixes, expected, wrong.size());
    for (size_t k = 0; k < wrong.size() && k < 4; ++k) std::printf("    %s\n", wrong[k].c_str());
    EXPECT_TRUE(wrong.empty()) << name;
  }
}

}  // namespace
