// The map icon settings (screen 32): ten switches for the facility kinds the map shows and its
// signal marks, at most four on at once, stored and applied when the screen is left.
#pragma once

#include "app/app_context.h"
#include "app/screen_data.h"
#include "wfc/bitmap_controls.h"
#include "wfc/controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

struct NAVISET_IconSwitch {
  const char* key;
  int item;
  int command;
  int logoKind;      // -1: the extra marks
  int whenInvalid;   // the value a stored one other than 0 or 1 reads as
};
constexpr int NAVISET_ICON_SWITCHES = 10;
extern const NAVISET_IconSwitch NAVISET_ICONS[NAVISET_ICON_SWITCHES];

class CIconSetScreen : public CWnd {
 public:
  CIconSetScreen();
  ~CIconSetScreen() override;

  enum Source { kMaintain, kInit };

  int SetAppContext(CAppContext* context);
  int OnCreate();
  LRESULT OnCreateMsg(WPARAM wParam, LPARAM lParam);
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnCtlColorStatic(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  int Load(Source source);
  int LoadValues(const WCHAR* path);
  // Writes the ten switches ("%ld"), then applies them to the map; 0, or 0xFFFF at the first failed
  // write (the rest unwritten, nothing applied).
  int SaveValues(const WCHAR* path);
  // The switches that are on, 0 to 4; more than four become the default set and answer 2.
  int CountOn();
  int UpdateBoxes();
  int ApplyToMap();
  int ToggleIcon(int index);
  int Initialise();

  int m_anSwitches[NAVISET_ICON_SWITCHES] = {};
  CButton* Box(int index) { return index >= 0 && index < NAVISET_ICON_SWITCHES ? &m_Boxes[index] : nullptr; }
  HBRUSH CheckBrush() const { return m_hCheckBrush; }

 private:
  // Saves and asks for screen id; the screen stays when the save fails.
  int Leave(int id);

  HBRUSH m_hCheckBrush = nullptr;
  CScreenData* m_pScreenData = nullptr;  // "IconSetScreen.rsu"
  CResImage m_Background;
  CBmpBtn m_Buttons[3];  // items 0 to 2
  CButton m_Boxes[NAVISET_ICON_SWITCHES];  // items 3 to 12
  CAppContext* m_pAppContext = nullptr;
};
