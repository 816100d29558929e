/*
 * Runs a facility search around one centre and shows the result as rows: genres first, then the
 * facilities of a genre without sub-genres. Load prepares the screen and starts LoadThread on the
 * worker; the thread fills m_Genres or m_Facilities and posts SCR_SEARCH_DONE, on which OnCommand
 * calls EndLoad to turn the lists into rows. The context's m_GenreList is the path of genres
 * walked down, and m_nPendingOp tells EndLoad how to correct it. The lists and the path belong to
 * the worker while it runs, so commands are dropped meanwhile and destruction joins it first.
 */
#include "searchscreen/around_main.h"

#include <cstdlib>
#include <new>
#include <string>

#include "app/app_context.h"
#include "searchdb/sch_search.h"
#include "wincompat/wstring.h"

namespace {

const WCHAR kTopLabel[] = u"周辺施設を探す";

SCR_UnitFolders g_aroundFolders;

}  // namespace

CAroundMain::CAroundMain() {
  m_pAroundData = new (std::nothrow) CScreenData;
  if (m_pAroundData) m_pAroundData->LoadFile(u"AroundMain.rsu", -1);
}

CAroundMain::~CAroundMain() {
  m_Worker.Join();  // the worker writes into the lists and the context's path
  Destroy();
  SCH_GenreEntry::Delete(m_pGenreEntry);
  m_pGenreEntry = nullptr;
  delete m_pAroundData;
  m_pAroundData = nullptr;
}

// Returns 0, or -1 when the layout object, the animation or the controls are missing. The
// animation has to exist before Start, because Load shows and plays it.
int CAroundMain::Init() {
  EnableWindow(hwnd_, FALSE);
  CScreenData* data = m_pAroundData;
  if (!data) return -1;
  data->LoadImage(&m_SearchBack, 1);
  m_bLoadBackground = 1;
  if (!SCR_CreateAnimation(data, 0, hwnd_, &m_SearchAnim, &m_nFrameSpan)) return -1;
  if (CreateCtrl() != 0) {
    WFC_TRACE("CResultList::CreateCtrl Error.");
    return -1;
  }
  if (m_pScreenData) m_pScreenData->LoadImage(&m_ListBack, 0);
  Start();
  // A load started above enables the window when it ends.
  if (!m_Worker.Running()) EnableWindow(hwnd_, TRUE);
  return 0;
}

// Takes up the earlier search when the context holds both a chosen facility and a genre path; with
// either list empty the top genres are loaded.
void CAroundMain::Start() {
  CAppContext* c = m_pContext;
  if (!c || c->m_PoiList.GetCount() == 0 || c->m_GenreList.GetCount() == 0) {
    Load(nullptr, kTop);
    return;
  }
  // Rebuilt after point confirmation: around the centre the facility was chosen at.
  m_nCenterLat = c->m_nSearchSaved1;
  // Saved1 is the latitude and Saved2 the longitude, as OnCommand stores them when a facility is
  // chosen.
  m_nCenterLon = c->m_nSearchSaved2;
  const SCH_GenreEntry* genre = c->m_GenreList.At(c->m_GenreList.GetCount() - 1);
  SetLabel(genre->GetName());
  Load(genre, kRebuild);
}

// The genre may be a record of m_Genres, so it is copied before that list is cleared. Callers take
// its name for the label first, since the pointer may be dead once this returns.
void CAroundMain::Load(const SCH_GenreEntry* genre, int operation) {
  m_nPendingOp = operation;
  ArrangeRows(0);
  SCR_Show(m_MapKey, false);
  SCR_Show(m_BackKey, false);
  SetBackground(m_SearchBack);
  m_bSearching = 1;
  Redraw();
  SCR_Show(m_SearchAnim, true);
  m_SearchAnim.Play(0, m_nFrameSpan, -1);
  SCH_GenreEntry::Delete(m_pGenreEntry);
  m_pGenreEntry = nullptr;
  if (genre) {
    m_pGenreEntry = SCH_GenreEntry::New();
    if (m_pGenreEntry) m_pGenreEntry->CopyFrom(*genre);
  }
  // A genre list replaces both lists; a facility list keeps the genres for the back key. The rows
  // must not keep the records the load frees.
  m_RowArray.SetSize(0);
  SetList(m_RowArray);
  m_Facilities.Clear();
  // A child offset of -1 marks a genre without sub-genres. LoadThread makes the same test to pick
  // its query, and the two must agree, or the list being filled would not be the one emptied here.
  if (!m_pGenreEntry || m_pGenreEntry->GetChildOffset() != -1) m_Genres.Clear();
  m_hPostWnd = hwnd_;
  EnableWindow(hwnd_, FALSE);
  if (!m_Worker.Start(&CAroundMain::LoadThread, this)) EndLoad();  // ends as a failed load
}

DWORD WINAPI CAroundMain::LoadThread(LPVOID screen) {
  CAroundMain* self = static_cast<CAroundMain*>(screen);
  g_aroundFolders.Fill();
  // The thread takes the entry over: it ends in the context's path or is deleted below. Clearing
  // the member keeps Load and the destructor from deleting it a second time.
  SCH_GenreEntry* genre = self->m_pGenreEntry;
  self->m_pGenreEntry = nullptr;
  LONG result;
  if (!genre || genre->GetChildOffset() != -1) {
    result = SCH_ListGenresAround(g_aroundFolders.poi, self->m_nCenterLon, self->m_nCenterLat, self->m_nRadius, genre,
                                  &self->m_Genres);
  } else {
    WCHAR filter[16] = {};
    // The facility query takes the genre code as upper-case hex text without a prefix: 418 becomes
    // "1A2". A 32-bit code needs at most 8 digits, so 16 characters suffice.
    swprintf(filter, 16, u"%X", static_cast<unsigned>(genre->GetCode()));
    result = SCH_SearchPoiAround(g_aroundFolders.poi, g_aroundFolders.address, self->m_nCenterLon, self->m_nCenterLat,
                                 self->m_nRadius, self->m_nMaxCount, filter, &self->m_Facilities);
  }
  // The path grows only by a genre whose list loaded.
  if (genre && (result != 0 || !self->m_pContext || self->m_pContext->m_GenreList.Add(genre) < 0))
    SCH_GenreEntry::Delete(genre);
  // Posted last, because EndLoad reads the lists and the path written above as soon as the command
  // is handled.
  PostMessageW(self->m_hPostWnd, WM_COMMAND, SCR_SEARCH_DONE, 0);
  return 0;
}

// Slot 0 keeps the first row of a genre list, slot 1 that of a facility list. Call it after the
// new rows are set, as the check uses their count: a saved 12 in a list of 10 gives 0.
void CAroundMain::RestoreTop(int slot) {
  if (!m_pContext) return;
  const int kept = m_pContext->m_anListPosition[slot];
  m_nTop = kept > 0 && kept < GetListCount() ? kept : 0;
}

void CAroundMain::EndLoad() {
  ArrangeRows(1);
  SetBackground(m_ListBack);
  m_SearchAnim.Stop();
  SCR_Show(m_SearchAnim, false);
  m_bSearching = 0;
  m_bRowIcons = 0;
  // The kind of list is told by m_Facilities being empty or not, here and in OnCommand.
  // m_bRowIcons is set before the facility rows because FillRow picks its layout by it.
  if (m_Facilities.GetCount() == 0) {
    SetGenreRows(m_Genres);
  } else {
    m_bRowIcons = 1;
    SetPoiRows(m_Facilities);
  }
  CAppContext* c = m_pContext;
  if (c) {
    switch (m_nPendingOp) {
      // The worker has appended its copy of the reloaded genre, so a path of A, B is now A, B, A,
      // while the list shown belongs to the first entry alone.
      case kBack:
        TrimGenreList(c->m_GenreList, 1);
        RestoreTop(0);
        break;
      // The last genre was loaded again and so appended twice: A, B became A, B, B, and 3 - 1 = 2
      // is the length before the load. The facility and texts kept for point confirmation are
      // released as well.
      case kRebuild:
        TrimGenreList(c->m_GenreList, static_cast<int>(c->m_GenreList.GetCount()) - 1);
        c->m_AddressList.Clear();
        c->m_PoiList.Clear();
        c->m_ChosenPoint.FreeStrings();
        std::free(c->m_pszSearchText);
        c->m_pszSearchText = nullptr;
        RestoreTop(1);
        break;
      case kTop:
        SetLabel(kTopLabel);
        RestoreTop(0);
        break;
      default:
        break;
    }
  }
  m_nPendingOp = kNone;
  ScrollRows(0);
  InvalidateRect(hwnd_, nullptr, FALSE);
  Redraw();
  EnableWindow(hwnd_, TRUE);
}

// The list kind decides what record points to: a genre, or else a facility. A null record leaves
// the row untouched.
void CAroundMain::FillRow(int r, void* record) {
  CBmpBtn* row = GetRowButton(r);
  if (!row || !record) return;
  const WCHAR* name = RecordName(record);
  if (m_nListKind == kGenreList) {
    const SCH_GenreEntry* genre = static_cast<const SCH_GenreEntry*>(record);
    if (m_pContext) row->SetIcon(m_pContext->m_MapEngine.GetLogoIcon(genre->GetCode()));
    SetRowText(r, u"", name);
  } else if (m_bRowIcons) {
    const SCH_PoiRecord* poi = static_cast<const SCH_PoiRecord*>(record);
    // The cast keeps a code stored as a negative SHORT from being widened with its sign: -25536 is
    // passed on as 40000.
    if (m_pContext)
      row->SetIcon(m_pContext->m_MapEngine.GetLogoIcon(static_cast<unsigned short>(poi->GetClassCode())));
    const LONG metres = SCH_Distance(m_nCenterLon, m_nCenterLat, poi->GetLongitude(), poi->GetLatitude());
    // The longest 32-bit value gives 14 characters, "(-2147483648m)", which fits with its
    // terminator. A facility 350 m away reads as its name followed by "(350m)".
    WCHAR distance[24] = {};
    swprintf(distance, 24, u"(%ldm)", static_cast<long>(metres));
    std::u16string text = std::u16string(name) + distance;
    SetRowText(r, u"", text.c_str());
  } else {
    SetRowText(r, u"  ", name);
  }
}

LRESULT CAroundMain::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  if (id == SCR_SEARCH_DONE) {
    // A command with no load running (a late one, or a stray) is dropped.
    if (m_Worker.Finish()) EndLoad();
    return 0;
  }
  // Past this point the worker is idle, so the lists and the context's path may be read and
  // changed.
  if (m_Worker.Running() || !m_pScreenData || !m_pContext) return 0;
  CAppContext& c = *m_pContext;
  if (id >= SCR_FIRST_ROW_ID && id <= LastRowId()) {
    void* record = RowAt(id - SCR_FIRST_ROW_ID);
    if (!record) return 0;
    EnableWindow(hwnd_, FALSE);
    if (m_Facilities.GetCount() == 0) {
      c.m_anListPosition[0] = m_nTop;
      const SCH_GenreEntry* genre = static_cast<SCH_GenreEntry*>(record);
      SetLabel(genre->GetName());
      Load(genre, kDown);
    } else {
      c.m_anListPosition[1] = m_nTop;
      // The copy in m_PoiList is what makes Start rebuild this list later. If it cannot be made or
      // added, the row's own record is used for the choice.
      SCH_PoiRecord* copy = SCH_PoiRecord::New();
      if (copy) {
        copy->CopyFrom(*static_cast<SCH_PoiRecord*>(record));
        if (c.m_PoiList.Add(copy) < 0) {
          SCH_PoiRecord::Delete(copy);
          copy = nullptr;
        }
      }
      c.m_nSearchSaved1 = m_nCenterLat;
      c.m_nSearchSaved2 = m_nCenterLon;
      ChoosePoint(copy ? copy : static_cast<SCH_PoiRecord*>(record), 22);
    }
    return 0;
  }
  if (PageStep(id)) {
    Redraw();
    return 0;
  }
  // Back goes by the path's length: 1 returns to the top genres, 2 to the sub-genres of the first
  // genre, and other lengths leave the screen.
  if (id == m_pScreenData->GetId(15)) {
    const DWORD count = c.m_GenreList.GetCount();
    if (count == 1) {
      m_RowArray.SetSize(0);
      m_Facilities.Clear();
      c.m_GenreList.Clear();
      Load(nullptr, kTop);
    } else if (count == 2) {
      const SCH_GenreEntry* genre = c.m_GenreList.At(0);
      SetLabel(genre->GetName());
      m_RowArray.SetSize(0);
      m_Facilities.Clear();
      // The genres are still held if the facilities were opened from them on this screen, and are
      // then shown without a search. After a rebuild m_Genres is empty and has to be loaded.
      if (m_Genres.GetCount() == 0) {
        Load(genre, kBack);
      } else {
        m_bRowIcons = 0;
        SetGenreRows(m_Genres);
        TrimGenreList(c.m_GenreList, 1);
        RestoreTop(0);
        ScrollRows(0);
        InvalidateRect(hwnd_, nullptr, FALSE);
        Redraw();
      }
    } else {
      LeaveTo(22, 5);
      EnableWindow(hwnd_, FALSE);
    }
    return 0;
  }
  if (id == m_pScreenData->GetId(14)) {
    LeaveTo(22, 1);
    EnableWindow(hwnd_, FALSE);
    return 0;
  }
  return -1;
}

LRESULT CAroundMain::OnActivate(WPARAM wParam, LPARAM lParam) {
  return SCR_ActivateSearching(*this, m_SearchAnim, m_bSearching, wParam) ? 0 : CWnd::OnActivate(wParam, lParam);
}

LRESULT CAroundMain::OnSize(WPARAM wParam, LPARAM) { return SCR_SizeSearching(m_SearchAnim, m_bSearching, wParam) ? 0 : -1; }

// The worker is joined before the lists it writes to are cleared, and the rows are emptied before
// the records they point to.
LRESULT CAroundMain::OnDestroy(WPARAM wParam, LPARAM lParam) {
  m_Worker.Join();
  m_SearchAnim.Stop();
  m_RowArray.SetSize(0);
  m_Facilities.Clear();
  m_Genres.Clear();
  delete m_pAroundData;
  m_pAroundData = nullptr;
  return CResultList::OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CAroundMain::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CAroundMain, OnCommand),
      WFC_ON_MESSAGE(WM_ACTIVATE, CAroundMain, OnActivate),
      WFC_ON_MESSAGE(WM_SIZE, CAroundMain, OnSize),
      WFC_ON_MESSAGE(WM_DESTROY, CAroundMain, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CResultList::ClassMessageMap(), entries};
  return &map;
}
