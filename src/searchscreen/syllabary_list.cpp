/*
 * Sorts search results into ten columns by the first kana of their reading and lets the user pick
 * a column, whose records the base class then shows as rows. A split fills the columns with
 * pointers to the records of the caller's list, so they are good only while that list keeps its
 * records. After a split, MarkEmptyColumns covers the columns without records, HitColumn turns a
 * tap into a column, and SelectColumn passes that column to SetList. ShowTable moves or hides the
 * table and its marks together with the rows.
 */
#include "searchscreen/syllabary_list.h"

#include <cstdio>
#include <new>

#include "wincompat/wstring.h"

namespace {

// The index here is the column index everywhere else. Voiced and semi-voiced kana stand with their
// base row, so a reading that starts with パ gives 5.
const WCHAR* const kKanaRows[SCR_KANA_ROWS] = {
    u"アイウエオ",
    u"カキクケコガギグゲゴ",
    u"サシスセソザジズゼゾ",
    u"タチツテトダヂヅデド",
    u"ナニヌネノ",
    u"ハヒフヘホバビブベボパピプペポ",
    u"マミムメモ",
    u"ヤユヨ",
    u"ラリルレロ",
    u"ワヲン",
};

bool IsFullWidthDigit(WCHAR c) { return c >= 0xFF10 && c <= 0xFF19; }

// The window is moved even when it ends up hidden, which keeps its rectangle right for later hit
// tests.
void Place(CWnd& window, const SCR_ItemRect& r, bool shown) {
  if (!window.GetSafeHwnd()) return;
  SetWindowPos(window.GetSafeHwnd(), HWND_TOP, r.x, r.y, r.width, r.height, shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
}

void Hide(CWnd& window) {
  if (window.GetSafeHwnd()) ShowWindow(window.GetSafeHwnd(), SW_HIDE);
}

void ShowOnTop(CWnd& window) {
  if (window.GetSafeHwnd())
    SetWindowPos(window.GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// GetWindowRect also answers for hidden windows, so a mark that is not showing still counts as a
// tap target. HitColumn depends on this.
bool Holds(const CWnd& window, POINT screenPoint) {
  RECT r{};
  return window.GetSafeHwnd() && GetWindowRect(window.GetSafeHwnd(), &r) && PtInRect(&r, screenPoint);
}

}  // namespace

CSyllabaryList::CSyllabaryList() {
  m_nKanaRow = 0;
  m_pSyllabaryData = new (std::nothrow) CScreenData;
  if (m_pSyllabaryData) m_pSyllabaryData->LoadFile(u"SyllabaryList.rsu", -1);
}

CSyllabaryList::~CSyllabaryList() {
  // The explicit OnDestroy call frees the data even if no window ever existed. This class's part
  // of it can run twice, since the pointer is nulled and the columns are already empty.
  Destroy();
  OnDestroy(0, 0);
}

int CSyllabaryList::CreateCtrl() {
  CScreenData* data = m_pSyllabaryData;
  if (!data || !data->LoadImage(&m_TableKey, 0) || !data->CreateControl(hwnd_, &m_TableKey, 0)) return -1;
  // Layout items used here: 0 the table, 1-10 the selection marks, 11-20 the empty marks, 21 the
  // table's second position, 22-31 the column rectangles that go with it.
  CopyItemRects(&m_rcTable, 1, *data, 21);
  for (int r = 0; r < SCR_KANA_ROWS; ++r) {
    // Images alternate between the two marks: column 3 has selection image 139 on item 4 and empty
    // image 138 on item 14.
    const int ids[2] = {133 + 2 * r, 132 + 2 * r};
    CPicture* marks[2] = {&m_SelMarks[r], &m_EmptyMarks[r]};
    const int items[2] = {r + 1, r + 11};
    for (int m = 0; m < 2; ++m) {
      if (!data->CreateControl(hwnd_, marks[m], items[m]) || !marks[m]->SetBitmap(static_cast<WORD>(ids[m]))) {
        char text[48];
        std::snprintf(text, sizeof text, "SetBitmap ID[ %d ] Error.", ids[m]);
        WFC_TRACE(text);
        return -1;
      }
    }
  }
  CopyItemRects(m_rcColumns, SCR_KANA_ROWS, *data, 22);
  return CResultList::CreateCtrl();
}

int CSyllabaryList::KanaRowOf(const WCHAR* reading) {
  if (!reading || !reading[0]) return -1;
  for (int r = 0; r < SCR_KANA_ROWS; ++r)
    for (const WCHAR* p = kKanaRows[r]; *p; ++p)
      if (*p == reading[0]) return r;
  return -1;
}

void CSyllabaryList::EmptyKanaRows() {
  for (CPointerArray& row : m_KanaRows) row.SetSize(0);
}

namespace {

// Places each record in its kana row: the first whole-area entry at the front of row 0.
template <class List, class Reading>
void Split(CPointerArray* rows, List& list, Reading reading, bool digitsToLastRow) {
  bool allFound = false;
  for (DWORD i = 0; i < list.GetCount(); ++i) {
    auto* record = list.At(i);
    // The first whole-area entry skips the reading test and leads column 0; a later one is sorted
    // by its reading like any other record.
    if (!allFound && SCR_IsAllEntry(record->GetName())) {
      allFound = true;
      rows[0].InsertAt(0, record);
      continue;
    }
    const WCHAR* text = reading(record);
    int row = CSyllabaryList::KanaRowOf(text);
    // With digitsToLastRow set, a reading that starts with a full-width digit such as １ goes to
    // column 9. ASCII digits do not qualify.
    if (row < 0 && digitsToLastRow && text && IsFullWidthDigit(text[0])) row = SCR_KANA_ROWS - 1;
    // A record that still has no row is left out of the columns, yet the split functions return
    // the size of the whole list.
    if (row >= 0) rows[row].SetAtGrow(rows[row].GetSize(), record);
  }
}

}  // namespace

int CSyllabaryList::SplitPois(SCH_PoiList& list) {
  EmptyKanaRows();
  Split(m_KanaRows, list, [](const SCH_PoiRecord* r) { return r->GetReading(); }, false);
  m_nListKind = kPoiList;
  m_nTop = 0;
  return static_cast<int>(list.GetCount());
}

int CSyllabaryList::SplitAddresses(SCH_AddressList& list) {
  EmptyKanaRows();
  Split(m_KanaRows, list, [](const SCH_AddressRecord* r) { return r->GetReading(); }, true);
  m_nListKind = kAddressList;
  m_nTop = 0;
  return static_cast<int>(list.GetCount());
}

void CSyllabaryList::MarkEmptyColumns() {
  for (int r = 0; r < SCR_KANA_ROWS; ++r) {
    if (m_KanaRows[r].GetSize() == 0) ShowOnTop(m_EmptyMarks[r]);
    else Hide(m_EmptyMarks[r]);  // a column that has records since the last split
  }
}

int CSyllabaryList::HitColumn(POINT point) {
  if (!m_TableKey.GetSafeHwnd()) return -1;
  // The point arrives in the table's client coordinates, but the marks are compared by their
  // screen rectangles.
  ClientToScreen(m_TableKey.GetSafeHwnd(), &point);
  // This pass ends before any mark is touched, so a tap on an empty column leaves the current
  // selection mark showing. A tap outside all columns gets past it, and the next loop then hides
  // every mark.
  for (int r = 0; r < SCR_KANA_ROWS; ++r)
    if (Holds(m_SelMarks[r], point) && m_KanaRows[r].GetSize() == 0) return -1;
  int hit = -1;
  for (int r = 0; r < SCR_KANA_ROWS; ++r) {
    if (hit < 0 && Holds(m_SelMarks[r], point)) {
      ShowOnTop(m_SelMarks[r]);
      hit = r;
    } else {
      Hide(m_SelMarks[r]);
    }
  }
  return hit;
}

int CSyllabaryList::SelectColumn(int r) {
  RECT client{};
  GetClientRect(m_SelMarks[0].GetSafeHwnd(), &client);
  // Imitates a tap just inside column r, on the bottom pixel line. It takes all columns to be as
  // wide as the first and to start at the table's left edge: with width 40, column 3 is tapped at
  // x = 121.
  const int hit = HitColumn(POINT{client.right * r + 1, client.bottom - 1});
  if (hit >= 0) {
    m_nKanaRow = hit;
    SetList(m_KanaRows[hit]);
  }
  return hit;
}

void CSyllabaryList::ShowTable(int mode) {
  // Only the low byte picks the table's state, while ArrangeRows gets the full mode: 0x114 counts
  // as 20 here.
  const int low = mode & 0xFF;
  if (low == 18) {
    if (m_pSyllabaryData) {
      SCR_ItemRect home;
      CopyItemRects(&home, 1, *m_pSyllabaryData, 0);
      Place(m_TableKey, home, true);
    }
    for (int r = 0; r < SCR_KANA_ROWS; ++r) {
      Hide(m_SelMarks[r]);
      Hide(m_EmptyMarks[r]);
    }
  } else if (low == 20) {
    Place(m_TableKey, m_rcTable, true);
    for (int r = 0; r < SCR_KANA_ROWS; ++r) {
      // The marks move along but stay hidden; HitColumn needs their new rectangles, and it and
      // MarkEmptyColumns show them when required.
      Place(m_SelMarks[r], m_rcColumns[r], false);
      Place(m_EmptyMarks[r], m_rcColumns[r], false);
    }
  } else {
    Hide(m_TableKey);
    for (int r = 0; r < SCR_KANA_ROWS; ++r) {
      Hide(m_SelMarks[r]);
      Hide(m_EmptyMarks[r]);
    }
  }
  ArrangeRows(mode);
}

LRESULT CSyllabaryList::OnDestroy(WPARAM wParam, LPARAM lParam) {
  EmptyKanaRows();
  delete m_pSyllabaryData;
  m_pSyllabaryData = nullptr;
  return CResultList::OnDestroy(wParam, lParam);
}

LRESULT CSyllabaryList::OnActivate(WPARAM wParam, LPARAM lParam) {
  // Only a plain activation with no other window in lParam goes on, directly to CWnd; everything
  // else is answered with -1.
  if (LOWORD(wParam) == WA_ACTIVE && lParam == 0) return CWnd::OnActivate(wParam, lParam);
  return -1;
}

const WFC_MSGMAP* CSyllabaryList::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_DESTROY, CSyllabaryList, OnDestroy),
      WFC_ON_MESSAGE(WM_ACTIVATE, CSyllabaryList, OnActivate),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CResultList::ClassMessageMap(), entries};
  return &map;
}

const WFC_MSGMAP* CSyllabaryList::GetMessageMap() const { return ClassMessageMap(); }
