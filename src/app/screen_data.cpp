/*
 * Turns a comma-separated layout file into a list of items, then creates controls and loads images
 * from them. LoadFile comes first: Parse splits each line and SetField stores each field by its
 * number. The other calls find their item through At and turn its null into their own failure
 * value. Before a control is created or given images, dynamic_cast checks that the caller's object
 * fits the item's kind.
 */
#include "app/screen_data.h"

#include <new>

#include "app/user_text.h"
#include "platform/settings.h"
#include "wfc/bitmap_controls.h"
#include "wfc/controls.h"
#include "wfc/res_image.h"
#include "wincompat/wstring.h"

namespace {

constexpr int kFields = 15;
constexpr DWORD kChildVisible = WS_CHILD | WS_VISIBLE;
// A standard button without a caption is a check box.
constexpr DWORD kCheckBoxStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

// Called only for fields with text, so an empty field keeps its default from ScreenItem; for the
// caption that means no value at all.
void SetField(ScreenItem* item, int field, const std::u16string& text) {
  const WCHAR* s = text.c_str();
  switch (field) {
    case 0: item->kind = _wtol(s); break;
    case 1: item->id = _wtol(s); break;
    case 2:
    case 3:
    case 4:
    // Fields 2 to 5 fill images[0] to images[3].
    case 5: item->images[field - 2] = _wtol(s); break;
    case 6: item->x = _wtol(s); break;
    case 7: item->y = _wtol(s); break;
    case 8: item->width = _wtol(s); break;
    case 9: item->height = _wtol(s); break;
    case 10: item->caption = UnescapeLF(s); break;
    // A COLORREF has red in its low byte, so "0000FF" is red, not blue.
    case 11: item->colour = wcstoul(s, nullptr, 16); break;
    case 12: item->word = wcstoul(s, nullptr, 16); break;
    case 13:
      // A face too long for the font is no face: the default one is used.
      if (text.size() < LF_FACESIZE) wcscpy(item->face, s);
      break;
    case 14: item->fontHeight = _wtol(s); break;
  }
}

ScreenItem Parse(std::u16string line) {
  ScreenItem item;
  // The unfilled item is still returned, since LoadFile must store one item a line to keep the
  // numbering.
  if (line.empty() || line[0] == u'\n' || line[0] == u'#') return item;
  if (line.back() == u'\n') line.pop_back();
  item.valid = 1;
  size_t at = 0;
  for (int field = 0; field < kFields && at <= line.size(); ++field) {
    // The last field runs to the end of the line.
    size_t end = field == kFields - 1 ? line.size() : line.find(u',', at);
    if (end == std::u16string::npos) end = line.size();
    // An empty field is passed over but counted: in "4,10,,7" field 2 is skipped and 7 goes to
    // field 3, which is images[1].
    if (end > at) SetField(&item, field, line.substr(at, end - at));
    if (end == line.size()) break;
    at = end + 1;
  }
  return item;
}

template <class T>
void ApplyFont(const CScreenData& data, const ScreenItem& item, int index, T* control) {
  // Without a face and a positive height the control keeps the font it has. A negative height
  // counts only together with a face.
  if (item.fontHeight < 1 && item.face[0] == 0) return;
  LOGFONTW font;
  if (data.GetFont(index, &font)) control->SetFont(&font);
}

}  // namespace

int CScreenData::LoadFile(const WCHAR* fileName, int baseIndex) {
  // The old items go first, so a load that fails leaves an empty list, not the previous screen's.
  items_.clear();
  WCHAR folder[MAX_PATH] = {};
  if (!fileName || SETTING_GetString("Setting", "ResSetupFileFolder", "\\My Flash Disk", folder, MAX_PATH, nullptr) == 0)
    return 1;
  WCHAR path[MAX_PATH * 2];
  if (swprintf(path, MAX_PATH * 2, u"%s\\%s", folder, fileName) < 0) return 1;
  try {
    std::vector<std::u16string> lines;
    LoadTextLines(path, &lines);
    items_.reserve(lines.size());
    for (const std::u16string& line : lines) items_.push_back(Parse(line));
  } catch (const std::bad_alloc&) {
    items_.clear();
    return 0;
  }
  if (baseIndex >= 0 && static_cast<size_t>(baseIndex) < items_.size()) {
    // The base item keeps its own position. With the base at 100,50, an item at 130,70 moves to
    // 30,20.
    const ScreenItem base = items_[static_cast<size_t>(baseIndex)];
    if (base.width != 0 && base.height != 0)
      for (size_t i = 0; i < items_.size(); ++i)
        if (i != static_cast<size_t>(baseIndex)) {
          items_[i].x -= base.x;
          items_[i].y -= base.y;
        }
  }
  return 1;
}

const ScreenItem* CScreenData::At(int index) const {
  // A negative index wraps: -1 becomes 65535, which is out of range for any file with fewer lines.
  const size_t i = static_cast<uint16_t>(index);
  return i < items_.size() ? &items_[i] : nullptr;
}

int CScreenData::LoadImage(CResImage* holder, int index) {
  const ScreenItem* item = At(index);
  if (!item || !holder) return 0;
  // An item of another kind is no failure; the holder is left untouched and the answer is 1.
  if (!item->valid || item->kind != kItemBackground) return 1;
  return holder->Load(item->images[0]);
}

int CScreenData::LoadImage(CWnd* control, int index) {
  const ScreenItem* item = At(index);
  if (!item || !control) return 0;
  if (!item->valid) return 1;
  if (item->kind == kItemBitmapButton) {
    CBmpBtn* button = dynamic_cast<CBmpBtn*>(control);
    if (!button) return 0;
    // Image ids are cut to their low 16 bits here, while the background's id is passed on whole.
    return button->SetImages(static_cast<WORD>(item->images[0]), static_cast<WORD>(item->images[1]),
                             static_cast<WORD>(item->images[2]), static_cast<WORD>(item->images[3]));
  }
  if (item->kind == kItemPicture) {
    CPicture* picture = dynamic_cast<CPicture*>(control);
    if (!picture) return 0;
    return picture->SetBitmap(static_cast<WORD>(item->images[0])) ? 1 : 0;
  }
  return 1;
}

// Answer 1 does not prove that a window exists: an invalid item or a background creates nothing
// and still succeeds.
int CScreenData::CreateControl(HWND parent, CWnd* control, int index) {
  const ScreenItem* item = At(index);
  if (!item || !control) return 0;
  if (!item->valid) return 1;
  const ScreenItem& it = *item;
  switch (it.kind) {
    case kItemBitmapButton: {
      CBmpBtn* button = dynamic_cast<CBmpBtn*>(control);
      if (!button) return 0;
      const WCHAR* caption = it.caption ? it.caption->c_str() : u"";
      if (!button->Create(caption, kChildVisible, it.x, it.y, it.width, it.height, parent, it.id, it.word)) return 0;
      // Colour and font matter only for text, so a button without a caption gets neither.
      if (it.caption) {
        if (!it.caption->empty()) button->SetTextColor(it.colour);
        ApplyFont(*this, it, index, button);
      }
      return 1;
    }
    case kItemEdit: {
      CEdit* edit = dynamic_cast<CEdit*>(control);
      if (!edit || !edit->Create(it.word, it.x, it.y, it.width, it.height, parent, it.id)) return 0;
      ApplyFont(*this, it, index, edit);
      return 1;
    }
    case kItemPicture: {
      CPicture* picture = dynamic_cast<CPicture*>(control);
      if (!picture) return 0;
      // Both bits must be set for a visible start; with only one of them the picture is created
      // hidden. The bits left over are the text format: 0x50000025 gives a visible picture with
      // format 0x25.
      const DWORD style = (it.word & kChildVisible) == kChildVisible ? kChildVisible : WS_CHILD;
      if (!picture->Create(u"", style, it.x, it.y, it.width, it.height, parent, it.id, it.word & ~kChildVisible))
        return 0;
      ApplyFont(*this, it, index, picture);
      return 1;
    }
    case kItemComboBox: {
      CComboBox* combo = dynamic_cast<CComboBox*>(control);
      return combo && combo->Create(it.word, it.x, it.y, it.width, it.height, parent, it.id) ? 1 : 0;
    }
    case kItemButton: {
      CButton* button = dynamic_cast<CButton*>(control);
      if (!button) return 0;
      // Only a button with a caption takes its style from field 12; a check box has a fixed one.
      const bool made = it.caption
                            ? button->Create(it.caption->c_str(), it.word, it.x, it.y, it.width, it.height, parent, it.id)
                            : button->Create(u"", kCheckBoxStyle, it.x, it.y, it.width, it.height, parent, it.id);
      if (!made) return 0;
      ApplyFont(*this, it, index, button);
      return 1;
    }
  }
  return 1;
}

int CScreenData::GetId(int index) const {
  const ScreenItem* item = At(index);
  return item ? item->id : -1;
}

const ScreenItem* CScreenData::GetRecord(int index) const { return At(index); }

// Positions are as LoadFile left them, so relative to the base item when one was given.
RECT CScreenData::GetRect(int index) const {
  const ScreenItem* item = At(index);
  if (!item) return RECT{0, 0, 0, 0};
  return RECT{item->x, item->y, item->x + item->width, item->y + item->height};
}

int CScreenData::GetFont(int index, LOGFONTW* font) const {
  const ScreenItem* item = At(index);
  if (!item || !font || (item->fontHeight <= 0 && item->face[0] == 0)) return 0;
  *font = LOGFONTW{};
  font->lfHeight = item->fontHeight;
  font->lfCharSet = SHIFTJIS_CHARSET;
  // The face fits, since SetField stores only names shorter than LF_FACESIZE.
  wcscpy(font->lfFaceName, item->face);
  return 1;
}
