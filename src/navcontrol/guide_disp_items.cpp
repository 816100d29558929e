// The seven display items of the guidance display controller and their coordinator.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "guidance/gud_link.h"
#include "guidance/gud_records.h"
#include "guidance/gud_route_task.h"
#include "guidedata/gdm_interface.h"
#include "mapdata/kwi_extdata.h"
#include "mapdata/kwi_parcel.h"
#include "navcontrol/guide_display_ctrl.h"
#include "navcontrol/nc_route_facade.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"

namespace {

// Serves both as the fallback for a crossing without a name and as a mark for "no name":
// IsCrossingOrEmpty treats it like empty text, so it is not displayed. It has three characters,
// and the copies pass 4 to include the terminator.
const char16_t kCrossing[] = u"交差点";

// The enlarged view's geometry block: two u32 values, a u16 and the heading (1/65536 circle).
constexpr size_t kGeometryA = 0, kGeometryB = 4, kGeometryHeading = 10;
// The marks block: a u16, the u16 count, then marks of 20 bytes: the kind (u16), the packed
// parcel-relative x and y (u32 at 4) and the two parcel words (u32 at 8 and 12).
constexpr size_t kMarksCount = 2, kMarksFirst = 4, kMarkBytes = 20;
constexpr size_t kMarkXY = 4, kMarkLatWord = 8, kMarkLonWord = 12;
// The block has 164 bytes, so (164 - 4) / 20 = 8 marks fit after the two leading words.
constexpr uint32_t kMarksMax = (164 - kMarksFirst) / kMarkBytes;
// The ring index of a list entry (its last field) and the ring record bytes read through it.
constexpr size_t kRingLinkNumber = 8, kRingFlagByte = 49;
constexpr uint32_t kRingMask = 0x1FF;

// The upper half is widened to unsigned before the shift, so a half of 0x8000 or more does not run
// into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return static_cast<uint32_t>(PATH_Le16(p)) | static_cast<uint32_t>(PATH_Le16(p + 2)) << 16; }

// Turns a heading into whole degrees with the zero point moved by a quarter circle and the
// direction of rotation reversed. 0x4000 gives 0, 0 gives 90, and 0x8000 wraps to 0xC000 and gives
// 270. The mask keeps the result within 0 to 359; fractions are cut off.
int32_t Degrees(uint16_t h) {
  return static_cast<int32_t>((static_cast<uint32_t>((0x4000 - h) & 0xFFFF) * 360u) / 65536u);
}

bool IsCrossingOrEmpty(const char16_t* text) { return NC_TextIsEmpty(text) || NC_TextEquals(text, kCrossing); }

}  // namespace

// ---- Board ----

void GuideBoardItem::MarkAll() {
  GuideDispItem::MarkAll();
  showable_ = 1;
}

// Sets the board kind and marks the chosen side with flag 1, all others with 2. Kinds 1 to 3 have
// three sides, kinds 4 to 7 two. SetKind(5, 2) gives side 2 and flag[1] = 1; SetKind(5, 3) gives
// side 0 and marks none.
void GuideBoardItem::SetKind(uint32_t k, uint32_t s) {
  for (uint32_t& f : flag) f = 2;
  if (k >= 1 && k <= 3) {
    kind = k;
    side = (s >= 1 && s <= 3) ? s : 0;
    if (side != 0) flag[side - 1] = 1;
  } else if (k >= 4 && k <= 7) {
    kind = k;
    side = (s == 1 || s == 2) ? s : 0;
    if (side != 0) flag[side - 1] = 1;
  } else {
    // An unknown kind leaves the previous kind in place and marks no entry, though the side is
    // still taken over.
    side = (s >= 1 && s <= 3) ? s : 0;
  }
}

// Gives the code the listener receives for entry i of a board. For kinds 1 to 3 the entries 0, 1,
// 2 become 1, 2, 0, the same codes ForEachEntry derives from sides 1, 2, 3 in mode 2. The
// two-entry kinds use only a pair of these codes.
int32_t GuideBoardItem::EntryCode(uint32_t k, uint32_t i) {
  if (k >= 1 && k <= 3) return i == 0 ? 1 : i == 1 ? 2 : i == 2 ? 0 : 1;
  if (k == 4) return i == 0 ? 1 : i == 1 ? 0 : 1;
  if (k == 5) return i == 0 ? 1 : i == 1 ? 2 : 1;
  if (k == 6 || k == 7) return i == 0 ? 2 : i == 1 ? 0 : 1;
  return 1;
}

// The coordinator sets mode before it asks for an update. A result of 0 means the data was taken;
// 2 means there is nothing usable.
uint16_t GuideBoardItem::Update() {
  if (mode == 1) return UpdateDirection();
  if (mode == 2) return UpdateHighway();
  return 2;
}

uint16_t GuideBoardItem::UpdateDirection() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 2;
  guidePoint_ = ctrl_->target != nullptr ? ctrl_->target->guidePoint : GUIDE_NO_POINT;
  GDM_SignRecord signs{};
  if (source_ == 1) {
    GDM_GuidePointDisplay d{};
    if (gdm->GetGuidePointDisplay(guidePoint_, &d) != 0) return 2;
    signs = d.signs;
  } else if (source_ == 2) {
    // While the range display is on, signs stays empty, so the count check below ends the update
    // with 2.
    if (ctrl_->rangeDisplay == 0) {
      GDM_CrossingDisplay d{};
      if (gdm->GetNextCrossingDisplay(&d) != 0) return 2;
      signs = d.body.signs;
    }
  } else {
    return 2;
  }
  count = signs.count;
  if (count < 1 || count > 3) return 2;
  SetKind(signs.boardKind, signs.boardSide);
  for (uint32_t i = 0; i < count; ++i) NC_SignEntryText(signs, i, text[i], GUIDE_TEXT_CHARS);
  return 0;
}

uint16_t GuideBoardItem::UpdateHighway() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 2;
  guidePoint_ = ctrl_->target != nullptr ? ctrl_->target->guidePoint : GUIDE_NO_POINT;
  GDM_SignTexts signs{};
  if (gdm->GetGuidePointSigns(guidePoint_, &signs) != 0) return 0;
  kind = 0;
  count = static_cast<uint16_t>(signs.count);
  // Up to two sign texts are accepted, but only the first is kept further down.
  if (count < 1 || count > 2) return 2;
  GUD_GuideInfoView view;
  const GUD_GuideInfoEntry* entry = view.GetEntry(guidePoint_);
  const uint16_t t = entry != nullptr ? entry->turnKind : 0;
  const uint16_t w = entry != nullptr ? entry->roadWord : 0;
  int s = 0;
  // The turn code in the low five bits counts only when bit 15 is set. 0x8003 gives code 3 and s =
  // 1, 0x8012 gives code 18 and s = -1; anything else leaves s at 0.
  if (t & 0x8000) {
    const uint16_t code = t & 31;
    if (code >= 1 && code <= 6) s = 1;
    else if (code >= 17 && code <= 22) s = -1;
  }
  // Called for the side and its flag: s of 0, 1 and -1 becomes side 1, 2 and 3. The kind 1 set
  // here is replaced in the switch for the road words it knows.
  SetKind(1, s == 0 ? 1 : s > 0 ? 2 : 3);
  switch (w) {
    case 0x300:
      kind = 11;
      break;
    case 0x200:
      kind = 10;
      if (s > 0) side = 2;
      else if (s < 0) side = 3;
      break;
    case 0x201:
      // The side decides between two kinds: road word 0x201 gives 10 on side 3 and otherwise 9,
      // while 0x202 gives 10 on side 2 and otherwise 8.
      kind = side == 3 ? 10 : 9;
      break;
    case 0x202:
      kind = side == 2 ? 10 : 8;
      break;
    default:
      // An unknown road word still returns 0, but with a count of 0 Apply hides the board.
      count = 0;
      break;
  }
  if (count != 0) {
    count = 1;
    NC_CopyText(text[0], GUIDE_TEXT_CHARS, signs.first, sizeof(signs.first) / sizeof(signs.first[0]));
  }
  return 0;
}

// Feeds the entries to a callback, so that the sign board and the enlarged view send the same
// codes, flags and texts to different listener calls. Its body is visible only here, so its
// callers have to be in this source file too.
template <typename Add>
void GuideBoardItem::ForEachEntry(Add add) const {
  // A highway board has exactly one entry, and count is not looked at here; callers check that it
  // is at least 1.
  if (mode == 2) {
    const int32_t code = side == 1 ? 1 : side == 2 ? 2 : side == 3 ? 0 : 1;
    add(code, 1, text[0]);
    return;
  }
  // The callers let counts up to 9 through, so the bound by kEntries is what keeps the index
  // inside the arrays.
  for (uint32_t i = 0; i < count && i < kEntries; ++i) add(EntryCode(kind, i), static_cast<int32_t>(flag[i]), text[i]);
}

uint32_t GuideBoardItem::Apply() {
  CGuideEvent* l = ctrl_->listener;
  if (l == nullptr) return 1;
  l->BeginSignUpdate();
  if (IsShowable() && count >= 1 && count <= 9 && mode != 0 && !ctrl_->IsOnKind10Road()) {
    // A highway board appears only together with the enlarged view; a direction board does not
    // depend on it.
    if ((mode == 2 && ctrl_->enlargedView == 0) || (mode != 1 && mode != 2)) {
      l->HideSignBoard();
      return 1;
    }
    // The old content is cleared before the kind and entries are sent, and the board is shown only
    // once it is complete.
    l->ClearSignBoard();
    l->SetSignBoard(static_cast<int32_t>(mode), static_cast<int32_t>(kind));
    ForEachEntry([l](int32_t code, int32_t f, const char16_t* t) { l->AddSignItem(code, f, t); });
    l->ShowSignBoard();
    return 1;
  }
  l->HideSignBoard();
  return 1;
}

// ---- Lanes ----

uint16_t GuideLaneItem::Update() {
  // Cleared first, so that each early return leaves no lanes to display.
  count = 0;
  guidePoint_ = ctrl_->target != nullptr ? ctrl_->target->guidePoint : GUIDE_NO_POINT;
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 2;
  GDM_LaneRecord rec{};
  if (source_ == 1) {
    GDM_GuidePointDisplay d{};
    if (gdm->GetGuidePointDisplay(guidePoint_, &d) != 0) return 2;
    rec = d.lanes;
  } else if (source_ == 2 && ctrl_->rangeDisplay == 0) {
    GDM_CrossingDisplay d{};
    if (gdm->GetNextCrossingDisplay(&d) != 0) return 2;
    rec = d.body.lanes;
  } else {
    return 2;
  }
  // A record with 9 or more lanes is not cut down but dropped as a whole: count stays 0 and the
  // update returns 2.
  if (rec.count < 9) count = rec.count;
  if (count == 0) return 2;
  const bool routeSet = GuideDisplayCtrl::HasRouteSetting();
  const uint32_t g = rec.side;
  // Two bit pairs hold how many lanes are marked from the left and from the right. With side 0x90
  // these are 2 and 1, so four lanes get extra values 2, 2, 0, 1. Where both ranges meet, the left
  // one wins.
  const uint32_t left = (g >> 6) & 3, right = (g >> 4) & 3;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    // The low six bits are the arrow, with values above 28 turned into 0; the top two set the
    // status, and bit 6 goes before bit 7. With a route set, 0x45 is arrow 5 with status 4, 0x85
    // has status 2 and 0x05 has status 3.
    const uint8_t c = rec.lanes[i];
    const uint32_t a = c & 63;
    arrow[i] = (a >= 1 && a <= 28) ? a : 0;
    status[i] = !routeSet ? 1 : (c & 64) ? 4 : (c & 128) ? 2 : 3;
    extra[i] = g == 0 ? 0 : (i + 1 <= left) ? 2 : (count - i <= right) ? 1 : 0;
    if (status[i] == 2 || status[i] == 4) any = true;
  }
  // Lanes are kept only if at least one has status 2 or 4. Without a route setting every status is
  // 1, so the list is then emptied as well.
  if (!any) count = 0;
  return 0;
}

uint32_t GuideLaneItem::Apply() {
  CGuideEvent* l = ctrl_->listener;
  if (l == nullptr) return 1;
  // Clearing count does more than hide this list: the enlarged view is applied later in the same
  // pass and reads the same count, so it leaves the lanes out too.
  if (ctrl_->IsOnKind10Road()) count = 0;
  if (ctrl_->roadState != nullptr && ctrl_->roadState->roadMode == 2 && ctrl_->enlargedView == 0) count = 0;
  if (ctrl_->laneDisplayEnabled == 1 && count > 0) {
    l->ClearLaneList();
    for (uint32_t i = 0; i < count; ++i)
      l->AddLaneItem(static_cast<int32_t>(arrow[i]), static_cast<int32_t>(status[i]), static_cast<int32_t>(extra[i]));
    l->ShowLaneList();
  } else {
    l->HideLaneList();
  }
  return 1;
}

// ---- Crossing name ----

uint16_t GuideCrossNameItem::Update() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 2;
  // The text is emptied before the request, so a failed request ends in the fallback name below
  // and not in the name of the previous crossing.
  text[0] = 0;
  GDM_CrossingDisplay d{};
  if (gdm->GetNextCrossingDisplay(&d) == 0) {
    NC_CopyText(text, GUIDE_TEXT_CHARS, d.body.name, sizeof(d.body.name) / sizeof(d.body.name[0]));
    if (NC_TextIsEmpty(text)) NC_CopyText(text, GUIDE_TEXT_CHARS, kCrossing, 4);
  } else if (NC_TextIsEmpty(text)) {
    NC_CopyText(text, GUIDE_TEXT_CHARS, kCrossing, 4);
  }
  return 0;
}

uint32_t GuideCrossNameItem::Apply() {
  CGuideEvent* l = ctrl_->listener;
  if (l == nullptr) return 1;
  // The fallback name set by Update counts as no name here, so an unnamed crossing hides the
  // field.
  if (IsCrossingOrEmpty(text) || ctrl_->IsHighwayGuidePoint()) {
    l->HideCrossName();
  } else {
    l->ClearCrossName();
    l->SetCrossName(text);
    l->ShowCrossName();
  }
  return 1;
}

// ---- Enlarged view ----

void GuideEnlargedViewItem::SetReady1() {
  GuideDispItem::SetReady1();
  if (kind == 1 || kind == 5) kind = 1;
}

uint16_t GuideEnlargedViewItem::Update() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 2;
  const int16_t code = gdm->GetEnlargedViewKind();
  // Code 0 becomes kind 1, codes 2 to 4 are kept, and all others give 0. If the view data cannot
  // be read, kind is set back to 1 below.
  kind = code == 0 ? 1 : (code >= 2 && code <= 4) ? static_cast<uint32_t>(code) : 0;
  guidePoint_ = ctrl_->target != nullptr ? ctrl_->target->guidePoint : GUIDE_NO_POINT;
  if (gdm->GetEnlargedViewData(guidePoint_, view) != 0) kind = 1;
  return 0;
}

uint32_t GuideEnlargedViewItem::Apply() {
  CGuideEvent* l = ctrl_->listener;
  const uint16_t point = ctrl_->target != nullptr ? ctrl_->target->guidePoint : GUIDE_NO_POINT;
  // The current target's guide point is used, not the one remembered by Update, and the data is
  // requested again here.
  if (l == nullptr || ctrl_->enlargedView != 1 || point == GUIDE_NO_POINT || ctrl_->IsOnKind10Road()) return 1;
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 1;
  l->ClearCrossView();
  GDM_GuidePointInfo info{};
  // Both requests must succeed before anything is sent, since the position call combines the
  // geometry with the distance of the first guide point entry.
  if (gdm->GetEnlargedViewGeometry(geometry) == 0 && gdm->GetGuidePointInfo(point, &info) == 0) {
    l->SetCrossPosition(static_cast<int32_t>(Le32(geometry + kGeometryA)), static_cast<int32_t>(Le32(geometry + kGeometryB)),
                       info.entries[0].distance);
    l->SetCrossAngle(Degrees(PATH_Le16(geometry + kGeometryHeading)));
  }
  GDM_GuidePointDisplay d{};
  if (gdm->GetGuidePointDisplay(point, &d) == 0) {
    char16_t name[GUIDE_TEXT_CHARS];
    NC_CopyText(name, GUIDE_TEXT_CHARS, d.name, sizeof(d.name) / sizeof(d.name[0]));
    if (!IsCrossingOrEmpty(name) && !ctrl_->IsHighwayGuidePoint()) l->SetCrossViewName(name);
  }
  // Board and lanes are taken from the other display items as they stand, which is why ApplyAll
  // applies those two first.
  const GuideBoardItem* board = ctrl_->board;
  if (board != nullptr && board->count >= 1 && board->count <= 9 && board->mode != 0) {
    l->SetCrossSignBoard(static_cast<int32_t>(board->mode), static_cast<int32_t>(board->kind));
    board->ForEachEntry([l](int32_t code, int32_t f, const char16_t* t) { l->AddCrossSignItem(code, f, t); });
  }
  const GuideLaneItem* lanes = ctrl_->lanes;
  if (lanes != nullptr && ctrl_->laneDisplayEnabled == 1)
    for (uint32_t i = 0; i < lanes->count; ++i)
      l->AddCrossLaneItem(static_cast<int32_t>(lanes->arrow[i]), static_cast<int32_t>(lanes->status[i]),
                     static_cast<int32_t>(lanes->extra[i]));
  uint8_t marks[164] = {};
  if (gdm->GetEnlargedViewMarks(marks) == 0) {
    // The count comes from the data, so it is capped at the 8 marks that fit; a larger one would
    // read past the end of marks.
    const uint32_t n = std::min<uint32_t>(PATH_Le16(marks + kMarksCount), kMarksMax);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* m = marks + kMarksFirst + i * kMarkBytes;
      int32_t lon = 0, lat = 0;
      KWI_ParcelToLonLat(Le32(m + kMarkLatWord), Le32(m + kMarkLonWord), Le32(m + kMarkXY), 0, &lon, &lat);
      l->AddCrossIcon(PATH_Le16(m), lon, lat);
    }
  }
  // The view is shown even if some of its parts could not be read; those parts are then simply
  // left out.
  l->ShowCrossView();
  return 1;
}

// ---- Point list ----

void FormatDistance(int32_t metres, char16_t out[GUIDE_TEXT_CHARS]) {
  // Computed in 64 bits so that adding the rounding amount cannot overflow for the largest int32_t
  // distances.
  int64_t d = metres;
  // Rounding differs by range: 4 gives "0m" but 5 gives "10m", while 10 to 999 is cut to tens, so
  // 999 gives "990m". From 1000 on it rounds to 0.1 km: 1949 gives "1.9km", 1950 gives "2.0km".
  // 99950 rounds up to 100000 and therefore prints as "100km". Negative values give "0m".
  if (d < 10) d += 5;
  else if (d >= 1000 && d < 100000) d += 50;
  else if (d > 100000) d += 500;
  char text[32];
  if (d < 10) std::snprintf(text, sizeof(text), "0m");
  else if (d < 1000) std::snprintf(text, sizeof(text), "%dm", static_cast<int>(d / 10 * 10));
  else if (d < 100000) std::snprintf(text, sizeof(text), "%1.1fkm", static_cast<double>(static_cast<float>(d / 100 * 100) * 0.001f));
  else if (d < 10000000) std::snprintf(text, sizeof(text), "%dkm", static_cast<int>(d / 1000));
  else std::snprintf(text, sizeof(text), "****km");
  size_t i = 0;
  // The formatted text is plain ASCII, so each char can be widened on its own; one place is kept
  // for the terminator.
  for (; text[i] != 0 && i + 1 < GUIDE_TEXT_CHARS; ++i) out[i] = static_cast<char16_t>(text[i]);
  out[i] = 0;
}

// A result of 0 means the code has no icon. Update empties the list when no entry gets one.
uint32_t GuidePointListItem::Icon(uint16_t code) const {
  if (!RecordValid()) return 1;
  switch (code) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 2;
    case 3: return 6;
    case 4: return 5;
    case 5: return 3;
    case 6: return 7;
    case 10: return 8;
    case 12: return 10;
    case 13: return 11;
    default: return 0;
  }
}

// Not a pure lookup: every code 8 entry that gets this far advances badgeCounter. It must be
// called once per entry, in list order, after the counter was reset.
uint32_t GuidePointListItem::Badge(uint16_t code) {
  if (!RecordValid()) return 0;
  if (code == 8) {
    if (ctrl_->target == nullptr || ctrl_->target->viaListValid == 0) return 0;
    const uint32_t n = ctrl_->target->viaPassedBase + badgeCounter++;
    // With viaPassedBase 1, the first two code 8 entries have n = 1 and 2 and get badges 3 and 4.
    // From n = 5 on there is no badge.
    return n <= 4 ? n + 2 : 0;
  }
  if (code == 9) return 1;
  if (code == 255) return 0;
  return 7;
}

void GuidePointListItem::Name(uint32_t i) {
  const uint16_t code = record.entries[i].displayCode;
  const char16_t* text = nullptr;
  // Codes 9 and 8 are tested before the validity of the record, so these entries keep their fixed
  // names even when the record is not valid.
  if (code == 9) text = u"目的地";
  else if (code == 8) text = u"立寄地";
  else if (!RecordValid()) text = u"しばらく道なりです。";
  else if (NC_TextIsEmpty(record.entries[i].name)) text = u"案内地";
  if (text != nullptr) NC_CopyText(name[i], GUIDE_TEXT_CHARS, text, GUIDE_TEXT_CHARS);
  else NC_CopyText(name[i], GUIDE_TEXT_CHARS, record.entries[i].name, 36);
}

uint16_t GuidePointListItem::Update() {
  guidePoint_ = ctrl_->target != nullptr ? ctrl_->target->guidePoint : GUIDE_NO_POINT;
  PDM_If* pdm = PATH_Service::Get();
  uint32_t word4 = 0;
  if (!GuideDisplayCtrl::HasRouteSetting() || pdm == nullptr || pdm->GetStgWord4(&word4) != 0 || word4 == 0 ||
      guidePoint_ == GUIDE_NO_POINT)
    return 16;
  record = ctrl_->target->guidePointRecord;
  count = static_cast<uint16_t>(std::min<uint32_t>(record.count, 0xFFFF));
  GDM_Proxy* gdm = GDM_GetInstance();
  GDM_GuidePointList list{};
  if (gdm != nullptr) gdm->GetGuidePointList(&list);
  // The record and the list are separate sources, so count is held to the smaller of the two and
  // to GDM_POINTS. Without a proxy the list is empty, which leads to the single-entry branch
  // below.
  count = static_cast<uint16_t>(std::min<uint32_t>({count, list.count, GDM_POINTS}));
  const GUD_LinkRecord* ring = GUD_GetRouteLinkRing();
  for (uint32_t i = 0; i < count; ++i) {
    position[i] = list.entries[i].position;
    // All bits set means "no link"; Apply checks for this value.
    linkId[i] = 0xFFFFFFFFu;
    if (ring != nullptr) {
      // The ring is addressed by number & 0x1FF everywhere; a negative index is masked as well.
      const uint32_t index = static_cast<uint16_t>(list.entries[i].geometryWord16) & kRingMask;
      const uint8_t* r = reinterpret_cast<const uint8_t*>(&ring[index]);
      // The link number is taken only if bit 0 of the ring record's flag byte is set; otherwise
      // the entry stays without a link.
      if (r[kRingFlagByte] & 1) linkId[i] = Le32(r + kRingLinkNumber);
    }
  }
  if (record.count > 4) return 2;
  if (count >= 1) {
    // Badge numbering starts again with each update; without this reset the numbers would go on
    // from the previous list.
    badgeCounter = 0;
    bool anyIcon = false;
    for (uint32_t i = 0; i < count; ++i) {
      const GDM_GuidePointInfoEntry& e = record.entries[i];
      icon[i] = Icon(e.displayCode);
      distance[i] = std::max(e.distance, 0);
      badge[i] = Badge(e.displayCode);
      Name(i);
      shown[i][0] = 0;
      if (icon[i] != 0) anyIcon = true;
    }
    // Bit 0x100 of the first entry chooses the 1 km distance bar, otherwise the 300 m bar is used.
    if (anyIcon) barMode = (record.entries[0].pointKind & 0x100) ? 3 : 1;
    else count = 0;
  } else {
    // With no entries, one line is still built from entry 0 of the record, the distance bar gets
    // mode 0 and the range display is switched off.
    count = 1;
    Name(0);
    icon[0] = Icon(record.entries[0].displayCode);
    badgeCounter = 0;
    badge[0] = Badge(record.entries[0].displayCode);
    barMode = 0;
    ctrl_->SetRangeDisplay(0);
  }
  GDM_SignTexts signs{};
  if (gdm != nullptr && gdm->GetGuidePointSigns(guidePoint_, &signs) == 0) {
    signCount = static_cast<uint16_t>(signs.count);
    if (signCount == 1 || signCount == 2) {
      signCount = 1;
      NC_CopyText(signText, GUIDE_TEXT_CHARS, signs.first, sizeof(signs.first) / sizeof(signs.first[0]));
    }
  }
  return 0;
}

uint32_t GuidePointListItem::Apply() {
  GuideTargetInfo* t = ctrl_->target;
  if (t == nullptr) return 0;
  // A new guide point is handled in a call of its own: the flag is cleared and the data updated,
  // but the list is sent to the listener only by a later call. While the enlarged view is on, the
  // flag is used up without an update.
  if (t->guidePointChanged) {
    t->guidePointChanged = 0;
    if (ctrl_->enlargedView != 0) return 0;
    if (Update() == 0) return 1;
    good_ = 0;
    return 0;
  }
  record = t->guidePointRecord;
  if (t->guidePoint == GUIDE_NO_POINT) return 0;
  if (ctrl_->roadState != nullptr && ctrl_->roadState->routeState != 1) ctrl_->SetRangeDisplay(0);
  // An empty record keeps the count from Update, so the single line built there stays.
  if (record.count != 0) count = static_cast<uint16_t>(std::min<uint32_t>(record.count, 0xFFFF));
  if (count > 4) return 0;
  uint32_t changed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t d = record.entries[i].distance;
    // An entry with a negative distance keeps its last known value.
    if (d < 0) continue;
    char16_t before[GUIDE_TEXT_CHARS], after[GUIDE_TEXT_CHARS];
    FormatDistance(distance[i], before);
    FormatDistance(d, after);
    distance[i] = d;
    // Only a difference in the displayed text counts as a change: going from 1949 to 1940 stays at
    // "1.9km" and reports nothing, though the new distance is stored.
    if (!NC_TextEquals(before, after)) changed = 1;
  }
  CGuideEvent* l = ctrl_->listener;
  if (l == nullptr) return changed;
  if (count == 0) {
    l->HideGuidePointList();
    return changed;
  }
  l->ClearGuidePointList();
  EXTDATA_Token* token = EXTDATA_Init();
  for (uint32_t i = 0; i < count; ++i) {
    // In road mode 2 the list ends at the first entry without a link; later entries are not shown
    // even if they have one.
    if (ctrl_->roadState != nullptr && ctrl_->roadState->roadMode == 2 && linkId[i] == 0xFFFFFFFFu) break;
    const uint16_t attribute =
        EXTDATA_Query(token, GEO_Pair{position[i].longitude, position[i].latitude}, linkId[i]);
    NC_CopyText(shown[i], GUIDE_TEXT_CHARS, name[i], GUIDE_TEXT_CHARS);
    l->AddGuidePointItem(shown[i], static_cast<int32_t>(icon[i]), static_cast<int32_t>(badge[i]), distance[i],
                         attribute, position[i].longitude, position[i].latitude);
  }
  l->ShowGuidePointList();
  return changed;
}

// Scales the distance to the first point onto a bar of the given length. With a range of 300, a
// distance of 150 and a length of 60 the position is 30; at or beyond the range it is the full
// length. A negative distance returns 0 and leaves bar untouched.
uint32_t GuidePointListItem::GetDistanceBar(uint32_t length, GuideDistanceBar* bar) {
  const int32_t d = distance[0];
  if (d < 0) return 0;
  uint32_t range = 300;
  if (barMode == 3) {
    // The labels point to string literals, so they stay valid and must not be freed.
    bar->maxLabel = u"1km";
    bar->minLabel = u"0km";
    range = 1000;
    bar->rangeKind = 3;
  } else {
    bar->maxLabel = u"300m";
    bar->minLabel = u"0m";
    bar->rangeKind = barMode;
  }
  bar->position = static_cast<uint32_t>(d) < range ? static_cast<uint32_t>(d) * length / range : length;
  return 1;
}

// ---- Toll ----

uint16_t GuideTollItem::Update() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 2;
  fee = 0;
  feeFlag = 0;
  uint32_t value = 0;
  uint8_t f = 0;
  gdm->GetTollFee(&value, &f);
  feeFlag = f;
  if (value == 0) return 2;
  // The fee is capped at five digits: 100000 and above become 99999.
  fee = value >= 100000 ? 99999 : static_cast<int32_t>(value);
  return 0;
}

uint32_t GuideTollItem::Apply() {
  CGuideEvent* l = ctrl_->listener;
  if (l == nullptr) return 1;
  // The fee is fetched again on each pass, whether or not an event updated it. The result is not
  // needed, because a fee of 0 already hides the field; without a proxy the previous fee stays.
  Update();
  if (fee != 0) {
    l->ClearRouteInfo();
    l->SetRouteInfo(fee, feeFlag != 0 ? 1 : 0, NC_RouteFacade::GetRouteToll(0));
    l->ShowRouteInfo();
  } else {
    l->HideRouteInfo();
  }
  return 1;
}

// ---- Coordinator ----

void GuideDispItemSet::UpdateItems(const GUD_Event& e) {
  GuideDisplayCtrl* c = ctrl_;
  // The bits choose the items to update: 1 enlarged view, 2 lanes, 4 highway board, 8 direction
  // board, 16 toll. The two events carry them in different parameters, and all other events give
  // 0.
  const uint32_t f = e.id == GUD_EV_DISP_INFO_ON ? e.p2 : e.id == GUD_EV_SIGNAL_ON ? e.p1 : 0;
  if ((f & 2) && c->lanes != nullptr) c->lanes->UpdateFor(e);
  if (c->board != nullptr) {
    // The bit and the type of guide point must agree, otherwise the board keeps its mode and
    // content. The mode is set before UpdateFor because Update chooses its source by it.
    if ((f & 4) && c->IsHighwayGuidePoint()) {
      c->board->mode = 2;
      c->board->UpdateFor(e);
    }
    if ((f & 8) && !c->IsHighwayGuidePoint()) {
      c->board->mode = 1;
      c->board->UpdateFor(e);
    }
  }
  // The point list does not depend on the bits and gets every event.
  if (c->pointList != nullptr) c->pointList->UpdateFor(e);
  if ((e.id == GUD_EV_SIGNAL_ON || e.id == GUD_EV_ALL_SIGNAL_OFF) && c->crossName != nullptr) c->crossName->UpdateFor(e);
  if ((f & 1) && c->enlarged != nullptr) c->enlarged->UpdateFor(e);
  if (c->toll != nullptr) {
    if (f & 16) {
      c->toll->UpdateFor(e);
    } else if (f == 0) {
      GDM_Proxy* gdm = GDM_GetInstance();
      if (gdm != nullptr && static_cast<uint8_t>(gdm->HasTollChange()) != 0) c->toll->UpdateFor(e);
    }
  }
}

uint32_t GuideDispItemSet::ApplyAll() {
  GuideDisplayCtrl* c = ctrl_;
  // The order matters: lanes and board come before the enlarged view, which copies their content,
  // and applying the lanes may first empty them.
  GuideDispItem* order[] = {c->lanes, c->board, c->pointList, c->crossName, c->enlarged, c->toll, c->spare};
  uint32_t any = 0;
  for (GuideDispItem* item : order)
    if (item != nullptr && (item->Apply() & 0xFF) != 0) any = 1;
  return any;
}

void GuideDispItemSet::SetRouteStateAll(uint8_t v) {
  GuideDisplayCtrl* c = ctrl_;
  // The point list is left out here; its own Update checks for a route setting.
  GuideDispItem* touched[] = {c->lanes, c->board, c->crossName, c->enlarged, c->toll};
  for (GuideDispItem* item : touched)
    if (item != nullptr) item->SetRouteOk(v);
}
