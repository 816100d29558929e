// Route points and route conditions of the route user-interface control: a point carries the
// request point of the route search ready to be sent, its positions, three texts and its link
// request state; a condition value is one section's (or the whole route's) search conditions.
#pragma once

#include <cstdint>

#include "platform/geo.h"
#include "routeplan/path_request.h"
#include "routeplan/path_task.h"

// Status codes of the route user-interface control.
constexpr uint32_t UIC_PT_OK = 0;
constexpr uint32_t UIC_PT_ERR_BAD = 0xF00A4000u;        // bad argument, index or state
constexpr uint32_t UIC_PT_ERR_EXECUTING = 0xF00A4001u;  // a link request is still executing

constexpr uint32_t UIC_PT_TEXT_A_BYTES = 144;
constexpr uint32_t UIC_PT_TEXT_B_BYTES = 136;
constexpr uint32_t UIC_PT_TEXT_C_BYTES = 32;

// Link request states.
constexpr uint32_t UIC_PT_LINK_IDLE = 0;
constexpr uint32_t UIC_PT_LINK_EXECUTING = 1;
constexpr uint32_t UIC_PT_LINK_FINISHED = 2;

class UIC_PT_PathPointBase {
 public:
  UIC_PT_PathPointBase();
  virtual ~UIC_PT_PathPointBase();
  UIC_PT_PathPointBase(const UIC_PT_PathPointBase&) = delete;
  UIC_PT_PathPointBase& operator=(const UIC_PT_PathPointBase&) = delete;

  // Clear, then every field, the request number and the link state included.
  virtual void Assign(const UIC_PT_PathPointBase& other);
  virtual void SetKind(uint32_t kind) { kind_ = kind; }
  virtual uint32_t GetKind() const { return kind_; }
  // At most eight candidates.
  virtual uint32_t SetCandidateCount(uint32_t count);
  virtual uint32_t GetCandidateCount() const { return entry_.GetPositionCount(); }
  virtual uint32_t SetCandidatePos(uint32_t k, const GEO_Pair& position);
  // k below eight and below the count, and out given.
  virtual uint32_t GetCandidatePos(uint32_t k, GEO_Pair* out) const;
  // Both positions.
  virtual void SetPosition(const GEO_Pair& position);
  virtual uint32_t GetPosition(GEO_Pair* out) const { return GetPositionB(out); }
  virtual void SetPositionA(const GEO_Pair& position) { positionA_ = position; }
  virtual uint32_t GetPositionA(GEO_Pair* out) const;
  virtual void SetPositionB(const GEO_Pair& position) { positionB_ = position; }
  virtual uint32_t GetPositionB(GEO_Pair* out) const;
  virtual void SetCandidateLink(uint32_t link) { candidateLink_ = link; }
  virtual uint32_t GetCandidateLink() const { return candidateLink_; }
  virtual void SetExtraValue(uint16_t value);
  virtual uint16_t GetExtraValue() const { return extraValue_; }
  virtual bool IsExtraValueSet() const { return extraValueSet_ != 0; }
  // Each copies its whole block (144, 136 and 32 bytes).
  virtual uint32_t SetTextA(const uint8_t* text);
  virtual uint32_t GetTextA(uint8_t* out) const;
  virtual uint32_t SetTextB(const uint8_t* text);
  virtual uint32_t GetTextB(uint8_t* out) const;
  virtual uint32_t SetTextC(const uint8_t* text);
  virtual uint32_t GetTextC(uint8_t* out) const;
  virtual void SetUserWord(uint32_t word) { userWord_ = word; }
  virtual uint32_t GetUserWord() const { return userWord_; }
  // 1 or 2 choose the candidates' side-of-road flags on search; other values none.
  virtual void SetSide(uint32_t side) { side_ = side; }
  virtual uint32_t GetSide() const { return side_; }
  virtual void OnPathPointLinkFinishEvent(const PATH_LinkFinishResult& result);
  // Takes the route task's next request number; refused while a request is executing.
  virtual uint32_t PointLinkInfoRequest();
  virtual void SetRefIndex(uint16_t index) { refIndex_ = index; }
  virtual uint16_t GetRefIndex() const { return refIndex_; }
  virtual void SetEntry(const PATH_RequestPoint& entry);
  virtual PATH_RequestPoint* GetEntry() { return &entry_; }
  virtual const PATH_RequestPoint* GetEntry() const { return &entry_; }
  virtual void SetExtWord(const uint32_t* word) { extWord_ = *word; }
  virtual uint32_t GetExtWord() const { return extWord_; }
  virtual void Clear();
  virtual void SetLinkState(uint32_t state) { linkState_ = state; }
  virtual uint32_t GetLinkState() const { return linkState_; }

  uint32_t GetRequestNo() const { return requestNo_; }

 private:
  uint32_t kind_;
  uint32_t word1_;
  PATH_RequestPoint entry_;
  GEO_Pair positionA_;
  GEO_Pair positionB_;
  uint32_t candidateLink_;
  uint16_t extraValue_;
  uint8_t extraValueSet_;
  uint8_t textA_[UIC_PT_TEXT_A_BYTES];
  uint8_t textB_[UIC_PT_TEXT_B_BYTES];
  uint8_t textC_[UIC_PT_TEXT_C_BYTES];
  uint32_t userWord_;
  uint32_t requestNo_;
  uint32_t linkState_;
  uint32_t side_;
  uint16_t refIndex_;
  uint32_t extWord_;
};

class UIC_PT_PathPoint : public UIC_PT_PathPointBase {
 public:
  UIC_PT_PathPoint() = default;
  ~UIC_PT_PathPoint() override = default;
  virtual void AssignPathPoint(const UIC_PT_PathPointBase& other) { Assign(other); }
};

// Unset values of the condition fields.
constexpr uint32_t UIC_PT_MODE_UNSET = 7;
constexpr uint32_t UIC_PT_OPTION_UNSET = 3;
constexpr uint32_t UIC_PT_OPTION_D_UNSET = 2;

class UIC_PT_PointValue {
 public:
  UIC_PT_PointValue() = default;
  UIC_PT_PointValue(const UIC_PT_PointValue& other) { Assign(other); }
  UIC_PT_PointValue& operator=(const UIC_PT_PointValue&) = delete;
  virtual ~UIC_PT_PointValue() = default;
  virtual void Assign(const UIC_PT_PointValue& other);

  // The 16-bit word form of the route request's condition words.
  uint16_t Encode() const;
  // A flag not 0 reads the low bits as the alternative modes 3, 4 and 5.
  void Decode(uint16_t word, uint32_t flag);
  // Every set field of src overwrites this one's.
  void Merge(const UIC_PT_PointValue& src);
  void Reset();

  uint32_t mode = UIC_PT_MODE_UNSET;  // 0..6
  uint32_t optionA = UIC_PT_OPTION_UNSET;  // 0..2
  uint32_t optionB = UIC_PT_OPTION_UNSET;
  uint32_t optionC = UIC_PT_OPTION_UNSET;
  uint32_t optionD = UIC_PT_OPTION_D_UNSET;  // 0..1
};
