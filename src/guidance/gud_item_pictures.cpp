/*
 * Reads junction illustrations and direction signboards of a guide link from its map extension
 * record. For illustrations, FindIllust walks the list, keeps the groups that follow the route and
 * collects their data in a result, which SetIllust or SetHighwayIllust then turns into picture
 * numbers or slots of path, offset and size. For signs, MakeSignItem reads the list header, takes
 * the entry for the link's direction, finds the route's panel and reads the panel texts. Results
 * travel in the caller's structures, and a failed read of the record ends in an empty result or
 * the answer 0.
 */
#include "guidance/gud_item_pictures.h"

#include <cstring>

#include "guidance/gud_item_names.h"
#include "mapdata/kwi_header.h"
#include "mapdata/kwi_parcel.h"
#include "platform/file_access.h"
#include "wincompat/wstring.h"

namespace {

const WCHAR kIllustSource[] = u"GUD_GP_IllustItem";
const WCHAR kSignSource[] = u"GUD_GP_SignItem";

constexpr uint32_t kHeaderNameAt = 2144;
constexpr uint32_t kHeaderNameBytes = 12;
constexpr uint32_t kMaxSignEntries = 0xFFFF;

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The words after an item's first two, by data kind; -1 for a kind that makes the group invalid.
int32_t ItemExtraWords(uint16_t dataKind) {
  // The masked kind can also be 0, 0x1800 or 0x1C00. Their item length is not known here, so the
  // walk could not find the next group.
  switch (dataKind) {
    case 0x400: return 2;
    case 0x800: return 3;
    case 0xC00: return 1;
    case 0x1000: return 1;
    case 0x1400: return 4;
    default: return -1;
  }
}

// A plain file name: letters, digits, '_' and '-', at most one '.', at most eight characters before it
// and three after. Anything else could lead the path out of the map folder.
bool IsPlainFileName(const char* name, uint32_t n) {
  uint32_t before = 0, after = 0;
  bool dot = false;
  for (uint32_t i = 0; i < n; ++i) {
    char c = name[i];
    if (c == '.') {
      if (dot) return false;
      dot = true;
      continue;
    }
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
    (dot ? after : before)++;
  }
  // A dot needs something after it: "MAP" passes, "MAP." does not. The longest accepted name, 8 +
  // 1 + 3 characters, just fills the header's twelve bytes.
  return before >= 1 && before <= 8 && after <= 3 && (!dot || after >= 1);
}

}  // namespace

// ---- Junction illustrations ----

int32_t GUD_GP_IllustItem::ParseIllustGroup(GUD_RecordWords& w, GUD_IllustGroup* group, uint64_t* cursor) {
  // Reads one group and leaves the cursor at its references, not behind them: the caller must
  // still step over k references, whose length depends on the entry. For an invalid kind the
  // answer is 0 and the cursor stays where it was.
  std::memset(group, 0, sizeof *group);
  uint64_t at = *cursor;
  group->word0 = w.W(at);
  group->dataKind = static_cast<uint16_t>(group->word0 & 0x1C00);
  group->itemCount = group->word0 & 7;
  group->k = w.W(at + 2) >> 8;
  at += 3;
  int32_t extra = ItemExtraWords(group->dataKind);
  if (extra < 0) return 0;
  for (uint32_t i = 0; i < group->itemCount; ++i) {
    // At most three extra words are stored, but the cursor below moves over all of them: an item
    // of kind 0x1400 takes six words, of which the last is not kept.
    for (int32_t j = 0; j < extra && j < 3; ++j) group->items[i][j] = w.W(at + 2 + static_cast<uint64_t>(j));
    at += 2 + static_cast<uint64_t>(extra);
  }
  // Bit 3 announces one more word between the items and the references.
  if ((group->word0 & 0x8) != 0) ++at;
  group->references = at;
  *cursor = at;
  return 1;
}

// Adds a matched group's items to the result, which holds either one picture number or up to two
// file pictures. The answer 0 means the group does not go with what is already there, and
// FindIllust then drops the whole result.
int32_t GUD_GP_IllustItem::AddIllust(uint16_t entryKind, const GUD_IllustGroup& group, GUD_IllustResult* result,
                                     uint16_t distanceWord) {
  // The top two bits choose the unit and bits 7 to 13 the count: 0x4A00 gives 10 * 20 = 200
  // metres. A later matching group overwrites the distance.
  result->distance = static_cast<uint16_t>(GUD_DISTANCE_UNITS[distanceWord >> 14] * ((distanceWord & 0x3F80) >> 7));
  if (result->count > 0 && group.dataKind != result->dataKind[0]) return 0;
  for (uint32_t i = 0; i < group.itemCount; ++i) {
    uint16_t n = result->count;
    if (group.dataKind == GUD_ILLUST_FILE_DATA) {
      if (n >= 2) return 0;
      // A second file picture is taken only when both entry kinds are nonzero and differ, so that
      // the two can be told apart.
      if (n == 1 && (result->entryKind[0] == 0 || entryKind == 0 || entryKind == result->entryKind[0])) return 0;
      std::memcpy(result->data[n], group.items[i], sizeof result->data[n]);
    } else if (group.dataKind == GUD_ILLUST_PICTURE_NUMBER) {
      if (n >= 1) return 0;
      result->data[n][0] = group.items[i][0];
    } else {
      return 0;
    }
    result->entryKind[n] = entryKind;
    result->dataKind[n] = group.dataKind;
    result->count = static_cast<uint16_t>(n + 1);
  }
  return 1;
}

int32_t GUD_GP_IllustItem::FindIllust(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                      const GUD_LinkRecord* routeLinks, uint32_t guideIndex,
                                      GUD_IllustResult* result) {
  std::memset(result, 0, sizeof *result);
  if (!GUD_SectionPresent(entry.illustOffset, entry.illustCount)) return 0;
  const GUD_LinkRecord& guide = routeLinks[guideIndex & 0x1FF];
  const GUD_LinkRecord& next = GUD_RingNext(routeLinks, guideIndex);
  GUD_RecordWords w(record);
  uint64_t at = ItemBase(w) + entry.illustOffset;
  int32_t answer = 0;
  for (uint32_t e = 0; e < entry.illustCount && !w.Bad(); ++e) {
    uint16_t w0 = w.W(at), distanceWord = w.W(at + 1), groups = w.W(at + 2);
    // Bit 0x100 makes every reference of the entry five words long instead of three. The length is
    // used for stepping and, doubled to bytes, for the route check.
    uint32_t refWords = (w0 & 0x100) != 0 ? 5 : 3;
    at += 3;
    bool lastMatched = false;
    for (uint32_t g = 0; g < groups && !w.Bad(); ++g) {
      GUD_IllustGroup group;
      if (ParseIllustGroup(w, &group, &at) == 0) {
        std::memset(result, 0, sizeof *result);
        return 0;
      }
      lastMatched = !w.Bad() && EntryFollowsRoute(w0 >> 14, (group.word0 >> 6) & 0xF, (group.word0 >> 4) & 3, guide,
                                                  next, w, group.references, group.k, 2 * refWords);
      // Set from the group's own counts, so the next group is found whether or not this one
      // matched.
      at = group.references + static_cast<uint64_t>(group.k) * refWords;
      if (lastMatched) {
        answer = AddIllust(static_cast<uint16_t>(w0 & 0x3C00), group, result, distanceWord);
        // One group that cannot be added voids the pictures collected before it too, so the caller
        // gets a consistent set or none.
        if (answer == 0) {
          std::memset(result, 0, sizeof *result);
          return 0;
        }
      }
    }
    if ((w0 & 0x100) != 0) {
      // The four trailer words are kept only if the entry's last group matched; a match in an
      // earlier group does not count. The cursor passes them in either case.
      if (lastMatched)
        for (int i = 0; i < 4; ++i) {
          uint16_t t = w.W(at + static_cast<uint64_t>(i));
          std::memcpy(result->trailer + 2 * i, &t, 2);
        }
      at += 4;
    }
    // Optional tail of the entry: a count word and that many references. A count of 2 with
    // three-word references takes seven words. Without this step the next entry would be read from
    // the wrong place.
    if ((w0 & 0x80) != 0) at += 1 + static_cast<uint64_t>(w.W(at)) * refWords;
    if ((w0 & 0x200) != 0) ++at;
  }
  if (w.ReportIfBad(kIllustSource)) {
    std::memset(result, 0, sizeof *result);
    return 0;
  }
  return answer;
}

int32_t GUD_GP_IllustItem::MakeIllustPath(char16_t path[GUD_PATH_CHARS]) {
  KWI_AllDataHeader header;
  const uint8_t* data = header.GetData();
  if (data == nullptr) return 0;
  char name[kHeaderNameBytes + 1] = {};
  // The header stores the name with the two bytes of each word swapped: i ^ 1 takes the first
  // character from byte 2145 and the second from byte 2144.
  for (uint32_t i = 0; i < kHeaderNameBytes; ++i) name[i] = static_cast<char>(data[kHeaderNameAt + (i ^ 1)]);
  uint32_t n = 0;
  while (n < kHeaderNameBytes && name[n] != 0) ++n;
  const char* file = "ILUSTMAP.DAT";
  if (n > 0) {
    // The name comes from map data and becomes part of a path, so one that is not plain ends the
    // call before path is written.
    if (!IsPlainFileName(name, n)) return 0;
    file = name;
  }
  char16_t out[GUD_PATH_CHARS] = u"\\00\\MAP\\";
  // Must equal the length of the prefix above, or the file name would overwrite it or leave a gap.
  // The rest of the array is zero, which terminates the path.
  uint32_t len = 8;
  for (uint32_t i = 0; file[i] != 0 && len < GUD_PATH_CHARS - 1; ++i) out[len++] = static_cast<char16_t>(file[i]);
  std::memcpy(path, out, sizeof out);
  return 1;
}

// Turns one picture's data words into a file slot: the first two are an address that becomes a
// byte offset, the third is a size in units from the map header. A third word of 12 with a unit of
// 32 gives 384 bytes.
int32_t GUD_GP_IllustItem::FillSlot(const GUD_IllustResult& result, uint32_t picture, int32_t sizeUnit,
                                    GUD_PictureSlot* slot) {
  const uint16_t* d = result.data[picture];
  uint16_t address[2] = {d[0], d[1]};
  int64_t offset = KWI_AddrToOffset(address);
  GUD_PictureSlot s;
  std::memset(&s, 0, sizeof s);
  if (MakeIllustPath(s.path) == 0) return 0;
  s.offset = static_cast<uint32_t>(offset);
  s.size = static_cast<uint32_t>(d[2]) * static_cast<uint32_t>(sizeUnit);
  // A picture that the picture file there does not hold: the file is cut short, and told by name.
  uint64_t fileSize = 0;
  // This check only reports. The slot is still filled and the answer is still 1 when the picture
  // lies beyond the end, and the check is skipped when the file size cannot be read.
  if (AL_File_SizeOf(s.path, &fileSize) && (offset < 0 || static_cast<uint64_t>(offset) + s.size > fileSize)) {
    auto number = [](uint64_t v) { return WStr_FromUtf8(std::to_string(v)); };
    AL_File_TellDamage(s.path, u"the picture at " + (offset < 0 ? u"-" + number(static_cast<uint64_t>(-offset))
                                                                 : number(static_cast<uint64_t>(offset))) +
                                   u" (" + number(s.size) + u" bytes) lies beyond the file's end (the file has " +
                                   number(fileSize) + u" bytes)");
  }
  *slot = s;
  return 1;
}

// Lays the result out at fixed byte offsets of part. The answer 0 can come after the first fields
// are written, so the caller must then discard part, as DirSignMaker does with its local copy.
int32_t GUD_GP_IllustItem::SetIllust(uint8_t part[GUD_ILLUST_PART_SIZE], const GUD_IllustResult& result) {
  uint16_t type;
  // The first picture's entry kind alone decides the type. An unknown kind is refused before
  // anything is written.
  switch (result.entryKind[0]) {
    case 0: type = 3; break;
    case 0x1000:
    case 0x1400: type = 2; break;
    case 0x2000: type = 4; break;
    default: return 0;
  }
  Put16(part + GUD_IP_DATA_KIND, result.dataKind[0]);
  Put16(part + GUD_IP_TYPE, type);
  Put16(part + GUD_IP_DISTANCE, result.distance);
  std::memcpy(part + GUD_IP_TRAILER, result.trailer, 8);
  if (result.dataKind[0] == GUD_ILLUST_PICTURE_NUMBER) {
    Put16(part + GUD_IP_SLOT0, result.data[0][0]);
    // AddIllust accepts just one picture number, so for a result from FindIllust this second
    // number is 0.
    Put16(part + GUD_IP_SLOT0 + 2, result.data[1][0]);
    return 1;
  }
  if (result.dataKind[0] != GUD_ILLUST_FILE_DATA) return 0;
  KWI_AllDataHeader header;
  int32_t unit = header.GetSizeUnit();
  if (unit < 0) return 0;
  for (uint32_t i = 0; i < result.count && i < 2; ++i) {
    uint16_t kind = result.entryKind[i];
    // Kinds 0x1000 and 0x1400 have fixed places, slot 0 (4 - 4) and slot 1 (5 - 4), whichever was
    // found first. Other kinds keep the order in which they were found.
    uint32_t slot = (kind == 0x1000 || kind == 0x1400) ? (kind >> 10) - 4u : i;
    GUD_PictureSlot s;
    if (FillSlot(result, i, unit, &s) == 0) return 0;
    std::memcpy(part + (slot == 0 ? GUD_IP_SLOT0 : GUD_IP_SLOT1), &s, sizeof s);
  }
  return 1;
}

// Unlike SetIllust, fills the slots in the order found. With one picture slots[1] is not touched,
// and a failure on the second leaves the first already filled.
int32_t GUD_GP_IllustItem::SetHighwayIllust(GUD_PictureSlot slots[2], const GUD_IllustResult& result) {
  if (result.entryKind[0] != GUD_ILLUST_HIGHWAY || result.dataKind[0] != GUD_ILLUST_FILE_DATA || result.count < 1 ||
      result.count > 2)
    return 0;
  KWI_AllDataHeader header;
  int32_t unit = header.GetSizeUnit();
  if (unit < 0) return 0;
  for (uint32_t i = 0; i < result.count; ++i)
    if (FillSlot(result, i, unit, &slots[i]) == 0) return 0;
  return 1;
}

// ---- Direction signboards ----

void GUD_GP_SignItemBase::FindSignList(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                       GUD_SignListHeader* header) {
  // The header stays untouched here, so the caller must have preset it to an empty one, as
  // MakeSignItem does.
  if (entry.signListOffset == GUD_NO_SECTION) return;
  GUD_RecordWords w(record);
  uint64_t at = SignBase(w) + entry.signListOffset;
  GUD_SignListHeader h;
  // Words 1 and 2 are the offset and count of the list FindSign reads, words 3 and 4 those of the
  // signboards MakeSigns reads. They are gathered in a local first, so a partly read header never
  // gets out.
  for (uint32_t i = 0; i < 5; ++i) h.w[i] = w.W(at + i);
  if (w.ReportIfBad(kSignSource)) {
    // An empty header: no lists.
    for (auto& v : header->w) v = GUD_NO_SECTION;
    header->w[2] = header->w[4] = 0;
    return;
  }
  *header = h;
}

int32_t GUD_GP_SignItemBase::FindSign(const KWI_BlockView& record, const GUD_SignListHeader& header,
                                      uint32_t linkDirection, uint8_t pictureReference[GUD_PICTURE_REF_SIZE]) {
  if (header.w[1] == GUD_NO_SECTION || header.w[2] == 0) return 0;
  GUD_RecordWords w(record);
  uint64_t at = ItemBase(w) + header.w[1];
  for (uint32_t i = 0; i < header.w[2] && !w.Bad(); ++i) {
    uint16_t w0 = w.W(at);
    // An entry is passed over when bit 0x800 is set together with 0x200 or 0x400; bit 0x800 alone
    // does not exclude it.
    bool excluded = (w0 & 0xA00) == 0xA00 || (w0 & 0xC00) == 0xC00;
    if (!excluded && !w.Bad() && IsForDirection(linkDirection, w0 >> 14) != 0) {
      uint16_t w1 = w.W(at + 1), w2 = w.W(at + 2);
      if (w.Bad()) break;
      // The first word is the high half: 0x0001 and 0x0002 give 0x00010002. The entry's first word
      // follows in bytes 4 and 5 of the reference.
      uint32_t value = (static_cast<uint32_t>(w1) << 16) | w2;
      std::memcpy(pictureReference, &value, 4);
      std::memcpy(pictureReference + 4, &w0, 2);
      pictureReference[6] = 0;
      return 1;
    }
    at += (w0 & 0x100) != 0 ? 4 : 3;
  }
  w.ReportIfBad(kSignSource);
  return 0;
}

void GUD_GP_SignItem::ReadSignNames(GUD_RecordWords& w, uint64_t signBase, uint64_t nameOffsets,
                                    GUD_SignRecord* signs) {
  for (uint32_t i = 0; i < signs->panelCount && i < 3; ++i) {
    GUD_SignPanel& panel = signs->panels[i];
    // Cleared before any test, so a panel whose text is missing or refused has length 0 while its
    // neighbours are still read.
    std::memset(&panel, 0, sizeof panel);
    uint16_t offset = w.W(nameOffsets + i);
    if (w.Bad() || offset == GUD_NO_SECTION) continue;
    uint16_t length = w.W(signBase + offset);
    // With at most 10 here, the count passed on is at most 20, below the 22 characters of the
    // buffer.
    if (w.Bad() || length < 1 || length > 10) continue;
    char16_t name[22];
    GUD_ConvertSwappedText(w, signBase + offset + 1, 2u * length, name, 22);
    if (w.Bad()) continue;
    panel.length = length;
    std::memcpy(panel.name, name, sizeof name);
  }
}

// Finds which of the sign's patterns leads to the route's next link. Exactly one must match: none
// and more than one are separate errors. A failed read answers 0 without an error code, and
// MakeSigns reports it.
int32_t GUD_GP_SignItem::CheckSignRoute(const GUD_LinkRecord* routeLinks, uint32_t guideIndex, GUD_RecordWords& w,
                                        uint64_t signEntry, GUD_SignRecord* signs, uint32_t* error) {
  uint16_t w0 = w.W(signEntry);
  uint32_t patterns = (w0 >> 8) & 7;
  uint32_t panels = (w0 >> 11) & 7;
  if (patterns == 0) {
    *error = GUD_ERR_SIGN_NO_PATTERNS;
    return 0;
  }
  const GUD_LinkRecord& guide = routeLinks[guideIndex & 0x1FF];
  const GUD_LinkRecord& next = GUD_RingNext(routeLinks, guideIndex);
  // The patterns follow two head words and one name offset per panel: with three panels they begin
  // at word 5 of the entry.
  uint64_t at = signEntry + 2 + panels;
  bool found = false;
  for (uint32_t p = 0; p < patterns && !w.Bad(); ++p) {
    uint16_t pw = w.W(at), k = w.W(at + 1);
    uint64_t refs = at + 2;
    at = refs + 3ull * k;
    if (w.Bad()) break;
    if (!NextLinkFollows(pw >> 12, (pw >> 10) & 3, guide, next, w, refs, k, 6)) continue;
    if (found) {
      *error = GUD_ERR_SIGN_TWO_ROUTES;
      return 0;
    }
    found = true;
    // Counted from 1 by the pattern's place in the list, so 0 can stand for no route panel.
    signs->routePanel = static_cast<uint16_t>(p + 1);
  }
  if (w.Bad()) return 0;
  if (!found) {
    *error = GUD_ERR_SIGN_NO_ROUTE;
    return 0;
  }
  return 1;
}

int32_t GUD_GP_SignItem::MakeSigns(const GUD_SignListHeader& header, const KWI_BlockView& record,
                                   uint32_t linkDirection, uint32_t checkRoute, const GUD_LinkRecord* routeLinks,
                                   uint32_t guideIndex, uint32_t* error, GUD_SignRecord* signs) {
  *error = 0;
  if (header.w[3] == GUD_NO_SECTION || header.w[4] == 0) return 0;
  GUD_RecordWords w(record);
  uint64_t signBase = SignBase(w);
  uint64_t at = ItemBase(w) + header.w[3];
  int32_t answer = 0;
  for (uint32_t i = 0; i < header.w[4] && i < kMaxSignEntries && !w.Bad(); ++i) {
    uint16_t w0 = w.W(at), length = w.W(at + 1);
    // A length of 0 would leave the cursor on the same entry, so it ends the walk.
    if (w.Bad() || length == 0) break;
    // Read as a signed byte: values from 0x80 up become negative and fail the range test below.
    int8_t type = static_cast<int8_t>(w0 & 0xFF);
    uint32_t panels = (w0 >> 11) & 7;
    if (IsForDirection(linkDirection, w0 >> 14) != 0 && panels >= 1 && panels <= 3 && type >= 1 && type <= 7) {
      signs->panelCount = static_cast<uint16_t>(panels);
      signs->type = static_cast<uint16_t>(type);
      // The first usable entry decides the answer: if its route check fails, no later entry is
      // tried. Panel count and type are already set by then, and MakeSignItem clears them. With
      // checkRoute other than 1 the route panel is left as it was.
      if (checkRoute == 1 && CheckSignRoute(routeLinks, guideIndex, w, at, signs, error) == 0) break;
      ReadSignNames(w, signBase, at + 2, signs);
      if (!w.Bad()) answer = 1;
      break;
    }
    at += length;
  }
  if (w.ReportIfBad(kSignSource)) return 0;
  return answer;
}

uint32_t GUD_GP_SignItem::MakeSignItem(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                       const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint32_t linkDirection,
                                       GUD_SignRecord* signs) {
  // Returns 0 without touching signs, so the caller should pass a cleared record and look at
  // panelCount, as SignMaker does.
  if (entry.signListOffset == GUD_NO_SECTION || (entry.flags & 0x2000) == 0) return 0;
  GUD_SignListHeader header;
  for (auto& v : header.w) v = GUD_NO_SECTION;
  header.w[2] = header.w[4] = 0;
  FindSignList(record, entry, &header);
  uint32_t error = 0;
  if (MakeSigns(header, record, linkDirection, 1, routeLinks, guideIndex, &error, signs) != 1)
    std::memset(signs, 0, sizeof *signs);
  return error;
}
