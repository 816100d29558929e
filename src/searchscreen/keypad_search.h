// The keypad search screens: a code typed with on-screen keys into a one-line field, searched on a
// worker thread. The map-code screen (id 50, "MapCodeMain.rsu") converts a map code to a position
// through the map-code library "Codrant.dll" and goes at once to point confirmation with that
// point; the telephone screen (id 27, "TelMain.rsu") lists the facilities of a number.
//
// Own layout: 0 the field, 1-9 the digit keys 1-9 and 10 the key 0 (the typed character is the key's
// control id + 0xFA80, so ids 1169-1177 and 1168), 11 backspace, 12 search, 13 and 14 the input and
// result page backgrounds, 15 and 16 their label rectangles, 17 the animation (rectangle, control id,
// first and last frame image), 18 the searching background, 19 the asterisk key (map code).
#pragma once

#include "searchscreen/result_list.h"
#include "searchscreen/search_worker.h"
#include "wfc/animate_ctrl.h"
#include "wfc/controls.h"

class CKeypadSearch : public CResultList {
 public:
  enum Page { kInputPage = 0, kResultPage = 1, kSearchingPage = 2 };

  ~CKeypadSearch() override;
  // The initialisation the screen manager calls once the window exists: 0, or -1 when a control
  // cannot be made.
  int Init();

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

  int GetPage() const { return m_bResultPage; }
  const WCHAR* GetCode() const { return m_szCode; }
  CEdit& GetCodeEdit() { return m_CodeEdit; }
  CAnimateCtrl& GetAnimation() { return m_SearchAnim; }
  SCH_PoiList& GetResults() { return m_Results; }
  bool SearchRunning() const { return m_Worker.Running(); }
  const CScreenData* GetCodeData() const { return m_pCodeData; }

 protected:
  static constexpr int kMaxLimit = 13;

  CKeypadSearch(int screenId, const WCHAR* layout, int limit, bool asterisk, const WCHAR* prompt);

  // The query, on the worker thread, into m_Results.
  virtual void RunQuery() = 0;
  // The command SCR_SEARCH_DONE, after the stop step.
  virtual void SearchEnded() = 0;
  // A row was tapped (telephone).
  virtual void RowChosen(int /*row*/) {}

  void ShowPage(int page);
  void ShowCode();
  // m_szCode from the field, at most the limit.
  void ReadBackCode();
  // m_pszSearchText := a copy of m_szCode.
  void KeepCodeInContext();
  // The search key: validates the code and starts the search.
  void Search();
  // The context's word kept over the rebuild (map code entry 0, telephone entry 1).
  virtual int KeptPositionSlot() const = 0;

  const int m_nScreenId;
  const int m_nLimit;
  const bool m_bAsterisk;
  const WCHAR* const m_pszPrompt;

  int m_bResultPage = kInputPage;
  SCR_Worker m_Worker;  // the thread handle of the search
  SCH_PoiList m_Results;
  CResImage m_InputBack, m_ResultBack, m_SearchBack;
  CEdit m_CodeEdit;
  WCHAR m_szCode[kMaxLimit + 1] = {};
  CBmpBtn m_DigitKeys[10];
  CBmpBtn m_BackspaceKey, m_SearchKey;
  CScreenData* m_pCodeData = nullptr;
  CAnimateCtrl m_SearchAnim;
  CBmpBtn m_AsteriskKey;
  int m_nFrameSpan = 0;  // last frame image id - first
  // The window the worker posts to, written before the worker starts: the window object's own
  // handle is cleared on the user-interface thread when the window goes.
  HWND m_hPostWnd = nullptr;

 private:
  static DWORD WINAPI SearchThread(LPVOID screen);
  void EndSearch();
};

class CMapCodeMain : public CKeypadSearch {
 public:
  CMapCodeMain();
  ~CMapCodeMain() override;

 protected:
  void RunQuery() override;
  void SearchEnded() override;
  int KeptPositionSlot() const override { return 0; }
};

class CTelMain : public CKeypadSearch {
 public:
  CTelMain();
  ~CTelMain() override;

  // Tests: replaces the telephone query (null puts the database's back).
  typedef LONG (*Query)(const WCHAR* poiFolder, const WCHAR* addressFolder, const WCHAR* number, SCH_PoiList* out);
  static void SetQueryForTest(Query query);

 protected:
  void RunQuery() override;
  void SearchEnded() override;
  void RowChosen(int row) override;
  int KeptPositionSlot() const override { return 1; }
};

// The map code's conversion through the map-code library: 1 with the position, -1 when the library
// or its export is missing, any other value of the library when the code does not convert (also 0
// when the library left a text without its terminator or a text that is not a number).
int CvMapCode(const WCHAR* code, LONG* longitude, LONG* latitude);
