// The application object, its message loop and the program entry. WinMain makes sure one instance
// runs (a named mutex), builds the application object, which creates the main window (the map
// screen) full screen and hands it its start-up, runs the message loop, and at the end tells the TV
// companion library that the program has exited.
//
// The map screen is a window class of the map screen module; the application holds it as a member
// of the type the program's entry names (CMainAppOf<MapScreen>, WinMainOf<MapScreen>), so that this
// module needs nothing above it.
#pragma once

#include "wfc/wnd.h"

// The main window as the application starts it: created full screen, then Init runs its whole
// start-up before the message loop begins.
class CMapScreenBase : public CWnd {
 public:
  virtual int Init(HWND window, int screenWidth, int screenHeight) = 0;
};

class CWinApp {
 public:
  explicit CWinApp(DWORD spare = 0) : spare_(spare) {}
  virtual ~CWinApp() = default;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // 1 on success; 0, and also -1 (no main window), fail the start.
  virtual int InitInstance() { return 1; }
  // The message loop; the wParam of WM_QUIT.
  virtual WPARAM Run();

  // Stores the arguments, registers the framework's classes, InitInstance, Run: 1 when the start
  // succeeded and the loop ended with code 0, else 0. A failed start runs no loop.
  int RunApplication(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
  // "WFC_BmpBtn" and "WFC_Picture"; 1.
  static int RegisterClasses();

 protected:
  HINSTANCE instance_ = nullptr;
  HINSTANCE previousInstance_ = nullptr;
  LPWSTR commandLine_ = nullptr;
  int showCommand_ = 0;
  DWORD spare_ = 0;
  MSG message_ = {};
};

class CMainApp : public CWinApp {
 public:
  explicit CMainApp(CMapScreenBase* mapScreen) : mapScreen_(mapScreen) {}
  // Creates the map screen's window full screen with the class and title of the side settings and
  // calls its Init; 1, or -1 when the window is not found after its creation.
  int InitInstance() override;

 private:
  CMapScreenBase* mapScreen_;
};

template <class MapScreen>
class CMainAppOf : public CMainApp {
 public:
  CMainAppOf() : CMainApp(&mapScreen_) {}
  MapScreen& GetMapScreen() { return mapScreen_; }

 private:
  MapScreen mapScreen_;
};

// The steps of WinMain with the application object made by makeApp (not called when another
// instance runs); 0 in every case.
int WinMainWith(CMainApp* (*makeApp)(), HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine,
                int showCommand);

template <class MapScreen>
int WinMainOf(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand) {
  return WinMainWith([]() -> CMainApp* { return new CMainAppOf<MapScreen>; }, instance, previousInstance,
                     commandLine, showCommand);
}
