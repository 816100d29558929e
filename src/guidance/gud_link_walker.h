// The look-ahead link walker: walks a stretch of the 32-link look-ahead ring and calls its hooks for
// the links beyond the route's start reference (where the current route begins). The start
// reference is one engine-wide value, set when the guide-point search starts on a new route and when
// guidance information is restored, and read by every walk. With this class's own hooks (no restart,
// mark 0) a walk only reads.
#pragma once

#include <cstdint>

#include "guidance/gud_judge_if.h"
#include "guidance/gud_records.h"

constexpr uint32_t GUD_NO_START_LINK = 0xFFFFFFFFu;
constexpr uint16_t GUD_NO_START_INDEX = 32767;

class GUD_GP_LinkWalker : public GUD_GP_StartReferenceIf {
 public:
  ~GUD_GP_LinkWalker() override = default;
  // Ring indexes first .. first + count - 1 (modulo 32).
  virtual void Walk(int16_t first, int16_t count);
  // A reference without a link id or index clears it.
  void SetStartReference(const GUD_GP_StartReference& reference) override;
  // False, with the empty reference, when none is stored.
  virtual bool GetStartReference(GUD_GP_StartReference* out);
  // For each of the first `mark` entries of the pass-cross link list naming this link in its
  // direction, whose second link is among the other branches stored for ring index k: the
  // look-ahead entry of k is marked (bit 7 of its first word) and its adviser word cleared.
  virtual void MarkLink(uint16_t mark, uint32_t ringIndex);
  // The restart flag and the mark value of the stretch that begins at the link.
  virtual void BeginStretch(const GUD_LinkRecord& link, uint16_t* restart, uint16_t* mark);

  // The link lies before the start reference (and is no part of the current route's way ahead).
  static bool BeforeStart(const GUD_LinkRecord& link, const GUD_GP_StartReference& reference);
  // Bit 13 of the flag word of the link's travel end: the stretch ends with it.
  static bool EndsStretch(const GUD_LinkRecord& link);
};

// The engine's walker, holding the start reference for the guide-point search and the restore.
GUD_GP_LinkWalker* GUD_DefaultLinkWalker();
