// The landmark item: the landmarks the map lists for a guide link, placed in parcel units, and for a
// turn (guide kind 14) the one within 35 m that lies furthest back on the side of the turn.
#pragma once

#include "guidance/gud_item_maker.h"

constexpr uint32_t GUD_LANDMARKS_MAX = 8;
constexpr uint32_t GUD_LANDMARK_PICK_METRES = 35;

struct GUD_LandmarkRecord {
  uint16_t picked;
  uint16_t nameIndex;
  uint16_t kind;
  uint16_t number;  // kind 496 only
  uint16_t x, y;    // parcel units
  uint32_t parcelWord1, parcelWord2;
};
static_assert(sizeof(GUD_LandmarkRecord) == 20);
static_assert(offsetof(GUD_LandmarkRecord, parcelWord1) == 12);

struct GUD_LandmarkList {
  uint16_t picked;
  uint16_t count;
  GUD_LandmarkRecord records[GUD_LANDMARKS_MAX];
};
static_assert(sizeof(GUD_LandmarkList) == 164);

// What the builder knows of the guide point.
struct GUD_GuideSource {
  uint16_t guideKind;      // low 9 bits
  uint16_t directionCode;  // bit 4: a left turn
  uint16_t heading;        // approach heading, 1/65536 of a circle
  int16_t refX, refY;      // reference position, parcel units
  KWI_ParcelCode parcel;   // the guide link's parcel
};

struct GUD_BearingPair {
  uint16_t index;
  uint16_t bearing;  // clockwise from the approach heading (below 32768: to the right)
  uint32_t metres;
};
static_assert(sizeof(GUD_BearingPair) == 8);

class GUD_GP_LandmarkItem : public GUD_GP_ItemMaker {
 public:
  // The count cut to 8 is written back into the caller's decoded entry (the block stays as read).
  virtual void ReadLandmarks(const KWI_BlockView& record, GUD_GP_LinkExtEntry* entry, const GUD_GuideSource& source,
                             uint16_t* count, GUD_LandmarkRecord records[GUD_LANDMARKS_MAX]);
  virtual void PickLandmark(const KWI_BlockView& record, const GUD_GuideSource& source, GUD_LandmarkList* list,
                            GUD_NameTrailer* trailer);
  virtual int32_t ParseNumber(const char16_t* text, uint16_t* value);
  virtual void ToAbsolute(const GUD_GuideSource& source, uint16_t xy[2]);
  virtual void CollectBearings(const GUD_GuideSource& source, const GUD_LandmarkList& list, uint32_t* n,
                               GUD_BearingPair pairs[GUD_LANDMARKS_MAX]);
  virtual int32_t IsPickableKind(uint16_t kind);
  virtual int32_t PickBehindLeft(const GUD_BearingPair* pairs, uint32_t n, uint32_t* index);
  virtual int32_t PickBehindRight(const GUD_BearingPair* pairs, uint32_t n, uint32_t* index);
};
