/*
 * Turns parcel records into bounded link records and follows ring references from one record to
 * another. A reference is resolved by fetching its parcel (across the boundary if its flag says
 * so), finding the link section, walking the named block to the record and reading the point
 * entry. A successful fetch also stores the parcel's scale and level for the calling thread, so
 * later scale reads depend on which parcel was fetched last. The rest are value helpers for
 * lengths, ids and distances.
 */
#include "routeplan/rt_link_utils.h"

#include <cstdlib>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_records.h"
#include "platform/log.h"
#include "routeplan/rt_parcel_cross.h"

namespace {
constexpr const WCHAR* kSource = u"rtGetConnectLink";
constexpr uint32_t kReadFailLine = 932;

constexpr double kDefaultScaleX = 0.69, kDefaultScaleY = 0.56;

// The parcel last fetched on this thread.
thread_local double t_scale[2] = {0.0, 0.0};
// Until a parcel has been fetched on a thread, that thread reads level 0 and scales of 0.0, not
// the default scales.
thread_local uint8_t t_level = 0;

// Bit 15 selects the unit: set means whole numbers, clear means hundredths. 0x0045 gives 0.69 and
// 0x8002 gives 2.0.
double UnitWord(uint16_t w) {
  double v = static_cast<double>(w & 0x7FFF);
  return (w & 0x8000) ? v : v * 0.01;
}
}  // namespace

bool RT_LinkRecord::Entry(uint32_t k, RT_PointEntry* out) const {
  if (k >= PointCount()) return false;
  // Each entry takes four words, so with entries starting at word 20, entry 3 starts at word 32.
  // The words are gathered locally first, so a read that fails midway leaves out unchanged.
  uint64_t at = EntriesAt() + 4ull * k;
  uint16_t w[4];
  for (uint64_t i = 0; i < 4; ++i)
    if (!view.Word(at + i, &w[i])) return false;
  out->ref = (static_cast<uint32_t>(w[0]) << 16) | w[1];
  out->flags = static_cast<uint8_t>(w[2] & 0xFF);
  out->mask = static_cast<uint8_t>(w[2] >> 8);
  out->nodeOffset = w[3];
  return true;
}

bool rtUnpackRecordAt(const KWI_BlockView& view, uint16_t blockFlags, RT_LinkRecord* out) {
  uint16_t w0;
  if (!view.Word(0, &w0)) return false;
  uint32_t words = w0 & 0xFFFu;
  // A length of 0 would hand back the same record forever.
  if (words == 0) return false;
  KWI_BlockView rec = view.Slice(0, 2ull * words);
  if (rec.Empty()) return false;
  RT_LinkRecord r;
  if (!KWI_UnpackLinkRecord(rec, blockFlags, r.fixed, r.id)) return false;
  // The entry table must end within the record's own length: entries starting at word 20 with 3
  // points need at least 32 words.
  if (r.EntriesAt() + 4ull * r.PointCount() > words) return false;
  r.view = rec;
  r.blockFlags = blockFlags;
  // block and index are inputs here: the caller sets them in out beforehand, and they are carried
  // over before out is overwritten.
  r.block = out->block;
  r.index = out->index;
  *out = r;
  return true;
}

bool rtLinkSection(const KWI_BlockView& parcel, KWI_BlockView* section) {
  return KWI_GetSubRecord(0, parcel, section) == 1;
}

uint32_t rtLinkBlockCount(const KWI_BlockView& section) {
  uint8_t n = 0;
  section.Byte(5, &n);
  return n;
}

// The walk is reset first, so one object can serve several blocks, and after a failed Open the
// count is 0 and Next answers false.
bool RT_LinkBlockWalk::Open(const KWI_BlockView& section, uint32_t block) {
  *this = RT_LinkBlockWalk();
  uint16_t entry[2];
  if (!KWI_GetListEntry(section, static_cast<int32_t>(block), entry)) return false;
  // The directory offset counts words. An offset of 30 puts the block's flags word at byte 60 and
  // its first record at byte 62.
  KWI_BlockView list = section.From(2ull * entry[0]);
  if (!list.Word(0, &flags_)) return false;
  rest_ = list.From(2);
  block_ = block;
  count_ = entry[1];
  return true;
}

bool RT_LinkBlockWalk::Next(RT_LinkRecord* out) {
  if (bad_ || next_ >= count_) return false;
  out->block = block_;
  out->index = next_;
  if (!rtUnpackRecordAt(rest_, flags_, out)) {
    // The next record is found only through this one's length, so a record that does not fit ends
    // the walk for good.
    bad_ = true;
    return false;
  }
  // The view is exactly as long as the record, and that length is never 0, so each step moves
  // forward.
  rest_ = rest_.From(out->view.Size());
  ++next_;
  return true;
}

AL_Status rtFindLinkRecord(const KWI_BlockView& section, uint32_t block, uint32_t index, RT_LinkRecord* out) {
  RT_LinkBlockWalk walk;
  if (!walk.Open(section, block)) return RT_ERR_EMPTY_BLOCK;
  if (index >= walk.Count()) return RT_ERR_BAD_RECORD;
  RT_LinkRecord r;
  // Records vary in length, so the one wanted can be reached only by unpacking all those before
  // it.
  for (uint32_t i = 0; i <= index; ++i)
    if (!walk.Next(&r)) return RT_ERR_BAD_RECORD;
  *out = r;
  return 0;
}

// Bits 12-14 hold a power of 4 and bits 0-11 the mantissa: 0x2003 is 3 * 16 = 48 m. Exponent 7 has
// unit 0 and decodes to 0; bit 15 is ignored except in the unknown code, which gives -1.
int32_t rtDecodeLinkLength(uint16_t code) {
  static const int32_t kUnit[8] = {1, 4, 16, 64, 256, 1024, 4096, 0};
  if (code == RT_LENGTH_UNKNOWN) return -1;
  return static_cast<int32_t>(code & 0xFFF) * kUnit[(code >> 12) & 7];
}

// Negative lengths are stored as 0. The largest code produced is 0x6FFF, so a length cannot be
// mistaken for RT_LENGTH_UNKNOWN.
void rtEncodeLinkLength(int32_t metres, uint16_t* code) {
  // The exponent steps one early: no mantissa below exponent 6 exceeds 4,093.
  static const uint32_t kUpTo[6] = {4093, 16372, 65488, 261952, 1047808, 4191232};
  uint32_t v = metres < 0 ? 0 : static_cast<uint32_t>(metres);
  uint32_t e = 0;
  while (e < 6 && v > kUpTo[e]) ++e;
  // The shift divides by 4 to the power e and rounds down. 4093 is stored exactly, while 4094
  // takes exponent 1 and mantissa 1023 (0x13FF) and decodes to 4092.
  uint32_t mantissa = v >> (2 * e);
  // Beyond what exponent 6 can hold: keep the largest length rather than wrap into another exponent.
  if (mantissa > 0xFFF) mantissa = 0xFFF;
  *code = static_cast<uint16_t>(mantissa | (e << 12));
}

int rtLinkRecordHasId(const uint16_t idPart[7], const uint16_t linkId[2]) {
  if (!(idPart[0] & 0x800)) return 0;
  uint32_t first = ((static_cast<uint32_t>(idPart[1]) << 16) | idPart[2]) & 0x3FFFFFFFu;
  uint32_t id = ((static_cast<uint32_t>(linkId[0]) << 16) | linkId[1]) & 0x3FFFFFFFu;
  // id >= first is tested before the subtraction, which would otherwise wrap. First id 1000 with
  // span 3 covers 1000 to 1003. Both ids were cut to 30 bits, so the top two bits play no part.
  return id >= first && id - first <= idPart[3] ? 1 : 0;
}

// Estimates the hypotenuse without a square root, as a * (1 + 2t² / (4 + t²)) with t = b / a,
// where q is t in percent. For 400 and 300, q is 75, f is 12328 and the result 498, against an
// exact 500.
uint32_t rtApproxDistance(int32_t dx, int32_t dy) {
  uint32_t ax = static_cast<uint32_t>(std::abs(static_cast<int64_t>(dx)));
  uint32_t ay = static_cast<uint32_t>(std::abs(static_cast<int64_t>(dy)));
  uint32_t a = ax > ay ? ax : ay, b = ax > ay ? ay : ax;
  // This also covers two zero inputs, which would otherwise divide by zero below.
  if (b == 0) return a;
  uint64_t q = (100ull * b) / a;
  uint64_t f = (100000ull * q * q) / (q * q + 40000ull);
  return static_cast<uint32_t>(a + (2ull * a * f) / 100000ull);
}

void rtUnpackShapePoint(uint32_t stored, uint16_t* x, uint16_t* y) {
  *x = static_cast<uint16_t>(KWI_DecodePacked16(static_cast<uint16_t>(stored & 0xFFFF)));
  *y = static_cast<uint16_t>(KWI_DecodePacked16(static_cast<uint16_t>(stored >> 16)));
}

void rtSetParcelScale(const KWI_BlockView& parcel) {
  uint16_t ux = 0, uy = 0;
  parcel.Word(10, &ux);
  parcel.Word(11, &uy);
  t_scale[0] = UnitWord(ux);
  t_scale[1] = UnitWord(uy);
  // A zero scale is replaced for each axis on its own, so one axis may use its default while the
  // other keeps the parcel's value.
  if (t_scale[0] == 0.0) t_scale[0] = kDefaultScaleX;
  if (t_scale[1] == 0.0) t_scale[1] = kDefaultScaleY;
}

void rtGetParcelScale(double out[2]) {
  out[0] = t_scale[0];
  out[1] = t_scale[1];
}

uint8_t rtGetCurrentLevel() { return t_level; }

int rtGetSubParcelSelector(uint16_t selector, int32_t* column, int32_t* row) {
  // Both top bits are compared, so a word starting with binary 11 is refused as well, and the
  // outputs then stay untouched. 0x4010 gives column 0, row 1.
  if ((selector & 0xC000) != 0x4000) return 0;
  *column = selector & 1;
  *row = (selector >> 4) & 1;
  return 1;
}

KWI_ParcelCode rtParcelCodeOf(const KWI_BlockView& parcel) {
  KWI_ParcelCode c;
  uint32_t ids[2] = {0, 0};
  if (KWI_GetIdAndAttr(parcel, ids, nullptr)) {
    c.latWord = ids[0];
    c.lonWord = ids[1];
  }
  return c;
}

uint16_t rtParcelSelectorOf(const KWI_BlockView& parcel) {
  uint16_t w = 0;
  parcel.Word(6, &w);
  return w;
}

uint8_t rtParcelLevelOf(const KWI_BlockView& parcel) {
  return static_cast<uint8_t>(KWI_GetRecordByte15(parcel));
}

int rtConvertConnectPoint(int32_t level, const KWI_ParcelCode& parcel, uint32_t point,
                          RT_ConnectTarget* out) {
  // A point on the parcel's edge is taken just inside, so that it names this parcel or the next
  // one across, never the corner between.
  auto inside = [](int16_t v) -> int16_t {
    // Zero is handled first because it is also a multiple of 4096 and would otherwise become -1.
    // 4096 becomes 4095.
    if (v == 0) return 1;
    if (v % 4096 == 0) return static_cast<int16_t>(v - 1);
    return v;
  };
  uint32_t moved = KWI_PackXY(inside(KWI_XOf(point)), inside(KWI_YOf(point)));
  KWI_ParcelCode code;
  uint32_t xy = 0;
  if (!KWI_NormalizeParcelPoint(level, parcel.latWord, parcel.lonWord, moved, &code, &xy)) return 0;
  // Only parcel and point are written; out->selector keeps whatever the caller had there.
  out->parcel = code;
  out->point = xy;
  return 1;
}

// A sub-parcel selector addresses the parcel directly by column and row; any other selector goes
// through the target point. The slot receives a view of the accessor's block, not a copy, so it
// depends on the accessor still holding that block.
AL_Status rtGetConnectLink(KWI_ParcelAccessorBase* accessor, const RT_ConnectTarget& target,
                           KWI_BlockView* slot, const char16_t* source) {
  if (!accessor) return RT_ERR_NO_ACCESSOR;
  int32_t column = 0, row = 0;
  bool read;
  if (rtGetSubParcelSelector(target.selector, &column, &row)) {
    read = accessor->Read(0, target.parcel.latWord, target.parcel.lonWord, column, row);
  } else {
    RT_ConnectTarget at;
    if (!rtConvertConnectPoint(0, target.parcel, target.point, &at)) return RT_ERR_CONVERT;
    read = accessor->ReadEx(0, at.parcel.latWord, at.parcel.lonWord, KWI_XOf(at.point), KWI_YOf(at.point));
  }
  // A read that fails without a status, or succeeds without a block, leaves nothing to go on with:
  // the slot may hold another parcel's record or none.
  if (!read || !accessor->GetDataPtr()) {
    LOG_ReportError(source != nullptr ? source : kSource, kReadFailLine, accessor->GetStatus(), AL_NO_OPTION);
    return RT_ERR_READ;
  }
  *slot = KWI_BlockView(accessor->GetDataPtr(), accessor->GetDataSize());
  KWI_BlockView section;
  // The slot already shows the new parcel when this fails, but the thread's scale and level still
  // describe the earlier one.
  if (!rtLinkSection(*slot, &section)) return RT_ERR_NO_LINK_SECTION;
  rtSetParcelScale(*slot);
  t_level = rtParcelLevelOf(*slot);
  return 0;
}

// For a reference without the boundary flag, a slot that is not empty is taken as is, so it must
// already hold the parcel named by ref.target.
AL_Status rtConnectLinkRef(KWI_ParcelAccessorBase* accessor, const RT_LinkRef& ref, KWI_BlockView* slot,
                           uint16_t* boundary) {
  if (rtRefBoundary(ref.ref)) {
    RT_ConnectTarget across;
    if (!rtCrossParcelBoundary(ref, &across)) return RT_ERR_NO_CROSSING;
    // The flag is only ever set here, so the caller must clear it first. It is set before the
    // fetch and stays set if that fails.
    if (across.selector != 0 && boundary) *boundary = 1;
    return rtGetConnectLink(accessor, across, slot);
  }
  // Still on the caller's parcel: its record is already held.
  if (!slot->Empty()) return 0;
  return rtGetConnectLink(accessor, ref.target, slot);
}

// Fills only the fields that depend on the record; the parcel code and selector come from
// rtResolveLinkRef.
bool rtSetConnectResult(const RT_LinkRecord& record, uint32_t ref, RT_ConnectResult* out) {
  RT_PointEntry e;
  if (!record.Entry(rtPosPoint(ref), &e)) return false;
  out->record = record.view;
  out->pointIndex = static_cast<uint16_t>(rtPosPoint(ref));
  out->entryWord = e.ref;
  out->blockFlags = record.blockFlags;
  out->reference = ref;
  return true;
}

AL_Status rtResolveLinkRef(KWI_ParcelAccessorBase* accessor, const RT_LinkRef& ref, RT_ConnectResult* result,
                           uint16_t* boundary) {
  // Point index 511 means no point, and it is turned away before any parcel is read.
  if (rtPosPoint(ref.ref) > RT_MAX_POINT) return RT_ERR_NO_POINT;
  if (!result->recordSlot) return RT_ERR_READ;
  AL_Status s = rtConnectLinkRef(accessor, ref, result->recordSlot, boundary);
  if (s != 0) return s;
  // Read only after the connect step, since crossing a boundary replaces the slot's contents with
  // the neighbouring parcel.
  const KWI_BlockView& parcel = *result->recordSlot;
  result->parcel = rtParcelCodeOf(parcel);
  result->selector = rtParcelSelectorOf(parcel);
  KWI_BlockView section;
  if (!rtLinkSection(parcel, &section)) return RT_ERR_NO_LINK_SECTION;
  RT_LinkRecord record;
  // The helpers mask out the kind, boundary and side bits, so the whole reference word can be
  // passed.
  s = rtFindLinkRecord(section, rtPosBlock(ref.ref), rtPosRecord(ref.ref), &record);
  if (s != 0) return s;
  return rtSetConnectResult(record, ref.ref, result) ? 0 : RT_ERR_BAD_RECORD;
}
