/*
 * Keeps what the guidance reports and draws it on the map frame as panels. Setters and Add calls
 * fill plain fields and linked lists that start with an empty head node. At draw time DrawPanels
 * takes either the highway panel or the normal panel followed by the lane and sign strip, and
 * DrawPanelLayer lays a kept drawing again while PanelKey gives the same key. Init must have
 * loaded the images before anything is drawn, and whatever a panel reads has to be part of that
 * key.
 */
#include "orvikmap/map_inducement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/route_setting.h"
#include "app/screen_data.h"
#include "wincompat/wstdio.h"
#include "app/image_errors.h"
#include "outside/overlan/overlan.h"
#include "platform/settings.h"
#include "vistrel/vistrel.h"
#include "wfc/animate_ctrl.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"
#include "wincompat/wstring.h"

namespace {
// Declared ahead because MAP_ArrivalText uses it before its definition among the list helpers.
size_t BoundedLength(const WCHAR* text, size_t limit);
}

// Each row gives an image set, the layout item that holds its first resource id, the number of
// images, the id step from one image to the next, and the name told when loading fails. The counts
// bound the indexes the drawing code makes: nine row arrows are three rows of three kinds. The
// step of -1 makes Init load ids downwards, so with a first id of 100 the rows 0, 1 and 2 get 100,
// 99 and 98.
const MAP_PanelImageRow MAP_PANEL_IMAGES[MAP_IMG_SET_COUNT] = {
    {MAP_IMG_NORMAL_BG, 13, 1, 1, "IDB_R_NML01_17"},
    {MAP_IMG_SMALL_FACILITY, 14, 8, 1, "IDB_R_NML01_RALLY_01"},
    {MAP_IMG_LARGE_FACILITY, 15, 8, 1, "IDB_R_NML02_RALLY_01"},
    {MAP_IMG_FLAG_START, 16, 1, 1, "IDB_R_NML01_FLAG_S"},
    {MAP_IMG_FLAG_GOAL, 17, 1, 1, "IDB_R_NML01_FLAG_G"},
    {MAP_IMG_FLAG_POINT, 18, 1, 1, "IDB_R_NML01_FLAG_P"},
    {MAP_IMG_FLAG_POINT2, 54, 1, 1, "IDB_NML01_RALLY_G"},
    {MAP_IMG_ROUTE_START, 19, 1, 1, "IDB_R_SET01_ROOT_START"},
    {MAP_IMG_ROUTE_GOAL, 20, 1, 1, "IDB_R_SET01_ROOT_GOAL"},
    {MAP_IMG_ROUTE_VIA, 21, 5, 1, "IDB_R_SET01_ROOT"},
    {MAP_IMG_LANE_ARROW, 22, 29, 1, "IDB_LANE_ARROW"},
    {MAP_IMG_LANE_ROUTE_ARROW, 24, 28, 1, "IDB_LANE_ROUTE_ARROW"},
    {MAP_IMG_LANE_LINE_1, 25, 1, 1, "IDB_LANE_LINE_01"},
    {MAP_IMG_LANE_LINE_2, 26, 1, 1, "IDB_LANE_LINE_02"},
    {MAP_IMG_LANE_LINE_3, 27, 1, 1, "IDB_LANE_LINE_03"},
    {MAP_IMG_LANE_LINE_4, 69, 1, 1, "IDB_LANE_LINE_04"},
    {MAP_IMG_LANE_ADD_NONE, 28, 1, 1, "IDB_LANE_ADD_00"},
    {MAP_IMG_LANE_ADD_LEFT, 29, 1, 1, "IDB_LANE_ADD_L"},
    {MAP_IMG_LANE_ADD_RIGHT, 30, 1, 1, "IDB_LANE_ADD_R"},
    {MAP_IMG_SIGN_PATTERN, 31, 7, 1, "IDB_SIGN_PAT"},
    {MAP_IMG_SIGN_ARROW, 32, 9, 1, "IDB_SIGN_ROUTE"},
    {MAP_IMG_SIGN_BOARD, 33, 1, 1, "IDB_HWY01_BOARD_01"},
    {MAP_IMG_HWY_BG, 34, 1, 1, "IDB_R_HWY01_BG"},
    {MAP_IMG_HWY_BG_B, 35, 1, 1, "IDB_R_HWY01_08_B"},
    {MAP_IMG_HWY_ROWS, 37, 3, -1, "IDB_R_HWY01_B"},
    {MAP_IMG_HWY_ROW_ARROWS, 40, 9, 1, "IDB_R_HWY01_ARR"},
    {MAP_IMG_HWY_ANIMATION, 43, 1, 1, "IDB_R_HWY01_ANIME_01"},
    {MAP_IMG_HWY_JUNCTION_ARROWS, 45, 3, 1, "IDB_R_HWY01_ARR"},
    {MAP_IMG_HWY_JUNCTION_BOARD, 46, 1, 1, "IDB_HWY01_BOARD_02"},
    {MAP_IMG_CROSS_NAME_BOX, 47, 1, 1, "IDB_R_NML01_18"},
    {MAP_IMG_SERVICE_ICONS, 51, 13, 1, "IDB_SIGN_ROUTE"},
};

// Takes the code from after the first tab and the logo kind from after the first blank of the
// line; without a blank the kind is 0. After a tab, "1A2B 3" gives code 0x1A2B and kind 3. A line
// without a tab is refused and leaves out as it was.
bool MAP_ParseIconCodeLine(const std::u16string& line, MAP_IconCode* out) {
  auto hex = [&](size_t from) {
    uint32_t value = 0, previous = 0;
    for (size_t i = from; i < line.size(); ++i) {
      const char16_t c = line[i];
      if (c == u' ' || c == u'\r' || c == u'\n' || c == 0) break;
      // A character that is no hex digit counts as the digit before it, or as 0 at the start, so
      // "1G" reads as 0x11.
      uint32_t digit = previous;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      previous = digit;
      // The mask keeps the last four digits: "12345" gives 0x2345.
      value = ((value << 4) + digit) & 0xFFFF;
    }
    return static_cast<uint16_t>(value);
  };
  const size_t tab = line.find(u'\t');
  if (tab == std::u16string::npos) return false;
  const size_t blank = line.find(u' ');
  out->code = hex(tab + 1);
  out->logoKind = blank == std::u16string::npos ? 0 : hex(blank + 1);
  return true;
}

// Up to 1000 m the text is cut to tens of metres, above that to tenths of a kilometre, without
// rounding: 987 gives "980m", 1000 gives "1000m" and 1250 gives "1.2km".
std::u16string MAP_DistanceText(int32_t metres) {
  WCHAR text[32];
  if (metres < 1001) swprintf(text, 32, u"%dm", metres / 10 * 10);
  else swprintf(text, 32, u"%d.%dkm", metres / 1000, metres % 1000 / 100);
  return text;
}

// A distance of -1 means unknown, the value Reset leaves behind.
std::u16string MAP_RemainDistanceText(int32_t metres) {
  return metres == -1 ? std::u16string(u"**.*km") : MAP_DistanceText(metres);
}

// Adds the remaining minutes to the GPS clock, whose hour is read from characters 0 and 1 and
// whose minute from 3 and 4. "08:50" and 25 minutes make 530 + 25 = 555, shown as "09:15"; "23:50"
// and 20 make 1450, which the modulo 24 wraps to "00:10". Minutes of -2 mean a calculation still
// running, -1 an unknown time.
std::u16string MAP_ArrivalText(const WCHAR* gpsTime, int32_t remainMinutes) {
  if (remainMinutes == -2) return u"計算中";
  auto digit = [&](int i) { return gpsTime[i] >= u'0' && gpsTime[i] <= u'9' ? gpsTime[i] - u'0' : -1; };
  const size_t length = BoundedLength(gpsTime, MAP_GPS_TIME_CHARS);
  // The length test must stand before the digit tests, which index the text directly; a null or
  // short time ends here as stars.
  if (remainMinutes == -1 || length < 5 || digit(0) < 0 || digit(1) < 0 || digit(3) < 0 || digit(4) < 0)
    return u"**:**";
  // Summed in 64 bits, so that a large minute count cannot overflow.
  const int64_t total = (digit(0) * 10 + digit(1)) * 60 + digit(3) * 10 + digit(4) + static_cast<int64_t>(remainMinutes);
  WCHAR text[16];
  swprintf(text, 16, u"%02d:%02d", static_cast<int>(total / 60 % 24), static_cast<int>(total % 60));
  return text;
}

// Patterns 1 to 7 map to the seven images in another order, pattern 3 to image 0 for instance;
// anything else gives -1, on which DrawLaneAndSign leaves out the board.
int MAP_SignPatternImage(int32_t pattern) {
  static const int kImages[8] = {-1, 6, 5, 0, 3, 4, 2, 1};
  return pattern >= 1 && pattern <= 7 ? kImages[pattern] : -1;
}

// The nine arrow images fall into ranges by position: 0 to 2 for position 0, 3 to 6 for position
// 2, 7 and 8 for position 1. Position 2 with pattern 1 gives image 6. An unknown position falls
// back to image 0.
int MAP_SignArrowImage(int32_t position, int32_t pattern) {
  switch (position) {
    case 0: return pattern == 6 ? 1 : pattern == 1 || pattern == 2 ? 2 : 0;
    case 1: return pattern == 1 ? 8 : 7;
    case 2: return pattern == 6 ? 4 : pattern == 1 ? 6 : pattern == 2 ? 5 : 3;
    default: return 0;
  }
}

// Gives the column, 0 to 2, that DrawHighwayFacility adds to three times the row. Classes 0, 1 and
// 12 give 2, the even ones from 2 to 10 give 1, the rest 0.
int MAP_HighwayArrowKind(int32_t c) {
  if (c == 0 || c == 1 || c == 12) return 2;
  if (c >= 2 && c <= 10 && c % 2 == 0) return 1;
  return 0;
}

// Lists the icons in the table's order, not in bit order, so the maximum cuts the later entries.
// Services 0xC008 (bits 15, 14 and 3) with a maximum of 2 give icons 0 and 2: bit 3 comes first,
// then bit 15, and bit 14 is dropped. Bits 0 to 2 have no icon.
std::vector<int> MAP_ServiceIcons(uint16_t services, int32_t maxCount) {
  static const struct {
    int bit, icon;
  } kOrder[13] = {{3, 0}, {15, 2}, {14, 1}, {13, 4}, {12, 3}, {11, 11}, {10, 12},
                  {9, 8}, {8, 9},  {7, 10}, {6, 7},  {5, 6},  {4, 5}};
  std::vector<int> icons;
  for (const auto& o : kOrder) {
    if (!(services & (1u << o.bit))) continue;
    icons.push_back(o.icon);
    // The count is compared after each icon: a maximum of 0 still shows one.
    if (static_cast<int32_t>(icons.size()) >= maxCount) break;
  }
  return icons;
}

// Positions 1 and 2 swap to images 2 and 1; any other position uses image 0.
int MAP_JunctionArrow(int32_t position) { return position == 1 ? 2 : position == 2 ? 1 : 0; }

// Cut to whole hundreds up to 1000 m, coarser than on the normal panel: 950 shows as 900 m and
// 1001 as 1.0 km.
std::u16string MAP_HighwayDistanceText(int32_t metres) {
  WCHAR text[32];
  if (metres > 1000) swprintf(text, 32, u"約%d.%dkm", metres / 1000, metres % 1000 / 100);
  else swprintf(text, 32, u"約 %dm", metres / 100 * 100);
  return text;
}

// The kilometres take at least two places, padded with a blank, so 5300 m and 15300 m give texts
// of equal length.
std::u16string MAP_HighwayRemainText(int32_t metres) {
  if (metres == -1) return u"まで**.*km";
  WCHAR text[32];
  swprintf(text, 32, u"まで%2d.%dkm", metres / 1000, metres % 1000 / 100);
  return text;
}

// The suffix goes on a time and also on the stars of an unknown one, but not on the text for a
// running calculation.
std::u16string MAP_HighwayArrivalText(const WCHAR* gpsTime, int32_t remainMinutes) {
  const std::u16string time = MAP_ArrivalText(gpsTime, remainMinutes);
  return remainMinutes == -2 ? time : time + u"着";
}

// Class 12 gives -1, which DrawGuidePointIcon takes as nothing to draw; a class outside the table
// gets icon 0.
int MAP_FacilityIconIndex(int32_t facilityClass) {
  static const int kIcons[13] = {0, 0, 2, 6, 1, 7, 3, 5, 4, 4, 2, 6, -1};
  return facilityClass >= 0 && facilityClass <= 12 ? kIcons[facilityClass] : 0;
}

// Without a registered route facade, or with one that has no count call, the answer is 0 routes.
uint16_t MAP_RouteCount() {
  const APP_RouteFacadeCalls* route = APP_RouteFacade();
  return route && route->getRouteCount ? route->getRouteCount() : 0;
}

namespace {

// Empties a list but keeps its head node, so that the member pointing to it stays good for the
// next Append. A null head, as a failed allocation leaves it, is accepted.
template <typename Node>
void DeleteItems(Node* head) {
  if (!head) return;
  for (Node* n = head->next; n;) {
    // Read before the delete, as the node's own link is gone after it.
    Node* next = n->next;
    delete n;
    n = next;
  }
  head->next = nullptr;
}
// Frees the head too and sets the caller's pointer to null, which is what MakeLists looks for when
// it builds a new one.
template <typename Node>
void DeleteList(Node** head) {
  DeleteItems(*head);
  delete *head;
  *head = nullptr;
}
// Walks to the tail, so each call costs the length of the list. head must not be null, and item
// must arrive with a null next, since next is not set here.
template <typename Node>
void Append(Node* head, Node* item) {
  Node* last = head;
  while (last->next) last = last->next;
  last->next = item;
  item->prev = last;
}
// The text's length in UTF-16 units, looking no further than limit.
size_t BoundedLength(const WCHAR* text, size_t limit) {
  // A null text counts as empty. A result equal to limit means no terminator was found before it,
  // which the name setters use to spot a text that is too long.
  size_t n = 0;
  while (text && n < limit && text[n]) ++n;
  return n;
}

}  // namespace

// The panels' layer: two bitmaps of the frame's size and pixel format, the panels drawn over all
// ones in the first and over zeros in the second. Each panel operation either sets a pixel or ANDs
// it with an image (the sign board over the map), so a pixel of the frame becomes (pixel & first) |
// second: set pixels are equal in both and copied, untouched ones are ones and zeros. The layer is
// laid in cells of kCell x kCell pixels: cells of set pixels only by a copy, the others by an AND and an OR, the
// untouched ones not at all.
struct CMapInducement::PanelLayer {
  static constexpr int kCell = 8;
  // Size and depth of the frame the layer was made for; DrawPanelLayer makes a new one when any of
  // them differs.
  int width = 0, height = 0, bpp = 0;
  // In this and the next three arrays index 0 belongs to the drawing over ones and index 1 to the
  // drawing over zeros.
  HDC dc[2] = {};
  HBITMAP bitmap[2] = {};
  HGDIOBJ old[2] = {};
  // Points into the bitmaps' own memory, so it is good only as long as they are.
  uint8_t* bits[2] = {};
  long stride = 0;
  std::string key;   // what the layer holds; empty: nothing, or a drawing that failed
  std::string seen;  // what the panel showed in the last frame
  // What Cells found in the last drawing: runs that replace the frame and runs that mix with it.
  std::vector<RECT> copies, combines;

  PanelLayer() = default;
  // A copy would make two destructors free the same GDI handles.
  PanelLayer(const PanelLayer&) = delete;
  PanelLayer& operator=(const PanelLayer&) = delete;
  // Puts the old bitmap back before deleting the DC, since GDI does not delete a bitmap that is
  // still selected. The null tests let it clean up after a Make that stopped halfway.
  ~PanelLayer() {
    for (int i = 0; i < 2; ++i) {
      if (dc[i]) SelectObject(dc[i], old[i]), DeleteDC(dc[i]);
      if (bitmap[i]) DeleteObject(bitmap[i]);
    }
  }

  // Bitmaps like the frame's; false for a frame the layer cannot copy bit for bit.
  bool Make(HDC frame, int w, int h, int depth) {
    // For any other depth DrawPanelLayer draws the panel straight on the frame.
    if (depth != 16 && depth != 24 && depth != 32) return false;
    // The masks follow the header directly, where a BITMAPINFO with BI_BITFIELDS has them.
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = w;
    info.header.biHeight = -h;  // top-down: rows in order
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(depth);
    // BI_RGB at 16 bits would mean 5-5-5 pixels, so the 5-6-5 format has to be given by its masks.
    info.header.biCompression = depth == 16 ? BI_BITFIELDS : BI_RGB;
    info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;  // the frames' 16-bit format
    for (int i = 0; i < 2; ++i) {
      void* at = nullptr;
      bitmap[i] = CreateDIBSection(frame, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &at, nullptr, 0);
      dc[i] = CreateCompatibleDC(frame);
      // The handles made so far stay in the members, for the destructor to free.
      if (!bitmap[i] || !dc[i] || !at) return false;
      bits[i] = static_cast<uint8_t*>(at);
      old[i] = SelectObject(dc[i], bitmap[i]);
    }
    BITMAP bm{};
    // DIB rows are padded to four bytes, so the stride is asked for: 101 pixels of 16 bits take
    // 204 bytes, not 202. Both bitmaps have the same shape and share it.
    if (!GetObjectW(bitmap[0], sizeof bm, &bm) || bm.bmWidthBytes <= 0) return false;
    stride = bm.bmWidthBytes;
    width = w, height = h, bpp = depth;
    return true;
  }

  // The cells the panels touched, by kind, merged along each row of cells.
  void Cells() {
    copies.clear();
    combines.clear();
    const int bytes = bpp / 8;
    for (int top = 0; top < height; top += kCell) {
      // The last row of cells is cut at the frame's bottom: a height of 234 leaves a cell of 2
      // pixel rows at 232.
      const int bottom = top + kCell < height ? top + kCell : height;
      int runKind = 0, runLeft = 0;
      for (int left = 0; left <= width; left += kCell) {
        int kind = 0;  // 0 untouched, 1 set pixels only, 2 some pixel ANDed or left
        if (left < width) {
          const size_t n = static_cast<size_t>((left + kCell < width ? kCell : width - left) * bytes);
          // Reference rows for the comparison; a cell's row takes at most 8 pixels of 4 bytes, 32
          // bytes, so 64 are enough.
          static const std::vector<uint8_t> kOnes(64, 0xFF), kZeros(64, 0);
          bool touched = false, set = true;
          for (int y = top; y < bottom; ++y) {
            const uint8_t* ones = bits[0] + stride * y + static_cast<size_t>(left) * bytes;
            const uint8_t* zeros = bits[1] + stride * y + static_cast<size_t>(left) * bytes;
            // Equal bytes in both bitmaps mean that the drawing replaced what was under it.
            set = set && std::memcmp(ones, zeros, n) == 0;
            // An untouched cell still holds the fills of DrawPanelLayer, ones in the first bitmap
            // and zeros in the second.
            touched = touched || std::memcmp(ones, kOnes.data(), n) != 0 || std::memcmp(zeros, kZeros.data(), n) != 0;
          }
          kind = !touched ? 0 : set ? 1 : 2;
        }
        // Neighbouring cells of one kind become one rectangle, which saves blits: kinds 1, 1, 2, 0
        // from x 0 on give a copy from 0 to 16 and a combine from 16 to 24.
        if (kind != runKind) {
          if (runKind) (runKind == 1 ? copies : combines).push_back(RECT{runLeft, top, left, bottom});
          runKind = kind;
          runLeft = left;
        }
      }
    }
  }

  // In the second loop the AND must come before the OR. With 0x3C in the frame, a pixel ANDed with
  // 0x0F (second bitmap 0) becomes 0x0C, a set pixel of 0x55 becomes 0x55 whatever was there, and
  // an untouched one (0xFF and 0) stays 0x3C.
  void Lay(HDC frame) const {
    for (const RECT& r : copies)
      BitBlt(frame, r.left, r.top, r.right - r.left, r.bottom - r.top, dc[1], r.left, r.top, SRCCOPY);
    for (const RECT& r : combines) {
      BitBlt(frame, r.left, r.top, r.right - r.left, r.bottom - r.top, dc[0], r.left, r.top, SRCAND);
      BitBlt(frame, r.left, r.top, r.right - r.left, r.bottom - r.top, dc[1], r.left, r.top, SRCPAINT);
    }
  }
};

CMapInducement::CMapInducement() { MakeLists(); }

CMapInducement::~CMapInducement() {
  // Made by StretchImage when the first large facility icon is drawn, and kept since.
  if (m_hLargeIconDC) DeleteDC(m_hLargeIconDC);
  StopAnimation();
  DeleteLists();
  // Deleted apart, because DeleteLists leaves the via list out.
  DeleteList(&m_pViaList);
}

// Makes just the heads that are missing, so it can be called again at any time. An allocation that
// fails leaves a null head, for which the Add calls answer 0.
void CMapInducement::MakeLists() {
  if (!m_pGuidePoints) m_pGuidePoints = new (std::nothrow) CGuidePointNode;
  if (!m_pLanes) m_pLanes = new (std::nothrow) CLaneNode;
  if (!m_pSignItems) m_pSignItems = new (std::nothrow) CSignItemNode;
  if (!m_pIcons) m_pIcons = new (std::nothrow) CIconNode;
  if (!m_pViaList) m_pViaList = new (std::nothrow) CViaPointNode;
}

// Leaves m_pViaList alone; Reset empties that one through DeleteViaItems, which also sets its
// counters back.
void CMapInducement::DeleteLists() {
  DeleteList(&m_pGuidePoints);
  DeleteList(&m_pLanes);
  DeleteList(&m_pSignItems);
  DeleteList(&m_pIcons);
}

// Makes the animation window: item 43 gives its place and first frame id, item 44 the offset into
// the frames. Playing is left to ResumeAnimation. The answer is 0 when an animation exists already
// or a step fails, and the control is stored only once it is complete.
int CMapInducement::StartAnimation(CScreenData* layout) {
  if (m_pAnimation || !layout) return 0;
  const ScreenItem* item = layout->GetRecord(43);
  const ScreenItem* offset = layout->GetRecord(44);
  if (!item || !offset) return 0;
  auto* animation = new (std::nothrow) CAnimateCtrl;
  if (!animation) return 0;
  animation->SetDelay(SETTING_GetInt("Setting", "AnimDelayTime", 100, nullptr));
  animation->SetSourceOffset(offset->x, offset->y);
  if (!animation->Create(u"", WS_CHILD | WS_VISIBLE, item->x, item->y, item->width, item->height, m_hParentWnd, 0) ||
      !animation->AddFrames(item->images[0], item->images[0] + 2)) {
    delete animation;
    return 0;
  }
  m_pAnimation = animation;
  // State 2 is shown, 1 is hidden by PauseAnimation, and 0 is no animation.
  m_nAnimState = 2;
  return 1;
}

int CMapInducement::ResumeAnimation() {
  if (!m_pAnimation || !m_pAnimation->GetSafeHwnd()) {
    m_nAnimState = 0;
    return 0;
  }
  // When Play answers 0 in state 2 the window is shown already, so it is left alone and the call
  // still counts as done.
  if (!m_pAnimation->Play(0, 2, -1) && m_nAnimState == 2) return 1;
  ShowWindow(m_pAnimation->GetSafeHwnd(), SW_SHOW);
  // Empties the parent's update region, so that showing the window does not set off a repaint of
  // the map under it.
  if (m_hParentWnd) ValidateRect(m_hParentWnd, nullptr);
  m_nAnimState = 2;
  return 1;
}

// Stops and hides the animation but keeps the control and its frames, so ResumeAnimation can go on
// without loading them. A second call in state 1 does nothing and answers 1.
int CMapInducement::PauseAnimation() {
  if (!m_pAnimation || !m_pAnimation->GetSafeHwnd()) {
    m_nAnimState = 0;
    return 0;
  }
  if (m_nAnimState == 1) return 1;
  // Waits for the frame in progress: the frame thread never draws on a hidden window.
  m_pAnimation->Stop();
  ShowWindow(m_pAnimation->GetSafeHwnd(), SW_HIDE);
  if (m_hParentWnd) ValidateRect(m_hParentWnd, nullptr);
  m_nAnimState = 1;
  return 1;
}

// Pauses first, so that the frame thread is at rest before the control is deleted. Answer 0 means
// there was no control or no window; a control without a window is deleted all the same.
int CMapInducement::StopAnimation() {
  if (!PauseAnimation()) {
    delete m_pAnimation;
    m_pAnimation = nullptr;
    return 0;
  }
  delete m_pAnimation;  // destroys its window
  m_pAnimation = nullptr;
  if (m_hParentWnd) ValidateRect(m_hParentWnd, nullptr);
  m_nAnimState = 0;
  return 1;
}

// Loads the images of the whole table in place of what was there. A missing or invalid layout
// item, or a load that fails, empties that set, reports the row's name and answers 0 at once;
// later sets then keep their old content and the two settings are not read.
int CMapInducement::Init(HWND parent, CScreenData* layout) {
  m_hParentWnd = parent;
  for (auto& layer : m_pPanelLayers) layer.reset();  // the images are loaded again
  for (const MAP_PanelImageRow& row : MAP_PANEL_IMAGES) {
    std::vector<std::unique_ptr<CResImage>>& set = m_Images[row.set];
    set.clear();
    const ScreenItem* item = layout ? layout->GetRecord(row.item) : nullptr;
    bool ok = item != nullptr && item->valid;
    for (int k = 0; ok && k < row.count; ++k) {
      auto image = std::make_unique<CResImage>();
      ok = image->Load(item->images[0] + k * row.step) != 0;
      set.push_back(std::move(image));
    }
    if (!ok) {
      set.clear();
      APP_ReportImageError("LoadBitmap", row.name);
      return 0;
    }
  }
  // The default of 0 still shows one service icon, as MAP_ServiceIcons compares after adding.
  m_nFacilMaxCount = SETTING_GetInt("Setting", "FacilMaxCount", 0, nullptr);
  m_nFacilOffset = SETTING_GetInt("Setting", "FacilOffSet", 0, nullptr);
  return 1;
}

// Null for an index out of range and for a set that was not loaded, so callers must test the
// answer.
CResImage* CMapInducement::GetImage(MAP_PanelImageSet set, int index) const {
  const auto& images = m_Images[set];
  return index >= 0 && static_cast<size_t>(index) < images.size() ? images[static_cast<size_t>(index)].get() : nullptr;
}

// Brings the panels back to having no route. The lists are deleted and made anew, so a pointer to
// an old head is dead after this; the via list keeps its head. The start and goal points and the
// animation are not touched.
void CMapInducement::Reset() {
  m_nRemainDistance = -1;
  m_nRemainTime = -1;
  DeleteLists();
  DeleteViaItems();
  MakeLists();
  m_bSignBoard = m_nSignPattern = 0;
  m_szRoadName[0] = m_szCrossName[0] = m_szGpsTime[0] = 0;
  m_bEnlargedView = m_bHighwayMode = m_bHighwayPanelHidden = 0;
  m_nGoalPointKind = m_nStartPointKind = 0;
  m_nZoomState = 0;
  m_ptLastTrace = APP_GeoPoint{};
  m_bDemo = 0;
  m_bZoomTrigger = 0;
  m_ptCross = APP_GeoPoint{};
  // With m_bKeepStartNotice set, a notice already given still counts after the reset, and
  // OnGuideStart stays silent.
  if (!m_bKeepStartNotice) m_bStartNoticeGiven = 0;
}

// Stores the values for the panel texts and moves m_nZoomState by the distance of the nearest
// guide point, so the point list should be up to date before this call.
int CMapInducement::SetGuidePoint(uint16_t, int32_t distance, int32_t time) {
  m_nRemainDistance = distance;
  m_nRemainTime = time;
  const CGuidePointNode* first = m_pGuidePoints ? m_pGuidePoints->next : nullptr;
  if (!first) {
    m_nZoomState = 3;
  } else if (first->distance < 701) {
    // Within 700 m of the next point. In the enlarged view a set trigger moves the state to 1
    // unless it is 2 already; outside that view 2 and 3 become 3 and the rest 0.
    if (m_bEnlargedView) {
      if (m_bZoomTrigger && m_nZoomState != 2) m_nZoomState = 1;
    } else {
      m_nZoomState = m_nZoomState == 2 || m_nZoomState == 3 ? 3 : 0;
    }
  } else if (m_nZoomState != 0) {
    // Beyond 700 m a state of 0 stays and any other becomes 3: state 1 at 650 m turns into 3 when
    // the next point is 900 m away.
    m_nZoomState = 3;
  }
  return 1;
}

// Mode 2 is the highway mode. Leaving it stops the animation; entering it does not start one. A
// name that is too long is cut to MAP_ROAD_NAME_CHARS - 1 units and the answer is then 0, though
// mode and name are stored.
int CMapInducement::SetRoadMode(int32_t mode, const WCHAR* name) {
  m_nRoadMode = mode;
  if (mode == 2) {
    m_bHighwayMode = 1;
  } else {
    m_bHighwayMode = 0;
    if (m_nAnimState != 0) StopAnimation();
  }
  const size_t length = BoundedLength(name, MAP_ROAD_NAME_CHARS);
  // length reaches MAP_ROAD_NAME_CHARS when the name leaves no room for its terminator; a null
  // name has length 0 and clears the text.
  const size_t kept = length < MAP_ROAD_NAME_CHARS ? length : MAP_ROAD_NAME_CHARS - 1;
  for (size_t i = 0; i < kept; ++i) m_szRoadName[i] = name[i];
  m_szRoadName[kept] = 0;
  return length > MAP_ROAD_NAME_CHARS - 1 ? 0 : 1;
}

void CMapInducement::ClearRoadName() { m_szRoadName[0] = 0; }

int CMapInducement::SetSignBoard(int32_t shown, int32_t pattern) {
  m_bSignBoard = shown;
  m_nSignPattern = pattern;
  return 1;
}

// Appends in call order. Text beyond MAP_SIGN_TEXT_CHARS - 1 units is cut, and the answer is 1 all
// the same.
int CMapInducement::AddSignItem(int32_t position, int32_t type, const WCHAR* text) {
  if (!m_pSignItems) return 0;
  auto* item = new (std::nothrow) CSignItemNode;
  if (!item) return 0;
  item->position = position;
  item->type = type;
  const size_t n = BoundedLength(text, MAP_SIGN_TEXT_CHARS - 1);
  for (size_t i = 0; i < n; ++i) item->text[i] = text[i];
  item->text[n] = 0;
  Append(m_pSignItems, item);
  return 1;
}

int CMapInducement::ClearSignBoard() {
  DeleteItems(m_pSignItems);
  m_bSignBoard = m_nSignPattern = 0;
  return 1;
}

void CMapInducement::DropPassedViaLines() {
  // Each rewrite drops the via lines at the top of the file's via block; the lines dropped before
  // are gone already, so only the via points passed since then are dropped now.
  int passed = 0;
  // Counts every passed point anew, and m_nDroppedVia moves only when the file call answers 1, so
  // a failed rewrite is made up for by the next one. With 3 points passed and 1 dropped, fresh is
  // 2. m_pViaList must not be null; both callers test it.
  for (const CViaPointNode* v = m_pViaList->next; v; v = v->next) passed += v->notPassed == 0;
  if (MAP_RouteCount() > 0 && m_pViaList->next) {
    const int fresh = passed - m_nDroppedVia;
    if (fresh > 0 && RouteSetting_DropPassedViaPoints(m_ptStart.longitude, m_ptStart.latitude, fresh) == 1)
      m_nDroppedVia = passed;
  } else {
    RouteSetting_DropPassedViaPoints(m_ptStart.longitude, m_ptStart.latitude, 0);
  }
}

// Does two jobs: it updates the via point the item belongs to, if there is one, then puts the item
// into the guide list by distance. The item belongs to a via point when its kind is the via
// point's index plus 2.
int CMapInducement::AddGuidePointItem(const WCHAR* name, int32_t facilityClass, int32_t kind, int32_t distance,
                                      uint16_t services, LONG longitude, LONG latitude) {
  if (!m_pViaList) return 0;
  CViaPointNode* lastMarked = nullptr;
  int looked = 0;
  // Looks at the first five via points at most, as many as there are via images.
  for (CViaPointNode* v = m_pViaList->next; v && looked < 5; v = v->next, ++looked) {
    if (kind != v->index + 2) continue;
    v->distance = distance;
    // 300 m or less counts as passed. Only the change is noted, so repeated reports of a near
    // point do not rewrite the route file each time.
    if (distance <= 300 && v->notPassed) {
      v->notPassed = 0;
      lastMarked = v;
    }
  }
  if (lastMarked) {
    // Passing a via point passes every one before it.
    for (CViaPointNode* v = lastMarked; v && v != m_pViaList; v = v->prev) v->notPassed = 0;
    DropPassedViaLines();
  }
  // An unnamed point of class 0 and kind 7 is not listed, yet this is no failure and answers 1.
  if (facilityClass == 0 && kind == 7 && BoundedLength(name, 1) == 0) return 1;
  if (!m_pGuidePoints) return 0;
  auto* item = new (std::nothrow) CGuidePointNode;
  if (!item) return 0;
  if (name) item->name.assign(name, BoundedLength(name, 4096));
  item->facilityClass = facilityClass;
  item->kind = kind;
  item->distance = distance;
  item->services = services;
  item->longitude = longitude;
  item->latitude = latitude;
  // Finds the first node at least as far away whose neighbour before it is nearer. With 300 and
  // 900 in the list, 500 goes before 900, and a second 900 goes before the first. A distance of 0
  // or less, or one beyond all others, goes to the end. The panels rely on this order when they
  // take the first points as the nearest.
  CGuidePointNode* at = nullptr;
  if (distance > 0)
    for (CGuidePointNode* n = m_pGuidePoints->next; n; n = n->next)
      if (n->distance >= distance && (n->prev == m_pGuidePoints || n->prev->distance < distance)) {
        at = n;
        break;
      }
  if (at) {
    item->prev = at->prev;
    item->next = at;
    at->prev->next = item;
    // Overwritten last, since the lines before it still need the old neighbour.
    at->prev = item;
  } else {
    Append(m_pGuidePoints, item);
  }
  return 1;
}

int CMapInducement::ClearGuidePointList() {
  DeleteItems(m_pGuidePoints);
  return 1;
}

// The head's count grows with each lane; DrawLanes centres the strip by it, so it must match the
// number of nodes.
int CMapInducement::AddLaneItem(int32_t arrow, int32_t attribute, int32_t addition) {
  if (!m_pLanes) return 0;
  auto* lane = new (std::nothrow) CLaneNode;
  if (!lane) return 0;
  lane->arrow = arrow;
  lane->attribute = attribute;
  lane->addition = addition;
  Append(m_pLanes, lane);
  ++m_pLanes->count;
  return 1;
}

int CMapInducement::ClearLaneList() {
  DeleteItems(m_pLanes);
  if (m_pLanes) m_pLanes->count = 0;
  return 1;
}

// A name that does not fit is refused and the old one stays, unlike the road name, which is cut. A
// null text clears the name.
int CMapInducement::SetCrossName(const WCHAR* text) {
  const size_t n = BoundedLength(text, MAP_CROSS_NAME_CHARS);
  if (n >= MAP_CROSS_NAME_CHARS) return 0;
  for (size_t i = 0; i < n; ++i) m_szCrossName[i] = text[i];
  m_szCrossName[n] = 0;
  return 1;
}

int CMapInducement::ClearCrossName() {
  m_szCrossName[0] = 0;
  return 1;
}

// icon may be null here: AddCrossIcon passes null for a code that has no record.
int CMapInducement::AddIcon(LONG longitude, LONG latitude, HICON icon) {
  if (!m_pIcons) return 0;
  auto* item = new (std::nothrow) CIconNode;
  if (!item) return 0;
  item->longitude = longitude;
  item->latitude = latitude;
  item->icon = icon;
  Append(m_pIcons, item);
  return 1;
}

int CMapInducement::ClearIconList() {
  DeleteItems(m_pIcons);
  return 1;
}

// Replaces the head as well, so it also gives a list back where an earlier allocation had failed.
int CMapInducement::ResetIconList() {
  DeleteList(&m_pIcons);
  m_pIcons = new (std::nothrow) CIconNode;
  return m_pIcons ? 1 : 0;
}

// Numbers the point one above the node before it, counting on from the head's own index.
// AddGuidePointItem matches by that number and DrawRouteMarks picks the image by it.
int CMapInducement::AddViaPoint(LONG longitude, LONG latitude, int32_t kind) {
  if (!m_pViaList) return 0;
  auto* via = new (std::nothrow) CViaPointNode;
  if (!via) return 0;
  via->longitude = longitude;
  via->latitude = latitude;
  via->kind = kind;
  CViaPointNode* last = m_pViaList;
  while (last->next) last = last->next;
  via->index = last->index + 1;
  Append(m_pViaList, via);
  ++m_pViaList->count;
  return 1;
}

// m_nDroppedVia goes back to 0 with the list; otherwise the first passed points of the next route
// would be taken as dropped already.
void CMapInducement::DeleteViaItems() {
  DeleteItems(m_pViaList);
  if (m_pViaList) m_pViaList->count = 0;
  m_nDroppedVia = 0;
}

int CMapInducement::ClearViaList() {
  DeleteViaItems();
  return 1;
}

// Marks the first point not yet passed, in list order, and has the route file follow. Answers 1
// even when no such point is left.
int CMapInducement::DropNextViaPoint() {
  if (!m_pViaList) return 0;
  for (CViaPointNode* v = m_pViaList->next; v; v = v->next)
    if (v->notPassed) {
      v->notPassed = 0;
      DropPassedViaLines();
      break;
    }
  return 1;
}

namespace {
// The icon spot the panels hand to an overlay.
class CInducementIconSpot : public CIconSpot {};
}  // namespace

// Makes one spot for each icon in the list. A spot given to the overlay is not touched again here;
// without an overlay it is deleted. A failed allocation ends with 0, with the earlier spots
// already handed on.
int CMapInducement::AddIconSpots(COverlan* overlay) {
  if (!m_pIcons) return 0;
  for (const CIconNode* n = m_pIcons->next; n; n = n->next) {
    auto* spot = new (std::nothrow) CInducementIconSpot;
    if (!spot) return 0;
    spot->SetIcon(n->icon, 16);
    spot->SetLatitude(n->latitude);
    spot->SetLongitude(n->longitude);
    if (overlay) overlay->AddIconSpot(spot);
    else delete spot;
  }
  return 1;
}

// Appends the file's records to m_IconCodes, where AddCrossIcon takes the first match. A line that
// cannot be parsed, an empty one included, ends the reading with 0; the records before it stay.
int CMapInducement::LoadIconCodeTable() {
  WCHAR path[260] = {};
  SETTING_GetString("Setting", "LandFile", "\\My Flash Disk\\land2.init", path, 260, nullptr);
  FILE* file = path[0] ? _wfopen(path, u"r") : nullptr;
  if (!file) return 0;
  int result = 1;
  WCHAR buffer[256];
  while (fgetws(buffer, 256, file)) {
    std::u16string line(buffer);
    // The rest of a line longer than the buffer is skipped, not read as a line of its own.
    if (line.empty() || line.back() != u'\n')
      for (int c = Host_fgetwc(file); c != -1 && c != u'\n'; c = Host_fgetwc(file)) {
      }
    // Lines that start with # are passed over before parsing, since one without a tab would end
    // the reading.
    if (!line.empty() && line[0] == u'#') continue;
    MAP_IconCode record;
    if (!MAP_ParseIconCodeLine(line, &record)) {
      result = 0;
      break;
    }
    m_IconCodes.push_back(record);
  }
  std::fclose(file);
  return result;
}

// Adds a point only when the car is at least 500 coordinate units from the last one. Differences
// of 300 and 400 give a distance of 500, and 500 / 10 = 50 is kept; 499 gives 49 and is dropped.
int CMapInducement::AddTracePoint(COverlan* overlay, LONG longitude, LONG latitude) {
  // In 64 bits, since squares soon pass 32: 100000 squared is 10000000000.
  const int64_t dx = std::llabs(static_cast<int64_t>(longitude) - m_ptLastTrace.longitude);
  const int64_t dy = std::llabs(static_cast<int64_t>(latitude) - m_ptLastTrace.latitude);
  const int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  if (d / 10 < 50) return 0;
  CIconSpot* spot = CIconSpot::New();
  if (!spot) return 0;
  // Moved only once the spot exists, so a failed allocation is tried again at the next position.
  m_ptLastTrace = APP_GeoPoint{longitude, latitude};
  spot->SetLongitude(longitude);
  spot->SetLatitude(latitude);
  spot->SetIconIndex(OVERLAN_TRACE_POINT_ICON);
  if (overlay) overlay->AddIconSpot(spot);
  else CIconSpot::Free(spot);
  // Kept even without an overlay, when the spot itself has been freed.
  m_TracePoints.push_back(APP_GeoPoint{longitude, latitude});
  return 1;
}

// Keeps the clock text that MAP_ArrivalText reads. A null text empties it, which turns the arrival
// time into stars.
void CMapInducement::SetGpsTime(const WCHAR* text) {
  const size_t n = BoundedLength(text, MAP_GPS_TIME_CHARS - 1);
  for (size_t i = 0; i < n; ++i) m_szGpsTime[i] = text[i];
  m_szGpsTime[n] = 0;
}

namespace {

// A text in a rectangle with an item's font and a colour; the DC's font and colour are put back. A
// font that cannot be made leaves the text out.
void TextWithFont(HDC dc, CScreenData* layout, int fontItem, COLORREF colour, const std::u16string& text, RECT area,
                  UINT flags) {
  LOGFONTW font{};
  if (!layout->GetFont(fontItem, &font)) return;
  HFONT made = CreateFontIndirectW(&font);
  if (!made) return;
  HGDIOBJ oldFont = SelectObject(dc, made);
  // The mask drops the top byte, which GDI reads as the kind of colour value and not as part of
  // the colour.
  const COLORREF oldColour = SetTextColor(dc, colour & 0xFFFFFF);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), -1, &area, flags);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  // The font must leave the DC before it is deleted.
  SelectObject(dc, oldFont);
  DeleteObject(made);
}

// The width a text takes in a layout item's font; 0 when the font cannot be made.
int TextWidth(HDC dc, CScreenData* layout, int fontItem, const std::u16string& text) {
  LOGFONTW font{};
  if (!layout->GetFont(fontItem, &font)) return 0;
  HFONT made = CreateFontIndirectW(&font);
  if (!made) return 0;
  HGDIOBJ oldFont = SelectObject(dc, made);
  SIZE size{};
  const BOOL measured = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, oldFont);
  DeleteObject(made);
  return measured ? static_cast<int>(size.cx) : 0;
}

// The height a text takes in a layout item's font, drawn with the DrawText flags into a box `width`
// wide (wrapped there with DT_WORDBREAK); 0 when the font cannot be made.
int TextHeight(HDC dc, CScreenData* layout, int fontItem, const std::u16string& text, int width, UINT flags) {
  LOGFONTW font{};
  if (!layout->GetFont(fontItem, &font)) return 0;
  HFONT made = CreateFontIndirectW(&font);
  if (!made) return 0;
  HGDIOBJ oldFont = SelectObject(dc, made);
  RECT box{0, 0, width, 0};
  // DT_CALCRECT measures without drawing, so no pixel changes here.
  const int height = DrawTextW(dc, text.c_str(), -1, &box, flags | DT_CALCRECT);
  SelectObject(dc, oldFont);
  DeleteObject(made);
  return std::max(height, 0);
}

// The junction board's two texts in the texts' box: the way's name from 6 px below the top, wrapped
// and centred, and "方面" under it, at the middle of the box when the name leaves room there, else
// right under the name's last line. DT_VCENTER alone does not centre a text that may wrap, so "方面"
// gets a line of its own. A name too long for the box keeps the whole lines that fit above "方面" at
// the bottom: a driver reads the name and "方面" apart, never one over the other.
void DrawJunctionTexts(HDC dc, CScreenData* layout, COLORREF colour, const std::u16string& name, const RECT& box) {
  const int width = box.right - box.left;
  // Without a line height nothing can be placed, and the division further down would be by zero.
  const int line = TextHeight(dc, layout, 62, u"方面", width, DT_SINGLELINE);
  if (line <= 0) return;
  RECT nameArea = box;
  nameArea.top = box.top + 6;
  const int nameHeight = TextHeight(dc, layout, 62, name, width, DT_CENTER | DT_WORDBREAK);
  RECT word = box;
  // In a box 100 high with lines of 16, a name 32 high ends at 38, so the word starts at the
  // middle, 42. A name 80 high ends at 86, the word would start there, and 86 + 16 passes the
  // bottom.
  word.top = std::max<LONG>(box.top + (box.bottom - box.top - line) / 2, nameArea.top + nameHeight);
  if (word.top + line > box.bottom) {
    word.top = std::max<LONG>(box.top, box.bottom - line);
    // In that second case the word starts at 84 and the name gets (84 - 6) / 16 = 4 whole lines,
    // ending at 70.
    nameArea.bottom = nameArea.top + std::max<LONG>(0, (word.top - nameArea.top) / line) * line;
  } else {
    nameArea.bottom = word.top;
  }
  word.bottom = word.top + line;
  TextWithFont(dc, layout, 62, colour, u"方面", word, DT_CENTER | DT_SINGLELINE);
  if (nameArea.bottom > nameArea.top) TextWithFont(dc, layout, 62, colour, name, nameArea, DT_CENTER | DT_WORDBREAK);
}

// A text of the panel in an item's rectangle, font and first colour, centred.
void PanelText(HDC dc, CScreenData* layout, int index, const std::u16string& text) {
  if (const ScreenItem* item = layout->GetRecord(index))
    TextWithFont(dc, layout, index, item->colour, text, layout->GetRect(index), DT_CENTER | DT_VCENTER);
}

// Stretches the top-left width x height pixels of an image onto a rectangle.
BOOL StretchImage(HDC dc, HDC* source, CResImage* image, const RECT& to, int width, int height) {
  // A missing image or bitmap gives FALSE. The DC is made when *source is null and is left there
  // for the caller to use again and delete.
  if (!image || !image->GetBitmap()) return FALSE;
  if (!*source) *source = CreateCompatibleDC(dc);
  if (!*source) return FALSE;
  HGDIOBJ old = SelectObject(*source, image->GetBitmap());
  const BOOL done = StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, *source, 0, 0, width,
                               height, SRCCOPY);
  // Takes the image's bitmap out of the DC, as a bitmap can be selected into only one DC at a
  // time.
  SelectObject(*source, old);
  return done;
}

}  // namespace

// Gives the y of a point's mark: on the bar within 700 m, else at a fixed place, record 50 for
// mode 2 and record 49 for mode 1. With a bar from 40 to 240 a point at 0 m gets 240 - 0 - 9 = 231
// and one at 700 m about 31.
int CMapInducement::GuidePointY(const CGuidePointNode* point, int mode, CScreenData* layout) const {
  if (!point || !layout) return 0;
  if (point->distance <= 700) {
    const ScreenItem* bar = layout->GetRecord(48);
    if (!bar) return 0;
    // The bar's height field is its bottom y.
    const int top = bar->y, bottom = bar->height;
    return bottom - static_cast<int>(static_cast<double>(bottom - top) * (1.0 / 700) * point->distance) - 9;
  }
  const ScreenItem* place = layout->GetRecord(mode == 2 ? 50 : 49);
  return mode == 0 || !place ? 0 : place->y;
}

// Draws a point of kind 1 as the goal flag and any other by its facility class, small or stretched
// to the large size. A class whose icon is -1 draws nothing and answers 1, and that is tested
// before the kind.
int CMapInducement::DrawGuidePointIcon(const CGuidePointNode* point, HDC dc, int large, int y, CScreenData* layout) {
  const int icon = MAP_FacilityIconIndex(point->facilityClass);
  if (icon < 0) return 1;
  if (point->kind == 1) {
    const ScreenItem* flag = layout->GetRecord(17);
    CResImage* image = GetImage(MAP_IMG_FLAG_GOAL, 0);
    if (!flag || !image || !image->Blt(flag->x, y, flag->width, flag->height, m_hParentWnd, dc, 0)) {
      ReportDrawError("DrawBitmap", "IDB_NML01_RALLY_G");
      return 0;
    }
    return 1;
  }
  if (!large) {
    const ScreenItem* small = layout->GetRecord(14);
    CResImage* image = GetImage(MAP_IMG_SMALL_FACILITY, icon);
    if (!small || !image || !image->Blt(small->x, y, small->width, small->height, m_hParentWnd, dc, 0)) {
      ReportDrawError("DrawBitmap", "IDB_NML01_RALLY");
      return 0;
    }
    return 1;
  }
  const ScreenItem* big = layout->GetRecord(15);
  if (!big) return 0;
  const RECT to{big->x, y, big->x + big->width, y + big->height};
  // The DC stays in m_hLargeIconDC between frames, so it is not made again for each icon.
  return StretchImage(dc, &m_hLargeIconDC, GetImage(MAP_IMG_LARGE_FACILITY, icon), to, 18, 18) ? 1 : 0;
}

// Draws the background, up to four marks, three texts and the cross name, in that order, since
// each lies over what came before. A missing background is a failure; having no points is not, and
// leaves the background alone.
int CMapInducement::DrawNormalPanel(HDC dc, CScreenData* layout) {
  if (!layout) return 0;
  const ScreenItem* background = layout->GetRecord(13);
  CResImage* bg = GetImage(MAP_IMG_NORMAL_BG, 0);
  if (!background || !bg ||
      !bg->Blt(background->x, background->y, background->width, background->height, m_hParentWnd, dc, 0)) {
    ReportDrawError("DrawBitmap", "IDB_R_NML01_17");
    return 0;
  }
  if (!m_pGuidePoints || !m_pGuidePoints->next) return 1;

  // The list is sorted by distance, so these are the four nearest points ahead; those at 0 m or
  // less are left out. far counts the ones beyond the bar's 700 m.
  const CGuidePointNode* taken[4] = {};
  int count = 0, far = 0;
  for (const CGuidePointNode* n = m_pGuidePoints->next; n && count < 4; n = n->next)
    if (n->distance > 0) {
      taken[count++] = n;
      far += n->distance > 700;
    }
  if (count == 0) return 1;
  int y[4] = {};
  // Runs from the farthest point back. With three points beyond 700 m the two farthest get mode 2
  // and the nearest of the three gets mode 1; a single one gets mode 2. Points on the bar get mode
  // 0, which GuidePointY does not look at for them.
  int remaining = far;
  for (int i = count - 1; i >= 0; --i) {
    int mode = 0;
    if (remaining > 1) {
      mode = 2;
      --remaining;
    } else if (remaining == 1) {
      mode = far == 1 ? 2 : 1;
      remaining = 0;
    }
    y[i] = GuidePointY(taken[i], mode, layout);
  }
  // Marks nearer than 17 pixels are pushed 16 apart; the comparison is unsigned, so near the top
  // nothing is pushed.
  for (int i = 1; i < count; ++i)
    if (y[i] != y[i - 1] && static_cast<unsigned>(y[i - 1] - 17) < static_cast<unsigned>(y[i])) y[i] = y[i - 1] - 16;

  const ScreenItem* bar = layout->GetRecord(48);
  const ScreenItem* far1 = layout->GetRecord(49);
  const ScreenItem* far2 = layout->GetRecord(50);
  const ScreenItem* via = layout->GetRecord(18);
  // Farthest first, so that a nearer mark covers a farther one where they meet.
  for (int i = count - 1; i >= 0; --i) {
    // A mark pushed up past the top of the bar is not drawn, unless it lands exactly on one of the
    // two far places. With the bar's top at 40 the limit is 31.
    const bool onBar = (far1 && y[i] == far1->y) || (far2 && y[i] == far2->y) || (bar && y[i] >= bar->y - 9);
    if (!onBar) continue;
    const int kind = taken[i]->kind;
    if (kind == 1 || kind == 7) {
      // Only the first point, and only nearer than 700 m, gets the large icon.
      DrawGuidePointIcon(taken[i], dc, i == 0 && taken[i]->distance < 700, y[i], layout);
    } else if (kind >= 2 && kind <= 6) {
      // Kinds 2 to 6 are the via points and use images 0 to 4.
      CResImage* mark = GetImage(MAP_IMG_ROUTE_VIA, kind - 2);
      if (!via || !mark || !mark->TransparentBlt(via->x, y[i], via->width, via->height, 0xFF00FF, m_hParentWnd, dc)) {
        ReportDrawError("DrawBitmap", "IDB_NML01_RALLY_G");
        return 0;
      }
    }
  }

  // taken[0] exists here, as a count of 0 has returned above.
  PanelText(dc, layout, 56, MAP_DistanceText(taken[0]->distance));
  PanelText(dc, layout, 58, MAP_ArrivalText(m_szGpsTime, m_nRemainTime));
  PanelText(dc, layout, 57, MAP_RemainDistanceText(m_nRemainDistance));

  if (!m_szCrossName[0]) return 1;
  const ScreenItem* box = layout->GetRecord(59);
  if (!box) return 1;
  RECT measure{0, 0, 0, 0};
  // Measured and later drawn in the font that the frame's DC brings, which is one reason why
  // PanelKey holds that font.
  DrawTextW(dc, m_szCrossName, -1, &measure, 0x425);
  const int textWidth = measure.right - measure.left;
  RECT area = layout->GetRect(59);
  if (textWidth > box->width) {
    // A wide name widens the box evenly about its middle, with 9 pixels to spare on each side: an
    // item at x 50 with width 100 and a text of 120 give 31 to 169, still centred on 100.
    area.left = box->x + box->width / 2 - textWidth / 2 - 9;
    area.right = area.left + textWidth + 18;
  }
  HDC source = nullptr;
  StretchImage(dc, &source, GetImage(MAP_IMG_CROSS_NAME_BOX, 0), area, box->width, box->height);
  if (source) DeleteDC(source);
  const COLORREF oldColour = SetTextColor(dc, box->colour & 0xFFFFFF);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, m_szCrossName, -1, &area, DT_CENTER | DT_VCENTER);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  return 1;
}

namespace {
// Copies image `index` of a set at (x, y) with an item's size; false when it cannot.
bool Put(CMapInducement& panels, HDC dc, CScreenData* layout, MAP_PanelImageSet set, int index, int sizeItem, int x,
         int y, bool transparent, HWND window) {
  // Only the size comes from the layout; the place is the caller's, since the lanes sit at
  // computed positions.
  const ScreenItem* size = layout->GetRecord(sizeItem);
  CResImage* image = panels.GetImage(set, index);
  if (!size || !image) return false;
  return transparent ? image->TransparentBlt(x, y, size->width, size->height, 0xFF00FF, window, dc) != 0
                     : image->Blt(x, y, size->width, size->height, window, dc, 0) != 0;
}
}  // namespace

// Draws one lane in steps: its arrow, the route arrow over it, the addition 18 pixels lower and
// the line towards the next lane. The first step that fails ends the lane with 0, and DrawLanes
// then gives up the strip.
int CMapInducement::DrawLane(const CLaneNode* lane, int x, int y, HDC dc, bool separator, CScreenData* layout) {
  // An arrow outside the image sets draws no arrow.
  if (lane->arrow >= 0 && lane->arrow <= 28 &&
      !Put(*this, dc, layout, MAP_IMG_LANE_ARROW, lane->arrow, 22, x, y, false, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_ARROW");
    return 0;
  }
  // Attributes 2 and 4 mark a lane of the route. The route set has no picture for arrow 0, so its
  // index is the arrow less one: arrow 5 uses image 4.
  if ((lane->attribute == 2 || lane->attribute == 4) && lane->arrow >= 1 && lane->arrow <= 28 &&
      !Put(*this, dc, layout, MAP_IMG_LANE_ROUTE_ARROW, lane->arrow - 1, 24, x, y, true, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_ARROW");
    return 0;
  }
  if (lane->addition == 2 && !Put(*this, dc, layout, MAP_IMG_LANE_ADD_LEFT, 0, 29, x, y + 18, false, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_ADD_L");
    return 0;
  }
  if (lane->addition == 1 && !Put(*this, dc, layout, MAP_IMG_LANE_ADD_RIGHT, 0, 30, x, y + 18, false, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_ADD_R");
    return 0;
  }
  if (lane->addition == 0 && !Put(*this, dc, layout, MAP_IMG_LANE_ADD_NONE, 0, 28, x, y + 18, false, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_ADD_R");
    return 0;
  }
  if (separator && !Put(*this, dc, layout, MAP_IMG_LANE_LINE_1, 0, 25, x + 18, y, false, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_LINE");
    return 0;
  }
  return 1;
}

// Answers 1 only when the whole strip was drawn, and DrawHighwayPanel places its junction board by
// that. No lanes, or none that belongs to the route, gives 0 with nothing drawn.
int CMapInducement::DrawLanes(HDC dc, CScreenData* layout) {
  if (!layout) return 0;
  const ScreenItem* origin = layout->GetRecord(m_bHighwayMode ? 23 : 22);
  if (!origin) return 0;
  int x = origin->x;
  // Outside highway mode the strip goes to the top edge when there is no cross name.
  int y = m_bHighwayMode ? origin->y : (m_szCrossName[0] ? origin->y : 0);
  if (!m_pLanes || m_pLanes->count <= 0 || !m_pLanes->next) return 0;
  const int count = m_pLanes->count;
  // The origin is the middle of the strip and a lane takes 20 pixels. With x 120 and 3 lanes it
  // starts at 120 - 32 = 88, the lanes stand at 90, 110 and 130, and the right edge line comes at
  // 148.
  x -= 10 * count + 2;
  bool route = false;
  const CLaneNode* lane = m_pLanes->next;
  // Also makes sure that count nodes really exist, because the loops below walk them without a
  // test.
  for (int i = 0; i < count; ++i, lane = lane->next) {
    if (!lane) {
      ReportDrawFailure("m_pWork = NULL.\n");
      return 0;
    }
    route = route || lane->attribute == 2 || lane->attribute == 4;
  }
  if (!route) return 0;
  const CLaneNode* first = m_pLanes->next;
  const CLaneNode* last = first;
  for (int i = 1; i < count; ++i) last = last->next;
  // An outer lane with an addition on its outer side gets a different edge line from a plain one.
  auto edge = [&](bool added, int at) {
    return added ? Put(*this, dc, layout, MAP_IMG_LANE_LINE_3, 0, 27, at, y, false, m_hParentWnd)
                 : Put(*this, dc, layout, MAP_IMG_LANE_LINE_2, 0, 26, at, y, false, m_hParentWnd);
  };
  if (!edge(first->addition == 2, x) ||
      !Put(*this, dc, layout, MAP_IMG_LANE_LINE_4, 0, 69, x - 1, y, false, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_LINE");
    return 0;
  }
  x += 2;
  lane = first;
  for (int i = 0; i < count; ++i, lane = lane->next) {
    if (!DrawLane(lane, x, y, dc, i + 1 < count, layout)) return 0;
    x += 20;
  }
  if (!edge(last->addition == 1, x - 2) || !Put(*this, dc, layout, MAP_IMG_LANE_LINE_4, 0, 69, x, y, false, m_hParentWnd)) {
    ReportDrawError("DrawBitmap", "IDB_LANE_LINE");
    return 0;
  }
  return 1;
}

// Narrows the common text area by position, so that the texts share one board: position 0 gives up
// 81 pixels on the right and position 2 on the left, both starting 29 lower, while position 1
// keeps the full width near the top. Font and colour must be set in the DC by the caller.
int CMapInducement::DrawSignItem(int32_t position, int32_t type, const WCHAR* text, const RECT& area, HDC dc,
                                 CScreenData* layout) {
  RECT place = area;
  if (position == 0) place.top += 29, place.right -= 81;
  else if (position == 1) place.top += 5;
  else if (position == 2) place.left += 81, place.top += 29;
  // Type 1 is the route's own item, and only it draws an arrow, chosen by its position and the
  // board's pattern.
  if (type == 1) {
    const ScreenItem* arrow = layout->GetRecord(32);
    CResImage* image = GetImage(MAP_IMG_SIGN_ARROW, MAP_SignArrowImage(position, m_nSignPattern));
    if (!arrow || !image || !image->TransparentBlt(arrow->x, arrow->y, arrow->width, arrow->height, 0xFF00FF, m_hParentWnd, dc)) {
      ReportDrawError("DrawBitmap", "IDB_SIGN_PAT");
      return 0;
    }
  }
  DrawTextW(dc, text, -1, &place, DT_CENTER | DT_WORDBREAK);
  return 1;
}

// The lanes come first and their answer is dropped, so signs can show without lanes. The board and
// its texts need an item of type 1; a pattern without an image leaves out the board but not the
// texts.
int CMapInducement::DrawLaneAndSign(HDC dc, CScreenData* layout) {
  if (!layout) return 0;
  DrawLanes(dc, layout);
  bool routeItem = false;
  for (const CSignItemNode* n = m_pSignItems ? m_pSignItems->next : nullptr; n; n = n->next) routeItem = routeItem || n->type == 1;
  if (!routeItem) return 0;
  if (m_bSignBoard != 1) return 1;
  const int pattern = MAP_SignPatternImage(m_nSignPattern);
  if (pattern >= 0) {
    const ScreenItem* board = layout->GetRecord(33);
    CResImage* image = GetImage(MAP_IMG_SIGN_BOARD, 0);
    // SRCAND lets the map show through the board. A pixel drawn this way depends on the frame,
    // which is why PanelLayer keeps two drawings.
    if (!board || !image || !image->Blt(board->x, board->y, board->width, board->height, m_hParentWnd, dc, SRCAND)) {
      ReportDrawError("DrawBitmap", "IDB_R_HWY01_BG");
      return 0;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    // The fifth point repeats the first and closes the frame.
    const POINT frame[] = {{board->x, board->y},
                           {board->x + board->width - 1, board->y},
                           {board->x + board->width - 1, board->y + board->height},
                           {board->x, board->y + board->height},
                           {board->x, board->y}};
    Polyline(dc, frame, 5);
    SelectObject(dc, old);
    DeleteObject(pen);
    const ScreenItem* patternItem = layout->GetRecord(31);
    CResImage* patternImage = GetImage(MAP_IMG_SIGN_PATTERN, pattern);
    if (!patternItem || !patternImage ||
        !patternImage->TransparentBlt(patternItem->x, patternItem->y, patternItem->width, patternItem->height, 0xFF00FF,
                                      m_hParentWnd, dc)) {
      ReportDrawError("DrawBitmap", "IDB_SIGN_PAT");
      return 0;
    }
  }
  const ScreenItem* texts = layout->GetRecord(55);
  LOGFONTW font{};
  // Without the font the board stays without texts, which is no failure.
  if (!texts || !layout->GetFont(55, &font)) return 1;
  HFONT made = CreateFontIndirectW(&font);
  if (!made) return 1;
  HGDIOBJ oldFont = SelectObject(dc, made);
  const COLORREF oldColour = SetTextColor(dc, texts->colour & 0xFFFFFF);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const RECT area = layout->GetRect(55);
  for (const CSignItemNode* n = m_pSignItems->next; n; n = n->next)
    if (!DrawSignItem(n->position, n->type, n->text, area, dc, layout)) break;
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  SelectObject(dc, oldFont);
  DeleteObject(made);
  return 1;
}


int CMapInducement::DrawHighwayFacility(const CGuidePointNode* point, HDC dc, int row, CScreenData* layout) {
  // The item tables below have three entries each, so any other row is refused.
  if (!point || !layout || row < 0 || row > 2) return 0;
  static const int kRows[3] = {37, 38, 39}, kArrows[3] = {42, 41, 40}, kIcons[3] = {53, 52, 51};
  static const int kNameFonts[3] = {63, 64, 65}, kDistanceFonts[3] = {66, 67, 68};
  const ScreenItem* rowItem = layout->GetRecord(kRows[row]);
  CResImage* background = GetImage(MAP_IMG_HWY_ROWS, row);
  if (!rowItem || !background ||
      !background->Blt(rowItem->x, rowItem->y, rowItem->width, rowItem->height, m_hParentWnd, dc, 0)) {
    ReportDrawError("DrawBitmap", "IDB_HWY01_B");
    return 0;
  }
  const ScreenItem* arrowItem = layout->GetRecord(kArrows[row]);
  // Each row has three arrow images: row 2 with class 4 takes 2 * 3 + 1 = 7.
  CResImage* arrow = GetImage(MAP_IMG_HWY_ROW_ARROWS, row * 3 + MAP_HighwayArrowKind(point->facilityClass));
  if (!arrowItem || !arrow ||
      !arrow->TransparentBlt(arrowItem->x, arrowItem->y, arrowItem->width, arrowItem->height, 0xFF00FF, m_hParentWnd, dc)) {
    ReportDrawError("DrawBitmap", "IDB_NML01_RALLY_G");
    return 0;
  }
  const ScreenItem* iconItem = layout->GetRecord(kIcons[row]);
  if (iconItem) {
    int x = iconItem->x;
    for (int icon : MAP_ServiceIcons(point->services, m_nFacilMaxCount)) {
      CResImage* image = GetImage(MAP_IMG_SERVICE_ICONS, icon);
      if (!image || !image->Blt(x, iconItem->y, iconItem->width, iconItem->height, m_hParentWnd, dc, 0)) {
        ReportDrawError("DrawBitmap", "IDB_HWY01_B");
        return 0;
      }
      // With the setting at 0 the icons stand 16 pixels apart; m_nFacilOffset adds to that.
      x += m_nFacilOffset + 16;
    }
  }
  RECT inner = layout->GetRect(kRows[row]);
  inner.left += 3, inner.top += 3, inner.right -= 3, inner.bottom -= 3;
  // The row holds one line: a long facility name ("Roquebrune-Cap Martin") ends where the distance
  // begins instead of running into it.
  const std::u16string distance = MAP_HighwayDistanceText(point->distance);
  RECT nameArea = inner;
  const int distanceWidth = TextWidth(dc, layout, kDistanceFonts[row], distance);
  // The 4 pixels keep the name off the distance, and max keeps the area from turning inside out
  // when the distance fills the row. If the distance cannot be measured, the name has the whole
  // row.
  if (distanceWidth > 0) nameArea.right = std::max(nameArea.left, inner.right - distanceWidth - 4);
  TextWithFont(dc, layout, kNameFonts[row], RGB(255, 255, 255), point->name, nameArea, 0);
  TextWithFont(dc, layout, kDistanceFonts[row], RGB(255, 255, 255), distance, inner, DT_RIGHT | DT_BOTTOM);
  return 1;
}

// Draws the backgrounds, the still picture under the animation, up to three facilities, two texts,
// the lanes and the junction board. The answer is 0 also when there is merely no sign item of type
// 1, so failures are counted in m_nDrawFaults and not read from the answer.
int CMapInducement::DrawHighwayPanel(HDC dc, CScreenData* layout) {
  if (!layout) return 0;
  const struct {
    int item;
    MAP_PanelImageSet set;
    const char* name;
  } parts[] = {{34, MAP_IMG_HWY_BG, "IDB_R_HWY01_BG"},
               {35, MAP_IMG_HWY_BG_B, "IDB_R_HWY01_08_B"},
               {36, MAP_IMG_ROUTE_GOAL, "IDB_R_HWY01_08_B"}};
  for (const auto& part : parts) {
    const ScreenItem* item = layout->GetRecord(part.item);
    CResImage* image = GetImage(part.set, 0);
    if (!item || !image || !image->Blt(item->x, item->y, item->width, item->height, m_hParentWnd, dc, 0)) {
      ReportDrawError("DrawBitmap", part.name);
      return 0;
    }
  }
  // The still picture is moved back by item 44's offset, the same that StartAnimation gives the
  // window at item 43 as its source offset.
  const ScreenItem* still = layout->GetRecord(43);
  const ScreenItem* offset = layout->GetRecord(44);
  CResImage* stillImage = GetImage(MAP_IMG_HWY_ANIMATION, 0);
  if (!still || !offset || !stillImage ||
      !stillImage->Blt(still->x - offset->x, still->y - offset->y, still->width, still->height, m_hParentWnd, dc, 0)) {
    ReportDrawError("DrawBitmap", "IDB_R_HWY01_ANIME");
    return 0;
  }
  // The nearest points come first. A row that fails reports it and does not stop the next ones.
  int row = 0;
  for (const CGuidePointNode* n = m_pGuidePoints ? m_pGuidePoints->next : nullptr; n && row < 3; n = n->next, ++row)
    DrawHighwayFacility(n, dc, row, layout);

  if (const ScreenItem* remain = layout->GetRecord(60))
    TextWithFont(dc, layout, 60, remain->colour, MAP_HighwayRemainText(m_nRemainDistance), layout->GetRect(60), DT_VCENTER);
  if (const ScreenItem* arrival = layout->GetRecord(61))
    TextWithFont(dc, layout, 61, arrival->colour, MAP_HighwayArrivalText(m_szGpsTime, m_nRemainTime),
                 layout->GetRect(61), DT_CENTER | DT_VCENTER);

  // Without lanes the junction board goes to the top, in copies of its rectangles: the layout stays
  // as it is for the next frame.
  RECT board = layout->GetRect(46), arrowPlace = layout->GetRect(45), texts = layout->GetRect(62);
  if (!DrawLanes(dc, layout))
    for (RECT* r : {&board, &arrowPlace, &texts}) {
      // Keeps the height: 40 to 120 becomes 0 to 80. bottom must change first, while top still
      // holds its old value.
      r->bottom -= r->top;
      r->top = 0;
    }
  const CSignItemNode* sign = nullptr;
  // The board has room for one item, so the first of type 1 in arrival order is taken.
  for (const CSignItemNode* n = m_pSignItems ? m_pSignItems->next : nullptr; n && !sign; n = n->next)
    if (n->type == 1) sign = n;
  if (!sign) return 0;
  CResImage* boardImage = GetImage(MAP_IMG_HWY_JUNCTION_BOARD, 0);
  if (!boardImage || !boardImage->Blt(board.left, board.top, board.right - board.left, board.bottom - board.top,
                                      m_hParentWnd, dc, SRCAND)) {
    ReportDrawError("DrawBitmap", "IDB_R_HWY01_BG");
    return 0;
  }
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  const POINT frame[] = {{board.left, board.top}, {board.right - 1, board.top}, {board.right - 1, board.bottom},
                         {board.left, board.bottom}, {board.left, board.top}};
  Polyline(dc, frame, 5);
  SelectObject(dc, old);
  DeleteObject(pen);
  const ScreenItem* textItem = layout->GetRecord(62);
  const COLORREF colour = textItem ? textItem->colour : 0;
  DrawJunctionTexts(dc, layout, colour, sign->text, texts);
  CResImage* arrow = GetImage(MAP_IMG_HWY_JUNCTION_ARROWS, MAP_JunctionArrow(sign->position));
  if (!arrow || !arrow->TransparentBlt(arrowPlace.left, arrowPlace.top + 60, arrowPlace.right - arrowPlace.left,
                                       arrowPlace.bottom - arrowPlace.top, 0xFF00FF, m_hParentWnd, dc)) {
    ReportDrawError("DrawBitmap", "IDB_NML01_RALLY_G");
    return 0;
  }
  return 1;
}

// Marks the start, the via points, the points of kind 7 and the goal on the map, the goal last so
// that it lies on top. A mark that fails is reported and the others still follow; the answer is 1
// in any case.
int CMapInducement::DrawRouteMarks(CVistrel* engine, HDC dc, const RECT& rect, CScreenData* layout) {
  if (!engine || !layout) return 1;
  RECT view = rect;
  const long scale = engine->GetRealScale();
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  auto at = [&](LONG longitude, LONG latitude, long* x, long* y) {
    engine->GetViewPoint(&view, longitude, latitude, scale, x, y);
    // Lets through points up to 17 pixels outside the left or top edge, so that a mark partly on
    // the map is still drawn.
    return *x + 18 > 0 && *x < width && *y + 18 > 0 && *y < height;
  };
  auto mark = [&](CResImage* image, int sizeItem, int x, int y, bool transparent, const char* name) {
    const ScreenItem* size = layout->GetRecord(sizeItem);
    const BOOL done = size && image &&
                      (transparent ? image->TransparentBlt(x, y, size->width, size->height, 0xFF00FF, m_hParentWnd, dc)
                                   : image->Blt(x, y, size->width, size->height, m_hParentWnd, dc, 0));
    if (!done) ReportDrawError("DrawBitmap", name);
  };
  long x = 0, y = 0;
  if (at(m_ptStart.longitude, m_ptStart.latitude, &x, &y))
    mark(GetImage(MAP_IMG_ROUTE_START, 0), 19, static_cast<int>(x) - 9, static_cast<int>(y) - 9, false,
         "IDB_R_SET01_ROOT_START");
  for (const CViaPointNode* v = m_pViaList ? m_pViaList->next : nullptr; v; v = v->next)
    if (v->shown == 1 && at(v->longitude, v->latitude, &x, &y))
      mark(GetImage(MAP_IMG_ROUTE_VIA, v->index), 21, static_cast<int>(x) - 9, static_cast<int>(y) - 9, false,
           "IDB_R_SET01_ROOT");
  for (const CGuidePointNode* g = m_pGuidePoints ? m_pGuidePoints->next : nullptr; g; g = g->next)
    if (g->kind == 7 && at(g->longitude, g->latitude, &x, &y))
      mark(GetImage(MAP_IMG_FLAG_POINT2, 0), 54, static_cast<int>(x) - 7, static_cast<int>(y) - 9, true,
           "IDB_NML01_RALLY_G");
  if (at(m_ptGoal.longitude, m_ptGoal.latitude, &x, &y))
    mark(GetImage(MAP_IMG_ROUTE_GOAL, 0), 20, static_cast<int>(x) - 9, static_cast<int>(y) - 9, false,
         "IDB_R_SET01_ROOT_GOAL");
  return 1;
}

// Counts even when the report is kept quiet, since DrawPanelLayer reads the count after both
// drawings to decide whether it may keep the layer.
void CMapInducement::ReportDrawError(const char* function, const char* name) {
  ++m_nDrawFaults;
  if (!m_bQuietDraw) APP_ReportImageError(function, name);
}

void CMapInducement::ReportDrawFailure(const char* text) {
  ++m_nDrawFaults;
  if (!m_bQuietDraw) APP_ReportFailure(text);
}

// Panel 0 is the highway panel, 1 the normal one and 2 the lanes and signs. The same numbers index
// m_pPanelLayers and choose the fields in PanelKey, so a new panel has to be added in all three
// places.
void CMapInducement::DrawPanelOnly(HDC dc, CScreenData* layout, int panel) {
  if (panel == 0) {
    DrawHighwayPanel(dc, layout);
  } else if (panel == 1) {
    DrawNormalPanel(dc, layout);
  } else {
    DrawLaneAndSign(dc, layout);
  }
}

namespace {
// Appends the raw bytes, so T must have no padding and hold no text of its own: a pointer is
// compared by address, not by what it points to.
template <typename T>
void KeyPut(std::string* key, const T& value) {
  key->append(reinterpret_cast<const char*>(&value), sizeof value);
}
void KeyText(std::string* key, const char16_t* text, size_t n) {
  // The length goes first, so that neighbouring texts cannot run together: "ab" and "c" differ
  // from "a" and "bc".
  KeyPut(key, n);
  key->append(reinterpret_cast<const char*>(text), n * sizeof(char16_t));
}
void KeyText(std::string* key, const char16_t* text) {
  // Needs a terminated text that is not null.
  size_t n = 0;
  while (text[n]) ++n;
  KeyText(key, text, n);
}
}  // namespace

// Puts together what a panel's drawing depends on; equal keys must mean equal pixels. A value
// newly read by a panel has to be added here, or the old drawing would stay on screen. The images
// are not part of it, which is why Init drops the layers when it loads them.
std::string CMapInducement::PanelKey(HDC dc, CScreenData* layout, int panel) const {
  std::string key;
  KeyPut(&key, panel);
  KeyPut(&key, layout);
  KeyPut(&key, m_hParentWnd);
  // What the frame's DC brings to the panels' texts.
  LOGFONTW font{};
  // font starts as zeros, so a DC that gives no font still yields the same bytes each time.
  if (HGDIOBJ f = GetCurrentObject(dc, OBJ_FONT)) GetObjectW(f, sizeof font, &font);
  KeyPut(&key, font);
  KeyPut(&key, GetTextColor(dc));
  KeyPut(&key, GetBkColor(dc));
  KeyPut(&key, GetBkMode(dc));
  KeyPut(&key, GetTextAlign(dc));
  // The layout's panel items (places, colours, fonts), should it be read again.
  for (int item = 13; item <= 69; ++item)
    if (const ScreenItem* r = layout->GetRecord(item)) {
      // Items 13 to 69 are the ones the panels ask for; an item outside that range needs a wider
      // loop. The number goes in with the values, so that a missing record cannot pass for
      // another.
      for (int32_t v : {item, r->x, r->y, r->width, r->height, static_cast<int32_t>(r->colour), r->fontHeight})
        KeyPut(&key, v);
      KeyText(&key, r->face);
    }
  KeyText(&key, m_szCrossName);  // every panel: the lane strip's place depends on it
  // The clock, the distances and the guide points matter to panels 0 and 1 only, so the lane and
  // sign strip can keep its layer while the distance counts down.
  if (panel != 2) {
    KeyText(&key, m_szGpsTime);
    for (int32_t v : {m_nRemainTime, m_nRemainDistance, m_nFacilMaxCount, m_nFacilOffset}) KeyPut(&key, v);
    for (const CGuidePointNode* n = m_pGuidePoints ? m_pGuidePoints->next : nullptr; n; n = n->next) {
      KeyText(&key, n->name.data(), n->name.size());
      for (int32_t v : {n->facilityClass, n->kind, n->distance, static_cast<int32_t>(n->services)}) KeyPut(&key, v);
    }
  }
  // The normal panel draws neither lanes nor signs, so a change in them does not cost it its
  // layer.
  if (panel != 1) {
    for (int32_t v : {m_bSignBoard, m_nSignPattern, m_bHighwayMode}) KeyPut(&key, v);
    if (m_pLanes) KeyPut(&key, m_pLanes->count);
    for (const CLaneNode* n = m_pLanes ? m_pLanes->next : nullptr; n; n = n->next)
      for (int32_t v : {n->arrow, n->attribute, n->addition}) KeyPut(&key, v);
    // Marks the end of the lanes, as the sign items that follow begin with integers too.
    KeyPut(&key, int32_t{-1});
    for (const CSignItemNode* n = m_pSignItems ? m_pSignItems->next : nullptr; n; n = n->next) {
      KeyPut(&key, n->position);
      KeyPut(&key, n->type);
      KeyText(&key, n->text);
    }
  }
  return key;
}

// The lane and sign strip goes over the normal panel, hence the order. The highway panel draws its
// own lanes and sign board and needs no second layer.
void CMapInducement::DrawPanels(HDC dc, CScreenData* layout, bool highway) {
  if (highway) {
    DrawPanelLayer(dc, layout, 0);
  } else {
    DrawPanelLayer(dc, layout, 1);
    DrawPanelLayer(dc, layout, 2);
  }
}

// A key that is new since the last frame draws straight on the frame; the same key once more fills
// the layer; after that the layer is only laid. With one key in three frames running, the panel is
// drawn once on the frame, then twice into the layer, then not at all.
void CMapInducement::DrawPanelLayer(HDC dc, CScreenData* layout, int panel) {
  BITMAP frame{};
  HGDIOBJ target = GetCurrentObject(dc, OBJ_BITMAP);
  // Without a layout or a bitmap to measure in the DC there is nothing to model a layer on, so the
  // panel is drawn directly.
  if (!layout || !target || !GetObjectW(target, sizeof frame, &frame)) return DrawPanelOnly(dc, layout, panel);
  std::unique_ptr<PanelLayer>& slot = m_pPanelLayers[panel];
  if (!slot || slot->width != frame.bmWidth || slot->height != frame.bmHeight || slot->bpp != frame.bmBitsPixel) {
    // Freed before the new one is made, so that two sets of frame-sized bitmaps do not exist at
    // once.
    slot.reset();
    auto made = std::make_unique<PanelLayer>();
    if (!made->Make(dc, frame.bmWidth, frame.bmHeight, frame.bmBitsPixel)) return DrawPanelOnly(dc, layout, panel);
    // Stored only when complete, so a slot holds no half-made layer; after a failure the next
    // frame tries again.
    slot = std::move(made);
  }
  PanelLayer& layer = *slot;
  std::string key = PanelKey(dc, layout, panel);
  if (key != layer.key) {
    // A panel whose data changed since the last frame (the nearest point's distance while driving)
    // is drawn on the frame: its layer would cost two drawings each frame. One that stays for a
    // frame gets its layer.
    if (key != layer.seen) {
      layer.seen = std::move(key);
      return DrawPanelOnly(dc, layout, panel);
    }
    const size_t bytes = static_cast<size_t>(layer.stride) * static_cast<size_t>(layer.height);
    // Cells recognises untouched pixels by exactly these two fills, so they are laid afresh before
    // each pair of drawings.
    std::memset(layer.bits[0], 0xFF, bytes);
    std::memset(layer.bits[1], 0, bytes);
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    m_nDrawFaults = 0;
    for (int i = 0; i < 2; ++i) {
      HDC into = layer.dc[i];
      HGDIOBJ oldFont = font ? SelectObject(into, font) : nullptr;
      // The layer's DCs have text settings of their own, and some panel texts, the cross name for
      // one, use what the frame's DC holds. Without these copies they would look different once
      // the layer is laid.
      SetTextColor(into, GetTextColor(dc));
      SetBkColor(into, GetBkColor(dc));
      SetBkMode(into, GetBkMode(dc));
      SetTextAlign(into, GetTextAlign(dc));
      // The second drawing repeats the first: its failures were told already.
      m_bQuietDraw = i == 1;
      DrawPanelOnly(into, layout, panel);
      m_bQuietDraw = false;
      // The frame's font goes back: it may be deleted while the layer is kept.
      if (oldFont) SelectObject(into, oldFont);
    }
    layer.Cells();
    // A panel that failed is drawn again next frame, as it was before it had a layer.
    layer.key = m_nDrawFaults ? std::string() : layer.seen;
  }
  // Reached with a layer just drawn and with an older one whose key still matches. A drawing that
  // had faults is laid as well, but with its empty key only for this frame.
  layer.Lay(dc);
}
