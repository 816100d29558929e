// The common base of the route setup screens (ids 6-20): the layout loaded by the constructor, the
// common Init (a dialog placed topmost at item 0's rectangle), the common paint (background and the
// text items), the button dispatch by control id and the four ways of leaving a screen. Each screen
// names the items it uses; a missing one is reported once when the layout is loaded and its part is
// left out (no button, no text).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "wfc/bitmap_controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CScreenData;
class CScreenManager;
struct ScreenItem;

class CRouteSetupScreen : public CWnd {
 public:
  // layoutFile: the screen's ".rsu"; dialog: its origin is item 0 (placed topmost over the screen
  // under it); buttons: the button items, in the order OnButton numbers them from 1; texts: the items
  // whose captions the common paint draws; other: further items the screen reads.
  CRouteSetupScreen(const WCHAR* layoutFile, bool dialog, std::initializer_list<int> buttons,
                    std::initializer_list<int> texts, std::initializer_list<int> other = {});
  ~CRouteSetupScreen() override;

  // The common steps; 1.
  virtual int Init(CAppContext* context);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  // 0 for a handled button, -1 for any other id.
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

  // The button of layout item `item`, null when it was not created.
  CBmpBtn* GetButton(int item);
  // The control id of the n-th button (from 1), -1 without it.
  int ButtonId(int n) const;
  CAppContext* GetAppContext() const { return m_pAppContext; }
  // Items the layout lacked, as reported.
  const std::vector<int>& MissingItems() const { return missing_; }

 protected:
  // A button was pressed: n counts the constructor's button list from 1. 0 handled, -1 not.
  virtual int OnButton(int n) = 0;
  // The text the common paint draws for a text item in place of its caption; null for the caption.
  virtual const WCHAR* ItemText(int /*item*/) const { return nullptr; }
  // True when the layout holds the item (a valid line).
  bool HasItem(int item) const;
  const ScreenItem* Item(int item) const;
  // The item's rectangle as the screen reads it: width and height, or right and bottom for the
  // screens whose text items give those.
  RECT ItemRect(int item, bool rightBottom) const;
  // Loads item 0's image into the background and creates the buttons with their images.
  void CreateButtons();
  // Draws text (the item's caption when null) in the item's rectangle with its font and format word.
  void DrawItemText(HDC dc, int item, const WCHAR* text, bool rightBottom) const;
  // The first steps of a paint through an offscreen context: begins the paint and copies the
  // background over the client area into memory. Without a memory context (or a paint context) the
  // paint is ended, traced, and null given back.
  HDC BeginOffscreenPaint(HDC memory, PAINTSTRUCT& ps, RECT& client);
  // Draws the text items' captions in their rectangles with their format words and colours on dc.
  void DrawTexts(HDC dc, bool rightBottom) const;

  // The four forms of leaving (the context's other fields are the caller's):
  // this screen closes and the next one is built;
  void LeaveReplace();
  // a dialog opens over this screen, which stays;
  void LeaveToDialog();
  // this dialog closes back to the screen under it (underId), kept as it is;
  void LeaveBack(int underId);
  // this dialog and the screen under it close; the next one is built new.
  void LeaveCloseBoth();
  // WM_OR_CHANGESCREEN to the main window with the context and the requester (this screen or none).
  void PostChange(bool fromThis);

  CResImage m_Background;
  std::unique_ptr<CScreenData> m_pScreenData;
  CAppContext* m_pAppContext = nullptr;
  bool dialog_ = false;

 private:
  void CheckItems();

  std::vector<int> buttonItems_, textItems_, otherItems_;
  std::vector<std::unique_ptr<CBmpBtn>> buttons_;  // one per button item, created or not
  std::vector<int> missing_;
  std::u16string layoutName_;
};

// The route setup screens of this module in the manager's table.
void RSS_RegisterScreens(CScreenManager* manager);
