/*
 * Shows the points of a comma-separated history file as a scrolling list and hands a chosen one to
 * the next screen. OnCreate builds the controls, lays out the rows and then reads the file through
 * ParseLine into m_History. The base class's row array holds only pointers to those records, so it
 * has to be rebuilt or emptied whenever m_History is cleared. Drawing runs through the base
 * class's ScrollRows, which calls back FillRow for the rows that have a record.
 */
#include "searchscreen/record_main.h"

#include <new>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/data_file_check.h"
#include "app/user_text.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

constexpr int kHistoryFields = 10;
constexpr int kSearchHistoryRestored = 3;  // of the context's restored-file flags

bool HistoryPath(WCHAR* path) {
  return SETTING_GetString("Setting", "SearchHistoryFile", "\\My Flash Disk\\SearchHistory.dat", path, MAX_PATH,
                           nullptr) > 0;
}


// The record of one line; false when a text cannot be had.
bool ParseLine(const std::u16string& line, SCH_PoiRecord* record) {
  std::u16string fields[kHistoryFields];
  int count = 0;
  size_t start = 0;
  while (count < kHistoryFields) {
    const size_t comma = line.find(u',', start);
    // The tenth field takes the rest of the line, further commas included. A line "a,b" gives
    // count 2, and an empty line gives count 1 with an empty field, which still makes a record.
    if (comma == std::u16string::npos || count == kHistoryFields - 1) {
      fields[count++] = line.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
      break;
    }
    fields[count++] = line.substr(start, comma - start);
    start = comma + 1;
  }
  // A text field that is present and not empty; false when its copy cannot be had.
  auto text = [&](int i, void (SCH_PoiRecord::*set)(const WCHAR*), const WCHAR* (SCH_PoiRecord::*get)() const,
                  const std::u16string& value) {
    if (i >= count || value.empty()) return true;
    (record->*set)(value.c_str());
    // The setters report nothing, so reading the text back is how a failed copy is noticed.
    return (record->*get)() != nullptr;
  };
  if (!text(0, &SCH_PoiRecord::SetName, &SCH_PoiRecord::GetName, fields[0])) return false;
  if (count > 1 && !text(1, &SCH_PoiRecord::SetNote, &SCH_PoiRecord::GetNote, SplitLinesCRLF(fields[1].c_str())))
    return false;
  if (count > 2) record->SetClassCode(static_cast<SHORT>(_wtol(fields[2].c_str())));
  if (count > 3) record->SetLongitude(_wtol(fields[3].c_str()));
  if (count > 4) record->SetLatitude(_wtol(fields[4].c_str()));
  if (!text(5, &SCH_PoiRecord::SetAddress, &SCH_PoiRecord::GetAddress, fields[5])) return false;
  if (!text(6, &SCH_PoiRecord::SetTelephone, &SCH_PoiRecord::GetTelephone, fields[6])) return false;
  if (count > 7) record->SetTag(_wtol(fields[7].c_str()));
  if (count > 9) {
    const LONG lon = _wtol(fields[8].c_str());
    const LONG lat = _wtol(fields[9].c_str());
    // A zero in either coordinate means no extra point, and the record is still accepted.
    if (lon != 0 && lat != 0) {
      if (!SCR_AddPoint(record, lon, lat)) return false;
    }
  }
  return true;
}

}  // namespace

CRecordMain::CRecordMain() {
  m_pHistoryData = new (std::nothrow) CScreenData;
  if (m_pHistoryData) m_pHistoryData->LoadFile(u"RecordMain.rsu", -1);
}

// Destroy has to run here: in the base destructor the virtual message map would already be that of
// CResultList, and this class's OnDestroy would not be reached.
CRecordMain::~CRecordMain() {
  Destroy();
  delete m_pHistoryData;
  m_pHistoryData = nullptr;
}

LONG CRecordMain::ReadRecordData(const WCHAR* path, SCH_PoiList* list) { return SCR_ReadRecordLines(path, list, &ParseLine); }

int CRecordMain::OnCreate() {
  EnableWindow(hwnd_, FALSE);
  WCHAR path[MAX_PATH] = {};
  const bool havePath = HistoryPath(path);
  const int checked = havePath ? CheckDataFileQuietly(path, 0, nullptr) : -1;
  if (m_pContext) m_pContext->m_bRestored[kSearchHistoryRestored] = checked == 1 ? 1 : 0;
  CScreenData* data = m_pHistoryData;
  if (data) {
    data->LoadImage(&m_Background, 0);
    m_hBackBitmap = m_Background.GetBitmap();
    SCR_MakeControl(data, hwnd_, &m_DeleteAllKey, 1);
    data->LoadImage(&m_RowMark, 2);
  }
  SetLabel(u"検索履歴");
  if (CreateCtrl() != 0) {
    WFC_TRACE("CResultList::CreateCtrl Error.");
    return -1;
  }
  // The layout comes before the data because ArrangeRows sets m_nRows, which SetPoiRows needs to
  // decide on paging and ScrollRows needs to fill the rows.
  ShowListPage();
  // A failed read is only traced; the records added before the failure stay in m_History and are
  // listed.
  if (havePath && ReadRecordData(path, &m_History) != 0) WFC_TRACE("ReadRecordData Error.");
  m_bRowIcons = m_History.GetCount() > 0 ? 1 : 0;
  SetPoiRows(m_History);
  // The change to screen 49 is posted, not sent, so OnCreate goes on to fill the list without
  // waiting for it.
  if (m_pContext && m_pContext->m_bRestored[kSearchHistoryRestored] == 1) {
    CAppContext& c = *m_pContext;
    c.m_bReuseScreen = 1;
    c.m_hUnderWnd = hwnd_;
    c.m_nDialogScreenId = c.m_nCurrentScreenId;
    c.m_nNextScreenId = 49;
    PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pContext), 0);
  }
  ScrollRows(0);
  EnableWindow(hwnd_, TRUE);
  return 0;
}

void CRecordMain::ShowListPage() {
  m_nHistoryPage = 0;
  SetBackground(m_Background);
  ArrangeRows(1);
  EnablePaging(GetListCount() - 1);
  if (m_DeleteAllKey.GetSafeHwnd()) ShowWindow(m_DeleteAllKey.GetSafeHwnd(), SW_SHOW);
}

void CRecordMain::FillRow(int r, void* record) {
  CBmpBtn* row = GetRowButton(r);
  if (!row) return;
  row->SetBitmap(nullptr);
  const WCHAR* name = RecordName(record);
  if (m_bRowIcons) {
    row->SetBitmap(m_RowMark.GetBitmap());
    SetRowText(r, u"", name);
  } else {
    SetRowText(r, u"  ", name);
  }
}

LRESULT CRecordMain::OnCommand(WPARAM wParam, LPARAM) {
  if (!m_pContext || !m_pScreenData || !m_pHistoryData) return -1;
  const int id = LOWORD(wParam);
  CAppContext& c = *m_pContext;
  // This id counts as the confirmation only while the return screen is 46, the box opened further
  // down. After the clear, SetPoiRows must run before any row is drawn or chosen, since the row
  // array still points to the old records.
  if (id == m_pHistoryData->GetId(3) && c.m_nReturnScreenId == 46) {
    WCHAR path[MAX_PATH] = {};
    if (!HistoryPath(path)) return 0;
    DeleteFileW(path);
    m_History.Clear();
    SetPoiRows(m_History);
    ShowListPage();
    ScrollRows(0);
    Redraw();
    return 0;
  }
  if (id >= FirstRowId() && id <= LastRowId()) {
    SCH_PoiRecord* record = static_cast<SCH_PoiRecord*>(RowAt(id - SCR_FIRST_ROW_ID));
    if (!record) return 0;
    // Disabling the window keeps a second tap from choosing again while the posted screen change
    // is waiting.
    EnableWindow(hwnd_, FALSE);
    ChoosePoint(record, 26);  // the context takes a copy
    return 0;
  }
  if (PageStep(id)) {
    Redraw();
    return 0;
  }
  if (id == m_pHistoryData->GetId(1)) {
    OpenMessageBox(26, 46);
  } else if (id == m_pScreenData->GetId(15)) {
    LeaveTo(26, 5);
    EnableWindow(hwnd_, FALSE);
  } else if (id == m_pScreenData->GetId(14)) {
    LeaveTo(26, 1);
    EnableWindow(hwnd_, FALSE);
  } else {
    return -1;
  }
  return 0;
}

LRESULT CRecordMain::OnDestroy(WPARAM wParam, LPARAM lParam) {
  m_History.Clear();
  m_RowArray.SetSize(0);
  delete m_pHistoryData;
  m_pHistoryData = nullptr;
  return CResultList::OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CRecordMain::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CRecordMain, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CRecordMain, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CResultList::ClassMessageMap(), entries};
  return &map;
}
