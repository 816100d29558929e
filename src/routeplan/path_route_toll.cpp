// The toll of a route's gate sequence: one record per journey or gate event. The rules are tested in
// a fixed order per gate and the first that matches applies; the module README lists them.
#include <cstring>

#include "routeplan/path_bytes.h"
#include "routeplan/path_toll_table.h"

namespace {
constexpr uint16_t kBit15 = 0x8000;
constexpr uint16_t kBit14 = 0x4000;
constexpr uint16_t kBit13 = 0x2000;
constexpr uint16_t kBit12 = 0x1000;
constexpr uint16_t kBit11 = 0x0800;
constexpr uint16_t kBit8 = 0x0100;
// Both values are compared with the whole masked word in NextGate: 0x1100 is bits 12 and 8, 0x0900
// is bits 11 and 8. A gate that carries any further high bit is therefore not a transfer there and
// falls through to the ordinary rules.
constexpr uint16_t kTransferEnd = 0x1100;
constexpr uint16_t kTransferStart = 0x0900;

// Steps through the gates as a state machine and appends records to the result area. What earlier
// gates left open picks the rule set for the next one: an entry waiting for its exit (entryOpen_),
// a priced journey not yet recorded (pending_), a ticket (ticketOpen_) or a transfer (transfer_).
// Finish must follow the last gate, since it alone writes the count and the total. The result area
// belongs to the caller and must hold TOLL_RESULT_SIZE bytes.
class TollCalculation {
 public:
  TollCalculation(CTollControlBlock* table, uint8_t* result) : table_(table), result_(result) {
    std::memset(result_, 0, TOLL_RESULT_SIZE);
  }

  // False once the list is full: the calculation then ends.
  bool Gate(bool first, uint16_t flagWord, uint16_t g) {
    // The rules look at the high byte alone, so 0x1003 is handled as 0x1000. The equality tests on
    // f_ depend on this mask.
    f_ = flagWord & 0xFF00;
    g_ = g;
    if (first) {
      FirstGate();
    } else {
      NextGate();
    }
    return !overflow_;
  }

  void Finish() {
    // A ticket or transfer still open at the end leaves no record. This append can itself be the
    // 65th, which is why overflow_ is tested after it and not just before.
    if (!overflow_ && (entryOpen_ || pending_)) Record(ge_, 0, TOLL_CODE_OPEN_AT_END);
    PATH_PutLe16(result_ + TOLL_X_COUNT, count_);
    if (overflow_) {
      PATH_PutLe16(result_ + TOLL_X_TOTAL, static_cast<uint16_t>(TOLL_CODE_OVERFLOW));
      return;
    }
    // Summed wide: many fees can pass what the 16-bit total holds, which must then read as an
    // overflow rather than wrap to a value that looks like a code.
    int32_t total = 0;
    // Values at or below zero add nothing, so the code of a failed lookup does not lower the
    // total. 64 fees of 32767 make 2097088, which fits the 32-bit sum.
    for (uint32_t i = 0; i < count_; ++i) {
      int16_t v = PATH_LeI16(result_ + TOLL_X_RECORDS + i * TOLL_RESULT_RECORD_SIZE + TOLL_X_VALUE);
      if (v > 0) total += v;
    }
    int16_t stored = total > 32767 ? TOLL_CODE_OVERFLOW : static_cast<int16_t>(total);
    PATH_PutLe16(result_ + TOLL_X_TOTAL, static_cast<uint16_t>(stored));
  }

 private:
  bool Has(uint16_t bit) const { return (f_ & bit) != 0; }

  // The flag members are handed to the lookup as outputs, so a second lookup can replace the flags
  // of the first before Record stores them.
  int16_t Fee(uint16_t entry, uint16_t exit) {
    return TollTableDataManagerBase::GetFee(table_, entry, exit, &flagB_, &flagA_);
  }
  bool Known(uint16_t gate) const { return TollTableDataManagerBase::IsGateKnown(table_->GetState(), gate) != 0; }
  bool Listed(uint16_t gate, uint16_t other) const {
    return TollTableDataManagerBase::IsGateListed(table_->GetState(), gate, other) != 0;
  }

  // Appends a record; with lookup, the record takes the flag bytes of the lookups behind its value.
  void Record(uint16_t entry, uint16_t exit, int32_t value, bool lookup = false, uint8_t flagA = 0) {
    // Checked before the append: the list holds 64 records and a 65th would be written past it.
    if (count_ >= TOLL_RESULT_RECORDS) {
      overflow_ = true;
      return;
    }
    uint8_t* r = result_ + TOLL_X_RECORDS + count_ * TOLL_RESULT_RECORD_SIZE;
    PATH_PutLe16(r + TOLL_X_ENTRY, entry);
    PATH_PutLe16(r + TOLL_X_EXIT, exit);
    // The value arrives as 32 bits because it may be a sum of fees: 20000 and 15000 make 35000,
    // which is stored as the overflow code.
    int16_t stored = value > 32767 ? TOLL_CODE_OVERFLOW : static_cast<int16_t>(value);
    PATH_PutLe16(r + TOLL_X_VALUE, static_cast<uint16_t>(stored));
    if (lookup) {
      r[TOLL_X_FLAG_B] = flagB_;
      r[TOLL_X_FLAG_A] = flagA;
    }
    ++count_;
  }
  // The recorded pair and the looked-up pair are separate because a flat fee is recorded as (0,
  // gate) but looked up as (gate, 0).
  void RecordFee(uint16_t entry, uint16_t exit, uint16_t feeEntry, uint16_t feeExit) {
    int16_t v = Fee(feeEntry, feeExit);
    Record(entry, exit, v, true, flagA_);
  }
  // A journey that ends at a gate with its own flat fee: either lookup's code, else both fees and
  // what is pending.
  void RecordJourneyAndFlat(uint16_t entry, int32_t pendingFee) {
    // With a journey of 700, a flat fee of 300 and 500 pending, the record holds 1500. A failed
    // journey lookup skips the flat one. Flag A combines both lookups, while flag B is whatever
    // the last lookup left.
    int16_t journey = Fee(entry, g_);
    uint8_t flagA = flagA_;
    int32_t v = journey;
    if (journey >= 0) {
      int16_t flat = Fee(g_, 0);
      flagA |= flagA_;
      v = flat < 0 ? flat : flat + pendingFee + journey;
    }
    Record(entry, g_, v, true, flagA);
  }

  // No entry exists yet, so an exit (bit 12) cannot be priced and is noted as TOLL_CODE_GATE_ONLY
  // with entry 0; with bit 15 or bit 11 added it can still open a ticket or an entry. The order of
  // the tests matters: bit 14 wins over 12, then 15, 13 and 11.
  void FirstGate() {
    if (f_ == kTransferEnd) {
      Record(0, g_, TOLL_CODE_INCONSISTENT);
    } else if (Has(kBit14)) {
      if (f_ != kBit14) {
        Record(0, g_, TOLL_CODE_INCONSISTENT);
      } else if (Known(g_)) {
        Record(0, g_, TOLL_CODE_GATE_ONLY);
      }
    } else if (Has(kBit12)) {
      if (Has(kBit15)) {
        if (Has(kBit13) || Has(kBit11)) {
          Record(0, g_, TOLL_CODE_INCONSISTENT);
        } else {
          Record(0, g_, TOLL_CODE_GATE_ONLY);
          OpenTicket();
        }
      } else if (Has(kBit13)) {
        Record(0, g_, Has(kBit11) ? TOLL_CODE_INCONSISTENT : TOLL_CODE_GATE_ONLY);
      } else {
        Record(0, g_, TOLL_CODE_GATE_ONLY);
        if (Has(kBit11)) OpenEntry();
      }
    } else if (Has(kBit15)) {
      if (Has(kBit13) || Has(kBit11)) {
        Record(0, g_, TOLL_CODE_INCONSISTENT);
      } else {
        OpenTicket();
      }
    } else if (Has(kBit13)) {
      RecordFee(0, g_, g_, 0);
      if (Has(kBit11)) OpenEntry();
    } else if (Has(kBit11) && Has(kBit8)) {
      transfer_ = true;
      gq_ = g_;
    } else if (Has(kBit11)) {
      OpenEntry();
    }
  }

  // Transfers come first and leave any entry, pending fee or ticket as it is. After them an open
  // ticket outranks the other states, and an open entry outranks a pending fee.
  void NextGate() {
    if (f_ == kTransferEnd) {
      if (transfer_) {
        RecordFee(gq_, g_, gq_, g_);
        transfer_ = false;
      }
    } else if (f_ == kTransferStart) {
      transfer_ = true;
      gq_ = g_;
    } else if (!ticketOpen_ && entryOpen_) {
      EntryOpen();
    } else if (!ticketOpen_ && !pending_) {
      NothingOpen();
    } else if (!ticketOpen_) {
      FeePending();
    } else if (!Has(kBit13)) {
      TicketOpen();
    } else {
      TicketOpenAtFlatGate();
    }
  }

  // A gate whose masked word is zero matches no branch, so the entry stays open across it.
  void EntryOpen() {
    if (pending_) {
      Record(ge_, g_, TOLL_CODE_UNPAIRED);
      pending_ = false;
    } else if (Has(kBit14) && f_ != kBit14) {
      Record(ge_, g_, TOLL_CODE_INCONSISTENT);
      entryOpen_ = false;
    } else if (f_ == kBit14) {
      // A failed lookup records nothing and leaves the entry open. A fee is held in fp_ instead of
      // being recorded, because a later gate may add a second journey to it.
      int16_t v = Fee(ge_, g_);
      if (v >= 0) {
        fp_ = v;
        gp_ = g_;
        pending_ = true;
        entryOpen_ = false;
      }
    } else if (Has(kBit12) && Has(kBit15)) {
      if (Has(kBit13) || Has(kBit11)) {
        Record(ge_, g_, TOLL_CODE_INCONSISTENT);
      } else {
        RecordFee(ge_, g_, ge_, g_);
        OpenTicket();
      }
      entryOpen_ = false;
    } else if (Has(kBit12) && Has(kBit13)) {
      if (Has(kBit11)) {
        Record(ge_, g_, TOLL_CODE_INCONSISTENT);
      } else {
        RecordJourneyAndFlat(ge_, 0);
      }
      entryOpen_ = false;
    } else if (Has(kBit12)) {
      RecordFee(ge_, g_, ge_, g_);
      // A gate of 0x1800 ends one journey and starts the next, so entryOpen_ stays set and only
      // ge_ moves. It must move after RecordFee, which still needs the old entry.
      if (Has(kBit11)) {
        ge_ = g_;
      } else {
        entryOpen_ = false;
      }
    } else if (f_ != 0) {
      Record(ge_, g_, TOLL_CODE_UNPAIRED);
      entryOpen_ = false;
    }
  }

  void NothingOpen() {
    if (Has(kBit14)) {
      if (f_ != kBit14) {
        Record(ge_, g_, TOLL_CODE_INCONSISTENT);
      } else if (Known(g_)) {
        Record(0, g_, TOLL_CODE_GATE_ONLY);
      }
    } else if (Has(kBit12)) {
      // With bit 15, either of bits 13 and 11 is a contradiction; without it, only both together
      // are. So 0x3000 is unpaired and 0x3800 inconsistent.
      bool inconsistent = Has(kBit15) ? (Has(kBit13) || Has(kBit11)) : (Has(kBit13) && Has(kBit11));
      Record(ge_, g_, inconsistent ? TOLL_CODE_INCONSISTENT : TOLL_CODE_UNPAIRED);
    } else if (Has(kBit15)) {
      if (!Has(kBit13) && !Has(kBit11)) {
        OpenTicket();
      } else {
        Record(ge_, g_, TOLL_CODE_INCONSISTENT);
      }
    } else if (Has(kBit13)) {
      RecordFee(0, g_, g_, 0);
      if (Has(kBit11)) OpenEntry();
    } else if (Has(kBit11)) {
      OpenEntry();
    }
  }

  void FeePending() {
    if (!Has(kBit12)) {
      if (Has(kBit15) || Has(kBit11)) Record(ge_, g_, TOLL_CODE_UNPAIRED);
    } else if (Has(kBit14)) {
      Record(ge_, g_, TOLL_CODE_INCONSISTENT);
    } else if (Has(kBit15)) {
      if (Has(kBit13) || Has(kBit11)) {
        Record(ge_, g_, TOLL_CODE_INCONSISTENT);
      } else {
        RecordFee(ge_, g_, ge_, g_);
        OpenTicket();
      }
    } else if (Has(kBit13)) {
      if (Has(kBit11)) {
        Record(ge_, g_, TOLL_CODE_INCONSISTENT);
      } else {
        RecordJourneyAndFlat(ge_, fp_);
      }
      pending_ = false;
    } else if (Has(kBit11)) {
      RecordFee(g_, g_, ge_, g_);
      ge_ = g_;
    } else {
      // A code from the second journey's lookup is the record's value as it stands: added to the
      // pending fee it would read as a plausible fee.
      int16_t v = Fee(gp_, g_);
      // 400 pending and 250 for the second journey give one record of 650 that runs from ge_ to
      // this gate.
      Record(ge_, g_, v < 0 ? v : v + fp_, true, flagA_);
      pending_ = false;
    }
  }

  // Handles gates without bit 13. A gate with none of bits 11, 12, 14 and 15 leaves the ticket
  // open for a later one.
  void TicketOpen() {
    if (Has(kBit14) || Has(kBit12) || Has(kBit15)) {
      Record(ge_, g_, TOLL_CODE_UNPAIRED);
      ticketOpen_ = false;
    } else if (Has(kBit11)) {
      if (Listed(gt_, g_)) {
        Record(ge_, g_, TOLL_CODE_UNPAIRED);
      } else {
        OpenEntry();
      }
      ticketOpen_ = false;
    }
  }

  void TicketOpenAtFlatGate() {
    if (Has(kBit14)) {
      Record(ge_, g_, TOLL_CODE_INCONSISTENT);
    } else if (Has(kBit12)) {
      Record(ge_, g_, Has(kBit15) || Has(kBit11) ? TOLL_CODE_INCONSISTENT : TOLL_CODE_UNPAIRED);
    } else if (Has(kBit15)) {
      Record(ge_, g_, TOLL_CODE_INCONSISTENT);
    } else {
      // A gate listed for the ticket's gate is recorded with value 0 and no lookup flags; any
      // other is charged its own flat fee.
      if (Listed(gt_, g_)) {
        Record(0, g_, 0);
      } else {
        RecordFee(0, g_, g_, 0);
      }
      if (Has(kBit11)) OpenEntry();
    }
    ticketOpen_ = false;
  }

  void OpenEntry() {
    entryOpen_ = true;
    ge_ = g_;
  }
  void OpenTicket() {
    ticketOpen_ = true;
    gt_ = g_;
  }

  CTollControlBlock* table_;
  uint8_t* result_;
  uint32_t count_ = 0;
  bool overflow_ = false;
  uint16_t f_ = 0;
  uint16_t g_ = 0;
  bool entryOpen_ = false;
  // Not cleared when the entry closes: while a fee is pending, records still name this gate as
  // their entry.
  uint16_t ge_ = 0;
  bool pending_ = false;
  uint16_t gp_ = 0;
  int32_t fp_ = 0;
  bool ticketOpen_ = false;
  uint16_t gt_ = 0;
  bool transfer_ = false;
  uint16_t gq_ = 0;
  uint8_t flagB_ = 0;
  uint8_t flagA_ = 0;
};
}  // namespace

// Returns null without a table or result area, and also for null gates, after zeroing the count
// and total. A gate count of zero is no failure: the result area comes back with an empty list.
uint8_t* TollTableDataManagerBase::CalcRouteToll(CTollControlBlock* table, int16_t gateCount, const TollGate* gates) {
  if (table == nullptr) return nullptr;
  CTollControlBlock::State* s = table->GetState();
  if (s->resultArea == nullptr) return nullptr;
  if (gates == nullptr) {
    PATH_PutLe16(s->resultArea + TOLL_X_COUNT, 0);
    PATH_PutLe16(s->resultArea + TOLL_X_TOTAL, 0);
    return nullptr;
  }
  TollCalculation calc(table, s->resultArea);
  for (int32_t i = 0; i < gateCount; ++i) {
    // Stops at the first record that does not fit. The 64 already stored remain, and Finish sets
    // the total to the overflow code.
    if (!calc.Gate(i == 0, gates[i].flags, gates[i].number)) break;
  }
  calc.Finish();
  return s->resultArea;
}
