/*
 * Searches facilities by name in steps: a typed hiragana name, an area, a sub-area, the running
 * query and its results. m_nStage holds the step and decides what a row or the back key does; it
 * is also the index under which a list's first visible row is kept in the context. A worker thread
 * fills m_Results and posts SCR_SEARCH_DONE, and EndSearch shows the outcome on the window's
 * thread. With the coordinate setting on, a typed position goes straight to the map. The on-screen
 * keyboard comes from a library loaded at run time, and the screen also works without it.
 */
#include "searchscreen/name_main.h"

#include <cstdlib>
#include <new>
#include <string>

#include "app/app_context.h"
#include "app/user_places.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "searchdb/sch_name.h"
#include "wincompat/wstring.h"

namespace {

const WCHAR kInputPrompt[] = u"検索したい名称をひらがな20文字以内で入力して「検索」ボタンを押してください。";
const WCHAR kAreaPrompt[] = u"検索するエリアを選んでください。";
const WCHAR kResultSuffix[] = u"の検索結果";
constexpr WCHAR kLongVowel = 0x30FC;
constexpr int kCoordinateNumbers = 8;
// Positions are counted in 1/256 of an arc second, so one degree is 921600 units.
constexpr long long kUnitsPerDegree = 3600LL * 256;

SCR_UnitFolders g_nameFolders;

bool Hiragana(WCHAR c) { return (c >= 0x3041 && c <= 0x3093) || c == kLongVowel; }

}  // namespace

CNameMain::CNameMain() {
  m_bInputLonLat = SETTING_GetInt("Search", "InputLonLat", 0, nullptr) != 0 ? 1 : 0;
  // Coordinate input needs the longer limit, as eight numbers and seven hyphens do not fit well
  // into 20 characters.
  m_nNameMax = m_bInputLonLat ? 30 : 20;
  m_pNameData = new (std::nothrow) CScreenData;
  if (m_pNameData) m_pNameData->LoadFile(u"NameMain.rsu", -1);
}

CNameMain::~CNameMain() {
  m_Worker.Join();  // the worker writes into m_Results
  Destroy();
  FreeKeyboardApi();
  SCH_AddressRecord::Delete(m_pAreaParent);
  m_pAreaParent = nullptr;
  delete m_pNameData;
  m_pNameData = nullptr;
}

// Reads eight numbers joined by hyphens: degrees, minutes, seconds and 1/256 seconds of the
// longitude, then the same for the latitude. "139-45-0-0-35-40-30-128" gives 128793600 and
// 32878208. The hyphen is only a separator, so negative positions cannot be entered. The outputs
// are written only on success.
bool CNameMain::ParseCoordinates(const WCHAR* text, LONG* longitude, LONG* latitude) {
  if (!text || !text[0]) return false;
  const size_t length = wcslen(text);
  if (text[length - 1] == u'-') return false;
  long long numbers[kCoordinateNumbers] = {};
  int found = 0;  // numbers closed so far, counted from the end
  long long value = 0, scale = 1;
  int digits = 0;
  // Runs from the last character to the first, so each digit is added with a growing scale: for
  // "45" first 5 * 1, then 4 * 10.
  for (size_t i = length; i-- > 0;) {
    const WCHAR c = text[i];
    if (c >= u'0' && c <= u'9') {
      // A number of more digits than any coordinate part has is no coordinate.
      if (++digits > 9) return false;
      value += (c - u'0') * scale;
      scale *= 10;
    } else if (c == u'-') {
      // Refuses an empty part, as in "1--2", and an eighth hyphen, which would put a number before
      // the start of the array.
      if (digits == 0 || found >= kCoordinateNumbers - 1) return false;
      numbers[kCoordinateNumbers - 1 - found++] = value;
      value = 0, scale = 1, digits = 0;
    } else {
      return false;
    }
  }
  // The first number has no hyphen in front of it, so it is closed here, and exactly seven others
  // must have been found.
  if (digits == 0 || found != kCoordinateNumbers - 1) return false;
  numbers[0] = value;
  long long out[2];
  for (int k = 0; k < 2; ++k) {
    const long long* n = numbers + 4 * k;
    if (n[1] > 59 || n[2] > 59 || n[3] > 255) return false;
    out[k] = ((n[0] * 60 + n[1]) * 60 + n[2]) * 256 + n[3];
  }
  // Exactly 180 and 90 degrees pass, one unit more does not. The largest value, 165888000, fits a
  // LONG.
  if (out[0] > 180 * kUnitsPerDegree || out[1] > 90 * kUnitsPerDegree) return false;
  *longitude = static_cast<LONG>(out[0]);
  *latitude = static_cast<LONG>(out[1]);
  return true;
}

int CNameMain::Init() {
  EnableWindow(hwnd_, FALSE);
  CScreenData* data = m_pNameData;
  if (!data || !data->CreateControl(hwnd_, &m_NameEdit, 0)) {
    WFC_TRACE("CEdit::Create Error.");
    return -1;
  }
  SendMessageW(m_NameEdit.GetSafeHwnd(), EM_EMPTYUNDOBUFFER, 0, 0);
  SendMessageW(m_NameEdit.GetSafeHwnd(), EM_LIMITTEXT, static_cast<WPARAM>(m_nNameMax), 0);
  if (!SCR_MakeControl(data, hwnd_, &m_SearchKey, 1)) {
    WFC_TRACE("CBmpBtn::Create Error.");
    return -1;
  }
  if (!SCR_CreateAnimation(data, 2, hwnd_, &m_SearchAnim, &m_nFrameSpan)) return -1;
  data->LoadImage(&m_InputBack, 3);
  m_bLoadBackground = 1;
  if (CreateCtrl() != 0) {
    WFC_TRACE("CResultList::CreateCtrl Error.");
    return -1;
  }
  if (m_pScreenData) m_pScreenData->LoadImage(&m_ListBack, 0);
  m_bKbShown = m_bKbReshow = m_bRestorePending = 0;
  m_bKbWanted = 0;
  LoadKeyboardApi();
  // Enabled before the restore below, because StartSearch disables the window again until its
  // search ends.
  EnableWindow(hwnd_, TRUE);
  CAppContext* c = m_pContext;
  // The address list holds the chosen path, the area first and the sub-area second, so a filled
  // list means the screen was rebuilt.
  if (c && c->m_AddressList.GetCount() > 0) {
    // Rebuilt after point confirmation: the same search again, shown at the saved first row.
    SCR_CopyText(m_szName, m_nNameMax + 2, c->m_pszSearchText);
    SetWindowTextW(m_NameEdit.GetSafeHwnd(), m_szName);
    m_nAreaCode = c->m_AddressList.GetCount() > 1 ? static_cast<LONG>(c->m_AddressList.At(1)->GetCode()) : 0;
    StartSearch();
    // The search works from m_szName and m_nAreaCode, so the context's other data can go now. The
    // address list stays, because the back key needs it to load the sub-areas again.
    c->m_GenreList.Clear();
    c->m_PoiList.Clear();
    c->m_ChosenPoint.FreeStrings();
    std::free(c->m_pszSearchText);
    c->m_pszSearchText = nullptr;
  } else {
    SetLabel(kInputPrompt);
    ShowStage(kInput);
  }
  return 0;
}

// ---- keyboard ----

void CNameMain::LoadKeyboardApi() {
  if (m_hKeyboardApi) return;
  // Loaded from the program folder only: a settings value does not choose which code runs.
  m_hKeyboardApi = MODULE_Load(u"RovoAPI.dll");
  if (!m_hKeyboardApi) {
    WFC_TRACE("LoadLibrary Error.");
    return;
  }
  m_pfnMoveRovo = reinterpret_cast<void*>(GetProcAddressW(m_hKeyboardApi, u"MoveRovo"));
  if (!m_pfnMoveRovo) WFC_TRACE("GetProcAddress( MoveRovo ) Error.");
  m_pfnShow = reinterpret_cast<int (*)(int)>(GetProcAddressW(m_hKeyboardApi, u"Show"));
  if (!m_pfnShow) WFC_TRACE("GetProcAddress( Show ) Error.");
}

void CNameMain::FreeKeyboardApi() {
  if (!m_hKeyboardApi) return;
  FreeLibrary(m_hKeyboardApi);
  // The function pointers lead into the library just freed, so they are cleared too; ShowKeyboard
  // tests m_pfnShow before calling.
  m_hKeyboardApi = nullptr;
  m_pfnShow = nullptr;
  m_pfnMoveRovo = nullptr;
}

void CNameMain::ShowKeyboard(bool shown) {
  if (m_pfnShow) m_pfnShow(shown ? 1 : 0);
  // Recorded even when the library is absent, so the flag tells what was asked for, not what is
  // visible.
  m_bKbShown = shown ? 1 : 0;
}

void CNameMain::CompleteComposition() {
  HWND field = m_NameEdit.GetSafeHwnd();
  HIMC context = ImmGetContext(field);
  if (!context) return;
  // Commits text the input method is still composing, so no open composition is left behind when
  // the field is hidden or destroyed.
  ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
  ImmReleaseContext(field, context);
}

void CNameMain::FocusFieldAtEnd() {
  HWND field = m_NameEdit.GetSafeHwnd();
  // The field has one line, so the length of the line at character 0 is the length of the whole
  // text.
  const LRESULT length = SendMessageW(field, EM_LINELENGTH, 0, 0);
  SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(field, EM_SCROLLCARET, 0, 0);
  SetFocus(field);
}

// ---- pages ----

void CNameMain::ShowStage(int stage) {
  m_nStage = stage;
  const bool input = stage == kInput;
  SCR_Show(m_NameEdit, input);
  SCR_Show(m_SearchKey, input);
  SCR_Show(m_SearchAnim, false);
  switch (stage) {
    case kInput:
      SetBackground(m_InputBack);
      ArrangeRows(0);
      ShowKeyboard(true);
      SetFocus(m_NameEdit.GetSafeHwnd());
      Redraw();
      break;
    case kAreas:
    case kSubAreas:
      SetBackground(m_ListBack);
      ShowKeyboard(false);
      ArrangeRows(1);
      break;
    case kSearching:
      SetBackground(m_InputBack);
      ShowKeyboard(false);
      ArrangeRows(0);
      SCR_Show(m_MapKey, false);
      SCR_Show(m_BackKey, false);
      m_nRows = m_nRowCount;
      m_bSearching = 1;
      Redraw();
      SCR_Show(m_SearchAnim, true);
      m_SearchAnim.Play(0, m_nFrameSpan, -1);
      break;
    default:
      SetBackground(m_ListBack);
      ShowKeyboard(false);
      ArrangeRows(1);
      // Counts the rows already in place, so the result rows must be set before this stage is
      // shown, as EndSearch does.
      EnablePaging(GetListCount() - 1);
      break;
  }
}

// Takes the kept row out of the context, so it is used once. It must run after the new list is
// set: a kept row 12 in a list of 10 falls back to 0.
void CNameMain::RestoreTop(int slot) {
  if (!m_pContext || slot < 0 || slot >= 8) return;
  const int kept = m_pContext->m_anListPosition[slot];
  m_pContext->m_anListPosition[slot] = 0;
  m_nTop = kept > 0 && kept < GetListCount() ? kept : 0;
}

// Loads the top level for a null parent, else the entries under parent. The caller sets m_nStage
// first, since it selects both the page and the kept row.
void CNameMain::ShowAreaLevel(const SCH_AddressRecord* parent) {
  SCH_AddressRecord::Delete(m_pAreaParent);
  m_pAreaParent = nullptr;
  if (parent) {
    // The parent is usually an entry of m_Areas, which the load below replaces, so it is copied
    // first.
    m_pAreaParent = SCH_AddressRecord::New();
    if (m_pAreaParent) m_pAreaParent->CopyFrom(*parent);
  }
  m_RowArray.SetSize(0);  // the rows must not keep the entries the load frees
  m_pList = &m_RowArray;
  // If the copy failed, nothing is loaded: a null parent would bring up the top level in place of
  // the sub-areas.
  const LONG loaded = (parent && !m_pAreaParent) ? USERPLACES_E_FAIL : AreaList_Load(m_pAreaParent, &m_Areas);
  if (m_pAreaParent) {
    if (loaded == 0 && m_pContext && m_pContext->m_AddressList.Add(m_pAreaParent) >= 0) {
      m_pAreaParent = nullptr;  // the path holds it now
    } else {
      SCH_AddressRecord::Delete(m_pAreaParent);
      m_pAreaParent = nullptr;
    }
  }
  SetLabel(kAreaPrompt);
  ShowStage(m_nStage);
  SetAddressRows(m_Areas);
  RestoreTop(m_nStage);
  ScrollRows(0);
}

// ---- search ----

void CNameMain::StartSearch() {
  // The rows are set again right after the clear, as they would otherwise point to freed records.
  m_Results.Clear();
  SetPoiRows(m_Results);
  ShowStage(kSearching);
  EnableWindow(hwnd_, FALSE);
  m_hPostWnd = hwnd_;
  if (!m_Worker.Start(&CNameMain::SearchThread, this)) EndSearch();  // ends as a failed query
}

DWORD WINAPI CNameMain::SearchThread(LPVOID screen) {
  CNameMain* self = static_cast<CNameMain*>(screen);
  g_nameFolders.Fill();
  // Reads the name and area code without a lock; OnCommand drops other commands until the search
  // has ended.
  if (SCH_SearchPoiByName(g_nameFolders.poi, g_nameFolders.address, self->m_szName, self->m_nAreaCode, 0, 200,
                          &self->m_Results) != 0)
    WFC_TRACE("SearchPoiByName Error.");
  PostMessageW(self->m_hPostWnd, WM_COMMAND, SCR_SEARCH_DONE, 0);
  return 0;
}

void CNameMain::EndSearch() {
  m_SearchAnim.Stop();
  m_bSearching = 0;
  SetPoiRows(m_Results);
  std::u16string label = std::u16string(m_szName) + kResultSuffix;
  SetLabel(label.c_str());
  ShowStage(kResults);
  RestoreTop(kResults);
  ScrollRows(0);
  Redraw();
  EnableWindow(hwnd_, TRUE);
}

// ---- validation ----

void CNameMain::Refuse(int message) {
  ShowKeyboard(false);
  OpenMessageBox(25, message);
}

bool CNameMain::Validate() {
  HWND field = m_NameEdit.GetSafeHwnd();
  WCHAR text[kNameCapacity + 1] = {};
  GetWindowTextW(field, text, kNameCapacity + 1);
  SCR_CopyText(m_szName, kNameCapacity, text);
  const int length = static_cast<int>(SendMessageW(field, EM_LINELENGTH, 0, 0));
  // In coordinate mode only the minimum length is checked here, and OnCommand decides whether the
  // text is a name or a position.
  if (m_bInputLonLat) {
    if (length >= 2) return true;
    Refuse(43);
    return false;
  }
  // Checked before the length, so a single kanji brings message 44 and not 43. An empty name
  // passes this loop and is refused by the length check.
  for (const WCHAR* p = m_szName; *p; ++p)
    if (!Hiragana(*p)) {
      Refuse(44);
      return false;
    }
  if (length < 2) {
    Refuse(43);
    return false;
  }
  if (length > m_nNameMax) {
    Refuse(42);
    return false;
  }
  return true;
}

// ---- commands ----

LRESULT CNameMain::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  if (id == SCR_SEARCH_DONE) {
    // A command with no search running (a late one, or a stray) is dropped.
    if (m_Worker.Finish()) EndSearch();
    return 0;
  }
  if (m_Worker.Running() || !m_pNameData || !m_pScreenData || !m_pContext) return 0;
  CAppContext& c = *m_pContext;
  if (id == m_pNameData->GetId(0)) {
    // Ignored while a restore is pending, because OnWindowPosChanged sets the focus itself and
    // then decides about the keyboard.
    if (HIWORD(wParam) == EN_SETFOCUS && !m_bRestorePending) {
      ShowKeyboard(true);
      SetFocus(m_NameEdit.GetSafeHwnd());
      m_bKbWanted = 1;
    }
    return 0;
  }
  if (id == m_pNameData->GetId(1)) {
    if (!Validate()) return 0;
    bool kana = true;
    for (const WCHAR* p = m_szName; *p; ++p) kana = kana && Hiragana(*p);
    if (kana) {
      CompleteComposition();
      m_nStage = kAreas;
      ShowAreaLevel(nullptr);
      // Only coordinate mode can get past this branch, as Validate has already refused other names
      // when it is off.
      Redraw();
    } else if (ParseCoordinates(m_szName, &m_nInputLon, &m_nInputLat)) {
      CompleteComposition();
      JumpToMap(m_nInputLat, m_nInputLon, 25);
    } else {
      m_szName[0] = 0;
      Refuse(45);
    }
    return 0;
  }
  if (id == m_pNameData->GetId(4)) {
    FocusFieldAtEnd();
    Redraw();
    return 0;
  }
  if (id >= SCR_FIRST_ROW_ID && id <= LastRowId()) {
    // Disabled against a second tap. Branches that stay on a list enable it again, while a search
    // leaves that to EndSearch.
    EnableWindow(hwnd_, FALSE);
    if (m_nStage >= 0 && m_nStage < 8) c.m_anListPosition[m_nStage] = m_nTop;
    void* record = RowAt(id - SCR_FIRST_ROW_ID);
    if (!record) {
      EnableWindow(hwnd_, TRUE);
      return 0;
    }
    if (m_nStage == kAreas) {
      m_nStage = kSubAreas;
      ShowAreaLevel(static_cast<SCH_AddressRecord*>(record));
      Redraw();
      EnableWindow(hwnd_, TRUE);
    } else if (m_nStage == kSubAreas) {
      const SCH_AddressRecord* area = static_cast<SCH_AddressRecord*>(record);
      SCH_AddressRecord* copy = SCH_AddressRecord::New();
      if (copy) {
        copy->CopyFrom(*area);
        if (c.m_AddressList.Add(copy) < 0) SCH_AddressRecord::Delete(copy);
      }
      // The code is read from the entry in m_Areas, so it is right even if the path could not take
      // its copy.
      m_nAreaCode = static_cast<LONG>(area->GetCode());
      StartSearch();
    } else if (m_nStage == kResults) {
      SCH_PoiRecord* copy = SCH_PoiRecord::New();
      if (copy) {
        copy->CopyFrom(*static_cast<SCH_PoiRecord*>(record));
        if (c.m_PoiList.Add(copy) < 0) {
          SCH_PoiRecord::Delete(copy);
          copy = nullptr;
        }
      }
      // Stored for Init, which repeats the search from this name when the screen is rebuilt after
      // confirmation.
      std::free(c.m_pszSearchText);
      c.m_pszSearchText = SCH_DupText(m_szName);
      ChoosePoint(copy ? copy : static_cast<SCH_PoiRecord*>(record), 25);
    } else {
      EnableWindow(hwnd_, TRUE);
    }
    return 0;
  }
  if (m_nStage != kInput && PageStep(id)) {
    Redraw();
    return 0;
  }
  if (id == m_pScreenData->GetId(15)) {
    switch (m_nStage) {
      case kInput:
        LeaveTo(25, 5);
        EnableWindow(hwnd_, FALSE);
        break;
      case kAreas:
        SetWindowTextW(m_NameEdit.GetSafeHwnd(), m_szName);
        SetLabel(kInputPrompt);
        ShowStage(kInput);
        FocusFieldAtEnd();
        c.m_AddressList.Clear();
        Redraw();
        break;
      case kSubAreas:
        m_nStage = kAreas;
        ShowAreaLevel(nullptr);
        TrimAddressList(c.m_AddressList, 0);
        Redraw();
        break;
      case kResults:
        m_Results.Clear();
        SetPoiRows(m_Results);  // the rows must not keep the records just freed
        // An empty m_Areas together with a filled path means Init went straight to the search, so
        // no area list was ever loaded in this object.
        if (m_Areas.GetCount() == 0 && c.m_AddressList.GetCount() > 0) {
          // Rebuilt after point confirmation: the sub-areas are loaded again.
          m_nStage = kSubAreas;
          SCH_AddressRecord area;
          area.CopyFrom(*c.m_AddressList.At(0));
          ShowAreaLevel(&area);
        } else {
          // The sub-areas are still in m_Areas, so they are shown again without a load.
          SetLabel(kAreaPrompt);
          ShowStage(kSubAreas);
          SetAddressRows(m_Areas);
          RestoreTop(kSubAreas);
          ScrollRows(0);
        }
        // Done last, because ShowAreaLevel adds its parent to the path once more when it reloads
        // the sub-areas.
        TrimAddressList(c.m_AddressList, 1);
        Redraw();
        break;
      default:
        break;  // the search runs
    }
    return 0;
  }
  if (id == m_pScreenData->GetId(14)) {
    LeaveTo(25, 1);
    EnableWindow(hwnd_, FALSE);
    return 0;
  }
  return -1;
}

LRESULT CNameMain::OnLButtonUp(WPARAM, LPARAM) {
  ShowKeyboard(false);
  Redraw();
  return 0;
}

LRESULT CNameMain::OnWindowPosChanged(WPARAM, LPARAM) {
  if (!m_pContext) return -1;
  if (m_pContext->m_bMinimized == 1) {
    if (m_bKbShown && m_hKeyboardApi) {
      ShowKeyboard(false);
      // ShowKeyboard(false) has just cleared m_bKbShown, so a separate flag must remember that the
      // keyboard was open.
      m_bKbReshow = 1;
    }
    FreeKeyboardApi();
    m_bRestorePending = 1;
  } else if (m_bRestorePending) {
    Redraw();
    if (m_bKbWanted) {
      SetFocus(m_NameEdit.GetSafeHwnd());
      // Loaded before the reshow below, since minimizing freed the library and its Show function.
      LoadKeyboardApi();
    }
    if (m_bKbReshow) {
      m_bKbReshow = 0;
      ShowKeyboard(true);
    }
    // Cleared last, so the focus change above still counts as part of the restore and the field's
    // EN_SETFOCUS is ignored.
    m_bRestorePending = 0;
  }
  return -1;
}

LRESULT CNameMain::OnActivate(WPARAM wParam, LPARAM lParam) {
  return SCR_ActivateSearching(*this, m_SearchAnim, m_bSearching, wParam) ? 0 : CWnd::OnActivate(wParam, lParam);
}

LRESULT CNameMain::OnSize(WPARAM wParam, LPARAM) { return SCR_SizeSearching(m_SearchAnim, m_bSearching, wParam) ? 0 : -1; }

LRESULT CNameMain::OnDestroy(WPARAM wParam, LPARAM lParam) {
  if (m_hKeyboardApi) {
    ShowKeyboard(false);
    // The child field still exists while its parent handles WM_DESTROY, so its composition can
    // still be closed here.
    CompleteComposition();
    FreeKeyboardApi();
  }
  // The worker must have ended before m_Results is cleared, and the rows are emptied before the
  // records they point to.
  m_Worker.Join();
  m_SearchAnim.Stop();
  m_RowArray.SetSize(0);
  m_Results.Clear();
  m_Areas.Clear();
  delete m_pNameData;
  m_pNameData = nullptr;
  return CResultList::OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CNameMain::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CNameMain, OnCommand),
      WFC_ON_MESSAGE(WM_LBUTTONUP, CNameMain, OnLButtonUp),
      WFC_ON_MESSAGE(WM_WINDOWPOSCHANGED, CNameMain, OnWindowPosChanged),
      WFC_ON_MESSAGE(WM_ACTIVATE, CNameMain, OnActivate),
      WFC_ON_MESSAGE(WM_SIZE, CNameMain, OnSize),
      WFC_ON_MESSAGE(WM_DESTROY, CNameMain, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CResultList::ClassMessageMap(), entries};
  return &map;
}
