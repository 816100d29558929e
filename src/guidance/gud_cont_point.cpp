/*
 * Decides from two guide kinds, their highway bits and the metres between them whether they form
 * one sequence, and ORs a pair of continuity bits into the two kind words.
 */
#include "guidance/gud_cont_point.h"

#include "guidance/gud_link.h"
#include "platform/log.h"

namespace {
const WCHAR kSource[] = u"GUD_GP_CheckContPoint";
constexpr uint32_t kNearMetres = 350;
constexpr uint32_t kFarMetres = 1000;

bool IsHighwayKind(uint16_t w) { return (w & 0x100) != 0; }
uint16_t KindOf(uint16_t w) { return w & 0xFF; }
}  // namespace

void GUD_GP_CheckContPoint(uint16_t* firstKindWord, uint16_t* secondKindWord, int32_t distance, uint32_t firstMode,
                           uint32_t secondMode) {
  const uint16_t first = *firstKindWord, second = *secondKindWord;
  const uint16_t k1 = KindOf(first), k2 = KindOf(second);
  // Kind 17 on either side leaves both words and the flag untouched.
  if (k1 == 17 || k2 == 17) return;
  if (k1 > 9 && k2 > 9) GUD_GuideInfoView().SetFlag(0);
  const bool hw1 = IsHighwayKind(first), hw2 = IsHighwayKind(second);
  // A highway point followed by a plain point of kind 10 in mode 0 gets 350 m, but of kind 8 gets
  // 1,000 m.
  const bool far = (hw1 && hw2) || (hw1 && k2 >= 6 && k2 <= 9) || (firstMode == 1 && (secondMode == 1 || hw2));
  const int32_t limit = static_cast<int32_t>(far ? kFarMetres : kNearMetres);
  if (distance < 0) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_CONT_DISTANCE, static_cast<uint32_t>(distance));
    return;
  }
  uint16_t a = 0, b = 0;
  // Must precede the turn case, which would accept these points too. Words 0x010E and 0x010F
  // become 0x610E and 0x0D0F at 80 m, but 0x410E and 0x090F at 400 m.
  if (hw1 && hw2 && k1 >= 14 && k2 >= 14 && distance < 100) {
    a = GUD_CONT_FIRST_HIGHWAY_NEAR, b = GUD_CONT_SECOND_HIGHWAY_NEAR;
  } else if (k1 == 12 && k2 >= 14 && distance < static_cast<int32_t>(kNearMetres)) {
    a = GUD_CONT_FIRST_AFTER_MARKED, b = GUD_CONT_SECOND_AFTER_MARKED;
  } else if (distance < limit && k1 >= 14 && k2 >= 14) {
    a = GUD_CONT_FIRST_TURNS, b = GUD_CONT_SECOND_TURNS;
  } else if (distance < limit) {
    a = GUD_CONT_FIRST, b = GUD_CONT_SECOND;
  }
  *firstKindWord = static_cast<uint16_t>(first | a);
  *secondKindWord = static_cast<uint16_t>(second | b);
}

uint32_t GUD_GP_IsContDistance(uint16_t kindWord, uint32_t distance, uint32_t mode) {
  if (distance <= kFarMetres && (IsHighwayKind(kindWord) || mode == 1)) return 1;
  return distance <= kNearMetres ? 1 : 0;
}
