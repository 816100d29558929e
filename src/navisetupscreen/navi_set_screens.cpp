// The manager's table entries of the settings screens and dialogs.
#include <new>

#include "app/screen_manager.h"
#include "navisetupscreen/app_set_screen.h"
#include "navisetupscreen/disp_set_screen.h"
#include "navisetupscreen/gps_set_screen.h"
#include "navisetupscreen/icon_set_screen.h"
#include "navisetupscreen/navi_set.h"
#include "navisetupscreen/setup_dialogs.h"

namespace {

// A settings screen gets the context before its window exists, and its creation handler after.
template <class Screen>
CWnd* ConstructWithContext(CAppContext* context) {
  Screen* screen = new (std::nothrow) Screen;
  // A refused context ends like a failed allocation: the caller gets null, and the screen is freed
  // here because nothing else holds it yet.
  if (screen && screen->SetAppContext(context) != 0) {
    delete screen;
    return nullptr;
  }
  return screen;
}
template <class Screen>
void Created(CWnd* screen, CAppContext*, int) {
  // The cast is unchecked, so a table entry must name the same class in both of its template
  // arguments.
  static_cast<Screen*>(screen)->OnCreate();
}
// The context is ignored here: a dialog takes it in Init, which needs the window to exist because
// it disables, places and fills hwnd_.
template <class Dialog>
CWnd* Construct(CAppContext*) {
  return new (std::nothrow) Dialog;
}

}  // namespace

// The dialogs' answers write some of these ids as plain numbers (28 in CNaviEnd, 29 in
// CTracePointReset, 49 in CFileRestored), so an id changed here must change there too.
void NAVISET_RegisterScreens(CScreenManager* manager) {
  manager->RegisterScreen(28, APP_ScreenClass{&ConstructWithContext<CDispSetScreen>, &Created<CDispSetScreen>});
  manager->RegisterScreen(29, APP_ScreenClass{&ConstructWithContext<CAppSetScreen>, &Created<CAppSetScreen>});
  manager->RegisterScreen(31, APP_ScreenClass{&ConstructWithContext<CGpsSetScreen>, &Created<CGpsSetScreen>});
  manager->RegisterScreen(32, APP_ScreenClass{&ConstructWithContext<CIconSetScreen>, &Created<CIconSetScreen>});
  manager->RegisterScreen(40, APP_ScreenClass{&Construct<CNaviEnd>, [](CWnd* screen, CAppContext* context, int) {
                                                static_cast<CNaviEnd*>(screen)->Init(context);
                                              }});
  manager->RegisterScreen(41, APP_ScreenClass{&Construct<CTracePointReset>, [](CWnd* screen, CAppContext* context, int) {
                                                static_cast<CTracePointReset*>(screen)->Init(context);
                                              }});
  // Of these entries, this one alone uses the int: it selects the file whose notice is shown.
  manager->RegisterScreen(49, APP_ScreenClass{&Construct<CFileRestored>, [](CWnd* screen, CAppContext* context, int file) {
                                                static_cast<CFileRestored*>(screen)->Init(context, file);
                                              }});
}
