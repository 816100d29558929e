// The three small dialogs of the settings, shown over a screen that stays open and disabled under
// them: the end-of-navigation question (screen 40), the track reset question (41) and the
// file-restored notice (49). Each is a background image, one or two buttons and one message.
#pragma once

#include <string>

#include "app/app_context.h"
#include "app/screen_data.h"
#include "wfc/bitmap_controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CSetupDialog : public CWnd {
 public:
  ~CSetupDialog() override;

  // Places the dialog at item 0's rectangle above every window, loads its images and makes its
  // buttons; 1.
  int Init(CAppContext* context, int messageItem);
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  int MessageItem() const { return m_nMessageItem; }
  CBmpBtn* Button(int item) { return item == 1 || item == 2 ? &m_Buttons[item - 1] : nullptr; }

 protected:
  CSetupDialog(const WCHAR* layoutFile, int buttons);
  // The button's answer: the context's next screen and its other fields.
  virtual void Answer(int item) = 0;
  // The message's text in place of the layout's; null for the layout's.
  virtual const WCHAR* MessageText() const { return nullptr; }

  CResImage m_Background;
  CBmpBtn m_Buttons[2];
  CScreenData* m_pScreenData = nullptr;
  CAppContext* m_pAppContext = nullptr;
  ScreenItem m_Frame;  // item 0: its width and height size the painted image
  int m_nMessageItem = -1;
  int m_nButtons = 0;
  const WCHAR* m_pszLayoutFile = nullptr;
};

class CNaviEnd : public CSetupDialog {
 public:
  CNaviEnd() : CSetupDialog(u"NaviEnd.rsu", 2) {}
  int Init(CAppContext* context) { return CSetupDialog::Init(context, 3); }

 protected:
  void Answer(int item) override;
};

class CTracePointReset : public CSetupDialog {
 public:
  CTracePointReset() : CSetupDialog(u"TracePointReset.rsu", 2) {}
  int Init(CAppContext* context) { return CSetupDialog::Init(context, 3); }

 protected:
  void Answer(int item) override;
};

class CFileRestored : public CSetupDialog {
 public:
  CFileRestored() : CSetupDialog(u"FileRestored.rsu", 1) {}
  // file: 0 Maintain, 1 route setting, 2 registered points, 3 search history, 4 coordinates; any
  // other shows no message.
  // The message says what the file's check did (restored, repaired with the records kept, or reset);
  // the layout's own text when that is not known.
  int Init(CAppContext* context, int file);
  const std::u16string& Notice() const { return m_Notice; }

 protected:
  void Answer(int item) override;
  const WCHAR* MessageText() const override { return m_Notice.empty() ? nullptr : m_Notice.c_str(); }

 private:
  std::u16string m_Notice;
};
