/*
 * Feeds gate lists to CalcRouteToll and checks the records and total it leaves in the work buffer.
 * Each test first loads the same small gate table through the fixture, because the calculation
 * looks fees up there. The results come back as little-endian bytes, which Records turns into
 * comparable values, so one table of cases can cover journeys, flat fees and the codes that stand
 * in for a fee. The other tests take the limits: a full record list, a total beyond 16 bits and a
 * null gate list.
 */
#include <vector>

#include "routeplan/path_bytes.h"
#include "routeplan/tests/toll_fixture.h"

namespace {
// The route table:
//   group 1, fees 100 + 100e + 10x: gate 10 @0, 20 @1, 100 @2, 150 @3, 200 @4
//   group 2: gate 300, flat fee 700, flag B
KWW_TollTable RouteTable() {
  KWW_TollTable t;
  // The third argument is the gate's position in its group, and fees depend on that, not on the
  // gate number.
  t.gates = {TollTestGate(10, 1, 0), TollTestGate(20, 1, 1), TollTestGate(100, 1, 2), TollTestGate(150, 1, 3),
             TollTestGate(200, 1, 4), TollTestGate(300, 2, 0, 700, true)};
  // Groups are numbered from 1 by their order here, and the first argument matches the number of
  // gates each has above.
  t.groups = {TollTestGroup(5, 100), TollTestGroup(1, 0)};
  return t;
}
// Takes positions within group 1, not gate numbers: gate 100 to gate 200 is Fee(2, 4) = 100 + 200
// + 40 = 340.
int16_t Fee(uint16_t e, uint16_t x) { return static_cast<int16_t>(100 + 100 * e + 10 * x); }

constexpr uint16_t kEntry = 0x0800;      // bit 11
constexpr uint16_t kExit = 0x1000;       // bit 12
constexpr uint16_t kFlat = 0x2000;       // bit 13
constexpr uint16_t kMidway = 0x4000;     // bit 14
constexpr uint16_t kTicket = 0x8000;     // bit 15
constexpr uint16_t kTransfer = 0x0100;   // bit 8

struct Rec {
  uint16_t entry;
  uint16_t exit;
  int16_t value;
  uint8_t flagB;
  bool operator==(const Rec& o) const {
    return entry == o.entry && exit == o.exit && value == o.value && flagB == o.flagB;
  }
};
// Lets a failed comparison print the record. The cast matters because a uint8_t would be streamed
// as a character.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "(" << r.entry << ", " << r.exit << ", " << r.value << ", B" << int(r.flagB) << ")";
}

struct SequenceCase {
  const char* what;
  std::vector<TollGate> gates;
  std::vector<Rec> records;
  int16_t total;
};

// A value that is a TOLL_ code stands in its record but adds nothing to the total, hence the zero
// totals. In the midway case the pending Fee(2, 3) = 330 joins Fee(3, 4) = 440, giving one record
// of 770 from the first entry to the last exit.
const SequenceCase kSequences[] = {
    {"entry then exit: one journey", {{kEntry, 100}, {kExit, 200}}, {{100, 200, Fee(2, 4), 0}}, Fee(2, 4)},
    {"an entry left open at the end", {{kEntry, 100}}, {{100, 0, TOLL_CODE_OPEN_AT_END, 0}}, 0},
    {"a flat-fee gate", {{kFlat, 300}}, {{0, 300, 700, 1}}, 700},
    {"a transfer", {{kEntry | kTransfer, 10}, {0x1100, 20}}, {{10, 20, Fee(0, 1), 0}}, Fee(0, 1)},
    {"a midway gate leaves the fee pending for the next journey",
     {{kEntry, 100}, {kMidway, 150}, {kExit, 200}},
     {{100, 200, static_cast<int16_t>(Fee(3, 4) + Fee(2, 3)), 0}},
     static_cast<int16_t>(Fee(3, 4) + Fee(2, 3))},
    {"a ticket gate first", {{kExit | kTicket, 100}}, {{0, 100, TOLL_CODE_GATE_ONLY, 0}}, 0},
    {"a ticket gate later with nothing open", {{0, 20}, {kExit | kTicket, 100}}, {{0, 100, TOLL_CODE_UNPAIRED, 0}}, 0},
    // The second journey's gate is not in the table: its code is the value, not code + pending fee.
    {"a lookup code after a pending fee",
     {{kEntry, 100}, {kMidway, 150}, {kExit, 999}},
     {{100, 999, TOLL_FEE_UNKNOWN_GATE, 0}},
     0},
    {"a journey into another group", {{kEntry, 100}, {kExit, 300}}, {{100, 300, TOLL_FEE_OTHER_GROUP, 0}}, 0},
    {"no gates", {}, {}, 0},
};

class RouteToll : public TollTest {
 protected:
  // The count comes from the result itself, so a wrong number of records shows up as a vector of
  // different length.
  std::vector<Rec> Records(const uint8_t* result) {
    std::vector<Rec> out;
    int16_t n = PATH_LeI16(result + TOLL_X_COUNT);
    for (int16_t i = 0; i < n; ++i) {
      const uint8_t* r = result + TOLL_X_RECORDS + i * TOLL_RESULT_RECORD_SIZE;
      out.push_back({PATH_Le16(r), PATH_Le16(r + 2), PATH_LeI16(r + 4), r[6]});
    }
    return out;
  }
};

TEST_F(RouteToll, GateSequences) {
  ASSERT_TRUE(Load(RouteTable()));
  const TollGate unused{kFlat, 300};
  for (const SequenceCase& c : kSequences) {
    // An empty vector's data() may be null, and a null list makes the call return null. The case
    // without gates therefore passes a real gate with a count of 0.
    const TollGate* list = c.gates.empty() ? &unused : c.gates.data();
    uint8_t* result = control_->CalcRouteToll(&table_, static_cast<int16_t>(c.gates.size()), list);
    ASSERT_NE(result, nullptr) << c.what;
    EXPECT_EQ(Records(result), c.records) << c.what;
    EXPECT_EQ(PATH_LeI16(result + TOLL_X_TOTAL), c.total) << c.what;
  }
}

TEST_F(RouteToll, TooManyRecordsAndTooLargeATotalReadAsOverflow) {
  ASSERT_TRUE(Load(RouteTable()));
  struct Row {
    size_t flatGates;
    int16_t count;
    int16_t total;
  };
  // 46 x 700 = 32,200 still fits 16 bits; 47 x 700 = 32,900 does not; a 65th record does not fit the list.
  const Row rows[] = {{46, 46, 32200}, {47, 47, TOLL_CODE_OVERFLOW}, {64, 64, TOLL_CODE_OVERFLOW}, {65, 64, TOLL_CODE_OVERFLOW}};
  // The two limits are separate: 64 gates still fit the list, but their 44,800 does not fit the
  // total. With 65 the count stays at 64.
  for (const Row& r : rows) {
    std::vector<TollGate> gates(r.flatGates, TollGate{kFlat, 300});
    // A guard behind the list shows whether anything was written past its 516 bytes.
    work_[TOLL_RESULT_SIZE] = 0xA5;
    uint8_t* result = control_->CalcRouteToll(&table_, static_cast<int16_t>(gates.size()), gates.data());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(PATH_LeI16(result + TOLL_X_COUNT), r.count) << r.flatGates;
    EXPECT_EQ(PATH_LeI16(result + TOLL_X_TOTAL), r.total) << r.flatGates;
    EXPECT_EQ(work_[TOLL_RESULT_SIZE], 0xA5) << r.flatGates;
  }
  // An entry still open after 64 records would need a 65th for its end record.
  std::vector<TollGate> gates(64, TollGate{kFlat, 300});
  gates.push_back({kEntry, 100});
  uint8_t* result = control_->CalcRouteToll(&table_, static_cast<int16_t>(gates.size()), gates.data());
  EXPECT_EQ(PATH_LeI16(result + TOLL_X_COUNT), 64);
  EXPECT_EQ(PATH_LeI16(result + TOLL_X_TOTAL), TOLL_CODE_OVERFLOW);
}

TEST_F(RouteToll, WithoutAGateListNothingIsReturned) {
  ASSERT_TRUE(Load(RouteTable()));
  // Non-zero bytes are planted first, so the zeros read below show that the call clears count and
  // total even though it returns null.
  work_[0] = 9;
  work_[2] = 9;
  EXPECT_EQ(control_->CalcRouteToll(&table_, 3, nullptr), nullptr);
  EXPECT_EQ(PATH_Le16(work_.data() + TOLL_X_COUNT), 0);
  EXPECT_EQ(PATH_Le16(work_.data() + TOLL_X_TOTAL), 0);
}
}  // namespace
