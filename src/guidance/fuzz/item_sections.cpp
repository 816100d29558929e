// Any bytes as a map extension record: the link entry decode and every item maker's section walk must
// answer an item or "no item", never read or write outside the record. The first two bytes give the
// entry's word offset and the guide link's direction; the rest is the record.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

#include "guidance/gud_item_landmark.h"
#include "guidance/gud_item_names.h"
#include "guidance/gud_item_pictures.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint16_t entryOffset = data[0];
  uint8_t direction = data[1] & 1;
  // An exact-size copy, so that a read past the record is seen by the sanitizer.
  std::vector<uint8_t> bytes(data + 2, data + size);
  KWI_BlockView record(bytes.empty() ? nullptr : bytes.data(), bytes.size());

  static std::vector<GUD_LinkRecord> ring(512);
  ring[0].item.head.direction = direction;
  ring[1].item.head.direction = direction ^ 1;

  GUD_GP_ItemMaker base;
  base.MatchRecord(record, 0, 0);
  GUD_GP_LinkExtEntry entry;
  base.DecodeEntry(record, entryOffset, &entry);

  char16_t name[GUD_NAME_CHARS];
  GUD_NameTrailer trailer = {};
  GUD_GP_RoadNameItem road;
  road.MakeRoadName(record, entry, direction, name, &trailer);
  road.ReadName(record, entry.w2, name, &trailer);

  GUD_GP_HwyFacilityItem facility;
  GUD_FacilityResult facilityResult;
  facility.MakeFacilityName(record, entry, ring.data(), 0, 1, name, &facilityResult);
  facility.MakeFacilityName(record, entry, ring.data(), 0, 0, name, &facilityResult);

  GUD_GP_OffsetItem offset;
  int16_t metres = 0;
  offset.IsOffsetKind3(record, entry, direction, &metres);

  GUD_GP_IllustItem illust;
  GUD_IllustResult illustResult;
  illust.FindIllust(record, entry, ring.data(), 0, &illustResult);

  GUD_GP_SignItem sign;
  GUD_SignRecord signs = {};
  sign.MakeSignItem(record, entry, ring.data(), 0, direction, &signs);
  GUD_SignListHeader header = {};
  sign.FindSignList(record, entry, &header);
  uint8_t reference[GUD_PICTURE_REF_SIZE];
  sign.FindSign(record, header, direction, reference);

  GUD_GP_LandmarkItem landmark;
  GUD_GuideSource source = {};
  GUD_LandmarkList list = {};
  landmark.ReadLandmarks(record, &entry, source, &list.count, list.records);
  return 0;
}
