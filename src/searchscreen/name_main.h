// The facility name search (id 25, "NameMain.rsu"): the reading typed in hiragana (2 to 20
// characters) with the keyboard kit's software keyboard, an area and a sub-area of the area file,
// then the name query of that sub-area on a worker thread; a result row goes to point confirmation.
// With "Search" "InputLonLat" the field also takes a coordinate text that centres the map there.
//
// Own layout (screen positions): 0 the text field, 1 the search key, 2 the animation, 3 the input
// background, 4 a control id only (the button of messages 42-45).
#pragma once

#include "searchscreen/result_list.h"
#include "searchscreen/search_worker.h"
#include "wfc/animate_ctrl.h"
#include "wfc/controls.h"

class CNameMain : public CResultList {
 public:
  enum Stage { kInput = 0, kAreas = 1, kSubAreas = 2, kSearching = 3, kResults = 4 };
  static constexpr int kNameCapacity = 256;

  CNameMain();
  ~CNameMain() override;

  int Init();

  // A coordinate text ("139-45-30-0-35-40-0-128": degrees, minutes, seconds and 1/256 seconds of
  // the longitude, then of the latitude) as 1/256 arc-seconds; false when it is not one.
  static bool ParseCoordinates(const WCHAR* text, LONG* longitude, LONG* latitude);

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  int GetStage() const { return m_nStage; }
  const WCHAR* GetName() const { return m_szName; }
  CEdit& GetNameEdit() { return m_NameEdit; }
  CBmpBtn& GetSearchKey() { return m_SearchKey; }
  SCH_PoiList& GetResults() { return m_Results; }
  SCH_AddressList& GetAreas() { return m_Areas; }
  bool SearchRunning() const { return m_Worker.Running(); }
  bool KeyboardLoaded() const { return m_hKeyboardApi != nullptr; }
  bool KeyboardShown() const { return m_bKbShown != 0; }
  int GetNameMax() const { return m_nNameMax; }

 private:
  static DWORD WINAPI SearchThread(LPVOID screen);
  void LoadKeyboardApi();
  void FreeKeyboardApi();
  void ShowKeyboard(bool shown);
  void CompleteComposition();
  void ShowStage(int stage);
  // Lists the areas of the area file (parent null) or the entries of parent.
  void ShowAreaLevel(const SCH_AddressRecord* parent);
  // The list's saved first row of slot, which is then emptied; 0 when it lies outside the list.
  void RestoreTop(int slot);
  void StartSearch();
  void EndSearch();
  // m_szName from the field; false (a message is open) when the text may not be searched.
  bool Validate();
  void Refuse(int message);
  void FocusFieldAtEnd();

  int m_nStage = kInput;
  SCR_Worker m_Worker;
  HWND m_hPostWnd = nullptr;
  WCHAR m_szName[kNameCapacity] = {};
  LONG m_nInputLon = 0, m_nInputLat = 0;
  LONG m_nAreaCode = 0;
  SCH_AddressList m_Areas;
  SCH_AddressRecord* m_pAreaParent = nullptr;
  SCH_PoiList m_Results;
  HMODULE m_hKeyboardApi = nullptr;
  int (*m_pfnShow)(int) = nullptr;
  void* m_pfnMoveRovo = nullptr;
  CScreenData* m_pNameData = nullptr;
  int m_bInputLonLat = 0;
  int m_nNameMax = 20;
  BYTE m_bKbShown = 0, m_bKbReshow = 0, m_bRestorePending = 0;
  int m_bKbWanted = 0;
  CResImage m_InputBack, m_ListBack;
  CEdit m_NameEdit;
  CBmpBtn m_SearchKey;
  CAnimateCtrl m_SearchAnim;
  int m_nFrameSpan = 0;
};
