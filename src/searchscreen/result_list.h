// The search result list window: the common base of the destination search screens. It shows a page
// of a result list (facility records, address records or genre entries) on a column of row buttons
// with four paging keys and a scroll track, pages round the list as a ring, and carries the hand-offs
// every search screen uses: choose a facility or an address (point confirmation, id 6), jump to the
// map (id 2), leave to another screen, open a message screen (ids 42-48).
//
// Layout "ResultList.rsu" (absolute positions): 0 background, 1..N the N = "Search"/"StandardListNum"
// rows (at most 7, control id 2002 + r), 8-11 paging keys (page back, row back, row on, page on),
// 12 and 13 scroll track and thumb, 14 map key, 15 back key, 16-19 alternative paging key positions,
// 20 and 21 alternative scroll positions, 22 and 23 the alternative scroll pictures (optional),
// 24 the label rectangle.
#pragma once

#include <string>

#include "app/screen_data.h"
#include "searchdb/sch_records.h"
#include "wfc/bitmap_controls.h"
#include "wfc/pointer_array.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CAppContext;

// The command a search worker posts to its screen when its query has ended.
constexpr int SCR_SEARCH_DONE = 2900;
// Control id of the first row button.
constexpr int SCR_FIRST_ROW_ID = 2002;
// The rows a layout can hold: item 8 is the first paging key.
constexpr int SCR_MAX_ROWS = 7;
constexpr int SCR_LABEL_MAX = 40;

struct SCR_ItemRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class CResultList : public CWnd {
 public:
  enum ListKind { kPoiList = 0, kAddressList = 1, kGenreList = 2 };

  CResultList();
  ~CResultList() override;

  void SetAppContext(CAppContext* context);
  int CreateCtrl();

  int SetPoiRows(SCH_PoiList& list);
  int SetAddressRows(SCH_AddressList& list);
  int SetGenreRows(SCH_GenreList& list);
  int SetList(CPointerArray& array);
  void* RowAt(int offset) const;
  void ScrollRows(int step);
  // A paging key's command (page back, row back, row on, page on) moves the rows: true when id is
  // one of the keys.
  bool PageStep(int id);
  void EnablePaging(int lastIndex);
  void ArrangeRows(int mode);
  HBITMAP SetBackground(CResImage& holder);

  void ClearSearchData();
  void RequestScreen(int returnId, int nextId);
  void LeaveTo(int returnId, int nextId);
  void ChoosePoint(SCH_PoiRecord* record, int returnId);
  void ChooseAddress(SCH_AddressRecord* record, int returnId);
  void JumpToMap(LONG latitude, LONG longitude, int returnId);
  void OpenMessageBox(int returnId, int boxId);

  static void TrimAddressList(SCH_AddressList& list, int from);
  static void TrimGenreList(SCH_GenreList& list, int from);
  static void TrimPoiList(SCH_PoiList& list, int from);
  static void CopyItemRects(SCR_ItemRect* dst, int n, const CScreenData& screenData, int firstItem);

  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

  // What the screens and the tests read.
  int GetTop() const { return m_nTop; }
  void SetTop(int top) { m_nTop = top; }
  int GetRows() const { return m_nRows; }
  int GetRowCount() const { return m_nRowCount; }
  int GetListKind() const { return m_nListKind; }
  int IsSearching() const { return m_bSearching; }
  const WCHAR* GetLabel() const { return m_szLabel; }
  void SetLabel(const WCHAR* text);
  void SetLabelRect(const RECT& rect) { m_rcLabel = rect; }
  CBmpBtn* GetRowButton(int r) const { return r >= 0 && r < m_nRowCount ? &m_pRowButtons[r] : nullptr; }
  CBmpBtn& GetPageKey(int i) { return m_PageKeys[i]; }
  CBmpBtn& GetMapKey() { return m_MapKey; }
  CBmpBtn& GetBackKey() { return m_BackKey; }
  CPicture* GetScrollPair() const { return m_pScroll; }
  CAppContext* GetContext() const { return m_pContext; }
  int GetListCount() const { return m_pList ? m_pList->GetSize() : 0; }
  // Control ids of the first and the last row button.
  int FirstRowId() const { return SCR_FIRST_ROW_ID; }
  int LastRowId() const { return SCR_FIRST_ROW_ID + m_nRowCount - 1; }

 protected:
  // The record's name as the row shows it ("" for a null name).
  const WCHAR* RecordName(const void* record) const;
  // Clears the row's icon, bitmap and text.
  void ClearRow(int r);
  void SetRowText(int r, const WCHAR* format, const WCHAR* name);
  // Moves and shows the scroll thumb for the current top.
  void UpdateThumb();
  // Row formatting of the current kind; derived screens with their own marks replace it.
  virtual void FillRow(int r, void* record);
  // The rows' text fill shared by ScrollRows and the history screen's variant.
  void ScrollRowsWith(int step);
  void HideAllScroll();
  // The kind, top 0 and paging of m_RowArray once it holds count records; count - 1.
  int ShowOwnRows(int kind, int count);
  // The "Search" "StandardListNum" row buttons (at most SCR_MAX_ROWS) from the layout's items
  // firstItem on, and m_rcRow; 0, or -1 when one cannot be made.
  int MakeRows(CScreenData* data, int firstItem);

  int m_bRowIcons = 0;
  int m_bLaidOut = 0;
  int m_bSearching = 0;
  CResImage m_Background;
  HBITMAP m_hBackBitmap = nullptr;
  int m_nTop = 0;
  int m_nRows = 0;
  int m_nRowCount = 0;
  int m_nListKind = kPoiList;
  int m_nShowCmd = 0;
  CPointerArray* m_pList = nullptr;
  RECT m_rcRow{0, 0, 0, 0};
  CAppContext* m_pContext = nullptr;
  CScreenData* m_pScreenData = nullptr;
  int m_bAltScroll = 0;
  int m_bLoadBackground = 0;
  SCR_ItemRect m_rcPageKeys[4];
  SCR_ItemRect m_rcPageKeysAlt[4];
  SCR_ItemRect m_rcPageKeysOwn[4];
  SCR_ItemRect m_rcScroll[2];
  SCR_ItemRect m_rcScrollAlt[2];
  SCR_ItemRect m_rcScrollOwn[2];
  int m_nTextMax = 0;
  WCHAR* m_pszRowText = nullptr;
  RECT m_rcLabel{0, 0, 0, 0};
  WCHAR m_szLabel[SCR_LABEL_MAX + 1] = {};
  CBmpBtn* m_pRowButtons = nullptr;
  CBmpBtn m_PageKeys[4];
  CPicture m_Scroll[2];
  CPicture m_ScrollAlt[2];
  CPicture* m_pScroll = nullptr;
  CBmpBtn m_MapKey;
  CBmpBtn m_BackKey;
  CPointerArray m_RowArray;
};

// Loads the item's images into the control and creates it as a child of parent.
bool SCR_MakeControl(CScreenData* data, HWND parent, CWnd* control, int item);
// Shows or hides a control that has a window.
void SCR_Show(CWnd& window, bool shown);
// Paints a screen's background bitmap 1:1 from its top-left corner over the window's client area
// into the paint's device context, and the text when there is one. -1 (traced) when no memory
// device context can be had.
int SCR_PaintScreen(HWND window, HDC dc, HBITMAP background, const WCHAR* text, RECT textRect, COLORREF colour,
                    UINT format);
// Reads a user file of one record a line into list, each line (its line break cut) given to parse:
// 0 (an unreadable file gives an empty list), or 0x80004005 when a text cannot be had. Every line
// makes a record, an empty one too, so that a record's place in the list is its line in the file.
LONG SCR_ReadRecordLines(const WCHAR* path, SCH_PoiList* list, bool (*parse)(const std::u16string&, SCH_PoiRecord*));
// Adds an access point at (lon, lat) to the record's point list; false when memory runs out.
bool SCR_AddPoint(SCH_PoiRecord* record, LONG lon, LONG lat);
// Bounded copy: at most capacity - 1 characters and a terminator; a null source gives "".
void SCR_CopyText(WCHAR* dst, int capacity, const WCHAR* src);
// Whether the text ends with "全て" (the whole-area or whole-genre entry); null never does.
bool SCR_IsAllEntry(const WCHAR* name);
