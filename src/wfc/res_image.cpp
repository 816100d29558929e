#include "wfc/res_image.h"

#include <cstring>
#include <vector>

#include "platform/log.h"
#include "platform/settings.h"
#include "wincompat/winbase.h"
#include "wincompat/winuser.h"

namespace {

constexpr uint32_t kFileHeaderBytes = 14, kInfoHeaderBytes = 40;
constexpr DWORD kSrcCopy = 0x00CC0020;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The open resource file with its size; closed when it goes.
class ResourceFile {
 public:
  explicit ResourceFile(const WCHAR* path)
      : h_(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr)) {
    if (h_ == INVALID_HANDLE_VALUE) return;
    DWORD high = 0;
    DWORD low = GetFileSize(h_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return;
    size_ = (static_cast<uint64_t>(high) << 32) | low;
  }
  ~ResourceFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
  uint64_t Size() const { return size_; }
  // Whether count bytes from at lie inside the file (computed in 64 bits).
  bool Holds(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
  // Reads count bytes at a position the caller has checked; what the file does not supply stays as
  // the buffer was.
  bool ReadAt(uint64_t at, void* out, uint32_t count) {
    LONG high = static_cast<LONG>(at >> 32);
    if (SetFilePointer(h_, static_cast<LONG>(at & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
      return false;
    DWORD got = 0;
    return ReadFile(h_, out, count, &got, nullptr) != 0;
  }

 private:
  HANDLE h_;
  uint64_t size_ = 0;
};

thread_local std::u16string gLastFailure;

std::u16string Number(uint64_t value) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  return text;
}

// Records why image id of the file at path cannot be loaded and answers 0, the load's failure.
int Fail(const WCHAR* path, int32_t imageId, const std::u16string& what) {
  gLastFailure = std::u16string(path) + u" の画像 " + Number(static_cast<uint32_t>(imageId)) + u": " + what;
  LOG_Printf(LOG_CAT_FILE, u"%s", gLastFailure.c_str());
  return 0;
}

}  // namespace

const std::u16string& CResImage::LastFailure() { return gLastFailure; }

CResImage::~CResImage() {
  if (memoryDc_) DeleteDC(memoryDc_);
  if (bitmap_) DeleteObject(bitmap_);
}

void CResImage::Free() {
  if (!bitmap_) return;
  // The memory DC keeps the bitmap selected, and a selected bitmap is not deleted: the DC goes with
  // it, and the next blit makes a new one.
  if (memoryDc_) {
    DeleteDC(memoryDc_);
    memoryDc_ = nullptr;
  }
  DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

int CResImage::Load(int32_t imageId) { return LoadFromResourceFile(imageId); }

int CResImage::LoadFromResourceFile(int32_t imageId) {
  Free();
  gLastFailure.clear();
  // Id 0 would name an index entry before the file's start.
  if (imageId < 1) return 0;
  WCHAR path[MAX_PATH] = {};
  if (SETTING_GetString("Setting", "ResourceFile", "\\My Flash Disk\\OrvikResource.dat", path, MAX_PATH,
                        nullptr) == 0)
    return Fail(u"\\My Flash Disk\\OrvikResource.dat", imageId, u"設定 ResourceFile が読めません");
  ResourceFile file(path);
  if (!file.IsOpen()) return Fail(path, imageId, u"ファイルを開けません");
  const std::u16string size = u" (ファイルは " + Number(file.Size()) + u" バイト)";

  const uint64_t entryAt = 8ull * static_cast<uint32_t>(imageId) - 6;
  uint8_t entry[8];
  if (!file.Holds(entryAt, sizeof entry) || !file.ReadAt(entryAt, entry, sizeof entry))
    return Fail(path, imageId, u"索引 (" + Number(entryAt) + u" バイト目) がファイルの外です" + size);
  const uint64_t imageAt = (static_cast<uint32_t>(entry[4]) << 24) | (entry[5] << 16) | (entry[6] << 8) | entry[7];
  uint8_t head[kFileHeaderBytes + kInfoHeaderBytes];
  if (!file.Holds(imageAt, sizeof head) || !file.ReadAt(imageAt, head, sizeof head))
    return Fail(path, imageId, u"画像の位置 " + Number(imageAt) + u" がファイルの外です" + size);
  const uint8_t* info = head + kFileHeaderBytes;
  const uint32_t pixelsOffset = Le32(head + 10);
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t height = static_cast<int32_t>(Le32(info + 8));
  const uint16_t bits = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  const std::u16string header = u"画像 (" + Number(imageAt) + u" バイト目) の";
  // The DIB is made from the header as read, so every field it takes is checked here; a top-down
  // bitmap (negative height) is not one of this file's.
  if (width <= 0 || height <= 0) return Fail(path, imageId, header + u"幅か高さが正でありません");
  if (compression != BI_RGB) return Fail(path, imageId, header + u"圧縮形式が不正です");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(path, imageId, header + u"色数 (" + Number(bits) + u" ビット) が不正です");
  const uint64_t rowBytes = (static_cast<uint64_t>(bits) * static_cast<uint32_t>(width) + 31) / 32 * 4;
  const uint64_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
  const uint32_t colours = bits <= 8 ? 1u << bits : 0;
  if (!file.Holds(imageAt + sizeof head, 4ull * colours) || !file.Holds(imageAt + pixelsOffset, pixelBytes) ||
      pixelBytes > 0xFFFFFFFFu)
    return Fail(path, imageId, header + u"色表か画素がファイルの外です" + size);

  // Room for 256 colour entries, the most a table can have, or one zero entry without a table.
  std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  std::memcpy(infoBytes.data(), info, kInfoHeaderBytes);
  if (colours && !file.ReadAt(imageAt + sizeof head, infoBytes.data() + kInfoHeaderBytes, 4 * colours))
    return Fail(path, imageId, header + u"色表が読めません");
  void* pixels = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(infoBytes.data()), DIB_RGB_COLORS,
                                 &pixels, nullptr, 0);
  if (!dib || !pixels) {
    if (dib) DeleteObject(dib);
    return Fail(path, imageId, u"ビットマップを作れません");
  }
  // A short read leaves the rest black.
  std::memset(pixels, 0, static_cast<size_t>(pixelBytes));
  file.ReadAt(imageAt + pixelsOffset, pixels, static_cast<uint32_t>(pixelBytes));
  bitmap_ = dib;
  return 1;
}

HDC CResImage::PrepareSource(HWND window) {
  if (!bitmap_) return nullptr;
  if (!memoryDc_) {
    HDC windowDc = GetDC(window);
    if (!windowDc) return nullptr;
    memoryDc_ = CreateCompatibleDC(windowDc);
    ReleaseDC(window, windowDc);
    if (!memoryDc_) return nullptr;
  }
  SelectObject(memoryDc_, bitmap_);
  return memoryDc_;
}

BOOL CResImage::Blt(int x, int y, int width, int height, HWND window, HDC dc, DWORD rop) {
  HDC source = PrepareSource(window);
  if (!source) return 0;
  if (rop == 0) rop = kSrcCopy;
  if (dc) return BitBlt(dc, x, y, width, height, source, 0, 0, rop);
  HDC windowDc = GetDC(window);
  if (!windowDc) return 0;
  BOOL ok = BitBlt(windowDc, x, y, width, height, source, 0, 0, rop);
  ReleaseDC(window, windowDc);
  return ok;
}

BOOL CResImage::TransparentBlt(int x, int y, int width, int height, COLORREF transparentColour, HWND window,
                               HDC dc) {
  HDC source = PrepareSource(window);
  if (!source) return 0;
  if (dc) return TransparentImage(dc, x, y, width, height, source, 0, 0, width, height, transparentColour);
  HDC windowDc = GetDC(window);
  if (!windowDc) return 0;
  BOOL ok = TransparentImage(windowDc, x, y, width, height, source, 0, 0, width, height, transparentColour);
  ReleaseDC(window, windowDc);
  return ok;
}
