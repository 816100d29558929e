// The picture items of a guide point: the junction illustrations that belong to the route's way
// through a junction (with their places in the illustration file), and the direction signboard with
// its panels and the panel whose exit the route takes.
#pragma once

#include "guidance/gud_item_maker.h"

// The signboard search's failures.
constexpr uint32_t GUD_ERR_SIGN_NO_PATTERNS = 0xF00B0A00u;
constexpr uint32_t GUD_ERR_SIGN_NO_ROUTE = 0xF00B0A01u;
constexpr uint32_t GUD_ERR_SIGN_TWO_ROUTES = 0xF00B0A02u;

constexpr uint16_t GUD_ILLUST_HIGHWAY = 0x2400;
constexpr uint16_t GUD_ILLUST_FILE_DATA = 0x800;
constexpr uint16_t GUD_ILLUST_PICTURE_NUMBER = 0x1000;
constexpr uint32_t GUD_PATH_CHARS = 32;

// The illustrations found for a way through (cleared first). A data slot holds the data address
// (two words, high first) and the size of a file picture, or a picture number in its first word.
struct GUD_IllustResult {
  uint16_t entryKind[2];
  uint16_t dataKind[2];
  uint16_t count;
  uint16_t distance;  // metres
  uint8_t trailer[8];
  uint16_t data[2][3];
};
static_assert(sizeof(GUD_IllustResult) == 32);
static_assert(offsetof(GUD_IllustResult, data) == 20);

// Where a picture lies: the file's path, the picture's size and byte offset in it.
struct GUD_PictureSlot {
  char16_t path[GUD_PATH_CHARS];
  uint32_t size;
  uint32_t offset;
};
static_assert(sizeof(GUD_PictureSlot) == 72);
static_assert(offsetof(GUD_PictureSlot, size) == 64);
static_assert(offsetof(GUD_PictureSlot, offset) == 68);

// The guide item's illustration part (164 bytes): type, data kind, distance, trailer, two picture
// slots at bytes 14 and 86 (written byte by byte; the slots are not aligned there).
constexpr uint32_t GUD_ILLUST_PART_SIZE = 164;
enum GUD_IllustPartOffset : uint32_t {
  GUD_IP_TYPE = 0,
  GUD_IP_DATA_KIND = 2,
  GUD_IP_DISTANCE = 4,
  GUD_IP_TRAILER = 6,
  GUD_IP_SLOT0 = 14,
  GUD_IP_SLOT1 = 14 + sizeof(GUD_PictureSlot),
};
static_assert(GUD_IP_SLOT1 + sizeof(GUD_PictureSlot) <= GUD_ILLUST_PART_SIZE);

struct GUD_IllustGroup {
  uint16_t word0;
  uint16_t dataKind;
  uint32_t itemCount;
  uint16_t items[7][3];  // per item the words after its first two (as many as the kind has)
  uint64_t references;   // word offset of the link references
  uint32_t k;
};

class GUD_GP_IllustItem : public GUD_GP_ItemMaker {
 public:
  virtual int32_t FindIllust(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                             const GUD_LinkRecord* routeLinks, uint32_t guideIndex, GUD_IllustResult* result);
  virtual int32_t SetIllust(uint8_t guideItemIllust[GUD_ILLUST_PART_SIZE], const GUD_IllustResult& result);
  virtual int32_t SetHighwayIllust(GUD_PictureSlot slots[2], const GUD_IllustResult& result);
  // The group at *cursor; the cursor moves past its data items and extra word to its references.
  virtual int32_t ParseIllustGroup(GUD_RecordWords& words, GUD_IllustGroup* group, uint64_t* cursor);
  virtual int32_t AddIllust(uint16_t entryKind, const GUD_IllustGroup& group, GUD_IllustResult* result,
                            uint16_t distanceWord);
  // "\00\MAP\" and the header's illustration file name (a plain 8.3 name only), or "ILUSTMAP.DAT".
  virtual int32_t MakeIllustPath(char16_t path[GUD_PATH_CHARS]);

 private:
  int32_t FillSlot(const GUD_IllustResult& result, uint32_t picture, int32_t sizeUnit, GUD_PictureSlot* slot);
};

// The signboard list header: word 1/2 the picture-reference list (offset, count), word 3/4 the
// signboard list (offsets from the item-list base).
struct GUD_SignListHeader {
  uint16_t w[5];
};

// The 7-byte picture reference: u32 (word 1 << 16 | word 2), u16 word 0, u8 0.
constexpr uint32_t GUD_PICTURE_REF_SIZE = 7;

struct GUD_SignPanel {
  uint16_t length;
  char16_t name[22];
};
struct GUD_SignRecord {
  uint16_t panelCount;
  uint16_t type;
  uint16_t routePanel;  // 1-based; 0 none
  uint16_t spare;
  GUD_SignPanel panels[3];
};
static_assert(sizeof(GUD_SignPanel) == 46);
static_assert(sizeof(GUD_SignRecord) == 146);
static_assert(offsetof(GUD_SignRecord, panels) == 8);

class GUD_GP_SignItemBase : public GUD_GP_ItemMaker {
 public:
  virtual void FindSignList(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry, GUD_SignListHeader* header);
  virtual int32_t FindSign(const KWI_BlockView& record, const GUD_SignListHeader& header, uint32_t linkDirection,
                           uint8_t pictureReference[GUD_PICTURE_REF_SIZE]);
};

class GUD_GP_SignItem : public GUD_GP_SignItemBase {
 public:
  // The error code; 0 for success or nothing to do. On failure the record is cleared.
  virtual uint32_t MakeSignItem(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint32_t linkDirection,
                                GUD_SignRecord* signs);
  virtual int32_t MakeSigns(const GUD_SignListHeader& header, const KWI_BlockView& record, uint32_t linkDirection,
                            uint32_t checkRoute, const GUD_LinkRecord* routeLinks, uint32_t guideIndex,
                            uint32_t* error, GUD_SignRecord* signs);
  // nameOffsets: word offset of the entry's first name offset.
  virtual void ReadSignNames(GUD_RecordWords& words, uint64_t signBase, uint64_t nameOffsets, GUD_SignRecord* signs);
  // signEntry: word offset of the signboard entry.
  virtual int32_t CheckSignRoute(const GUD_LinkRecord* routeLinks, uint32_t guideIndex, GUD_RecordWords& words,
                                 uint64_t signEntry, GUD_SignRecord* signs, uint32_t* error);
};
