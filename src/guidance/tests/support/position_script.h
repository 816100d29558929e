// Test support for the vehicle locator: ring records made from a short description or from real
// link items, the ring loaded into guidance work memory, the position script that drives a vehicle
// along links and off them, and recording doubles of the locator's later neighbours (the search
// task's continue command, the route adviser's hand-off, the trigger control's passed entries).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "guidance/gud_locator.h"
#include "guidance/gud_records.h"
#include "guidance/gud_request.h"

// A ring record described by what the locator reads.
struct RingLinkDesc {
  uint32_t linkId = 0;
  uint32_t metres = 100;
  uint8_t direction = 0;
  uint8_t sectionStart = 0;
  uint8_t via = 0;
  uint8_t partial = 0;
  int16_t routeLinkIndex = -1;  // -1: the record's place in the list
  uint16_t roadClass = 0;       // low bits of the start entry's attribute word
  KWI_ParcelCode parcel = {0x1000, 0x2000};
  // Shape ends in the parcel (P0 and P3; P1 and P2 on the straight line between them).
  int16_t x0 = 100, y0 = 100, x3 = 200, y3 = 100;
};

GUD_LinkRecord MakeRingRecord(const RingLinkDesc& desc);
// The record of a link item, with the guidance tail.
GUD_LinkRecord RingRecordOf(const RT_LinkItem& item, int16_t routeLinkIndex, uint8_t sectionStart = 0,
                            uint8_t via = 0);
// Writes the records into the route-link ring from ring index `start` and sets the window over them.
void LoadRouteRing(const std::vector<GUD_LinkRecord>& records, uint32_t start = 0);
void LoadRing32(const std::vector<GUD_LinkRecord>& records, uint32_t start = 0);
// Adds a whole-link entry to the partial-link table.
void AddWholeLink(const GUD_LinkRecord& whole);

// Position records as the navigation control layer makes them: the first word is the position
// source's running counter (the controller turns it into the step), value A the speed in 0.1 km/h.
class PositionScript {
 public:
  explicit PositionScript(uint16_t speedTenthKmh = 400) : speed_(speedTenthKmh) {}

  // On the link, `remaining` metres before its end in travel direction, having driven `step` metres.
  void On(const RT_LinkItem& link, uint32_t remaining, uint32_t step, GUD_PositionRecord* out);
  // No link: the link id all ones (or, with noValueF, only value F missing).
  void NoLink(uint32_t step, GUD_PositionRecord* out, bool noValueF = false);
  // The vehicle every `step` metres along the links, from the start of the first to the end of the
  // last, as the running counter sees it.
  std::vector<std::unique_ptr<GUD_PositionRecord>> Along(const std::vector<const RT_LinkItem*>& links,
                                                         uint32_t step);

  // The counter's value of the last record made.
  uint32_t Counter() const { return counter_; }
  // When set, the first word is the step itself (for direct calls of the locator).
  bool stepAsFirstWord = true;

 private:
  void Common(uint32_t step, GUD_PositionRecord* out);
  uint16_t speed_;
  uint32_t counter_ = 0;
};

class RecordingSearchTask : public GUD_SearchTaskIf {
 public:
  bool IsSearchFinished() const override { return finished; }
  bool IsSearchPaused() const override { return paused; }
  void PostContinue() override { ++continues; }
  bool finished = false;
  bool paused = true;
  int continues = 0;
};

class RecordingAdviser : public GUD_RouteAdviserIf {
 public:
  void TakeOffRoutePosition(const GUD_PositionRecord& position) override;
  std::vector<uint32_t> linkIds;  // of the positions handed over
};

class RecordingTriggerControl : public GUD_TriggerControlIf {
 public:
  void MarkPassedEntries(uint32_t ringStart, uint16_t attributeWord) override {
    calls.push_back({ringStart, attributeWord});
  }
  std::vector<std::pair<uint32_t, uint16_t>> calls;
};
