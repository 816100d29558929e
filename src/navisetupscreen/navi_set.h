// The navigation settings: the base of the display and application settings pages (screens 28 and
// 29) with the five values of "NaviSetScreenValues" (how they are read, held to their option lists,
// written and applied to the running map), and what every settings screen and dialog of this module
// shares: the Maintain file's name, the checked layout items, the title text and the route facade's
// three calls.
#pragma once

#include <cstdint>

#include "app/app_context.h"
#include "app/screen_data.h"
#include "wfc/bitmap_controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CScreenManager;

// The Maintain file when the main settings file names none; one default for every screen.
extern const char NAVISET_MAINTAIN_DEFAULT[];
// "Setting"/"MaintainFile" into out (260 characters).
void NAVISET_MaintainFile(WCHAR* out);

// The option lists, in the order of the values: the labels and their count.
struct NAVISET_Option {
  const char* key;
  int count;
  const WCHAR* labels[4];
};
enum { NAVISET_CONDITION, NAVISET_REROUTE, NAVISET_COLOR, NAVISET_DIRECTION, NAVISET_APPDISP, NAVISET_VALUES };
extern const NAVISET_Option NAVISET_OPTIONS[NAVISET_VALUES];

// The route facade's condition word of a display condition (0 standard, 1 shortest, 2 main roads,
// 3 avoiding tolls; anything else standard).
uint16_t NAVISET_ConditionWord(int condition);

// The route facade as these screens reach it; the program's facade unless a test puts its own.
struct NAVISET_RouteCalls {
  void (*resetRequest)();
  void (*setPointFlags)(uint16_t word);
  void (*setAveSpeed2)(uint16_t speed);
};
const NAVISET_RouteCalls& NAVISET_Route();
void NAVISET_SetRouteCallsForTest(const NAVISET_RouteCalls* calls);  // null: the program's facade

// Whether each of items (count of them) is in the layout: a missing item is reported once, naming
// the file, and answers false in present (which may be null).
bool NAVISET_CheckItems(const CScreenData* layout, const char16_t* file, const int* items, int count, bool* present);
// A control of a screen and its layout item; images: its images are loaded from the item too.
struct NAVISET_Control {
  int item;
  CWnd* control;
  bool images;
};
// Creates the controls whose items are in the layout (a missing item is reported once and its
// control left out) and loads the images asked for; false when a creation fails.
bool NAVISET_CreateControls(CScreenData* layout, const char16_t* file, HWND parent, const NAVISET_Control* controls,
                            int count);
// The background image of item into holder and the check of the text items (count of them).
void NAVISET_LoadBackground(CScreenData* layout, const char16_t* file, int item, CResImage* holder,
                            const int* textItems, int textCount);
// The file a value operation works on: path copied, or the Maintain file for null; false for "".
bool NAVISET_ChooseFile(const WCHAR* path, WCHAR* file);

// The item's text in its rectangle with its second value as the format, transparent, in colour
// (the item's first colour when colour is -1, the DC's own below that) and font (may be null).
void NAVISET_DrawItemText(HDC dc, const CScreenData* layout, int item, HFONT font, long colour,
                          const WCHAR* text = nullptr);
// Copies the background image to the window's client area; false without a memory DC.
bool NAVISET_PaintBackground(HWND window, HDC dc, CResImage* background, int width, int height);
// Asks the map window for the context's next screen: this window closes when closeThis.
void NAVISET_PostChange(CAppContext* context, CWnd* screen, bool closeThis);
// Asks for a dialog over screen, which stays open and disabled under it.
void NAVISET_OpenDialog(CAppContext* context, CWnd* screen, int dialogId);

class CNaviSet : public CWnd {
 public:
  CNaviSet();
  ~CNaviSet() override;

  // 0, or -1 (trace) without a context.
  int SetAppContext(CAppContext* context);
  // path null: the Maintain file. 0, or -1 for an empty path. Values outside their list read as 0.
  int LoadValues(const WCHAR* path);
  // The five values in order as "%ld"; 0, or 0xFFFF at the first failed write (the rest unwritten).
  int SaveValues(const WCHAR* path);
  // Saves to the Maintain file (a failure is reported, the values applied regardless), then the
  // display flags and the palette; 0.
  int ApplyValues();
  int LoadButtonImages();
  int GoToMainMenu();
  int GoToMap();
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  // The pages' WM_DESTROY: their title font goes (the layout goes with the page).
  LRESULT OnDestroyPage(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

  int m_nDispCondition = -1;
  int m_nDispReroute = -1;
  int m_nDispColor = -1;
  int m_nDispDirection = -1;
  int m_nAppDispSet = -1;

  int* Value(int index);
  // The palette of a colour value on the map engine.
  void ImportPalette(int colour);

 protected:
  // The page's title font from item (its constructor's).
  void MakeTitleFont(int item);
  // Asks for screen id; this page closes.
  int RequestScreen(int id);
  // The background and the title text of item; -1 without a memory DC.
  LRESULT PaintPage(int titleItem);

  HFONT m_hTitleFont = nullptr;
  CResImage m_Background;
  CBmpBtn m_NaviButtons[5];
  CAppContext* m_pAppContext = nullptr;
  CScreenData* m_pScreenData = nullptr;  // "NaviSet.rsu"
};

// Screens 28, 29, 31, 32 and the dialogs 40, 41, 49 in the manager's table.
void NAVISET_RegisterScreens(CScreenManager* manager);
