// Route planning's link information source: time-dependent information about single links that the
// network search and the parcel-road search consult while they price links.
#pragma once

#include <cstdint>

// What a search asks about one link; the source fills the result and its code.
struct PATH_LinkQuery {
  uint8_t recordRef[6] = {};  // the link's record reference
  uint32_t length = 0;        // metres
  uint16_t linkType = 0;
  uint8_t attributeBit = 0;
  uint8_t direction = 0;
  uint16_t nodeValue = 0;
  int32_t parentValue = -1;   // the parent's first per-entry value, or -1
  uint32_t ownValue = 0;      // the link's own value (its time in whole seconds)
  uint16_t coordCount = 1;    // 1 or 2
  int32_t coords[2][2] = {};  // the node, and the far node for long links
  uint32_t result = 0;        // out: equal to the own value when the source has nothing
  uint8_t code = 255;         // out: 255 none
};

class PATH_LinkInfoSource {
 public:
  virtual ~PATH_LinkInfoSource() = default;
  // Fills query.result and query.code.
  virtual void EvalSection(PATH_LinkQuery* query) = 0;
  // Positive when a record of the store covers the range {32-bit start with its halves swapped,
  // 16-bit length} in the direction.
  virtual int ReadRecordByRef(const uint8_t range[6], uint8_t direction) = 0;
  // The value the link cost evaluator takes when it is prepared for a node.
  virtual uint32_t LookupEntryValue(uint16_t firstValue) = 0;
};
