// Screen layout files (".rsu"): each screen reads the file named after its class without the leading
// "C" ("Caution.rsu" for CCaution) from the layout folder (setting "Setting"/"ResSetupFileFolder",
// default "\My Flash Disk"). One line is one item, numbered from 0 by its line; an empty line or one
// beginning with "#" is an invalid item that keeps its number. A line holds up to 15 fields
// separated by ",":
//    0 kind (ScreenItemKind)             1 control id        2-5 image ids: normal (or the image),
//    6-9 x, y, width, height                                      pressed, focus, disabled
//   10 caption ("\n" stands for a line feed)                   11 caption colour (hex COLORREF)
//   12 hex word: DrawText format of a bitmap button or picture (a picture's WS_CHILD | WS_VISIBLE
//      say whether it starts visible), window style of an edit, combo box or button
//   13 font face (fewer than 32 characters, else none)        14 font height (lfHeight)
// Decimal fields are read as _wtol, hex ones as wcstoul base 16; an empty field stays 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wincompat/wingdi.h"
#include "wincompat/winuser.h"

class CWnd;
class CResImage;

enum ScreenItemKind : int32_t {
  kItemBackground = 1,
  kItemBitmapButton = 2,
  kItemEdit = 3,
  kItemPicture = 4,
  kItemComboBox = 5,
  kItemButton = 6,
};

struct ScreenItem {
  int32_t kind = 0;
  int32_t id = 0;
  int32_t images[4] = {0, 0, 0, 0};
  int32_t x = 0, y = 0, width = 0, height = 0;
  COLORREF colour = 0;
  DWORD word = 0;  // field 12
  int32_t valid = 0;
  std::optional<std::u16string> caption;  // none when the field is empty
  WCHAR face[LF_FACESIZE] = {};
  int32_t fontHeight = 0;
};

class CScreenData {
 public:
  CScreenData() = default;
  virtual ~CScreenData() = default;
  CScreenData(const CScreenData&) = delete;
  CScreenData& operator=(const CScreenData&) = delete;

  // 1, also when the file cannot be opened or is empty (no items then); 0 when memory runs out.
  // baseIndex >= 0: every other item's position becomes relative to that item's (the screen's own
  // frame) when its width and height are not 0; -1 keeps the positions as written.
  int LoadFile(const WCHAR* fileName, int baseIndex);
  // Loads the item's images into the object of its kind: an image holder (background), a bitmap
  // button (four images) or a picture. 0 for an index out of range, an object of another kind or a
  // failed load; 1 otherwise (also for an invalid item or a kind without images).
  int LoadImage(CResImage* holder, int index);
  int LoadImage(CWnd* control, int index);
  // Creates the item's control (kinds 2-6) as a child of parent with its rectangle and id. 0 for an
  // index out of range, an object of another kind or a failed creation; 1 otherwise.
  int CreateControl(HWND parent, CWnd* control, int index);
  // Field 1; -1 out of range.
  int GetId(int index) const;
  // The item; null out of range.
  const ScreenItem* GetRecord(int index) const;
  // {x, y, x + width, y + height}; an empty rectangle out of range.
  RECT GetRect(int index) const;
  // The item's font (Shift-JIS character set); 0, filling nothing, without height and face.
  int GetFont(int index, LOGFONTW* font) const;
  int GetCount() const { return static_cast<int>(items_.size()); }

 private:
  // Indexes are 16-bit: the low half of the value is used.
  const ScreenItem* At(int index) const;

  std::vector<ScreenItem> items_;
};
