// The display settings page (screen 28): the route condition, rerouting, map colour and map direction
// lists. A changed list is stored with the other three when the page is left and applied at once to
// the route setting, the route facade and the running map; the page also restores the factory
// values, opens the end-of-navigation question and asks the map to minimise the program.
#pragma once

#include "navisetupscreen/navi_set.h"
#include "wfc/controls.h"

class CDispSetScreen : public CNaviSet {
 public:
  CDispSetScreen();
  ~CDispSetScreen() override;

  enum ListSource { kMaintain, kInit };

  int OnCreate();
  LRESULT OnCreateMsg(WPARAM wParam, LPARAM lParam);
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  int LoadLists(ListSource source);
  int SaveChangedLists();
  int SaveCondition();
  int SaveReroute();
  int SaveColor();
  int SaveDirection();
  int Initialise();
  int OpenNaviEnd();
  int GoToAppSet();
  int GoToIconSet();
  int RequestMinimise();

  int ListsChanged() const { return m_bListsChanged; }
  CComboBox* List(int index) { return index >= 0 && index < 4 ? &m_Lists[index] : nullptr; }

 private:
  // The list's selection into value index, written as "%ld" to its key: 0 or the writer's code.
  int SaveList(int index);

  CBmpBtn m_EndButton;  // item 0
  CComboBox m_Lists[4];  // items 6 to 9
  CBmpBtn m_IconButton;  // item 10
  int m_bListsChanged = 0;
  CBmpBtn m_MinimiseButton;  // item 24
};
