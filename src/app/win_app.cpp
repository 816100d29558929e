#include "app/win_app.h"

#include <memory>

#include "app/data_damage.h"
#include "app/data_file_check.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "wfc/bitmap_controls.h"
#include "wincompat/winbase.h"

namespace {

constexpr int kSettingChars = 100;

// A side setting of section "Setting"; "Orvik" when it is missing or empty.
void SideSetting(const char* key, WCHAR* out) {
  if (SETTING_GetAppString("Setting", key, "Orvik", out, kSettingChars, nullptr) == 0 || out[0] == 0) {
    static const WCHAR kDefault[] = u"Orvik";
    for (int i = 0; i < 6; ++i) out[i] = kDefault[i];
  }
}

}  // namespace

WPARAM CWinApp::Run() {
  while (GetMessageW(&message_, nullptr, 0, 0)) {
    TranslateMessage(&message_);
    DispatchMessageW(&message_);
  }
  return message_.wParam;
}

int CWinApp::RegisterClasses() {
  // A class registered before (a second application object in one process) serves again.
  CBmpBtn::RegisterWindowClass();
  CPicture::RegisterWindowClass();
  return 1;
}

int CWinApp::RunApplication(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand) {
  instance_ = instance;
  previousInstance_ = previousInstance;
  commandLine_ = commandLine;
  showCommand_ = showCommand;
  if (!RegisterClasses()) {
    WFC_TRACE("MyResitWindowClass Error.\n");
    return 0;
  }
  // Without its main window the program would run a loop nobody can reach or end, holding the
  // single-instance mutex: -1 fails the start as 0 does.
  const int started = InitInstance();
  if (started == 0 || started == -1) {
    WFC_TRACE("InitInstance Error.\n");
    return 0;
  }
  if (Run() != 0) {
    WFC_TRACE("Run Error.\n");
    return 0;
  }
  return 1;
}

int CMainApp::InitInstance() {
  WCHAR windowClass[kSettingChars], windowName[kSettingChars];
  SideSetting("WindowClass", windowClass);
  SideSetting("WindowName", windowName);
  if (!mapScreen_) return 0;
  mapScreen_->Create(0, windowClass, windowName, WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                     GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance_, nullptr);
  HWND window = FindWindowW(windowClass, windowName);
  if (!window) return -1;
  // A settings file damaged on the card can name folders that are not there: said before the map
  // starts empty without a word.
  APP_CheckSettingPaths();
  APP_StartDamageNotices();
  mapScreen_->Init(mapScreen_->GetSafeHwnd(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return 1;
}

int WinMainWith(CMainApp* (*makeApp)(), HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine,
                int showCommand) {
  WCHAR windowClass[kSettingChars], windowName[kSettingChars], appTitle[kSettingChars];
  SideSetting("WindowClass", windowClass);
  SideSetting("WindowName", windowName);
  SideSetting("AppTitle", appTitle);

  HANDLE mutex = CreateMutexW(nullptr, FALSE, appTitle);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HWND first = FindWindowW(windowClass, windowName)) SetForegroundWindow(first);
    CloseHandle(mutex);
    return 0;
  }
  SetAppInstance(instance);
  std::unique_ptr<CMainApp> app(makeApp());
  if (app) app->RunApplication(instance, previousInstance, commandLine, showCommand);
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  MODULE_CallExport(u"Telvix.dll", u"SendOrvikExit");
  app.reset();
  return 0;
}
