/*
 * Fills the screen manager's table with search screens, one entry per screen id, each pairing a
 * function that makes the screen object with one that opens it. The maker allocates the object and
 * gives it the application context; the opener gets that object back as a plain CWnd pointer and
 * casts it to its concrete class, so both halves of an entry must name the same class. No screen
 * is constructed during registration.
 */
#include "searchscreen/search_screens.h"

#include <new>

#include "app/app_context.h"
#include "app/screen_manager.h"
#include "searchscreen/add_main.h"
#include "searchscreen/around_main.h"
#include "searchscreen/fav_main.h"
#include "searchscreen/genre_main.h"
#include "searchscreen/keypad_search.h"
#include "searchscreen/message_box.h"
#include "searchscreen/name_main.h"
#include "searchscreen/record_main.h"

namespace {

// One instance per screen class gives each entry a plain function to point at. The class needs a
// default constructor and SetAppContext. When memory runs out the result is null and the context
// step is skipped.
template <class Screen>
CWnd* Construct(CAppContext* context) {
  Screen* screen = new (std::nothrow) Screen;
  if (screen) screen->SetAppContext(context);
  return screen;
}

}  // namespace

void SEARCH_RegisterScreens(CScreenManager* manager) {
  if (!manager) return;
  manager->RegisterScreen(21, APP_ScreenClass{&Construct<CAddMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CAddMain*>(screen)->Init();
                                              }});
  // The nearby search looks around the drawing engine's centre of the moment it opens.
  manager->RegisterScreen(22, APP_ScreenClass{&Construct<CAroundMain>, [](CWnd* screen, CAppContext* context, int) {
                                                auto* around = static_cast<CAroundMain*>(screen);
                                                // The centre is handed over before Init so that it
                                                // is in place when Init runs. Without a context the
                                                // screen keeps the centre it was constructed with
                                                // and still opens.
                                                if (context)
                                                  around->SetCenter(context->m_MapEngine.GetLatitude(),
                                                                    context->m_MapEngine.GetLongitude());
                                                around->Init();
                                              }});
  manager->RegisterScreen(23, APP_ScreenClass{&Construct<CFavMain>, [](CWnd* screen, CAppContext*, int) {
                                                // This class is opened through OnCreate, called
                                                // directly and without arguments, where most of the
                                                // others have Init.
                                                static_cast<CFavMain*>(screen)->OnCreate();
                                              }});
  manager->RegisterScreen(24, APP_ScreenClass{&Construct<CGenreMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CGenreMain*>(screen)->Init();
                                              }});
  manager->RegisterScreen(25, APP_ScreenClass{&Construct<CNameMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CNameMain*>(screen)->Init();
                                              }});
  manager->RegisterScreen(26, APP_ScreenClass{&Construct<CRecordMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CRecordMain*>(screen)->OnCreate();
                                              }});
  manager->RegisterScreen(27, APP_ScreenClass{&Construct<CTelMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CTelMain*>(screen)->Init();
                                              }});
  manager->RegisterScreen(50, APP_ScreenClass{&Construct<CMapCodeMain>, [](CWnd* screen, CAppContext*, int) {
                                                static_cast<CMapCodeMain*>(screen)->Init();
                                              }});
  // CMessageBox takes the context in its constructor, so Construct, which default-constructs
  // first, does not fit and a lambda makes the object.
  manager->RegisterScreen(
      42, APP_ScreenClass{[](CAppContext* context) -> CWnd* { return new (std::nothrow) CMessageBox(context); },
                          [](CWnd* screen, CAppContext*, int) { static_cast<CMessageBox*>(screen)->Show(nullptr, -1); }});
}
