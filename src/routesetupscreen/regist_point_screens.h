// The screens that act on the chosen point without making a route of it: the registered point edit
// screen (13: a preview of the point, one of ten icons chosen with an up-down control, a name and a
// comment typed on the software keyboard), its confirmation (14), which writes the record, and the
// question whether the point becomes the car position (12).
#pragma once

#include <string>

#include "routesetupscreen/route_setup_screen.h"
#include "wfc/controls.h"

class SCH_PoiRecord;

// The ten icons of a registered point: index 1 to 10 names the image of the same id as its class
// code (621-628, 630, 631).
constexpr int RSS_REGIST_ICONS = 10;
// The class code of an icon index; an index outside 1..10 gives index 1's.
SHORT RSS_RegistIconCode(int index);
// The first index whose class code is classCode; 0 when none has it.
int RSS_RegistIconIndex(SHORT classCode);
constexpr int RSS_REGIST_NAME_MAX = 40;
constexpr int RSS_REGIST_COMMENT_MAX = 150;

// The texts the edit screen starts with for a point of that origin (the search screen that chose it,
// 2 for the map). The name: the address for the address search (21), else the name, cut to 40. The
// comment: the stored comment when editing (return screen 23) or for a registered point or map code
// (23, 50); none for the map, the address search and the telephone search (2, 21, 27); else the
// address and the comment under their headings, cut to 150.
std::u16string RSS_RegistInitialName(const SCH_PoiRecord& record, int origin);
std::u16string RSS_RegistInitialComment(const SCH_PoiRecord& record, int origin, int returnScreen);
// The point a record stands for: the first entry of its point list, or its own position when the
// list is empty.
void RSS_FirstPoint(const SCH_PoiRecord& record, LONG* longitude, LONG* latitude);

// 13.
class CRegistPointEdit : public CRouteSetupScreen {
 public:
  CRegistPointEdit();
  ~CRegistPointEdit() override;

  // 1; kNoMemoryDc without a memory device context, 0 when an icon does not load. A stopped Init
  // returns to the screen the point came from.
  int Init(CAppContext* context) override;
  LRESULT OnEditCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnEditPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnEditDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  // 1 when the keyboard library and both its exports were found.
  int LoadKeyboard();

  static constexpr LONG kNoMemoryDc = static_cast<LONG>(0x80004005);
  WORD IconIndex() const { return m_wIconIndex; }
  HWND NameBox() const { return m_NameEdit.GetSafeHwnd(); }
  HWND CommentBox() const { return m_CommentEdit.GetSafeHwnd(); }
  HWND UpDown() const { return m_hUpDown; }
  bool KeyboardLoaded() const { return m_hKeyboardLib && m_pfnShow && m_pfnMoveRovo; }
  bool NameEditing() const { return m_bNameEditing != 0; }
  bool CommentEditing() const { return m_bCommentEditing != 0; }
  HBITMAP IconBitmapForTest(int index) const { return m_IconImages[index - 1].GetBitmap(); }

 protected:
  int OnButton(int n) override;

 private:
  // A tap into a box (first: keyboard, focus, all selected; later: the caret to the tapped character).
  void TapBox(CEdit& box, int& editing, int& other, LPARAM point);
  // Commits the input method's composition and hides the keyboard (when loaded).
  void EndTextEntry();
  // Back to the screen the point came from.
  void GoBack();
  int Register();
  std::u16string BoxText(const CEdit& box, int max) const;

  CEdit m_NameEdit;
  int m_bNameEditing = 0;
  CEdit m_CommentEdit;
  int m_bCommentEditing = 0;
  CResImage m_IconImages[RSS_REGIST_ICONS];
  HWND m_hUpDown = nullptr;
  HMODULE m_hCommonControls = nullptr;
  HDC m_hMemDC = nullptr;
  HBITMAP m_hMemBitmap = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  WORD m_wIconIndex = 1;
  HMODULE m_hKeyboardLib = nullptr;
  int (*m_pfnShow)(int) = nullptr;
  void* m_pfnMoveRovo = nullptr;
  HICON m_hIcon = nullptr;
};

// 14: yes writes the record (a new one, or the edited one in place) and leads to the list.
class CRegistPoint : public CRouteSetupScreen {
 public:
  CRegistPoint();

 protected:
  int OnButton(int n) override;
};

// 12: yes makes the point the car position unless the receiver has a valid fix.
class CNowPointUpdConfirm : public CRouteSetupScreen {
 public:
  CNowPointUpdConfirm();

 protected:
  int OnButton(int n) override;
};
