/*
 * Walks down a tree of genres to a facility, one load per level. OnCommand changes m_nLevel and
 * calls Load, the worker runs the query in LoadThread and posts SCR_SEARCH_DONE, and EndLoad shows
 * m_GenreResults: as a plain list on levels 0 and 1, split into kana columns from level 2 on. The
 * context's m_PoiList is the path of entries chosen, so its length and m_nLevel have to be brought
 * into line after going back or rebuilding. The worker writes to the results and the path, so both
 * are left alone until it has finished.
 */
#include "searchscreen/genre_main.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/app_context.h"
#include "searchdb/sch_search.h"
#include "wincompat/wstring.h"

namespace {

const WCHAR kTopLabel[] = u"ジャンルで探す";
constexpr int kListSlots = 8;  // of the context's saved first rows

SCR_UnitFolders g_genreFolders;
// Null stands for the normal query. It is atomic because SetQueryForTest writes it while a worker
// thread may be reading it, and it applies to all screens of this class.
std::atomic<CGenreMain::Query> g_genreQuery{nullptr};

// Finds the two characters side by side anywhere in the name. Testing p[0] and p[1] together stops
// the scan before the terminator, so an empty or one-character name gives false.
bool HoldsAll(const WCHAR* name) {
  if (!name) return false;
  for (const WCHAR* p = name; p[0] && p[1]; ++p)
    if (p[0] == u'全' && p[1] == u'て') return true;
  return false;
}

}  // namespace

CGenreMain::CGenreMain() {
  m_pGenreData = new (std::nothrow) CScreenData;
  if (m_pGenreData) m_pGenreData->LoadFile(u"GenreMain.rsu", -1);
}

// m_pGenreParent is still set here only if no worker took it over, as when the thread could not be
// started.
CGenreMain::~CGenreMain() {
  m_Worker.Join();  // the worker writes into m_GenreResults and the context's path
  Destroy();
  SCH_PoiRecord::Delete(m_pGenreParent);
  m_pGenreParent = nullptr;
  delete m_pGenreData;
  m_pGenreData = nullptr;
}

void CGenreMain::SetQueryForTest(Query query) { g_genreQuery = query; }

int CGenreMain::Init() {
  EnableWindow(hwnd_, FALSE);
  CScreenData* data = m_pGenreData;
  if (!data) return -1;
  data->LoadImage(&m_SearchBack, 1);
  m_bLoadBackground = 1;
  if (!SCR_CreateAnimation(data, 0, hwnd_, &m_SearchAnim, &m_nFrameSpan)) return -1;
  if (CSyllabaryList::CreateCtrl() != 0) {
    WFC_TRACE("CResultList::CreateCtrl Error.");
    return -1;
  }
  if (m_pScreenData) m_pScreenData->LoadImage(&m_ListBack, 0);
  CAppContext* c = m_pContext;
  // The last entry of the path is the chosen facility. With A, B and a facility the count is 3, so
  // the level is 2 and the parent is entry 1, B; with the facility alone the level is 0 and there
  // is no parent.
  if (c && c->m_PoiList.GetCount() > 0) {
    // Rebuilt after point confirmation: the level the facility was chosen from loads again.
    m_nLevel = static_cast<int>(c->m_PoiList.GetCount()) - 1;
    Load(kRebuild, m_nLevel > 0 ? c->m_PoiList.At(static_cast<DWORD>(m_nLevel - 1)) : nullptr);
  } else {
    SetLabel(kTopLabel);
    m_nLevel = 0;
    Load(kDown, nullptr);
  }
  // A load started above enables the window when it ends.
  if (!m_Worker.Running()) EnableWindow(hwnd_, TRUE);
  return 0;
}

// The caller sets m_nLevel first, as it decides whether the searching background and animation
// appear: they do from level 2 on.
void CGenreMain::Load(int operation, const SCH_PoiRecord* parent) {
  m_nPendingOp = operation;
  const bool searching = m_nLevel > 1;
  if (searching) {
    ShowTable(0);
    SCR_Show(m_MapKey, false);
    SCR_Show(m_BackKey, false);
    SetBackground(m_SearchBack);
    m_bSearching = 1;
    Redraw();
    SCR_Show(m_SearchAnim, true);
    m_SearchAnim.Play(0, m_nFrameSpan, -1);
  }
  SCH_PoiRecord::Delete(m_pGenreParent);
  m_pGenreParent = nullptr;
  // The parent may be a row's record in m_GenreResults, which is cleared below, so the worker gets
  // a copy of its own.
  if (parent) {
    m_pGenreParent = SCH_PoiRecord::New();
    if (m_pGenreParent) m_pGenreParent->CopyFrom(*const_cast<SCH_PoiRecord*>(parent));
  }
  // The rows must not keep the records the load frees.
  m_RowArray.SetSize(0);
  SetList(m_RowArray);
  m_GenreResults.Clear();
  m_hPostWnd = hwnd_;
  EnableWindow(hwnd_, FALSE);
  if (!m_Worker.Start(&CGenreMain::LoadThread, this, searching)) EndLoad();  // ends as a failed load
}

DWORD WINAPI CGenreMain::LoadThread(LPVOID screen) {
  CGenreMain* self = static_cast<CGenreMain*>(screen);
  g_genreFolders.Fill();
  // Ownership passes to the thread, which either adds the entry to the context's path or deletes
  // it.
  SCH_PoiRecord* parent = self->m_pGenreParent;
  self->m_pGenreParent = nullptr;
  Query query = g_genreQuery.load();
  if (!query) query = &SCH_ListGenrePois;
  const LONG result = query(g_genreFolders.poi, g_genreFolders.address, parent, &self->m_GenreResults);
  // The path grows only by a genre whose entries loaded.
  if (parent && (result != 0 || !self->m_pContext || self->m_pContext->m_PoiList.Add(parent) < 0))
    SCH_PoiRecord::Delete(parent);
  // The post comes last, as EndLoad uses the results and the path as soon as it arrives.
  PostMessageW(self->m_hPostWnd, WM_COMMAND, SCR_SEARCH_DONE, 0);
  return 0;
}

// The "全て" entries, and names for which KanaRowOf finds no row, count as column 0.
int CGenreMain::ColumnOf(const SCH_PoiRecord* record) {
  if (!record || HoldsAll(record->GetName())) return 0;
  const int row = KanaRowOf(record);
  return row < 0 ? 0 : row;
}

void CGenreMain::StopAndFill(bool table) {
  // The same level test as in Load, so the animation is stopped exactly where it was started. The
  // level can not change in between, because OnCommand drops commands while the worker runs.
  if (m_nLevel > 1) {
    SetBackground(m_ListBack);
    m_SearchAnim.Stop();
    SCR_Show(m_SearchAnim, false);
    m_bSearching = 0;
  }
  if (!table) {
    SetPoiRows(m_GenreResults);
    return;
  }
  SplitPois(m_GenreResults);
  MarkEmptyColumns();
  // The first column that holds records is opened; EndLoad may then move to the one wanted.
  for (int r = 0; r < SCR_KANA_ROWS; ++r)
    if (m_KanaRows[r].GetSize() > 0) {
      SelectColumn(r);
      return;
    }
  SetList(m_KanaRows[0]);  // no column has records: the no-data row
}

// An empty or out-of-range column is ignored, which leaves the one opened by StopAndFill.
void CGenreMain::ChooseColumn(int column) {
  if (column >= 0 && column < SCR_KANA_ROWS && m_KanaRows[column].GetSize() > 0) SelectColumn(column);
}

// Levels 0 to 7 have a slot; a deeper level is not remembered and opens at its first row.
void CGenreMain::KeepTop() {
  if (m_pContext && m_nLevel >= 0 && m_nLevel < kListSlots) m_pContext->m_anListPosition[m_nLevel] = m_nTop;
}

// Call it once the column is chosen, because GetListCount depends on the rows now set. A saved row
// beyond them becomes 0.
void CGenreMain::RestoreTop() {
  if (!m_pContext || m_nLevel < 0 || m_nLevel >= kListSlots) return;
  const int kept = m_pContext->m_anListPosition[m_nLevel];
  m_nTop = kept > 0 && kept < GetListCount() ? kept : 0;
}

void CGenreMain::EndLoad() {
  CAppContext* c = m_pContext;
  const bool table = m_nLevel >= 2;
  switch (m_nPendingOp) {
    case kDown:
      ShowTable(table ? 18 : 1);
      StopAndFill(table);
      break;
    // The entry at index m_nLevel is the genre just left. Going back from A, B, C to level 2
    // reloads B and makes the path A, B, C, B; C is entry 2, its column is opened again, and the
    // path is then trimmed to length 2. The column has to be found before the trim, which may free
    // C.
    case kUp: {
      const SCH_PoiRecord* left =
          c && m_nLevel >= 0 && static_cast<DWORD>(m_nLevel) < c->m_PoiList.GetCount()
              ? c->m_PoiList.At(static_cast<DWORD>(m_nLevel))
              : nullptr;
      ShowTable(table ? 18 : 1);
      StopAndFill(table);
      if (table) ChooseColumn(ColumnOf(left));
      if (c) TrimPoiList(c->m_PoiList, m_nLevel);
      RestoreTop();
      break;
    }
    case kRebuild: {
      const SCH_PoiRecord* chosen = c && m_nLevel >= 0 && static_cast<DWORD>(m_nLevel) < c->m_PoiList.GetCount()
                                        ? c->m_PoiList.At(static_cast<DWORD>(m_nLevel))
                                        : nullptr;
      // Worked out now because the facility's record does not outlast the trim below, but applied
      // after StopAndFill, which opens a column of its own.
      const int column = chosen ? KanaRowOf(chosen) : 0;
      ShowTable(table ? 18 : 1);
      StopAndFill(table);
      if (c) {
        // The label was saved in m_pszSearchText when the facility was chosen, so it has to be set
        // before that text is freed.
        SetLabel(c->m_pszSearchText);
        TrimPoiList(c->m_PoiList, m_nLevel);
        c->m_AddressList.Clear();
        c->m_GenreList.Clear();
        c->m_ChosenPoint.FreeStrings();
        std::free(c->m_pszSearchText);
        c->m_pszSearchText = nullptr;
      }
      if (table) ChooseColumn(column < 0 ? 0 : column);
      RestoreTop();
      break;
    }
    default:
      StopAndFill(table);
      break;
  }
  m_nPendingOp = kNone;
  ScrollRows(0);
  InvalidateRect(hwnd_, nullptr, FALSE);
  Redraw();
  EnableWindow(hwnd_, TRUE);
}

LRESULT CGenreMain::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == SCR_SEARCH_DONE) {
    // A command with no load running (a late one, or a stray) is dropped.
    if (m_Worker.Finish()) EndLoad();
    return 0;
  }
  // While a load runs the lists and the path are the worker's, so the command is swallowed.
  if (m_Worker.Running() || !m_pScreenData || !m_pSyllabaryData || !m_pContext) return 0;
  CAppContext& c = *m_pContext;
  if (id >= SCR_FIRST_ROW_ID && id <= LastRowId()) {
    EnableWindow(hwnd_, FALSE);
    // Saved under the level being left, hence before m_nLevel is raised.
    KeepTop();
    SCH_PoiRecord* entry = static_cast<SCH_PoiRecord*>(RowAt(id - SCR_FIRST_ROW_ID));
    // A genre node other than -1 leads to a further level, and -1 marks a facility. The name is
    // taken for the label before Load frees the record.
    if (entry && entry->GetGenreNode() != -1) {
      SetLabel(entry->GetName());
      ++m_nLevel;
      Load(kDown, entry);
    } else if (entry) {
      // The path keeps a copy, as the row's record goes with this screen's results. Init later
      // counts this entry to find the level again.
      SCH_PoiRecord* copy = SCH_PoiRecord::New();
      if (copy) {
        copy->CopyFrom(*entry);
        if (c.m_PoiList.Add(copy) < 0) {
          SCH_PoiRecord::Delete(copy);
          copy = nullptr;
        }
      }
      std::free(c.m_pszSearchText);
      c.m_pszSearchText = SCH_DupText(m_szLabel);
      ChoosePoint(copy ? copy : entry, 24);
    } else {
      SetLabel(kTopLabel);
      ++m_nLevel;
      Load(kDown, nullptr);
    }
    return 0;
  }
  if (id == m_pSyllabaryData->GetId(0)) {
    // The tapped position comes packed in lParam, and a negative result means that no column was
    // hit.
    const int column = HitColumn(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (column >= 0) {
      m_nKanaRow = column;
      SetList(m_KanaRows[column]);
      ScrollRows(0);
      Redraw();
    }
    return 0;
  }
  if (PageStep(id)) {
    Redraw();
    return 0;
  }
  if (id == m_pScreenData->GetId(15)) {
    // From level 2 this gives 1 and reloads the entries of path item 0; from 1 it gives 0 and the
    // top list; from 0 it gives -1 and leaves the screen.
    --m_nLevel;
    if (m_nLevel > 0) {
      const SCH_PoiRecord* genre = static_cast<DWORD>(m_nLevel - 1) < c.m_PoiList.GetCount()
                                       ? c.m_PoiList.At(static_cast<DWORD>(m_nLevel - 1))
                                       : nullptr;
      SetLabel(genre ? genre->GetName() : kTopLabel);
      Load(kUp, genre);
    } else if (m_nLevel == 0) {
      SetLabel(kTopLabel);
      Load(kUp, nullptr);
    } else {
      LeaveTo(24, 5);
      EnableWindow(hwnd_, FALSE);
    }
    return 0;
  }
  if (id == m_pScreenData->GetId(14)) {
    LeaveTo(24, 1);
    EnableWindow(hwnd_, FALSE);
    return 0;
  }
  return -1;
}

LRESULT CGenreMain::OnActivate(WPARAM wParam, LPARAM lParam) {
  return SCR_ActivateSearching(*this, m_SearchAnim, m_bSearching, wParam) ? 0 : CSyllabaryList::OnActivate(wParam, lParam);
}

LRESULT CGenreMain::OnSize(WPARAM wParam, LPARAM) { return SCR_SizeSearching(m_SearchAnim, m_bSearching, wParam) ? 0 : -1; }

// The results are cleared after the base class has handled the message, since the kana columns
// were filled from their records. The worker is joined before anything it uses is released.
LRESULT CGenreMain::OnDestroy(WPARAM wParam, LPARAM lParam) {
  m_Worker.Join();
  m_SearchAnim.Stop();
  m_RowArray.SetSize(0);
  delete m_pGenreData;
  m_pGenreData = nullptr;
  const LRESULT result = CSyllabaryList::OnDestroy(wParam, lParam);
  m_GenreResults.Clear();
  return result;
}

// Messages without an entry here go on to the map of CSyllabaryList.
const WFC_MSGMAP* CGenreMain::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CGenreMain, OnCommand),
      WFC_ON_MESSAGE(WM_ACTIVATE, CGenreMain, OnActivate),
      WFC_ON_MESSAGE(WM_SIZE, CGenreMain, OnSize),
      WFC_ON_MESSAGE(WM_DESTROY, CGenreMain, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CSyllabaryList::ClassMessageMap(), entries};
  return &map;
}
