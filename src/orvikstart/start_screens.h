// The first two screens of every run. The opening screen (id 3, layout "Start.rsu") shows a
// full-screen picture while the map screen starts its engines, and asks for the caution screen
// when the map screen tells it (WM_OR_STARTWARNING) that the start-up is done. The caution screen
// (id 4, layout "Caution.rsu": item 0 its frame and background, 1 agree, 2 decline, 3 the text box)
// shows the caution text of "Setting"/"CautionFile" in a read-only text box on the colour
// "Setting"/"EditBGColor"; agree leads to the map (or first to the notice of restored user files),
// decline ends the program.
#pragma once

#include <memory>

#include "app/screen_data.h"
#include "wfc/bitmap_controls.h"
#include "wfc/controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CAppContext;
class CScreenManager;

class CStart : public CWnd {
 public:
  CStart();
  ~CStart() override;
  int Init(CAppContext* context);

  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnStartWarning(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

 private:
  CResImage background_;
  CAppContext* context_ = nullptr;
  std::unique_ptr<CScreenData> layout_;
};

class CCaution : public CWnd {
 public:
  CCaution();
  ~CCaution() override;
  int Init(CAppContext* context);

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnCtlColorStatic(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  CEdit& GetTextBox() { return text_; }

 private:
  void LoadCautionText();

  CResImage background_;
  CBmpBtn agree_, decline_;
  CEdit text_;
  HBRUSH editBrush_ = nullptr;
  CAppContext* context_ = nullptr;
  std::unique_ptr<CScreenData> layout_;
};

// Puts the two screens into the manager's table (ids 3 and 4).
void START_RegisterScreens(CScreenManager* manager);
