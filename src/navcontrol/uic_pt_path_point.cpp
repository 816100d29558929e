/*
 * Implements the route point, a record of a request point, two positions, texts and a link request
 * state, and the value object for search conditions. A point is filled through its setters, copied
 * whole by Assign and read back through its getters. Its link state goes to executing in
 * PointLinkInfoRequest and to finished in OnPathPointLinkFinishEvent. A condition is held as five
 * separate fields, packed into a 16-bit word by Encode and unpacked by Decode; its unset marks let
 * Merge change some fields and leave the others.
 */
#include "navcontrol/uic_pt_path_point.h"

#include <cstring>

#include "navcontrol/uic_pt_trace.h"

UIC_PT_PathPointBase::UIC_PT_PathPointBase() {
  UIC_PT_Trace(u"UIC_PT_PathPointBase()");
  // The members have no initialisers, so Clear gives them their first values.
  Clear();
}

UIC_PT_PathPointBase::~UIC_PT_PathPointBase() { UIC_PT_Trace(u"~UIC_PT_PathPointBase()"); }

void UIC_PT_PathPointBase::Clear() {
  UIC_PT_Trace(u"UIC_PT_PathPointBase::Clear()");
  kind_ = 0;
  word1_ = 0;
  std::memset(&entry_, 0, sizeof entry_);
  // Zero bytes alone do not make an empty point: the entry ids have their own none value, which
  // must be set after the memset.
  for (PATH_PointPosition& p : entry_.positions) p.SetEntryId(PATH_ENTRY_ID_NONE);
  positionA_ = GEO_Pair{0, 0};
  positionB_ = GEO_Pair{0, 0};
  candidateLink_ = 0;
  extraValue_ = 0;
  extraValueSet_ = 0;
  std::memset(textA_, 0, sizeof textA_);
  std::memset(textB_, 0, sizeof textB_);
  std::memset(textC_, 0, sizeof textC_);
  userWord_ = 0;
  requestNo_ = 0;
  linkState_ = UIC_PT_LINK_IDLE;
  side_ = 0;
  refIndex_ = 0xFFFF;
  extWord_ = 0;
}

void UIC_PT_PathPointBase::Assign(const UIC_PT_PathPointBase& other) {
  // Without this test the Clear below would wipe the source of a self-assignment.
  if (&other == this) return;
  Clear();
  kind_ = other.kind_;
  word1_ = other.word1_;
  std::memcpy(&entry_, &other.entry_, sizeof entry_);
  positionA_ = other.positionA_;
  positionB_ = other.positionB_;
  candidateLink_ = other.candidateLink_;
  extraValue_ = other.extraValue_;
  extraValueSet_ = other.extraValueSet_;
  std::memcpy(textA_, other.textA_, sizeof textA_);
  std::memcpy(textB_, other.textB_, sizeof textB_);
  std::memcpy(textC_, other.textC_, sizeof textC_);
  userWord_ = other.userWord_;
  requestNo_ = other.requestNo_;
  linkState_ = other.linkState_;
  side_ = other.side_;
  refIndex_ = other.refIndex_;
  extWord_ = other.extWord_;
}

uint32_t UIC_PT_PathPointBase::SetCandidateCount(uint32_t count) {
  if (count > PATH_POINT_POSITIONS) return UIC_PT_ERR_BAD;
  entry_.SetPositionCount(static_cast<uint16_t>(count));
  return UIC_PT_OK;
}

uint32_t UIC_PT_PathPointBase::SetCandidatePos(uint32_t k, const GEO_Pair& position) {
  // Checked against the array size, not the count, so positions may be set before or after
  // SetCandidateCount. Reading one back needs the count as well.
  if (k >= PATH_POINT_POSITIONS) return UIC_PT_ERR_BAD;
  entry_.positions[k].SetCoordinate(position);
  return UIC_PT_OK;
}

uint32_t UIC_PT_PathPointBase::GetCandidatePos(uint32_t k, GEO_Pair* out) const {
  if (k >= PATH_POINT_POSITIONS || k >= entry_.GetPositionCount() || out == nullptr) return UIC_PT_ERR_BAD;
  *out = entry_.positions[k].GetCoordinate();
  return UIC_PT_OK;
}

void UIC_PT_PathPointBase::SetPosition(const GEO_Pair& position) {
  positionA_ = position;
  positionB_ = position;
}

uint32_t UIC_PT_PathPointBase::GetPositionA(GEO_Pair* out) const {
  if (out == nullptr) return UIC_PT_ERR_BAD;
  *out = positionA_;
  return UIC_PT_OK;
}

uint32_t UIC_PT_PathPointBase::GetPositionB(GEO_Pair* out) const {
  if (out == nullptr) return UIC_PT_ERR_BAD;
  *out = positionB_;
  return UIC_PT_OK;
}

void UIC_PT_PathPointBase::SetExtraValue(uint16_t value) {
  extraValue_ = value;
  extraValueSet_ = 1;
}

namespace {
// Copies a fixed size without looking for a terminator, so the caller's buffer must hold the whole
// block, for setting as well as getting.
uint32_t CopyBlock(uint8_t* to, const uint8_t* from, size_t size) {
  if (to == nullptr || from == nullptr) return UIC_PT_ERR_BAD;
  std::memcpy(to, from, size);
  return UIC_PT_OK;
}
}  // namespace

uint32_t UIC_PT_PathPointBase::SetTextA(const uint8_t* text) { return CopyBlock(textA_, text, sizeof textA_); }
uint32_t UIC_PT_PathPointBase::GetTextA(uint8_t* out) const { return CopyBlock(out, textA_, sizeof textA_); }
uint32_t UIC_PT_PathPointBase::SetTextB(const uint8_t* text) { return CopyBlock(textB_, text, sizeof textB_); }
uint32_t UIC_PT_PathPointBase::GetTextB(uint8_t* out) const { return CopyBlock(out, textB_, sizeof textB_); }
uint32_t UIC_PT_PathPointBase::SetTextC(const uint8_t* text) { return CopyBlock(textC_, text, sizeof textC_); }
uint32_t UIC_PT_PathPointBase::GetTextC(uint8_t* out) const { return CopyBlock(out, textC_, sizeof textC_); }

void UIC_PT_PathPointBase::OnPathPointLinkFinishEvent(const PATH_LinkFinishResult& result) {
  // Any result ends the request, an invalid link too; the branches below choose just the trace
  // text. From here on PointLinkInfoRequest accepts a new request.
  linkState_ = UIC_PT_LINK_FINISHED;
  if (result.linkInvalid != 0) {
    UIC_PT_Trace(u"OnPathPointLinkFinishEvent()  UIC_PT_LINK_INVALID");
  } else if (result.linkSelected == 1) {
    UIC_PT_Trace(u"OnPathPointLinkFinishEvent()  UIC_PT_LINK_SELECT");
  } else {
    UIC_PT_Trace(u"OnPathPointLinkFinishEvent()  UIC_PT_LINK_NO_SELECT");
  }
}

uint32_t UIC_PT_PathPointBase::PointLinkInfoRequest() {
  if (linkState_ == UIC_PT_LINK_EXECUTING) {
    UIC_PT_Trace(u"PointLinkInfoRequest()  APL_ERR_UIC_PT_NEVER_EXECUTING");
    return UIC_PT_ERR_EXECUTING;
  }
  // The state changes only once the task is there, so a failed call leaves the point free for
  // another try.
  PATH_TaskIf* task = PATH_TaskIf::Instance();
  if (task == nullptr) return UIC_PT_ERR_BAD;
  task->NewRequestNo(0, &requestNo_, 0);
  linkState_ = UIC_PT_LINK_EXECUTING;
  UIC_PT_Trace(u"PointLinkInfoRequest()");
  return UIC_PT_OK;
}

void UIC_PT_PathPointBase::SetEntry(const PATH_RequestPoint& entry) {
  // memcpy must not get overlapping blocks, and GetEntry hands out a pointer to this very entry.
  if (&entry != &entry_) std::memcpy(&entry_, &entry, sizeof entry_);
}

void UIC_PT_PointValue::Assign(const UIC_PT_PointValue& other) {
  mode = other.mode;
  optionA = other.optionA;
  optionB = other.optionB;
  optionC = other.optionC;
  optionD = other.optionD;
}

namespace {
uint16_t OptionBits(uint32_t option, uint16_t one, uint16_t two) {
  if (option == 1) return one;
  if (option == 2) return two;
  return 0;
}
uint32_t OptionOf(uint16_t word, uint16_t one, uint16_t two) {
  if ((word & one) != 0) return 1;
  if ((word & two) != 0) return 2;
  return 0;
}
}  // namespace

// Modes 1 and 4 share the low bits 1, and modes 2 and 5 share 2; the remaining modes except 6 give
// 0. Unset options add no bits. Mode 5 with options A 1, B 2, C 0 and D 0 gives 0x0002 | 0x4000 |
// 0x2000 | 0x0200 = 0x6202.
uint16_t UIC_PT_PointValue::Encode() const {
  uint16_t word = 0;
  if (mode == 1 || mode == 4) {
    word = 1;
  } else if (mode == 2 || mode == 5) {
    word = 2;
  } else if (mode == 6) {
    word = 3;
  }
  word |= OptionBits(optionA, 0x4000, 0x8000);
  word |= OptionBits(optionB, 0x1000, 0x2000);
  word |= OptionBits(optionC, 0x0400, 0x0800);
  if (optionD == 0) word |= 0x0200;
  return word;
}

// Needs the flag because Encode folds two modes into one value: 0x6202 gives mode 2 with flag 0
// and mode 5 otherwise. If both bits of an option are set, the one for value 1 wins. No field is
// left unset.
void UIC_PT_PointValue::Decode(uint16_t word, uint32_t flag) {
  switch (word & 0xF) {
    case 1: mode = flag != 0 ? 4 : 1; break;
    case 2: mode = flag != 0 ? 5 : 2; break;
    case 3: mode = 6; break;
    default: mode = flag != 0 ? 3 : 0; break;
  }
  optionA = OptionOf(word, 0x4000, 0x8000);
  optionB = OptionOf(word, 0x1000, 0x2000);
  optionC = OptionOf(word, 0x0400, 0x0800);
  optionD = (word & 0x0200) != 0 ? 0 : 1;
}

void UIC_PT_PointValue::Merge(const UIC_PT_PointValue& src) {
  if (src.mode != UIC_PT_MODE_UNSET) mode = src.mode;
  if (src.optionA != UIC_PT_OPTION_UNSET) optionA = src.optionA;
  if (src.optionB != UIC_PT_OPTION_UNSET) optionB = src.optionB;
  if (src.optionC != UIC_PT_OPTION_UNSET) optionC = src.optionC;
  if (src.optionD != UIC_PT_OPTION_D_UNSET) optionD = src.optionD;
}

void UIC_PT_PointValue::Reset() {
  mode = UIC_PT_MODE_UNSET;
  optionA = optionB = optionC = UIC_PT_OPTION_UNSET;
  optionD = UIC_PT_OPTION_D_UNSET;
}
