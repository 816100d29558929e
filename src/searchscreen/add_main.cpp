/*
 * Runs the address search screen as a chain of levels, each filled by a load on a worker thread. A
 * chosen row goes from OnCommand to Load, which disables the window and starts LoadThread. The
 * thread fills m_Entries, extends the path in the context's m_AddressList and posts
 * SCR_SEARCH_DONE, upon which EndLoad shows the page for the pending operation and enables the
 * window again. Level 4 has no load of its own: it shows one kana row of level 3's entries. The
 * path and the saved positions live in the context, so Init can rebuild the screen from them.
 */
#include "searchscreen/add_main.h"

#include <cstdlib>
#include <new>
#include <string>

#include "app/app_context.h"
#include "app/user_places.h"
#include "searchdb/sch_address.h"
#include "wincompat/wstring.h"

namespace {

const WCHAR kAreaPrompt[] = u"検索するエリアを選んでください。";
constexpr int kListSlots = 8;  // of the context's saved first rows

// Filled and read on the worker thread, at the start of each load.
SCR_UnitFolders g_addressFolders;

}  // namespace

// Before C++17 a static constexpr array that is indexed at run time needs this definition outside
// the class.
constexpr int CAddMain::kCrumbIds[4];

CAddMain::CAddMain() {
  // If the allocation fails the pointer stays null, and Init returns -1.
  m_pAddData = new (std::nothrow) CScreenData;
  if (m_pAddData) m_pAddData->LoadFile(u"AddMain.rsu", -1);
}

CAddMain::~CAddMain() {
  m_Worker.Join();  // the worker writes into m_Entries and the context's path
  Destroy();
  SCH_AddressRecord::Delete(m_pEntryParent);
  m_pEntryParent = nullptr;
  // OnDestroy may have deleted this already. It sets the pointer to null, so deleting again does
  // nothing.
  delete m_pAddData;
  m_pAddData = nullptr;
}

int CAddMain::Init() {
  EnableWindow(hwnd_, FALSE);
  CScreenData* data = m_pAddData;
  if (!data || !data->CreateControl(hwnd_, &m_AddressLine, 0)) {
    WFC_TRACE("CPicture::Create Error.");
    return -1;
  }
  data->LoadImage(&m_AddressLine, 0);  // the line's panel is optional
  if (const ScreenItem* line = data->GetRecord(0)) m_AddressLine.SetTextColor(line->colour);
  for (int r = 0; r < SCR_KANA_ROWS; ++r)
    if (!SCR_MakeControl(data, hwnd_, &m_RowKeys[r], 1 + r)) return -1;
  if (!SCR_MakeControl(data, hwnd_, &m_AreaMapKey, 11)) return -1;
  for (int k = 0; k < 4; ++k)
    if (!SCR_MakeControl(data, hwnd_, &m_Crumbs[k], 12 + k)) return -1;
  if (!SCR_CreateAnimation(data, 16, hwnd_, &m_SearchAnim, &m_nFrameSpan)) return -1;
  for (int k = 0; k < 3; ++k) data->LoadImage(&m_LevelBack[k], 17 + k);
  if (CreateCtrl() != 0) {
    WFC_TRACE("CResultList::CreateCtrl Error.");
    return -1;
  }
  CAppContext* c = m_pContext;
  // A path left in the context means that the user comes back to a choice made earlier. An empty
  // one starts at the list of areas.
  const int count = c ? static_cast<int>(c->m_AddressList.GetCount()) : 0;
  if (count > 0) {
    // Rebuilt after point confirmation: the level of the choice loads again. A choice at level 2
    // (an entry of the area file without children) reloads that level from the area file.
    m_nRowKey = c->m_nSearchSaved1 >= 0 && c->m_nSearchSaved1 < SCR_KANA_ROWS ? c->m_nSearchSaved1 : 0;
    m_nStripColumn = c->m_nSearchSaved2 >= 0 && c->m_nSearchSaved2 < SCR_KANA_ROWS ? c->m_nSearchSaved2 : 0;
    // The last path entry is the choice itself and the one before it is the parent to load again.
    // Three entries (area, entry, childless choice) give level 4, loaded from the second. Level 3
    // is skipped because it offers row keys and no list to choose from.
    m_nLevel = count >= 3 ? count + 1 : count;
    Load(count >= 2 ? c->m_AddressList.At(static_cast<DWORD>(count - 2)) : nullptr, kRebuild);
  } else {
    m_nLevel = 0;
    FirstRow();
  }
  // A load started above enables the window when it ends.
  if (!m_Worker.Running()) EnableWindow(hwnd_, TRUE);
  return 0;
}

// Acts as a press on the first row. At level 0 OnCommand takes that as a request for the area list
// and moves to level 1. The message is sent, not posted, so the load has been started when this
// returns.
void CAddMain::FirstRow() { SendMessageW(hwnd_, WM_COMMAND, SCR_FIRST_ROW_ID, 0); }

// Uses the slot of the current level, so it must run before m_nLevel changes.
void CAddMain::KeepTop() {
  if (m_pContext && m_nLevel >= 0 && m_nLevel < kListSlots) m_pContext->m_anListPosition[m_nLevel] = m_nTop;
}

// Needs the new list in place, as the kept row is checked against its length. A position beyond
// the end falls back to the top.
void CAddMain::RestoreTop() {
  if (!m_pContext || m_nLevel < 0 || m_nLevel >= kListSlots) return;
  const int kept = m_pContext->m_anListPosition[m_nLevel];
  m_nTop = kept > 0 && kept < GetListCount() ? kept : 0;
}

// ---- pages ----

void CAddMain::ShowLevelPage() {
  if (m_nLevel < 1) return;
  SCR_Show(m_SearchAnim, false);
  const bool keys = m_nLevel == 3;
  for (CBmpBtn& key : m_RowKeys) SCR_Show(key, keys);
  const bool located = m_nLevel >= 3;
  SCR_Show(m_AreaMapKey, located);
  SCR_Show(m_AddressLine, located);
  // Breadcrumbs shown up to the one of the level itself, which has the disabled look.
  // Deeper levels show the page of level 6 (their list replaces the searching page) with every
  // breadcrumb usable, level 6's too.
  const int shownCrumbs = m_nLevel <= 2 ? 0 : m_nLevel <= 4 ? 2 : m_nLevel == 5 ? 3 : 4;
  for (int k = 0; k < 4; ++k) {
    SCR_Show(m_Crumbs[k], k < shownCrumbs);
    if (k < shownCrumbs) m_Crumbs[k].SetLook(k == shownCrumbs - 1 && m_nLevel <= 6 ? FALSE : TRUE);
  }
  switch (m_nLevel) {
    case 1:
    case 2:
      SetBackground(m_LevelBack[0]);
      ShowTable(1);
      break;
    case 3:
      SetBackground(m_LevelBack[1]);
      ShowTable(0);
      Redraw();  // painted at once
      break;
    case 5:
      SetBackground(m_LevelBack[2]);
      ShowTable(276);
      break;
    default:
      SetBackground(m_LevelBack[2]);
      ShowTable(258);
      break;
  }
}

void CAddMain::ShowSearchingPage() {
  ShowTable(0);
  SCR_Show(m_MapKey, false);
  SCR_Show(m_BackKey, false);
  for (CBmpBtn& key : m_Crumbs) SCR_Show(key, false);
  SCR_Show(m_AreaMapKey, false);
  SCR_Show(m_AddressLine, false);
  for (CBmpBtn& key : m_RowKeys) SCR_Show(key, false);
  SetBackground(m_LevelBack[1]);
  // OnActivate and OnSize read this to handle the animation while the searching page is up.
  // StopAndFill clears it.
  m_bSearching = 1;
  Redraw();
  SCR_Show(m_SearchAnim, true);
  m_SearchAnim.Play(0, m_nFrameSpan, -1);
}

void CAddMain::ShowAddressLine() {
  const CAppContext* c = m_pContext;
  const DWORD count = c ? c->m_AddressList.GetCount() : 0;
  WCHAR line[SCR_ADDRESS_LINE + 1] = {};
  if (count > 0) {
    // Shows the full name of the last path entry only. An empty path leaves the line blank.
    std::u16string text = std::u16string(u"  ") + c->m_AddressList.At(count - 1)->GetFullName() + u"|";
    SCR_CopyText(line, SCR_ADDRESS_LINE + 1, text.c_str());
  }
  SetWindowTextW(m_AddressLine.GetSafeHwnd(), line);
}

// ---- loading ----

void CAddMain::Load(const SCH_AddressRecord* entry, int operation) {
  // EndLoad picks its closing steps by this, so it must be set before the worker starts, or fails
  // to start.
  m_nPendingOp = operation;
  const bool searching = m_nLevel > 2;
  if (searching) ShowSearchingPage();
  SCH_AddressRecord::Delete(m_pEntryParent);
  m_pEntryParent = nullptr;
  // The entry may be a record of m_Entries, which is cleared below, so the worker gets its own
  // copy. This has to stay ahead of the Clear.
  if (entry) {
    m_pEntryParent = SCH_AddressRecord::New();
    if (m_pEntryParent) m_pEntryParent->CopyFrom(*entry);
  }
  // The rows must not keep the records the load frees.
  m_RowArray.SetSize(0);
  SetList(m_RowArray);
  m_Entries.Clear();
  // From here until EndLoad, m_Entries belongs to the worker. The level is copied for it, and the
  // disabled window keeps the user from changing the screen meanwhile.
  m_nLoadLevel = m_nLevel;
  m_hPostWnd = hwnd_;
  EnableWindow(hwnd_, FALSE);
  if (!m_Worker.Start(&CAddMain::LoadThread, this, searching)) EndLoad();  // ends as a failed load
}

DWORD WINAPI CAddMain::LoadThread(LPVOID screen) {
  CAddMain* self = static_cast<CAddMain*>(screen);
  g_addressFolders.Fill();
  SCH_AddressRecord* entry = self->m_pEntryParent;
  // The thread takes over the record. It ends up either in the context's path or deleted below.
  self->m_pEntryParent = nullptr;
  const LONG result = self->m_nLoadLevel <= 2
                          ? AreaList_Load(entry, &self->m_Entries)
                          : SCH_ListAddressChildren(g_addressFolders.address, entry, &self->m_Entries);
  // The path grows only by an entry whose children loaded.
  if (entry && (result != 0 || !self->m_pContext || self->m_pContext->m_AddressList.Add(entry) < 0))
    SCH_AddressRecord::Delete(entry);
  // Must be the last step, because the window's thread may use m_Entries once the message arrives.
  // The result code is not passed on; EndLoad works with whatever entries there are.
  PostMessageW(self->m_hPostWnd, WM_COMMAND, SCR_SEARCH_DONE, 0);
  return 0;
}

void CAddMain::StopAndFill() {
  // Loads for levels 1 and 2 never show the searching page, so there is nothing to stop.
  if (m_nLevel >= 3) {
    m_SearchAnim.Stop();
    SCR_Show(m_SearchAnim, false);
    m_bSearching = 0;
  }
  if (m_nLevel != 3 && m_nLevel != 5) {
    SetAddressRows(m_Entries);
    return;
  }
  // Levels 3 and 5 are divided by kana: level 3 through its row keys, level 5 through the strip
  // above the list.
  SplitAddresses(m_Entries);
  if (m_nLevel == 3) {
    for (int r = 0; r < SCR_KANA_ROWS; ++r) m_RowKeys[r].SetLook(m_KanaRows[r].GetSize() > 0 ? TRUE : FALSE);
    return;
  }
  MarkEmptyColumns();
  // The column chosen last, or the next one after it that has records.
  for (int k = 0; k < SCR_KANA_ROWS; ++k) {
    // Wraps round: with column 8 chosen last and both 8 and 9 empty, column 0 is tried next.
    const int column = (m_nStripColumn + k) % SCR_KANA_ROWS;
    if (m_KanaRows[column].GetSize() > 0) {
      SelectColumn(column);
      m_nStripColumn = column;
      return;
    }
  }
  SetList(m_KanaRows[0]);  // no column has records: the no-data row
}

// Needs level 3's entries already split into m_KanaRows, since it loads nothing itself.
void CAddMain::ChooseRowKey(int row) {
  m_nRowKey = row;
  m_nLevel = 4;
  ShowLevelPage();
  SetList(m_KanaRows[row]);
  ScrollRows(0);
}

void CAddMain::EndLoad() {
  CAppContext* c = m_pContext;
  switch (m_nPendingOp) {
    case kDown:
      ShowLevelPage();
      StopAndFill();
      if (m_nLevel < 3) {
        ScrollRows(0);
        SetLabel(kAreaPrompt);
      } else {
        if (m_nLevel != 3) ScrollRows(0);
        ShowAddressLine();
        SetLabel(u"");
      }
      break;
    case kBackToRow:
      StopAndFill();  // level 3
      ChooseRowKey(m_nRowKey);
      // The load appended a second copy of the breadcrumb's entry to the path. With index 1, a
      // path A, B, C, D has become A, B, C, D, B, and cutting it to two entries leaves A, B.
      if (c) TrimAddressList(c->m_AddressList, m_nCrumbIndex + 1);
      m_nTop = 0;
      if (c) {
        // ChooseRowKey has scrolled to the top, so the kept position of level 4 is applied after
        // it.
        const int kept = c->m_anListPosition[4];
        m_nTop = kept > 0 && kept < GetListCount() ? kept : 0;
      }
      ScrollRows(0);
      ShowAddressLine();
      break;
    case kRebuild:
      if (m_nLevel == 4) {
        // The kana row the user left, as it was: the level-3 entries split, that row shown.
        m_nLevel = 3;
        // StopAndFill splits the entries only at levels 3 and 5, so the level is set back to 3 for
        // this call. ChooseRowKey then returns it to 4.
        StopAndFill();
        ChooseRowKey(m_nRowKey);
      } else {
        ShowLevelPage();
        StopAndFill();
      }
      if (c) {
        // Drops the earlier choice and the second copy of its parent that the load added: A, B, C,
        // B becomes A, B.
        TrimAddressList(c->m_AddressList, static_cast<int>(c->m_AddressList.GetCount()) - 2);
        // Clears the results of the confirmed choice. The search text is set to null after the
        // free so that it can't be freed twice.
        c->m_GenreList.Clear();
        c->m_PoiList.Clear();
        c->m_ChosenPoint.FreeStrings();
        std::free(c->m_pszSearchText);
        c->m_pszSearchText = nullptr;
      }
      RestoreTop();
      ScrollRows(0);
      if (m_nLevel >= 3) {
        ShowAddressLine();
        SetLabel(u"");
      } else {
        SetLabel(kAreaPrompt);
      }
      break;
    case kCrumb:
      ShowLevelPage();
      StopAndFill();
      if (c) TrimAddressList(c->m_AddressList, m_nCrumbIndex + 1);
      RestoreTop();
      ScrollRows(0);
      if (m_nLevel >= 3) {
        ShowAddressLine();
      } else {
        SetWindowTextW(m_AddressLine.GetSafeHwnd(), u"");
      }
      break;
    default:
      StopAndFill();
      break;
  }
  m_nPendingOp = kNone;
  Redraw();
  EnableWindow(hwnd_, TRUE);
}

// ---- commands ----

void CAddMain::Crumb(int id) {
  EnableWindow(hwnd_, FALSE);
  int target = id;
  // The key ids map to levels through target - 1159: 1161 gives 2, 1163 gives 4, 1164 gives 5 and
  // 1165 gives 6. The path index of the entry to load is 0, 1, 2 and 3 in the same order.
  if (id == kCrumbIds[0]) {
    SetLabel(kAreaPrompt);
    target = kFirstRowKeyId + SCR_KANA_ROWS - 1;  // 1161: level 2
    m_nStripColumn = 0;
  } else if (id == kCrumbIds[1]) {
    // Both jumps land above level 5, so its strip starts again at the first column. A jump to
    // level 5 itself keeps the column.
    m_nStripColumn = 0;
  }
  m_nLevel = target - 1159;
  m_nCrumbIndex = target >= 1163 ? target - 1162 : 0;
  CAppContext* c = m_pContext;
  if (!c || static_cast<DWORD>(m_nCrumbIndex) >= c->m_AddressList.GetCount()) {
    EnableWindow(hwnd_, TRUE);
    return;
  }
  const SCH_AddressRecord* entry = c->m_AddressList.At(static_cast<DWORD>(m_nCrumbIndex));
  // Level 4 is a view of level 3's entries, so those are loaded and EndLoad then opens the kana
  // row.
  if (m_nLevel == 4) {
    m_nLevel = 3;
    Load(entry, kBackToRow);
  } else {
    Load(entry, kCrumb);
  }
}

LRESULT CAddMain::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == SCR_SEARCH_DONE) {
    // A command with no load running (a late one, or a stray) is dropped.
    if (m_Worker.Finish()) EndLoad();
    return 0;
  }
  // While a load runs, every other command is dropped, including ones sent by code, which a
  // disabled window does not stop.
  if (m_Worker.Running() || !m_pScreenData || !m_pSyllabaryData || !m_pAddData || !m_pContext) return 0;
  CAppContext& c = *m_pContext;
  if (id >= SCR_FIRST_ROW_ID && id <= LastRowId()) {
    // Level 0 has no rows. The command then comes from FirstRow, and the null entry makes Load
    // fetch the area list.
    SCH_AddressRecord* entry = m_nLevel > 0 ? static_cast<SCH_AddressRecord*>(RowAt(id - SCR_FIRST_ROW_ID)) : nullptr;
    if (m_nLevel > 0 && !entry) return 0;
    EnableWindow(hwnd_, FALSE);
    KeepTop();
    const int was = m_nLevel++;
    // Child offset -1 marks an entry with nothing below it, so it goes to point confirmation
    // instead of a load.
    if (was > 0 && entry->GetChildOffset() == -1) {
      // The path needs a record of its own, because m_Entries is cleared when the window is
      // destroyed. Once Add succeeds the path keeps the copy; otherwise the copy is deleted and
      // the row's own record is used.
      SCH_AddressRecord* copy = SCH_AddressRecord::New();
      if (copy) {
        copy->CopyFrom(*entry);
        if (c.m_AddressList.Add(copy) < 0) {
          SCH_AddressRecord::Delete(copy);
          copy = nullptr;
        }
      }
      // Init reads these two back when the screen is rebuilt after the confirmation.
      c.m_nSearchSaved1 = m_nRowKey;
      c.m_nSearchSaved2 = m_nStripColumn;
      ChooseAddress(copy ? copy : entry, 21);
    } else {
      Load(entry, kDown);
    }
    return 0;
  }
  if (id >= kFirstRowKeyId && id < kFirstRowKeyId + SCR_KANA_ROWS) {
    const int row = id - kFirstRowKeyId;
    // Keys of kana rows without entries were disabled by StopAndFill, so they are ignored here.
    if (m_nLevel != 3 || m_RowKeys[row].GetState() == CBmpBtn::kDisabled) return 0;
    EnableWindow(hwnd_, FALSE);
    ChooseRowKey(row);
    Redraw();
    EnableWindow(hwnd_, TRUE);
    return 0;
  }
  if (id == m_pSyllabaryData->GetId(0)) {
    if (m_nLevel != 5) return 0;
    // lParam carries the point that was pressed. A negative column means that no column was hit.
    const int column = HitColumn(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (column >= 0) {
      m_nKanaRow = column;
      m_nStripColumn = column;
      SetList(m_KanaRows[column]);
      ScrollRows(0);
      Redraw();
    }
    return 0;
  }
  if (id == m_pAddData->GetId(11)) {
    const DWORD count = c.m_AddressList.GetCount();
    if (count > 0) {
      // The last path entry is the deepest address reached so far.
      const SCH_AddressRecord* last = c.m_AddressList.At(count - 1);
      JumpToMap(last->GetLatitude(), last->GetLongitude(), 21);
      EnableWindow(hwnd_, FALSE);
    }
    return 0;
  }
  for (int k = 0; k < 4; ++k)
    if (id == kCrumbIds[k]) {
      Crumb(id);
      return 0;
    }
  if (PageStep(id)) {
    Redraw();
    return 0;
  }
  // The back key goes up one level. Most steps reuse a breadcrumb's jump and so load the upper
  // level again.
  if (id == m_pScreenData->GetId(15)) {
    switch (m_nLevel) {
      case 0:
      case 1:
        LeaveTo(21, 5);
        EnableWindow(hwnd_, FALSE);
        break;
      case 2:
        m_nLevel = 0;
        // The area list belongs to an empty path. The level goes to 0 first because FirstRow's
        // command raises it to 1.
        TrimAddressList(c.m_AddressList, 0);
        FirstRow();
        break;
      case 3: Crumb(kCrumbIds[0]); break;
      case 4:
        // No load is needed, as m_Entries and its kana rows are still those of level 3.
        m_nLevel = 3;
        ShowLevelPage();
        Redraw();
        break;
      case 5: Crumb(kCrumbIds[1]); break;
      case 6: Crumb(kCrumbIds[2]); break;
      case 7: Crumb(kCrumbIds[3]); break;
      default: break;  // the sample's data ends at level 7
    }
    return 0;
  }
  if (id == m_pScreenData->GetId(14)) {
    LeaveTo(21, 1);
    EnableWindow(hwnd_, FALSE);
    return 0;
  }
  return -1;
}

// While the searching page is up the helper may take the message for the animation. Otherwise the
// base class handles it.
LRESULT CAddMain::OnActivate(WPARAM wParam, LPARAM lParam) {
  return SCR_ActivateSearching(*this, m_SearchAnim, m_bSearching, wParam) ? 0 : CSyllabaryList::OnActivate(wParam, lParam);
}

LRESULT CAddMain::OnSize(WPARAM wParam, LPARAM) { return SCR_SizeSearching(m_SearchAnim, m_bSearching, wParam) ? 0 : -1; }

LRESULT CAddMain::OnDestroy(WPARAM wParam, LPARAM lParam) {
  // The worker must have ended before the entries and the window it posts to go away.
  m_Worker.Join();
  m_SearchAnim.Stop();
  // The rows point to records in m_Entries, so they are emptied before the records are cleared at
  // the end.
  m_RowArray.SetSize(0);
  delete m_pAddData;
  m_pAddData = nullptr;
  const LRESULT result = CSyllabaryList::OnDestroy(wParam, lParam);
  m_Entries.Clear();
  return result;
}

const WFC_MSGMAP* CAddMain::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CAddMain, OnCommand),
      WFC_ON_MESSAGE(WM_ACTIVATE, CAddMain, OnActivate),
      WFC_ON_MESSAGE(WM_SIZE, CAddMain, OnSize),
      WFC_ON_MESSAGE(WM_DESTROY, CAddMain, OnDestroy),
      WFC_END_OF_MAP,
  };
  // Names the base class's map as the parent of this one.
  static const WFC_MSGMAP map{CSyllabaryList::ClassMessageMap(), entries};
  return &map;
}
