// A renderer with the built-in styles, the default palette and its GDI resources, drawing into a
// 480 x 272 memory DC; helpers that make shapes and records the way the tile readers lay them out.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "gridsquare/gridsquare.h"
#include "vistrel/renderer.h"
#include "wincompat/gdi_record.h"

// Gives the renderer tests a drawing surface, a log of the GDI calls made on it, and input built
// in memory. SetUp loads styles and palette before the GDI resources, then calls Prepare, which
// needs the line width computed there. A test builds a shape with ShapeBytes or TextBytes, or a
// whole tile with MakeRecord, calls Record, draws, and reads the log through Calls. Views point
// into the bytes of the object that made them, so that object must outlive the drawing call.
inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
inline std::ostream& operator<<(std::ostream& o, const POINT& p) { return o << "(" << p.x << "," << p.y << ")"; }

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    styles_.Load();
    palette_.InitDefault();
    r_.SetReferences(&styles_, &palette_);
    ASSERT_EQ(r_.gdi.CreateResources(), 0u);
    r_.gdi.CreatePensAndBrushes();
    r_.gdi.TintSheets();
    r_.gdi.ComputeMaxLineWidth();
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    bmp_ = CreateCompatibleBitmap(screen_, width_, height_);
    oldBmp_ = SelectObject(dc_, bmp_);
    Prepare(0, 0, 64, 0);
    r_.labels.Reset();
  }
  // Runs even when the ASSERT in SetUp stops it early, which is why the handles start as nullptr.
  void TearDown() override {
    Gdi_StopRecording();
    r_.gdi.Release();
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc_, oldBmp_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
  }
  // The per-draw state DrawTile would set, for calling one drawer directly.
  void Prepare(int ox, int oy, int mag, int angleIndex) {
    r_.hdc = dc_;
    r_.originX = ox;
    r_.originY = oy;
    r_.magnification = mag;
    r_.angleIndex = angleIndex;
    r_.clipRect = r_.viewRect = r_.labels.clip = RECT{0, 0, width_, height_};
    r_.labels.dc = dc_;
    const int w = r_.gdi.maxLineWidth;
    // Grown by the widest line, so a line running just outside the view whose stroke reaches into
    // it is not culled.
    r_.cullRect = RECT{-w, -w, width_ + w, height_ + w};
  }
  void Record() {
    Gdi_StartRecording(dc_);
    // Drops earlier calls, so Calls answers only for what is drawn after the latest Record.
    Gdi_ClearRecorded();
  }
  // Returns copies, so a result stays usable after the next Record clears the log.
  std::vector<GdiRecord> Calls(GdiOp op) {
    std::vector<GdiRecord> out;
    for (const GdiRecord& g : Gdi_Recorded())
      if (g.op == op) out.push_back(g);
    return out;
  }
  void Fill(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT all{0, 0, width_, height_};
    FillRect(dc_, &all, b);
    DeleteObject(b);
  }

  // SetUp reads these when it makes the bitmap, so a derived fixture can change them in its
  // constructor.
  int width_ = 480, height_ = 272;
  CStyleTable styles_;
  CMapPalette palette_;
  CTileRenderer r_;
  HDC screen_ = nullptr, dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ oldBmp_ = nullptr;
};

// An area or line shape as a tile reader stores it: bounding box, count, roadTag, points.
struct ShapeBytes {
  std::vector<uint8_t> bytes;
  explicit ShapeBytes(const std::vector<POINT>& pts) {
    bytes.assign(kPmmShapeHeadBytes + 4 * pts.size(), 0);
    // Starts inverted so that the first point sets all four sides: (10,100) and (30,100) give 10,
    // 100, 30, 100. An empty list leaves it inverted.
    int16_t box[4] = {32767, 32767, -32768, -32768};
    for (const POINT& p : pts) {
      box[0] = std::min<int16_t>(box[0], static_cast<int16_t>(p.x));
      box[1] = std::min<int16_t>(box[1], static_cast<int16_t>(p.y));
      box[2] = std::max<int16_t>(box[2], static_cast<int16_t>(p.x));
      box[3] = std::max<int16_t>(box[3], static_cast<int16_t>(p.y));
    }
    memcpy(bytes.data(), box, 8);
    const int16_t n = static_cast<int16_t>(pts.size());
    memcpy(bytes.data() + 8, &n, 2);
    for (size_t i = 0; i < pts.size(); ++i) {
      const int16_t xy[2] = {static_cast<int16_t>(pts[i].x), static_cast<int16_t>(pts[i].y)};
      memcpy(bytes.data() + kPmmShapeHeadBytes + 4 * i, xy, 4);
    }
  }
  PmmShapeView View() const {
    PmmShapeView v;
    memcpy(&v.minX, bytes.data(), 2);
    memcpy(&v.minY, bytes.data() + 2, 2);
    memcpy(&v.maxX, bytes.data() + 4, 2);
    memcpy(&v.maxY, bytes.data() + 6, 2);
    memcpy(&v.pointCount, bytes.data() + 8, 2);
    v.points = bytes.data() + kPmmShapeHeadBytes;
    return v;
  }
};

// A record of blocks, each {kind, selector, style, layer, shapes as raw bytes}.
struct TestBlock {
  uint8_t kind, subKind, styleIndex, layer;
  std::vector<std::vector<uint8_t>> shapes;
};
inline std::unique_ptr<TileRecord> MakeRecord(const std::vector<TestBlock>& blocks) {
  CTileScratch scratch(64 * 1024, 256 * 1024);
  scratch.Begin(0);
  // Runs on across blocks, because shape offsets count from the start of the record's shape data.
  uint32_t used = 0;
  for (const TestBlock& b : blocks) {
    scratch.OpenBlock(b.kind, b.subKind, b.styleIndex, b.layer);
    for (const std::vector<uint8_t>& s : b.shapes) {
      // Rounded up to a multiple of 4, so 22 bytes take 24; the padding stays zero.
      const uint32_t size = (static_cast<uint32_t>(s.size()) + 3) & ~3u;
      uint8_t* p = scratch.ShapeBytes(used, size);
      memset(p, 0, size);
      memcpy(p, s.data(), s.size());
      // The entry holds the offset in 4-byte units, which the rounding keeps exact: byte 24 is
      // entry 6.
      scratch.AddShapeEntry(used / 4);
      used += size;
      scratch.SetShapeUsed(used);
    }
  }
  return scratch.Finish();
}

// A text shape: head fields, then the characters.
struct TextBytes {
  std::vector<uint8_t> bytes;
  PmmTextView view;
  TextBytes(const std::u16string& s, int x, int y, uint8_t form, int offX = 0, int offY = 0, int dirX = 0,
            int dirY = 0, uint8_t extra = 0, uint16_t raw = 0) {
    view.x = static_cast<int16_t>(x);
    view.y = static_cast<int16_t>(y);
    view.offsetX = static_cast<int16_t>(offX);
    view.offsetY = static_cast<int16_t>(offY);
    view.dirX = static_cast<int16_t>(dirX);
    view.dirY = static_cast<int16_t>(dirY);
    view.form = form;
    view.length = static_cast<uint8_t>(s.size());
    view.extra = extra;
    view.raw = raw;
    // The two spare bytes keep data() pointing at real storage when the text is empty.
    bytes.resize(2 * s.size() + 2);
    memcpy(bytes.data(), s.data(), 2 * s.size());
    view.chars = bytes.data();
  }
};
