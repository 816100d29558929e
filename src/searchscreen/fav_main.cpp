/*
 * Shows the points read from a text file as rows and acts on the one selected. OnCreate checks the
 * file, builds the controls, reads the records into m_Points and sets the rows; ParseLine turns
 * one line into one record. A row tap in OnCommand sets m_nSelRow and m_nChosenIndex, and
 * SelectedFileIndex maps these to the record's place in m_Points, which the edit, delete and go
 * keys work on. That place has to match the line's place in the file, so a deletion changes the
 * file first and then the list. Scrolling drops the selection.
 */
#include "searchscreen/fav_main.h"

#include <new>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/data_file_check.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

namespace {

constexpr int kFavFields = 7;  // later fields (the time stored) are not read
constexpr int kRegistPointRestored = 2;  // of the context's restored-file flags
constexpr int kFirstIcon = 621;
constexpr int kNoIconCode = 629;

// The buffer must hold MAX_PATH characters. False means that no path text was obtained, and
// OnCreate then skips both the check and the reading.
bool FavPath(WCHAR* path) {
  return SETTING_GetString("Setting", "RegistPointFile", "\\My Flash Disk\\RegistPoint.dat", path, MAX_PATH,
                           nullptr) > 0;
}

// Fields are separated by form feeds: name, note, class code, longitude, latitude, then the
// longitude and latitude of an added point. A line may end early, and the values it lacks are left
// unset. False is returned when a text or the point could not be stored, not for odd numbers,
// which _wtol reads as 0.
bool ParseLine(const std::u16string& line, SCH_PoiRecord* record) {
  std::u16string fields[kFavFields];
  int count = 0;
  for (size_t start = 0; count < kFavFields;) {
    const size_t feed = line.find(u'\f', start);
    // The seventh field ends the loop but is still cut at the next form feed, so what follows it
    // is dropped. A line with two form feeds gives a count of 3, and the coordinates are skipped.
    if (feed == std::u16string::npos || count == kFavFields - 1) {
      fields[count++] = line.substr(start, feed == std::u16string::npos ? std::u16string::npos : feed - start);
      break;
    }
    fields[count++] = line.substr(start, feed - start);
    start = feed + 1;
  }
  if (!fields[0].empty()) {
    record->SetName(fields[0].c_str());
    if (!record->GetName()) return false;
  }
  if (count > 1 && !fields[1].empty()) {
    record->SetNote(SplitLinesCRLF(fields[1].c_str()).c_str());
    if (!record->GetNote()) return false;
  }
  if (count > 2) record->SetClassCode(static_cast<SHORT>(_wtol(fields[2].c_str())));
  if (count > 3) record->SetLongitude(_wtol(fields[3].c_str()));
  if (count > 4) record->SetLatitude(_wtol(fields[4].c_str()));
  if (count > 6) {
    const LONG lon = _wtol(fields[5].c_str());
    const LONG lat = _wtol(fields[6].c_str());
    // A zero in either coordinate means there is no added point.
    if (lon != 0 && lat != 0) {
      if (!SCR_AddPoint(record, lon, lat)) return false;
    }
  }
  return true;
}

// The icon holder of a class code, -1 for none.
int IconHolder(int code) {
  // Codes 621 to 631 map to holders 0 to 10: 621 gives 0 and 631 gives 10, while 629, 620 and 632
  // give -1.
  if (code < kFirstIcon || code >= kFirstIcon + SCR_FAV_ICONS || code == kNoIconCode) return -1;
  return code - kFirstIcon;
}

}  // namespace

CFavMain::CFavMain() {
  m_pFavData = new (std::nothrow) CScreenData;
  if (m_pFavData) m_pFavData->LoadFile(u"FavMain.rsu", -1);
}

// The window goes before the points, since its rows refer to their records.
CFavMain::~CFavMain() {
  Destroy();
  m_Points.Clear();
  delete m_pFavData;
  m_pFavData = nullptr;
}

LONG CFavMain::ReadFavData(const WCHAR* path, SCH_PoiList* list) { return SCR_ReadRecordLines(path, list, &ParseLine); }

// Without the layout this gives -1, which a command id taken with LOWORD can not equal.
int CFavMain::OwnId(int item) const { return m_pFavData ? m_pFavData->GetId(item) : -1; }

int CFavMain::CreateOwnControls() {
  CScreenData* data = m_pFavData;
  if (!data || !m_pScreenData || !hwnd_) return -1;
  data->LoadImage(&m_PageBack[0], 0);
  data->LoadImage(&m_PageBack[1], 1);
  if (MakeRows(data, 2) != 0) return -1;
  for (int k = 0; k < 4; ++k)
    if (!SCR_MakeControl(data, hwnd_, &m_PageKeys[k], 9 + k)) return -1;
  CopyItemRects(m_rcPageKeysOwn, 4, *data, 9);
  // The scroll pictures come from the shared layout's items 12 and 13, but their rectangles are
  // read from items 13 and 14 of this screen's own layout.
  for (int k = 0; k < 2; ++k)
    if (!SCR_MakeControl(m_pScreenData, hwnd_, &m_Scroll[k], 12 + k)) return -1;
  m_pScroll = m_Scroll;
  CopyItemRects(m_rcScrollOwn, 2, *data, 13);
  if (!SCR_MakeControl(data, hwnd_, &m_MapKey, 15) || !SCR_MakeControl(data, hwnd_, &m_BackKey, 16) ||
      !SCR_MakeControl(data, hwnd_, &m_EditKey, 17) || !SCR_MakeControl(data, hwnd_, &m_DeleteKey, 18) ||
      !SCR_MakeControl(data, hwnd_, &m_GoKey, 19))
    return -1;
  // Items 20 to 27 fill holders 0 to 7. Holder 8 would be code 629, which has no icon, so items 28
  // and 29 go to holders 9 and 10 to keep the index equal to code minus 621.
  for (int k = 0; k < 8; ++k) data->LoadImage(&m_Icons[k], 20 + k);
  data->LoadImage(&m_Icons[9], 28);
  data->LoadImage(&m_Icons[10], 29);
  m_rcLabel = data->GetRect(30);
  SetLabel(u"登録地リスト");
  return 0;
}

// The file is checked before it is read, so that a restored file is the one listed. A failed
// reading is traced and the screen still opens, while missing controls return -1.
int CFavMain::OnCreate() {
  EnableWindow(hwnd_, FALSE);
  WCHAR path[MAX_PATH] = {};
  const bool havePath = FavPath(path);
  // Told by the file-restored notice over an empty list; over points that show, by the box.
  APP_FileCheck check;
  const int checked = havePath ? CheckDataFileQuietly(path, 0, &check) : -1;
  if (m_pContext) m_pContext->m_bRestored[kRegistPointRestored] = checked == 1 ? 1 : 0;
  if (CreateOwnControls() != 0) {
    WFC_TRACE("CFavMain::OnCreate Error.");
    return -1;
  }
  ShowListPage();
  if (havePath && ReadFavData(path, &m_Points) != 0) WFC_TRACE("ReadFavData Error.");
  m_bRowIcons = m_Points.GetCount() > 0 ? 1 : 0;
  SetPoiRows(m_Points);
  if ((m_Points.GetCount() != 0 || !m_pContext) && checked == 1) APP_TellFileCheck(check);
  // An empty list is explained by another screen: 49 when the file was restored, otherwise message
  // 48. The context's fields are filled before the post, because the message carries just a
  // pointer to the context.
  if (m_Points.GetCount() == 0 && m_pContext) {
    CAppContext& c = *m_pContext;
    if (c.m_bRestored[kRegistPointRestored] == 1) {
      c.m_bReuseScreen = 1;
      c.m_hUnderWnd = hwnd_;
      c.m_nDialogScreenId = c.m_nCurrentScreenId;
      c.m_nNextScreenId = 49;
      PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pContext), 0);
    } else {
      OpenMessageBox(23, 48);
    }
  }
  const int kept = m_pContext ? m_pContext->m_anListPosition[m_nFavPage] : 0;
  // A saved first row outside the list (the file changed meanwhile) is not restored.
  ScrollRows(kept > 0 && kept < GetListCount() ? kept : 0);
  EnableWindow(hwnd_, TRUE);
  return 0;
}

void CFavMain::ShowListPage() {
  m_nFavPage = 0;
  SetBackground(m_PageBack[0]);
  ArrangeRows(8);
  EnablePaging(GetListCount() - 1);
  for (CBmpBtn* key : {&m_MapKey, &m_BackKey, &m_EditKey, &m_DeleteKey, &m_GoKey}) SCR_Show(*key, true);
}

void CFavMain::FillRow(int r, void* record) {
  CBmpBtn* row = GetRowButton(r);
  if (!row) return;
  // Rows are reused while scrolling, so the earlier picture is removed first; otherwise a point
  // without an icon would show that of the record before it.
  row->SetBitmap(nullptr);
  const WCHAR* name = RecordName(record);
  if (m_bRowIcons) {
    const int holder = record ? IconHolder(static_cast<const SCH_PoiRecord*>(record)->GetClassCode()) : -1;
    if (holder >= 0) row->SetBitmap(m_Icons[holder].GetBitmap());
    SetRowText(r, u"", name);
  } else {
    SetRowText(r, u"  ", name);
  }
}

// Records are compared by address, not by content, so two points with the same name and place are
// still told apart.
int CFavMain::SelectedFileIndex() const {
  if (m_nSelRow < 0 || m_nChosenIndex < 0 || m_nChosenIndex >= m_RowArray.GetSize()) return -1;
  // The rows list a "…全て" point first: the file index is the record's own place in m_Points.
  const void* record = m_RowArray.GetAt(m_nChosenIndex);
  for (DWORD i = 0; i < m_Points.GetCount(); ++i)
    if (m_Points.At(i) == record) return static_cast<int>(i);
  return -1;
}

void CFavMain::ClearSelection() {
  for (int r = 0; r < m_nRowCount; ++r)
    if (m_pRowButtons[r].GetState() == CBmpBtn::kSelected) m_pRowButtons[r].SetLook(TRUE);
  m_nSelRow = -1;
  m_nChosenIndex = -1;
}

LRESULT CFavMain::OnCommand(WPARAM wParam, LPARAM) {
  if (!m_pContext || !m_pFavData) return -1;
  CAppContext& c = *m_pContext;
  const int id = LOWORD(wParam);
  const int count = GetListCount();
  if (id >= SCR_FIRST_ROW_ID && id <= LastRowId()) {
    c.m_anListPosition[m_nFavPage] = m_nTop;
    int r = id - SCR_FIRST_ROW_ID;
    // With fewer points than rows the lower rows stand for nothing, and a tap there keeps the
    // selection as it is.
    if (r > count - 1) r = -1;
    if (r >= 0) {
      for (int k = 0; k < m_nRows && k < m_nRowCount; ++k)
        if (m_pRowButtons[k].GetState() != CBmpBtn::kDisabled) m_pRowButtons[k].SetLook(TRUE);
      m_pRowButtons[r].SetSelectedLook();
      int index = r + m_nTop;
      // The list wraps round at its end: with 10 points, first row 8 and a tap on row 3, 8 + 3 =
      // 11 becomes index 1.
      if (index > count - 1) index -= count;
      m_nChosenIndex = index;
      // A second tap on the selected row takes back both the look and the index set just above.
      if (m_nSelRow == r) {
        m_pRowButtons[r].SetLook(TRUE);
        m_nSelRow = -1;
        m_nChosenIndex = -1;
      } else {
        m_nSelRow = r;
      }
    }
    Redraw();
    return 0;
  }
  // In the order of layout items 9 to 12: a page back, a row back, a row on, a page on. The
  // selection is cleared after the move because m_nSelRow is a screen row and would then mark
  // another point.
  const int steps[4] = {-m_nRows, -1, 1, m_nRows};
  for (int k = 0; k < 4; ++k)
    if (id == OwnId(9 + k)) {
      ScrollRows(steps[k]);
      ClearSelection();
      Redraw();
      return 0;
    }
  const int fileIndex = SelectedFileIndex();
  if (id == OwnId(17)) {
    if (fileIndex < 0) return 0;
    SCH_PoiRecord* point = m_Points.At(static_cast<DWORD>(fileIndex));
    c.m_ChosenPoint.CopyFrom(*point);
    // The tag carries the point's place in the file along with the copy.
    c.m_ChosenPoint.SetTag(fileIndex);
    EnsurePoiPoint(&c.m_ChosenPoint);
    RequestScreen(23, 13);
    EnableWindow(hwnd_, FALSE);
  } else if (id == OwnId(18)) {
    if (fileIndex >= 0) OpenMessageBox(23, 47);
  } else if (id == OwnId(19)) {
    if (fileIndex < 0) return 0;
    ChoosePoint(m_Points.At(static_cast<DWORD>(fileIndex)), 23);  // the context takes a copy
    EnableWindow(hwnd_, FALSE);
  } else if (id == OwnId(16)) {
    LeaveTo(23, 5);
    EnableWindow(hwnd_, FALSE);
  } else if (id == OwnId(15)) {
    LeaveTo(23, 1);
    EnableWindow(hwnd_, FALSE);
  } else if (id == OwnId(31) && c.m_nReturnScreenId == 47) {
    if (fileIndex < 0) return 0;
    // The record leaves m_Points only after the file has lost its line; on failure both keep it
    // and the indexes still agree.
    if (RegistPoint_Delete(fileIndex) == 1) {
      SCH_PoiRecord* gone = m_Points.At(static_cast<DWORD>(fileIndex));
      if (m_Points.RemoveAt(static_cast<DWORD>(fileIndex)) >= 0) SCH_PoiRecord::Delete(gone);
    } else {
      WFC_TRACE("RegistPoint_Delete Error.");
    }
    // The rows are set anew before anything is drawn, since the old array may still point to the
    // deleted record.
    SetPoiRows(m_Points);
    ClearSelection();
    ShowListPage();
    ScrollRows(0);
    Redraw();
  } else {
    return -1;
  }
  return 0;
}

// Both button-up messages in the map lead here, and the release clears the selection. Each row is
// repainted at once instead of waiting for the next paint message.
LRESULT CFavMain::OnLButtonUp(WPARAM, LPARAM) {
  for (int r = 0; r < m_nRowCount; ++r) {
    if (m_pRowButtons[r].GetState() == CBmpBtn::kSelected) m_pRowButtons[r].SetLook(TRUE);
    UpdateWindow(m_pRowButtons[r].GetSafeHwnd());
  }
  m_nSelRow = -1;
  m_nChosenIndex = -1;
  return 0;
}

// The row array is emptied before the records it points to are freed. The nulled layout pointer
// makes later commands return -1 and the destructor's delete harmless.
LRESULT CFavMain::OnDestroy(WPARAM wParam, LPARAM lParam) {
  m_RowArray.SetSize(0);
  m_Points.Clear();
  delete m_pFavData;
  m_pFavData = nullptr;
  return CResultList::OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CFavMain::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CFavMain, OnCommand),
      WFC_ON_MESSAGE(WM_LBUTTONUP, CFavMain, OnLButtonUp),
      WFC_ON_MESSAGE(WFC_Messages().unexpectedLButtonUp, CFavMain, OnLButtonUp),
      WFC_ON_MESSAGE(WM_DESTROY, CFavMain, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CResultList::ClassMessageMap(), entries};
  return &map;
}
