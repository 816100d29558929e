// The application settings page (screen 29): whether the map shows the driven track, and the
// buttons to the GPS settings, the display settings, the track reset question, the menu, the map and
// the demo drive, which loads the prepared route of the demo route file into the context and hands
// it to the map.
#pragma once

#include <string>
#include <vector>

#include "navisetupscreen/navi_set.h"
#include "wfc/controls.h"

// The demo route file read: a start, zero to five via points and a destination (longitude,
// latitude, kind), then an empty line, and as the last line the route condition "a,b,c,d".
struct NAVISET_DemoPoint {
  LONG longitude = 0, latitude = 0;
  int kind = 0;
};
struct NAVISET_DemoRoute {
  NAVISET_DemoPoint start, destination;
  NAVISET_DemoPoint via[5];
  uint16_t viaCount = 0;
  uint16_t condition = 0;
};
// false for a file that is not of that form (no lines, fewer than two points before the empty line,
// no empty line before the condition line, a point of fewer than three numbers, a condition of
// fewer than four, more than five via points, a number outside 32 bits); out is then unchanged.
bool NAVISET_ParseDemoRoute(const std::vector<std::u16string>& lines, NAVISET_DemoRoute* out);
// The route condition word of a, b, c, d (cut to 16 bits).
uint16_t NAVISET_DemoConditionWord(long a, long b, long c, long d);

class CAppSetScreen : public CNaviSet {
 public:
  CAppSetScreen();
  ~CAppSetScreen() override;

  enum ListSource { kMaintain, kInit };

  int OnCreate();
  LRESULT OnCreateMsg(WPARAM wParam, LPARAM lParam);
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  int LoadList(ListSource source);
  int Initialise();
  int SaveChangedList();
  int SaveAppDisp();
  int StartDemo();
  // 1 when the route was loaded into the context's route block; 0 when the file's name cannot be
  // read or the file is not a demo route (the block then stays as it was).
  int LoadDemoRoute();
  int GoToGpsSet();
  int GoToDispSet();
  int OpenTracePointReset();

  int ListsChanged() const { return m_bListsChanged; }
  CComboBox* List() { return &m_List; }
  CBmpBtn* DemoButton() { return &m_DemoButton; }

 private:
  CBmpBtn m_GpsButton;   // item 13
  CBmpBtn m_DemoButton;  // item 14
  CComboBox m_List;      // item 20
  CBmpBtn m_ResetButton;  // item 21
  int m_bListsChanged = 0;
};
