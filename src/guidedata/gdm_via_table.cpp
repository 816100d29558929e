/*
 * Keeps time pairs for the via points, the destination and a short list keyed by id, and answers
 * reads from them. Each time setter raises its bit in setFlags_, which the getters use to tell
 * "nothing set" from a bad argument. The via count is set apart from the times, so reads by
 * position cover the entries below viaCount_, then the destination. While blocked_ is nonzero, the
 * getters that give single times withhold them, but GetViaTimePairs still hands out the raw pairs.
 */
#include "guidedata/gdm_via_table.h"

#include <algorithm>
#include <cstring>

#include "guidedata/gdm_interface.h"

namespace {
// Both halves are -1, so Value also gives -1 for this pair.
constexpr GDM_TimePair kUnknown = {-1, -1};
}  // namespace

// Leaves gdm_ alone, so a manager fetched by Start stays usable after a reset.
void GDM_ViaPointTable::Reset() {
  viaCount_ = 0;
  destination_ = kUnknown;
  for (GDM_TimePair& pair : via_) pair = kUnknown;
  for (IdTime& entry : idTimes_) {
    std::memset(&entry.item, 0, sizeof entry.item);
    entry.pair = kUnknown;
  }
  idCount_ = 0;
  setFlags_ = 0;
  blocked_ = 0;
}

void GDM_ViaPointTable::Start() { gdm_ = GDM_GetInstance(); }

// A negative count is ignored and keeps the old one; 9 is cut to 5, the size of via_.
void GDM_ViaPointTable::SetViaCount(int32_t count) {
  if (count >= 0) viaCount_ = std::min<uint32_t>(static_cast<uint32_t>(count), GDM_VIA_POINTS);
}

uint32_t GDM_ViaPointTable::SetViaTimes(int32_t start, const GDM_TimePair* pairs, uint32_t count) {
  // A negative start would index before the table.
  if (pairs == nullptr || start < 0 || start > 4) return GDM_ERR_BAD_ARGUMENT;
  const uint32_t first = static_cast<uint32_t>(start);
  // The check above keeps first at 4 or less, so the subtraction cannot wrap. With start 3 and
  // count 4, two pairs are copied and the rest dropped.
  const uint32_t n = std::min(count, GDM_VIA_POINTS - first);
  std::copy(pairs, pairs + n, via_ + first);
  setFlags_ |= kViaSet;
  return 0;
}

uint32_t GDM_ViaPointTable::SetDestinationTime(const GDM_TimePair* pair) {
  if (pair == nullptr) return GDM_ERR_BAD_ARGUMENT;
  destination_ = *pair;
  setFlags_ |= kDestinationSet;
  return 0;
}

uint32_t GDM_ViaPointTable::SetArrivalTimeList(uint32_t n, const GDM_TimeItem* items, const GDM_TimePair* pairs,
                                               uint32_t* count) {
  if (n != 0 && (items == nullptr || pairs == nullptr)) return GDM_ERR_BAD_ARGUMENT;
  n = std::min(n, GDM_VIA_POINTS);
  for (uint32_t k = 0; k < n; ++k) idTimes_[k] = {items[k], pairs[k]};
  idCount_ = n;
  setFlags_ |= kIdSet;
  if (count != nullptr) *count = n;
  return 0;
}

uint32_t GDM_ViaPointTable::GetViaTimePairs(uint32_t start, uint32_t count, GDM_TimePair* out, uint32_t* n) const {
  if (n != nullptr) *n = 0;
  if (out == nullptr) return GDM_ERR_BAD_ARGUMENT;
  if ((setFlags_ & (kViaSet | kDestinationSet)) == 0) return GDM_ERR_NOTHING_SET;
  uint32_t k = 0;
  if (start < viaCount_) {
    if (count == 0) return 0;
    k = std::min(count, viaCount_ - start);
    std::copy(via_ + start, via_ + start + k, out);
  }
  // Any room left takes the destination. With three via points, start 1 and count 5, the output is
  // via 1, via 2 and the destination, so *n is 3.
  if (k < count) out[k++] = destination_;
  if (n != nullptr) *n = k;
  return 0;
}

uint32_t GDM_ViaPointTable::GetArrivalTimes(uint32_t start, uint32_t count, int32_t* times, uint32_t* n) const {
  uint32_t result = GDM_ERR_BAD_ARGUMENT;
  uint32_t k = 0;
  if (count != 0 && times != nullptr) {
    if ((setFlags_ & (kViaSet | kDestinationSet)) == 0) {
      result = GDM_ERR_NOTHING_SET;
    } else {
      // Passed points are skipped: with three via points, one passed and start 0, reading begins
      // at via_[1].
      const uint32_t passed = gdm_ != nullptr ? gdm_->GetPassedViaCount() : 0;
      if (passed < viaCount_ + 1) {
        // Unsigned, so a start beyond the table reads nothing.
        uint32_t i = start + passed;
        // A wrapped sum is moved past the destination's place, so both steps below are skipped and
        // the result stays an error.
        if (i < start) i = viaCount_ + 1;
        for (; i < viaCount_ && k < count; ++i, ++k) {
          times[k] = blocked_ != 0 ? -1 : Value(via_[i]);
          result = 0;
        }
        if (k < count && i <= viaCount_) {
          times[k++] = blocked_ != 0 ? -1 : Value(destination_);
          result = 0;
        }
      }
    }
  }
  if (n != nullptr) *n = k;
  return result;
}

uint32_t GDM_ViaPointTable::GetDestinationTime(int32_t* time) const {
  if (time == nullptr) return GDM_ERR_BAD_ARGUMENT;
  if ((setFlags_ & kDestinationSet) == 0) return GDM_ERR_NOTHING_SET;
  if (blocked_ != 0) {
    *time = -1;
    return GDM_ERR_BAD_ARGUMENT;
  }
  *time = Value(destination_);
  return 0;
}

uint32_t GDM_ViaPointTable::GetArrivalTimeById(uint16_t id, int32_t* time) const {
  if (time == nullptr) return GDM_ERR_BAD_ARGUMENT;
  if ((setFlags_ & kIdSet) == 0) return GDM_ERR_NOTHING_SET;
  if (blocked_ != 0) return GDM_ERR_BAD_ARGUMENT;
  for (uint32_t k = 0; k < idCount_; ++k) {
    uint16_t itemId;
    std::memcpy(&itemId, idTimes_[k].item.bytes, sizeof itemId);
    if (itemId == id) {
      *time = Value(idTimes_[k].pair);
      return 0;
    }
  }
  return GDM_ERR_BAD_ARGUMENT;
}
