/*
 * Keeps a page of row buttons over a list of records, scrolls it as a ring, and posts screen
 * changes to the main window; screens derive from it. CreateCtrl makes the controls from the
 * layout, ArrangeRows places them and sets how many rows are in use, a Set...Rows call or SetList
 * binds the records, and ScrollRows writes the texts. That order matters, because paging and
 * drawing both depend on m_nRows. The row array stores bare pointers, so the lists behind it must
 * outlive their display. Hand-offs to other screens fill the shared context first and post the
 * change message last.
 */
#include "searchscreen/result_list.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/app_context.h"
#include "app/data_damage.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

namespace {

// Passed to SetRowText as the prefix, so it carries its own two leading spaces.
const WCHAR kNoData[] = u"  該当するデータがありませんでした。";
const WCHAR kAllSuffix[] = u"全て";
// The label and row texts are bounded by their settings; a value past this is a damaged file.
constexpr int kMaxTextSetting = 0x7FFF;

void PlaceWindow(CWnd& window, const SCR_ItemRect& r) {
  if (window.GetSafeHwnd())
    SetWindowPos(window.GetSafeHwnd(), HWND_TOP, r.x, r.y, r.width, r.height, SWP_SHOWWINDOW);
}

void Show(CWnd& window, bool shown) { SCR_Show(window, shown); }

bool MakeControl(CScreenData* data, HWND parent, CWnd* control, int item) {
  return SCR_MakeControl(data, parent, control, item);
}

}  // namespace

// Stops at the first failure, so the window is created only after its image has loaded; null data
// gives false.
bool SCR_MakeControl(CScreenData* data, HWND parent, CWnd* control, int item) {
  return data && data->LoadImage(control, item) && data->CreateControl(parent, control, item);
}

void SCR_Show(CWnd& window, bool shown) {
  if (window.GetSafeHwnd()) ShowWindow(window.GetSafeHwnd(), shown ? SW_SHOW : SW_HIDE);
}

int SCR_PaintScreen(HWND window, HDC dc, HBITMAP background, const WCHAR* text, RECT textRect, COLORREF colour,
                    UINT format) {
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    WFC_TRACE("CreateCompatibleDC Error.");
    return -1;
  }
  RECT client{};
  GetClientRect(window, &client);
  if (background) {
    HGDIOBJ old = SelectObject(memory, background);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The old bitmap goes back before DeleteDC, because a bitmap can be selected into only one
    // device context at a time and the background is needed again at the next paint.
    SelectObject(memory, old);
  }
  DeleteDC(memory);
  if (text && text[0]) {
    CDC* wrapper = CDC::FromHandle(dc);
    wrapper->SetBkMode(TRANSPARENT);
    wrapper->SetTextColor(colour);
    wrapper->DrawText(text, -1, &textRect, format);
    delete wrapper;
  }
  return 0;
}

// The capacity includes the terminator: with capacity 4, "abcdef" becomes "abc". A null source
// gives an empty text.
void SCR_CopyText(WCHAR* dst, int capacity, const WCHAR* src) {
  if (!dst || capacity <= 0) return;
  int n = 0;
  if (src)
    for (; n < capacity - 1 && src[n]; ++n) dst[n] = src[n];
  dst[n] = 0;
}

// Only the last two characters count, so a name that consists of nothing but the suffix also
// matches.
bool SCR_IsAllEntry(const WCHAR* name) {
  if (!name) return false;
  const size_t length = wcslen(name);
  return length >= 2 && name[length - 2] == kAllSuffix[0] && name[length - 1] == kAllSuffix[1];
}

CResultList::CResultList() {
  m_pScreenData = new (std::nothrow) CScreenData;
  if (m_pScreenData) m_pScreenData->LoadFile(u"ResultList.rsu", -1);
  int maxWord = SETTING_GetInt("Search", "LabelMaxWord", 192, nullptr);
  if (maxWord > kMaxTextSetting) maxWord = kMaxTextSetting;
  // One more than the setting, for the terminator: 192 characters need a buffer of 193.
  m_nTextMax = maxWord + 1;
  m_pszRowText = static_cast<WCHAR*>(std::calloc(static_cast<size_t>(m_nTextMax), sizeof(WCHAR)));
  m_RowArray.SetSize(0);
}

// OnDestroy is called directly as well, since without a window no WM_DESTROY would release the
// buffers. It nulls what it frees, so a second run does no harm.
CResultList::~CResultList() {
  Destroy();
  OnDestroy(0, 0);
}

void CResultList::SetAppContext(CAppContext* context) {
  if (!context) {
    WFC_TRACE("Nothing CScreenData Error.");
    return;
  }
  m_pContext = context;
}

void CResultList::SetLabel(const WCHAR* text) { SCR_CopyText(m_szLabel, SCR_LABEL_MAX + 1, text); }

// An item missing from the layout gives an all-zero rectangle instead of an error.
void CResultList::CopyItemRects(SCR_ItemRect* dst, int n, const CScreenData& screenData, int firstItem) {
  for (int i = 0; i < n; ++i) {
    const ScreenItem* item = screenData.GetRecord(firstItem + i);
    dst[i] = item ? SCR_ItemRect{item->x, item->y, item->width, item->height} : SCR_ItemRect{};
  }
}

// Layout items: 0 background, 1 to 7 rows, 8 to 11 paging keys, 12 and 13 scroll pair, 14 map key,
// 15 back key, 16 to 21 the alternative positions of keys and pair, 22 and 23 the alternative
// pair, 24 the label. The first failure returns -1 and leaves the controls made so far.
int CResultList::CreateCtrl() {
  CScreenData* data = m_pScreenData;
  if (!data || !hwnd_) return -1;
  m_rcLabel = data->GetRect(24);
  if (m_bLoadBackground) {
    if (!data->LoadImage(&m_Background, 0)) return -1;
    m_hBackBitmap = m_Background.GetBitmap();
  }
  if (MakeRows(data, 1) != 0) return -1;
  for (int k = 0; k < 4; ++k)
    if (!MakeControl(data, hwnd_, &m_PageKeys[k], 8 + k)) return -1;
  CopyItemRects(m_rcPageKeys, 4, *data, 8);
  CopyItemRects(m_rcPageKeysAlt, 4, *data, 16);
  for (int k = 0; k < 2; ++k)
    if (!MakeControl(data, hwnd_, &m_Scroll[k], 12 + k)) return -1;
  // The alternative pair is optional; m_bAltScroll tells ArrangeRows whether it may switch to it.
  const ScreenItem* alt = data->GetRecord(22);
  if (alt && alt->valid) {
    for (int k = 0; k < 2; ++k)
      if (!MakeControl(data, hwnd_, &m_ScrollAlt[k], 22 + k)) return -1;
    m_bAltScroll = 1;
  }
  CopyItemRects(m_rcScroll, 2, *data, 12);
  CopyItemRects(m_rcScrollAlt, 2, *data, 20);
  m_pScroll = m_Scroll;
  if (!MakeControl(data, hwnd_, &m_MapKey, 14)) return -1;
  if (!MakeControl(data, hwnd_, &m_BackKey, 15)) return -1;
  return 0;
}

int CResultList::MakeRows(CScreenData* data, int firstItem) {
  int rows = SETTING_GetInt("Search", "StandardListNum", 0, nullptr);
  // The item after the last row is the first paging key: an eighth row would be made from it.
  if (rows > SCR_MAX_ROWS) rows = SCR_MAX_ROWS;
  delete[] m_pRowButtons;
  m_pRowButtons = nullptr;
  m_nRowCount = 0;
  if (rows <= 0) return 0;
  m_pRowButtons = new (std::nothrow) CBmpBtn[rows];
  if (!m_pRowButtons) return -1;
  m_nRowCount = rows;
  for (int r = 0; r < rows; ++r)
    if (!MakeControl(data, hwnd_, &m_pRowButtons[r], firstItem + r)) return -1;
  // The first row's rectangle is the template from which ArrangeRows computes the place and size
  // of all rows.
  GetWindowRect(m_pRowButtons[0].GetSafeHwnd(), &m_rcRow);
  return 0;
}

// Appends one record per line. On failure the records already added stay in the list, so a caller
// may find it partly filled.
LONG SCR_ReadRecordLines(const WCHAR* path, SCH_PoiList* list, bool (*parse)(const std::u16string&, SCH_PoiRecord*)) {
  constexpr LONG kFail = static_cast<LONG>(0x80004005L);
  std::vector<std::u16string> lines;
  try {
    LoadTextLines(path, &lines);
    for (std::u16string& line : lines) {
      while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
      SCH_PoiRecord* record = SCH_PoiRecord::New();
      if (!record) return kFail;
      // A record belongs to the list only once Add succeeds; until then it has to be deleted here.
      if (!parse(line, record) || list->Add(record) < 0) {
        SCH_PoiRecord::Delete(record);
        return kFail;
      }
    }
  } catch (const std::bad_alloc&) {
    return kFail;
  }
  return 0;
}

// The list takes the point over when Add succeeds; otherwise it is deleted here and the record
// stays without it.
bool SCR_AddPoint(SCH_PoiRecord* record, LONG lon, LONG lat) {
  SCH_PoiPointList* points = record->GetPointList();
  SCH_PoiPoint* point = points ? SCH_PoiPoint::New() : nullptr;
  if (!point) return false;
  point->SetLongitude(lon);
  point->SetLatitude(lat);
  if (points->Add(point) < 0) {
    SCH_PoiPoint::Delete(point);
    return false;
  }
  return true;
}

// ---- rows ----

const WCHAR* CResultList::RecordName(const void* record) const {
  // The rows are untyped pointers, so the cast is right only while m_nListKind matches the bound
  // list. A missing record or name gives an empty text, never null.
  const WCHAR* name = nullptr;
  if (record) {
    switch (m_nListKind) {
      case kAddressList:
        name = static_cast<const SCH_AddressRecord*>(record)->GetName();
        break;
      case kGenreList:
        name = static_cast<const SCH_GenreEntry*>(record)->GetName();
        break;
      default:
        name = static_cast<const SCH_PoiRecord*>(record)->GetName();
        break;
    }
  }
  return name ? name : u"";
}

namespace {

// Rebuilds the array in list order, except that the first whole-area entry goes to the front.
template <class List>
int FillAllFirst(CPointerArray& array, List& list, const WCHAR* (*name)(const void*)) {
  // Emptying the array drops pointers only, not records. With names A, B全て, C, D全て the result is
  // B全て, A, C, D全て: later whole-area entries keep their place.
  array.SetSize(0);
  bool found = false;
  const DWORD count = list.GetCount();
  for (DWORD i = 0; i < count; ++i) {
    void* record = list.At(i);
    if (!found && SCR_IsAllEntry(name(record))) {
      found = true;
      array.InsertAt(0, record);
    } else {
      array.SetAtGrow(array.GetSize(), record);
    }
  }
  return array.GetSize();
}

const WCHAR* PoiName(const void* r) { return r ? static_cast<const SCH_PoiRecord*>(r)->GetName() : nullptr; }
const WCHAR* AddressName(const void* r) {
  return r ? static_cast<const SCH_AddressRecord*>(r)->GetName() : nullptr;
}
const WCHAR* GenreName(const void* r) { return r ? static_cast<const SCH_GenreEntry*>(r)->GetName() : nullptr; }

}  // namespace

// Returns the last index, so -1 stands for an empty list. Nothing is drawn until ScrollRows is
// called.
int CResultList::ShowOwnRows(int kind, int count) {
  m_nListKind = kind;
  m_nTop = 0;
  EnablePaging(count - 1);
  m_pList = &m_RowArray;
  return count - 1;
}

int CResultList::SetPoiRows(SCH_PoiList& list) {
  return ShowOwnRows(kPoiList, FillAllFirst(m_RowArray, list, PoiName));
}

int CResultList::SetAddressRows(SCH_AddressList& list) {
  return ShowOwnRows(kAddressList, FillAllFirst(m_RowArray, list, AddressName));
}

int CResultList::SetGenreRows(SCH_GenreList& list) {
  return ShowOwnRows(kGenreList, FillAllFirst(m_RowArray, list, GenreName));
}

// Keeps the address of the caller's array, which must therefore outlive its use here. m_nListKind
// is left alone and has to suit the records already.
int CResultList::SetList(CPointerArray& array) {
  m_nTop = 0;
  EnablePaging(array.GetSize() - 1);
  m_pList = &array;
  return array.GetSize() - 1;
}

void* CResultList::RowAt(int offset) const {
  const int count = GetListCount();
  if (count <= 0) return nullptr;
  int index = m_nTop + offset;
  // Wraps past the end: with 10 records, top 8 and offset 3, index 11 becomes 1. The count is
  // subtracted once only, so top plus offset must stay below twice the count.
  if (index > count - 1) index -= count;
  return m_pList->GetAt(index);
}

// Clears the images and the shared text buffer, but the button keeps its caption until SetRowText
// runs.
void CResultList::ClearRow(int r) {
  CBmpBtn* row = GetRowButton(r);
  if (!row) return;
  row->SetIcon(nullptr);
  row->SetBitmap(nullptr);
  if (m_pszRowText) m_pszRowText[0] = 0;
}

// Prefix and name share the buffer: with m_nTextMax 193, a prefix of two spaces leaves room for
// 190 characters of the name. The name may be null, the prefix may not.
void CResultList::SetRowText(int r, const WCHAR* prefix, const WCHAR* name) {
  CBmpBtn* row = GetRowButton(r);
  if (!row || !m_pszRowText) return;  // without a buffer the row keeps its text
  int n = 0;
  for (const WCHAR* p = prefix; *p && n < m_nTextMax - 1; ++p) m_pszRowText[n++] = *p;
  for (const WCHAR* p = name ? name : u""; *p && n < m_nTextMax - 1; ++p) m_pszRowText[n++] = *p;
  m_pszRowText[n] = 0;
  SetWindowTextW(row->GetSafeHwnd(), m_pszRowText);
}

void CResultList::FillRow(int r, void* record) {
  const WCHAR* name = RecordName(record);
  if (m_nListKind == kPoiList && m_bRowIcons && record) {
    HICON icon = nullptr;
    // The cast to unsigned short keeps codes above 32767 from being widened as negative numbers: a
    // stored -1 is looked up as 65535.
    if (m_pContext)
      icon = m_pContext->m_MapEngine.GetLogoIcon(
          static_cast<unsigned short>(static_cast<const SCH_PoiRecord*>(record)->GetClassCode()));
    GetRowButton(r)->SetIcon(icon);
    SetRowText(r, u"", name);
  } else {
    SetRowText(r, u"  ", name);
  }
}

void CResultList::ScrollRows(int step) { ScrollRowsWith(step); }

bool CResultList::PageStep(int id) {
  if (!m_pScreenData) return false;
  // In the order of items 8 to 11: page back, row back, row forward, page forward. With 7 rows in
  // use that is -7, -1, 1, 7.
  const int steps[4] = {-m_nRows, -1, 1, m_nRows};
  for (int k = 0; k < 4; ++k)
    if (id == m_pScreenData->GetId(8 + k)) {
      ScrollRows(steps[k]);
      return true;
    }
  return false;
}

void CResultList::ScrollRowsWith(int step) {
  const int count = GetListCount();
  const int moved = m_nTop + step;
  if (moved >= 0 && moved <= count - 1) {
    m_nTop = moved;
  } else {
    // Wraps at both ends. With 10 records, top 0 and step -1 give |1 - 10| = 9; top 9 and step 1
    // give |10 - 10| = 0; top 8 and step 7 give |15 - 10| = 5. With 3 records, top 0 and step -7
    // give 4, which the remainder below brings to 1.
    m_nTop = std::abs(std::abs(moved) - std::abs(count));
    // A step longer than the list would leave the ring; the page stays inside it.
    if (count > 0 && m_nTop > count - 1) m_nTop %= count;
  }
  if (count <= 0) m_nTop = 0;
  int index = m_nTop;
  for (int r = 0; r < m_nRows && r < m_nRowCount; ++r) {
    ClearRow(r);
    CBmpBtn* row = GetRowButton(r);
    if (count <= 0) {
      // Damaged search data gives no answers: the list says that, not that nothing matched.
      const std::u16string damage = r == 0 ? APP_SearchDamageNotice() : std::u16string();
      SetRowText(r, r == 0 ? (damage.empty() ? kNoData : u"  ") : u"", damage.c_str());
      row->SetLook(FALSE);
      continue;
    }
    FillRow(r, m_pList->GetAt(index));
    row->SetLook(TRUE);
    ++index;
    // A list shorter than the page is not repeated: with 3 records, 7 rows and top 0, index
    // reaches 3 after the third row, and the other four are blanked and switched off.
    if (count < m_nRows && index > count - 1) {
      for (int rest = r + 1; rest < m_nRows && rest < m_nRowCount; ++rest) {
        ClearRow(rest);
        SetRowText(rest, u"", u"");
        GetRowButton(rest)->SetLook(FALSE);
      }
      break;
    }
    // A longer list runs on from its start, so with 10 records and top 8 the rows show 8, 9, 0, 1
    // and so on.
    if (index > count - 1) index = 0;
  }
  UpdateThumb();
}

void CResultList::UpdateThumb() {
  const int count = GetListCount();
  // The thumb moves only in a laid-out list that is longer than the page.
  if (m_nShowCmd != 5 || !(m_nRows - 1 < count - 1) || !m_pScroll) return;
  HWND track = m_pScroll[0].GetSafeHwnd();
  HWND thumb = m_pScroll[1].GetSafeHwnd();
  if (!track || !thumb) return;
  RECT t{}, k{};
  GetWindowRect(track, &t);
  GetWindowRect(thumb, &k);
  const LONG h = k.bottom - k.top;
  const LONG range = (t.bottom - h) - t.top;
  // Top 0 puts the thumb at the start of the track, the last record at its end. For a track from
  // 100 to 300 and a thumb 40 high the range is 160, so top 5 of 11 records gives 100 + 80 = 180.
  const int y = t.top + static_cast<int>(std::floor(static_cast<double>(m_nTop) / (count - 1) * range));
  SetWindowPos(thumb, HWND_TOP, k.left, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}

void CResultList::EnablePaging(int lastIndex) {
  // Paging needs more records than rows: with 7 rows, a last index of 6 still fits the page and 7
  // does not.
  const bool possible = m_nRows - 1 < lastIndex;
  for (CBmpBtn& key : m_PageKeys)
    if (key.GetSafeHwnd()) key.SetLook(possible ? TRUE : FALSE);
  if (m_pScroll)
    for (int k = 0; k < 2; ++k) Show(m_pScroll[k], possible && m_nShowCmd != 0);
}

void CResultList::HideAllScroll() {
  for (CPicture& p : m_Scroll) Show(p, false);
  for (CPicture& p : m_ScrollAlt) Show(p, false);
}

// The low four bits of mode choose the rows, 0x100 the alternative positions. Keys and scroll pair
// are shown here whatever the list length, so EnablePaging or one of the Set...Rows calls has to
// follow to switch them off for a short list.
void CResultList::ArrangeRows(int mode) {
  m_bLaidOut = 1;
  m_nTop = 0;
  const SCR_ItemRect* keys = m_rcPageKeys;
  const SCR_ItemRect* pair = m_rcScroll;
  if (mode & 0x100) {
    if (m_bAltScroll) {
      m_pScroll = m_ScrollAlt;
      for (CPicture& p : m_Scroll) Show(p, false);
    }
    keys = m_rcPageKeysAlt;
    pair = m_rcScrollAlt;
  } else {
    m_pScroll = m_Scroll;
    if (m_bAltScroll)
      for (CPicture& p : m_ScrollAlt) Show(p, false);
  }
  const int rowMode = mode & 15;
  // Mode 8 overrides either choice above with the own rectangles, which CreateCtrl does not fill;
  // they must be set beforehand.
  if (rowMode == 8) {
    keys = m_rcPageKeysOwn;
    pair = m_rcScrollOwn;
  }
  for (int k = 0; k < 4; ++k) PlaceWindow(m_PageKeys[k], keys[k]);
  for (int k = 0; k < 2; ++k) PlaceWindow(m_pScroll[k], pair[k]);
  m_nShowCmd = 5;

  const int h = m_rcRow.bottom - m_rcRow.top;
  const int width = m_rcRow.right - m_rcRow.left;
  int used = 0, firstSlot = 0, extra = 0;
  // Modes 2 and 4 leave the first one or two row places free. In mode 4, with rows 40 high
  // starting at 100, the first row lands at 100 + 2 * 40 + 1 = 181.
  switch (rowMode) {
    case 1:
    case 8:
      used = m_nRowCount;
      break;
    case 2:
      used = m_nRowCount - 1;
      firstSlot = 1;
      break;
    case 4:
      used = m_nRowCount - 2;
      firstSlot = 2;
      extra = 1;
      break;
    default:
      used = 0;
      break;
  }
  // A small row setting can go below zero here: one row in mode 4 gives -1.
  if (used < 0) used = 0;
  m_nRows = used;
  for (int r = 0; r < m_nRowCount; ++r) {
    HWND row = m_pRowButtons[r].GetSafeHwnd();
    if (!row) continue;
    if (r < used)
      SetWindowPos(row, HWND_TOP, m_rcRow.left, m_rcRow.top + (r + firstSlot) * h + extra, width, h, SWP_SHOWWINDOW);
    else
      ShowWindow(row, SW_HIDE);
  }
  if (rowMode != 1 && rowMode != 2 && rowMode != 4 && rowMode != 8) {
    for (CBmpBtn& key : m_PageKeys) Show(key, false);
    HideAllScroll();
  }
  Show(m_MapKey, true);
  Show(m_BackKey, true);
}

// Only the handle is kept, so holder must live as long as it is painted. A holder without a bitmap
// changes nothing and returns null, otherwise the former handle comes back.
HBITMAP CResultList::SetBackground(CResImage& holder) {
  if (!holder.GetBitmap()) return nullptr;
  HBITMAP previous = m_hBackBitmap;
  m_hBackBitmap = holder.GetBitmap();
  return previous;
}

// ---- hand-offs ----

void CResultList::ClearSearchData() { AppContext_ClearSearchData(m_pContext); }

void CResultList::RequestScreen(int returnId, int nextId) {
  if (!m_pContext) return;
  CAppContext& c = *m_pContext;
  c.m_hScreenWnd = hwnd_;
  c.m_nNextScreenId = nextId;
  // Saved before the next line overwrites it.
  c.m_nPrevReturnScreenId = c.m_nReturnScreenId;
  c.m_nReturnScreenId = returnId;
  PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pContext),
               reinterpret_cast<LPARAM>(this));
}

void CResultList::LeaveTo(int returnId, int nextId) {
  ClearSearchData();
  RequestScreen(returnId, nextId);
}

void CResultList::ChoosePoint(SCH_PoiRecord* record, int returnId) {
  if (!m_pContext || !record) return;
  // Filled before the request is posted, so the next screen finds the point in the context and
  // does not need this list.
  m_pContext->m_ChosenPoint.CopyFrom(*record);
  EnsurePoiPoint(&m_pContext->m_ChosenPoint);
  RequestScreen(returnId, 6);
}

void CResultList::ChooseAddress(SCH_AddressRecord* record, int returnId) {
  if (!m_pContext || !record) return;
  SCH_PoiRecord& point = m_pContext->m_ChosenPoint;
  // Texts and points of an earlier choice must not stay with the address.
  point.FreeStrings();
  point.SetName(record->GetName());
  point.SetAddress(record->GetFullName());
  point.SetLatitude(record->GetLatitude());
  point.SetLongitude(record->GetLongitude());
  EnsurePoiPoint(&point);
  RequestScreen(returnId, 6);
}

void CResultList::JumpToMap(LONG latitude, LONG longitude, int returnId) {
  if (!m_pContext) return;
  m_pContext->m_MapEngine.SetLatitude(latitude);
  m_pContext->m_MapEngine.SetLongitude(longitude);
  ClearSearchData();
  RequestScreen(returnId, 2);
}

// Unlike RequestScreen this names the window as the one underneath, leaves the previous return id
// alone and posts no screen pointer, so the list stays in place below the box.
void CResultList::OpenMessageBox(int returnId, int boxId) {
  if (!m_pContext) return;
  CAppContext& c = *m_pContext;
  c.m_nNextScreenId = boxId;
  c.m_nReturnScreenId = returnId;
  c.m_hUnderWnd = hwnd_;
  c.m_hScreenWnd = nullptr;
  c.m_hDialogWnd = nullptr;
  PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pContext), 0);
}

namespace {

template <class List, class Record>
void Trim(List& list, int from, void (*remove)(Record*)) {
  if (from < 0) return;
  // Runs from the back so that the remaining indices stay valid: from 2 with five entries removes
  // 4, 3, 2. A record that could not be removed is not deleted, since the list still points to it.
  for (LONG i = static_cast<LONG>(list.GetCount()) - 1; i >= from; --i) {
    Record* record = list.At(static_cast<DWORD>(i));
    if (list.RemoveAt(static_cast<DWORD>(i)) >= 0) remove(record);
  }
}

}  // namespace

void CResultList::TrimAddressList(SCH_AddressList& list, int from) { Trim(list, from, &SCH_AddressRecord::Delete); }
void CResultList::TrimGenreList(SCH_GenreList& list, int from) { Trim(list, from, &SCH_GenreEntry::Delete); }
void CResultList::TrimPoiList(SCH_PoiList& list, int from) { Trim(list, from, &SCH_PoiRecord::Delete); }

// ---- messages ----

LRESULT CResultList::OnDestroy(WPARAM, LPARAM) {
  // The pointers into the records go first, then the buttons and the layout. Zero counts and null
  // pointers keep later calls from using freed rows.
  m_RowArray.SetSize(0);
  m_pList = nullptr;
  delete[] m_pRowButtons;
  m_pRowButtons = nullptr;
  m_nRowCount = 0;
  m_nRows = 0;
  delete m_pScreenData;
  m_pScreenData = nullptr;
  std::free(m_pszRowText);
  m_pszRowText = nullptr;
  return 0;
}

LRESULT CResultList::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  // Before the first layout nothing is drawn, but BeginPaint and EndPaint must still run, or
  // Windows would keep sending WM_PAINT for the same region.
  if (!m_bLaidOut) {
    EndPaint(hwnd_, &ps);
    return 0;
  }
  // During a search the label is left out and only the background is painted.
  const int result = SCR_PaintScreen(hwnd_, dc, m_hBackBitmap, m_bSearching ? nullptr : m_szLabel, m_rcLabel,
                                     RGB(255, 255, 255), DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOCLIP);
  EndPaint(hwnd_, &ps);
  return result;
}

const WFC_MSGMAP* CResultList::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_DESTROY, CResultList, OnDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CResultList, OnPaint),
      WFC_END_OF_MAP,
  };
  // Linked to the map of CWnd; derived classes name this static map as their parent in the same
  // way and so inherit the painting and the clean-up.
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

const WFC_MSGMAP* CResultList::GetMessageMap() const { return ClassMessageMap(); }
