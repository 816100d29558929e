/*
 * Runs a keypad search shared by two screens, one for map codes and one for telephone numbers. Key
 * commands edit m_szCode, Search checks it and turns it into ASCII, and a worker thread runs the
 * subclass's RunQuery into m_Results. The worker then posts SCR_SEARCH_DONE, which leads OnCommand
 * through EndSearch to the subclass's SearchEnded on the window's thread. While the worker runs,
 * OnCommand drops the other commands, so m_szCode and m_Results need no lock. The worker is joined
 * before anything it uses goes away.
 */
#include "searchscreen/keypad_search.h"

#include <atomic>
#include <climits>
#include <new>
#include <string>

#include "app/app_context.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "searchdb/sch_landname.h"
#include "searchdb/sch_search.h"
#include "wincompat/wstring.h"

namespace {

const WCHAR kResultSuffix[] = u"の検索結果";
constexpr WCHAR kFullWidthZero = 0xFF10;
constexpr WCHAR kFullWidthNine = 0xFF19;
constexpr WCHAR kFullWidthAsterisk = 0xFF0A;
// The map-code library's output texts: it is given no size, so it must stay inside these.
constexpr int kCoordinateText = 256;
// The address line of a map-code point.
constexpr int kAddressLine = 128;

SCR_UnitFolders g_mapCodeFolders;
SCR_UnitFolders g_telFolders;
// Atomic because it is set from the caller's thread and read on the worker thread.
std::atomic<CTelMain::Query> g_telQuery{nullptr};

bool MakeControl(CScreenData* data, HWND parent, CWnd* control, int item) {
  return SCR_MakeControl(data, parent, control, item);
}

void Show(CWnd& window, bool shown) { SCR_Show(window, shown); }

// Looks at no more than size characters, so it can be used on a buffer that may hold no
// terminator, where wcslen would run past the end.
bool Terminated(const WCHAR* text, int size) {
  for (int i = 0; i < size; ++i)
    if (text[i] == 0) return true;
  return false;
}

// A decimal integer of the whole text, within LONG.
bool ParseLong(const WCHAR* text, LONG* value) {
  const WCHAR* p = text;
  bool negative = false;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  if (*p < u'0' || *p > u'9') return false;
  long long v = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    v = v * 10 + (*p - u'0');
    // Checked after every digit, so v cannot overflow however long the text is. INT32_MAX + 1
    // still passes here because -2147483648 is a valid LONG; the range check after the sign is
    // applied rejects +2147483648.
    if (v > static_cast<long long>(INT32_MAX) + 1) return false;
  }
  // Anything after the digits, even a space, makes the whole text invalid.
  if (*p) return false;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<LONG>(v);
  return true;
}

// Returns null when no record can be made. The caller owns the copy until a list's Add accepts it.
SCH_PoiRecord* CopyOf(SCH_PoiRecord* record) {
  SCH_PoiRecord* copy = SCH_PoiRecord::New();
  if (copy) copy->CopyFrom(*record);
  return copy;
}

}  // namespace

int CvMapCode(const WCHAR* code, LONG* longitude, LONG* latitude) {
  HMODULE library = MODULE_Load(u"Codrant.dll");
  if (!library) return -1;
  typedef int (*Convert)(const WCHAR* code, WCHAR* longitude, WCHAR* latitude);
  Convert convert = reinterpret_cast<Convert>(GetProcAddressW(library, u"ConvertMapCodeHRToLonLat"));
  if (!convert) {
    FreeLibrary(library);
    return -1;
  }
  // Zero-filled, so a text the library leaves untouched is empty and fails ParseLong instead of
  // giving a random position.
  WCHAR lonText[kCoordinateText] = {};
  WCHAR latText[kCoordinateText] = {};
  const int result = convert(code, lonText, latText);
  FreeLibrary(library);
  if (result != 1) return result;
  // A text without its terminator inside the buffer, or one that is no number, converted nothing.
  if (!Terminated(lonText, kCoordinateText) || !Terminated(latText, kCoordinateText)) return 0;
  // The longitude may already be written when the latitude fails, so callers may use the outputs
  // only when the result is 1.
  if (!ParseLong(lonText, longitude) || !ParseLong(latText, latitude)) return 0;
  return 1;
}

// ---- CKeypadSearch ----

CKeypadSearch::CKeypadSearch(int screenId, const WCHAR* layout, int limit, bool asterisk, const WCHAR* prompt)
    : m_nScreenId(screenId), m_nLimit(limit > kMaxLimit ? kMaxLimit : limit), m_bAsterisk(asterisk),
      m_pszPrompt(prompt) {
  m_pCodeData = new (std::nothrow) CScreenData;
  if (m_pCodeData) m_pCodeData->LoadFile(layout, -1);
}

CKeypadSearch::~CKeypadSearch() {
  // The worker writes into m_Results: it ends before any member goes.
  m_Worker.Join();
  Destroy();
  delete m_pCodeData;
  m_pCodeData = nullptr;
}

int CKeypadSearch::Init() {
  // The window stays disabled on the error returns below; only the end of Init or the end of a
  // search enables it.
  EnableWindow(hwnd_, FALSE);
  CScreenData* data = m_pCodeData;
  if (!data || !data->CreateControl(hwnd_, &m_CodeEdit, 0)) return -1;
  SendMessageW(m_CodeEdit.GetSafeHwnd(), EM_LIMITTEXT, static_cast<WPARAM>(m_nLimit), 0);
  // Item 1 + k belongs to m_DigitKeys[k], so the key 0, item 10, is the last element and not the
  // first.
  for (int k = 0; k < 10; ++k)
    if (!MakeControl(data, hwnd_, &m_DigitKeys[k], 1 + k)) return -1;
  if (m_bAsterisk && !MakeControl(data, hwnd_, &m_AsteriskKey, 19)) return -1;
  if (!MakeControl(data, hwnd_, &m_BackspaceKey, 11) || !MakeControl(data, hwnd_, &m_SearchKey, 12)) return -1;
  data->LoadImage(&m_InputBack, 13);
  data->LoadImage(&m_ResultBack, 14);
  data->LoadImage(&m_SearchBack, 18);
  if (!SCR_CreateAnimation(data, 17, hwnd_, &m_SearchAnim, &m_nFrameSpan)) return -1;
  if (CreateCtrl() != 0) {
    WFC_TRACE("CResultList::CreateCtrl Error.");
    return -1;
  }
  // Restore: a screen rebuilt after point confirmation searches its code again.
  for (WCHAR& c : m_szCode) c = 0;
  CAppContext* context = m_pContext;
  // A chosen point is added to m_PoiList before the screen is left, so an empty list means a fresh
  // start and a filled one a return from point confirmation.
  if (!context || context->m_PoiList.GetCount() == 0) {
    ShowPage(kInputPage);
    ShowCode();
  } else {
    SCR_CopyText(m_szCode, m_nLimit + 1, context->m_pszSearchText);
    ShowCode();
    const int slot = KeptPositionSlot();
    // Carried across ClearSearchData because SearchEnded still needs it to tell a return from a
    // first search or to scroll back to the old row.
    const int kept = context->m_anListPosition[slot];
    ClearSearchData();
    context->m_anListPosition[slot] = kept;
    Search();
  }
  // A search started above enables the window when it ends.
  if (!m_Worker.Running()) EnableWindow(hwnd_, TRUE);
  return 0;
}

void CKeypadSearch::ShowCode() { SetWindowTextW(m_CodeEdit.GetSafeHwnd(), m_szCode); }

// Search turns m_szCode into ASCII but leaves the field alone, so reading the field back restores
// the full-width code. Without this a second Search would reject its own converted text.
void CKeypadSearch::ReadBackCode() {
  WCHAR text[kMaxLimit + 2] = {};
  GetWindowTextW(m_CodeEdit.GetSafeHwnd(), text, kMaxLimit + 2);
  SCR_CopyText(m_szCode, m_nLimit + 1, text);
}

void CKeypadSearch::KeepCodeInContext() {
  if (!m_pContext) return;
  // The context owns this string, so the old copy is freed before the pointer is replaced.
  std::free(m_pContext->m_pszSearchText);
  m_pContext->m_pszSearchText = SCH_DupText(m_szCode);
}

void CKeypadSearch::ShowPage(int page) {
  const bool input = page == kInputPage;
  for (CBmpBtn& key : m_DigitKeys) Show(key, input);
  if (m_bAsterisk) Show(m_AsteriskKey, input);
  Show(m_BackspaceKey, input);
  Show(m_SearchKey, input);
  Show(m_CodeEdit, input);
  // The searching page returns early and leaves m_bResultPage as it was; the page shown after the
  // search sets it.
  if (page == kSearchingPage) {
    SetBackground(m_SearchBack);
    ArrangeRows(0);
    Show(m_MapKey, false);
    Show(m_BackKey, false);
    m_bSearching = 1;
    Redraw();
    Show(m_SearchAnim, true);
    m_SearchAnim.Play(0, m_nFrameSpan, -1);
    return;
  }
  Show(m_SearchAnim, false);
  if (input) {
    m_bResultPage = kInputPage;
    SetBackground(m_InputBack);
    ArrangeRows(0);
    if (m_pCodeData) SetLabelRect(m_pCodeData->GetRect(15));
    SetLabel(m_pszPrompt);
  } else {
    m_bResultPage = kResultPage;
    SetBackground(m_ResultBack);
    ArrangeRows(1);
    EnablePaging(GetListCount() - 1);
    if (m_pCodeData) SetLabelRect(m_pCodeData->GetRect(16));
    std::u16string label = std::u16string(m_szCode) + kResultSuffix;
    SetLabel(label.c_str());
  }
}

void CKeypadSearch::Search() {
  if (GetWindowTextLengthW(m_CodeEdit.GetSafeHwnd()) <= 0) return;
  EnableWindow(hwnd_, FALSE);
  // Only full-width digits, and the full-width asterisk where the screen has that key, are
  // accepted. Any other character ends the search before the page changes.
  for (const WCHAR* p = m_szCode; *p; ++p) {
    const bool digit = *p >= kFullWidthZero && *p <= kFullWidthNine;
    if (!digit && !(m_bAsterisk && *p == kFullWidthAsterisk)) {
      EnableWindow(hwnd_, TRUE);
      return;
    }
  }
  // Converts in place by the distance from full-width zero: 0xFF15 - 0xFF10 = 5 gives '5'.
  for (WCHAR* p = m_szCode; *p; ++p) *p = *p == kFullWidthAsterisk ? u'*' : static_cast<WCHAR>(u'0' + (*p - kFullWidthZero));
  ShowPage(kSearchingPage);
  // Must be set before Start, since the worker may finish and post at once.
  m_hPostWnd = hwnd_;
  if (!m_Worker.Start(&CKeypadSearch::SearchThread, this)) EndSearch();  // ends as a failed query
}

DWORD WINAPI CKeypadSearch::SearchThread(LPVOID screen) {
  CKeypadSearch* self = static_cast<CKeypadSearch*>(screen);
  self->RunQuery();
  // Posted rather than sent: the window's thread may be waiting in Join, and a send would then
  // leave both threads waiting for each other.
  PostMessageW(self->m_hPostWnd, WM_COMMAND, SCR_SEARCH_DONE, 0);
  return 0;
}

void CKeypadSearch::EndSearch() {
  m_SearchAnim.Stop();
  m_bSearching = 0;
  SearchEnded();
}

LRESULT CKeypadSearch::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  if (id == SCR_SEARCH_DONE) {
    // A command with no search running (a late one, or a stray) is dropped.
    if (m_Worker.Finish()) EndSearch();
    return 0;
  }
  // Keys pressed during a search are dropped here, which keeps the code stable while the worker
  // reads it. The layout pointer is null once OnDestroy has run.
  if (m_Worker.Running() || !m_pCodeData || !m_pScreenData) return 0;
  // The key 0 has the lowest id of the digit keys, so items 10 and 9 are the two ends of the
  // range.
  const int firstDigit = m_pCodeData->GetId(10);
  const int lastDigit = m_pCodeData->GetId(9);
  const int length = static_cast<int>(wcslen(m_szCode));
  if (id >= firstDigit && id <= lastDigit && firstDigit >= 0) {
    if (length < m_nLimit) {
      // The id gives the full-width digit directly: key 5 has id 1173 = 0x495, and 0x495 + 0xFA80
      // = 0xFF15.
      m_szCode[length] = static_cast<WCHAR>((id + 0xFA80) & 0xFFFF);
      m_szCode[length + 1] = 0;
      ShowCode();
    }
  } else if (m_bAsterisk && id == m_pCodeData->GetId(19)) {
    if (length < m_nLimit) {
      m_szCode[length] = kFullWidthAsterisk;
      m_szCode[length + 1] = 0;
      ShowCode();
    }
  } else if (id == m_pCodeData->GetId(11)) {
    if (length > 0) {
      m_szCode[length - 1] = 0;
      ShowCode();
    }
  } else if (id == m_pCodeData->GetId(12)) {
    Search();
  } else if (id == m_pScreenData->GetId(14)) {
    LeaveTo(m_nScreenId, 1);
    EnableWindow(hwnd_, FALSE);
  } else if (id == m_pScreenData->GetId(15)) {
    // From the results the back key returns to the input page with the code ready to edit; from
    // the input page it leaves the screen.
    if (m_bResultPage == kResultPage) {
      m_Results.Clear();
      SetPoiRows(m_Results);  // the rows must not keep the records just freed
      ShowPage(kInputPage);
      ReadBackCode();
      Redraw();
    } else {
      LeaveTo(m_nScreenId, 5);
      EnableWindow(hwnd_, FALSE);
    }
  } else if (id >= FirstRowId() && id <= LastRowId() && m_bResultPage == kResultPage) {
    RowChosen(id - SCR_FIRST_ROW_ID);
  } else if (m_bResultPage == kResultPage && PageStep(id)) {
    Redraw();
  } else {
    return -1;
  }
  return 0;
}

LRESULT CKeypadSearch::OnDestroy(WPARAM wParam, LPARAM lParam) {
  // Joined first because the worker still writes m_Results. The pointer cleared below keeps the
  // destructor from deleting the layout twice.
  m_Worker.Join();
  m_SearchAnim.Stop();
  delete m_pCodeData;
  m_pCodeData = nullptr;
  return CResultList::OnDestroy(wParam, lParam);
}

LRESULT CKeypadSearch::OnActivate(WPARAM wParam, LPARAM lParam) {
  return SCR_ActivateSearching(*this, m_SearchAnim, m_bSearching, wParam) ? 0 : CWnd::OnActivate(wParam, lParam);
}

LRESULT CKeypadSearch::OnSize(WPARAM wParam, LPARAM) { return SCR_SizeSearching(m_SearchAnim, m_bSearching, wParam) ? 0 : -1; }

const WFC_MSGMAP* CKeypadSearch::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CKeypadSearch, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CKeypadSearch, OnDestroy),
      WFC_ON_MESSAGE(WM_ACTIVATE, CKeypadSearch, OnActivate),
      WFC_ON_MESSAGE(WM_SIZE, CKeypadSearch, OnSize),
      WFC_END_OF_MAP,
  };
  // Messages not listed above go on to CResultList's map. Both objects are static, so the returned
  // pointer stays valid.
  static const WFC_MSGMAP map{CResultList::ClassMessageMap(), entries};
  return &map;
}

const WFC_MSGMAP* CKeypadSearch::GetMessageMap() const { return ClassMessageMap(); }

// ---- CMapCodeMain ----

CMapCodeMain::CMapCodeMain()
    : CKeypadSearch(50, u"MapCodeMain.rsu", 13, true, u"マップコードを入力して[決定]を押してください。") {}

CMapCodeMain::~CMapCodeMain() {
  // Joined here and not only in the base destructor: the worker calls the virtual RunQuery, which
  // no longer reaches this class once this destructor has finished.
  m_Worker.Join();
  Destroy();
}

void CMapCodeMain::RunQuery() {
  g_mapCodeFolders.Fill();
  LONG longitude = 0, latitude = 0;
  const int converted = CvMapCode(m_szCode, &longitude, &latitude);
  // A code that does not convert adds no record, and with an empty list SearchEnded shows the
  // result page instead of going to confirmation.
  if (converted != 1) {
    if (converted == -1) WFC_TRACE("CvMapCode Error.");
    return;
  }
  WCHAR prefecture[130] = {};
  WCHAR area[130] = {};
  SCH_GetAddressOfPoint(g_mapCodeFolders.landName, longitude, latitude, prefecture, area);
  WCHAR address[kAddressLine] = {};
  SCR_CopyText(address, kAddressLine, (std::u16string(prefecture) + area).c_str());
  std::u16string note;
  bool haveNote = true;
  // Running out of memory while the note is built costs only the note; the point is still
  // delivered.
  try {
    note = std::u16string(u"マップコード：") + m_szCode + u"\r\n住所：" + address;
  } catch (const std::bad_alloc&) {
    haveNote = false;
  }
  m_Results.Clear();
  m_Results.Reserve(1);
  SCH_PoiRecord* record = SCH_PoiRecord::New();
  if (!record) return;
  // A point without an address is named by its code, which is in ASCII by now.
  record->SetName(address[0] ? address : m_szCode);
  record->SetLongitude(longitude);
  record->SetLatitude(latitude);
  record->SetAddress(address);
  if (haveNote) record->SetNote(note.c_str());
  // A negative result means the list did not take the record, so it is still owned here.
  if (m_Results.Add(record) < 0) SCH_PoiRecord::Delete(record);
}

// Uses entry 0 of m_anListPosition as a flag. A first search finds 0, sets 1 and goes to
// confirmation; when the screen is rebuilt, Init searches again, and this method finds the 1,
// resets it and stops at the input page. Without the flag the back key in confirmation would lead
// straight to confirmation again.
void CMapCodeMain::SearchEnded() {
  SetPoiRows(m_Results);
  CAppContext* context = m_pContext;
  if (context && context->m_anListPosition[0] == 1) {
    // Back from point confirmation: the input page with the code, not the confirmation again.
    context->m_anListPosition[0] = 0;
    m_Results.Clear();
    SetPoiRows(m_Results);
    ShowPage(kInputPage);
    ReadBackCode();
    Redraw();
    EnableWindow(hwnd_, TRUE);
    return;
  }
  if (context && m_Results.GetCount() > 0) {
    context->m_anListPosition[0] = 1;
    // Must precede KeepCodeInContext, so that the full-width code is stored, the only form Init's
    // Search accepts.
    ReadBackCode();
    KeepCodeInContext();
    SCH_PoiRecord* copy = CopyOf(m_Results.At(0));
    if (copy && context->m_PoiList.Add(copy) < 0) {
      SCH_PoiRecord::Delete(copy);
      copy = nullptr;
    }
    // The context's own copy is preferred; if it could not be made or added, the record in
    // m_Results is passed instead.
    ChoosePoint(copy ? copy : m_Results.At(0), 50);
    return;
  }
  ShowPage(kResultPage);
  ScrollRows(0);
  Redraw();
  EnableWindow(hwnd_, TRUE);
}

// ---- CTelMain ----

CTelMain::CTelMain() : CKeypadSearch(27, u"TelMain.rsu", 11, false, u"電話番号を入力して[決定]を押してください。") {}

CTelMain::~CTelMain() {
  // Needed before this part of the object goes, as RunQuery is virtual and runs on the worker.
  m_Worker.Join();
  Destroy();
}

void CTelMain::SetQueryForTest(Query query) { g_telQuery = query; }

void CTelMain::RunQuery() {
  g_telFolders.Fill();
  Query query = g_telQuery.load();
  if (!query) query = &SCH_SearchTelephone;
  if (query(g_telFolders.poi, g_telFolders.address, m_szCode, &m_Results) != 0) WFC_TRACE("SearchTelephoneEx Error.");
}

void CTelMain::SearchEnded() {
  ShowPage(kResultPage);
  const int count = SetPoiRows(m_Results) + 1;
  CAppContext* context = m_pContext;
  if (context && context->m_anListPosition[1] != 0) {
    // A saved first row outside the new list is not restored.
    if (context->m_anListPosition[1] > 0 && context->m_anListPosition[1] < count) m_nTop = context->m_anListPosition[1];
    // Reset so that the row is restored only once, and a later search starts at its top.
    context->m_anListPosition[1] = 0;
  }
  ScrollRows(0);
  Redraw();
  EnableWindow(hwnd_, TRUE);
}

void CTelMain::RowChosen(int row) {
  SCH_PoiRecord* record = static_cast<SCH_PoiRecord*>(RowAt(row));
  CAppContext* context = m_pContext;
  if (!record || !context) return;
  EnableWindow(hwnd_, FALSE);
  // The first visible row is kept for SearchEnded, which scrolls back to it when the screen is
  // rebuilt.
  context->m_anListPosition[1] = m_nTop;
  ReadBackCode();
  KeepCodeInContext();
  SCH_PoiRecord* copy = CopyOf(record);
  if (copy && context->m_PoiList.Add(copy) < 0) {
    SCH_PoiRecord::Delete(copy);
    copy = nullptr;
  }
  ChoosePoint(copy ? copy : record, 27);
}
