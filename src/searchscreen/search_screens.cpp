#include "searchscreen/search_screens.h"

#include <new>

#include "app/screen_manager.h"
#include "searchscreen/keypad_search.h"
#include "searchscreen/message_box.h"
#include "searchscreen/record_main.h"

namespace {

template <class Screen>
CWnd* Construct(CAppContext* context) {
  Screen* screen = new (std::nothrow) Screen;
  if (screen) screen->SetAppContext(context);
  return screen;
}

}  // namespace

void SEARCH_RegisterScreens(CScreenManager* manager) {
  if (!manager) return;
  manager->RegisterScreen(26, APP_ScreenClass{&Construct<CRecordMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CRecordMain*>(screen)->OnCreate();
                                              }});
  manager->RegisterScreen(27, APP_ScreenClass{&Construct<CTelMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CTelMain*>(screen)->Init();
                                              }});
  manager->RegisterScreen(50, APP_ScreenClass{&Construct<CMapCodeMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CMapCodeMain*>(screen)->Init();
                                              }});
  manager->RegisterScreen(
      42, APP_ScreenClass{[](CAppContext* context) -> CWnd* { return new (std::nothrow) CMessageBox(context); },
                          [](CWnd* screen, CAppContext*, int) { static_cast<CMessageBox*>(screen)->Show(nullptr, -1); }});
}
