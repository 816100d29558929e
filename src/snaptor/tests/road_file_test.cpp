// Road files: the block parser against bytes written by hand from the byte tables of
// src/snaptor/README.md, the cell index, the loader window and the loader pass run synchronously.
#include <chrono>

#include "snaptor/road_file.h"
#include "snaptor_fixture.h"
#include "wincompat/host.h"
#include "wincompat/winbase.h"

namespace {

std::vector<uint8_t> Block(std::vector<uint8_t> head, std::vector<uint8_t> body) {
  head.insert(head.end(), 13, 0xEE);  // the 13 skipped bytes
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

std::vector<MatchPolyline> Parse(const std::vector<uint8_t>& b) {
  std::vector<MatchPolyline> out;
  Snaptor_ParseBlock(b.data(), static_cast<int32_t>(b.size()), kCornerLon, kCornerLat, &out);
  return out;
}

// One group (attribute 0x65), one polyline from cell (2047, 0) with the pair dx 0x40 (-64), dy 0x3F
// (+63), its end mark set: c = 0 and two points.
const std::vector<uint8_t> kOnePolyline = {1, 0x65, 0xBF, 0xF8, 0x00, 0x00, 0xC0, 0x3F};

TEST(SnaptorBlock, DecodesStartDeltasAndCellCoordinates) {
  const auto lines = Parse(Block({}, kOnePolyline));
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].count(), 2);
  EXPECT_EQ(lines[0].x[0], kCornerLon + 14392);  // 2047 * 14,400 / 2,048 truncated
  EXPECT_EQ(lines[0].y[0], kCornerLat);
  EXPECT_EQ(lines[0].x[1], kCornerLon + 1983 * 14400 / 2048);  // 2047 - 64
  EXPECT_EQ(lines[0].y[1], kCornerLat + 63 * 9600 / 2048);     // 0 + 63
  EXPECT_EQ(lines[0].attr[0], 0x65);
  EXPECT_EQ(lines[0].attr[1], 0x65);
}

TEST(SnaptorBlock, HeadLengthFollowsTheTopBitsOfItsSecondByte) {
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
  } cases[] = {
      {"no head", {}},
      {"0x16 0x00 skips 2", {0x16, 0x00}},
      {"0x16 0x40 skips 3", {0x16, 0x40, 0x77}},
      {"0x16 0x80 skips 4", {0x16, 0x80, 0x77, 0x77}},
      {"0x16 0xC0 skips 5", {0x16, 0xC0, 0x77, 0x77, 0x77}},
  };
  for (const Case& c : cases) {
    const auto lines = Parse(Block(c.head, kOnePolyline));
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].x[0], kCornerLon + 14392) << c.what;
  }
}

TEST(SnaptorBlock, EndMarksCountToCPlusOneAndExtraNibblesAreSkipped) {
  const std::vector<uint8_t> body = {
      2, 0x23, 0x84,
      // group 0, polyline 1 (not last): head with the nibble bit (bit 6), start (32, 1), c = 1;
      // pairs: (+1,+1 with a nibble) mark, (+1,+1) no mark, (+1,+1) mark -> 4 points; nibbles 2 -> 1 byte
      0x41, 0x00, 0x01, 0x01, 0x81, 0x81, 0x01, 0x01, 0x81, 0x01, 0xAA,
      // group 0, polyline 2 (last): start (0, 2), c = 0, pair (-1, 0x40 = -64 with bit 7 clear) mark;
      // the start lies at y 2 so that -64 goes below the cell, which the parser keeps as it is
      0x80, 0x00, 0x02, 0x00, 0xFF, 0x40,
      // group 1, polyline 1 (last): start (5, 5), c = 0, pair (+2, +3) with a nibble -> 1 byte skipped
      0x80, 0x28, 0x05, 0x00, 0x82, 0x83, 0xBB,
  };
  const auto lines = Parse(Block({}, body));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].count(), 4);
  EXPECT_EQ(lines[0].x[0], kCornerLon + 32 * 14400 / 2048);
  EXPECT_EQ(lines[0].y[3], kCornerLat + 4 * 9600 / 2048);
  EXPECT_EQ(lines[1].count(), 2);
  EXPECT_EQ(lines[1].x[1], kCornerLon + static_cast<int32_t>((-1 * 14400) / 2048));
  EXPECT_EQ(lines[1].y[1], kCornerLat + static_cast<int32_t>((-62 * 9600) / 2048));
  EXPECT_EQ(lines[2].attr[0], 0x84);
  EXPECT_EQ(lines[2].x[1], kCornerLon + 7 * 14400 / 2048);
  EXPECT_EQ(lines[2].y[1], kCornerLat + 8 * 9600 / 2048);
}

TEST(SnaptorBlock, TruncatedBlocksKeepTheCompletePolylinesAndStayInside) {
  const std::vector<uint8_t> two = {1, 0x65, 0x3F, 0xF8, 0x00, 0x00, 0xC0, 0x3F,
                                    0xBF, 0xF8, 0x00, 0x00, 0xC0, 0x3F};
  const std::vector<uint8_t> full = Block({}, two);
  EXPECT_EQ(Parse(full).size(), 2u);
  // Every shorter length: never more than the complete polylines, and (under the sanitizers) no read
  // past the copy's end.
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
    const auto lines = Parse(cut);
    EXPECT_LE(lines.size(), n >= 21 ? 1u : 0u) << n;
  }
  EXPECT_TRUE(Parse(Block({0x16, 0xC0}, {})).empty());  // a head longer than the block
}

TEST(SnaptorCells, WindowIsOneCellSizeCentredOnThePosition) {
  struct Case {
    const char* what;
    int32_t dLon, dLat;
    size_t cells;
  } cases[] = {
      {"cell centre", 7200, 4800, 1},
      {"vertical centre line", 7200, 1000, 2},
      {"horizontal centre line", 1000, 4800, 2},
      {"north-east quarter", 9000, 6000, 4},
      {"south-west quarter", 10, 10, 4},
  };
  for (const Case& c : cases) {
    const auto w = Snaptor_CellWindow(kCornerLon + c.dLon, kCornerLat + c.dLat);
    ASSERT_EQ(w.size(), c.cells) << c.what;
    bool hasOwn = false;
    for (const CellKey& k : w) hasOwn |= k == CellKey{kCornerLon, kCornerLat};
    EXPECT_TRUE(hasOwn) << c.what;
  }
  const auto sw = Snaptor_CellWindow(kCornerLon + 10, kCornerLat + 10);
  EXPECT_EQ(sw[0], (CellKey{kCornerLon - 14400, kCornerLat - 9600}));  // row by row from the south-west
  EXPECT_EQ(sw[1], (CellKey{kCornerLon, kCornerLat - 9600}));
  EXPECT_EQ(sw[3], (CellKey{kCornerLon, kCornerLat}));
}

TEST(SnaptorCells, IndexEntryAndFileName) {
  int32_t mesh = 0, col = 0, row = 0;
  ASSERT_TRUE(Snaptor_CellMesh(kCornerLon, kCornerLat, &mesh, &col, &row));
  EXPECT_EQ(mesh / 100, 5339);
  // 139.5 E is column 4 of the square, 35.59375 N (35 deg 35.625 min) row 3; inside it column 0, row 1.
  EXPECT_EQ(mesh, 533934);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(Snaptor_CellEntry(mesh, col, row), ((3 * 8 + 4) * 8 + 1) * 8 + 0);
  EXPECT_FALSE(Snaptor_CellMesh(14400, 9600, &mesh, &col, &row));  // west of the grid
}

class SnaptorLoadCell : public SnaptorTest {};

TEST_F(SnaptorLoadCell, GivesThePolylinesOfTheWriterWithExactCoordinates) {
  RoadFolder f;
  f.Put(kCornerLon, kCornerLat,
        {{PrmAttribute(kPrmClassNational, kPrmDirBoth), {{0, 0}, {2047, 2047}, {1000, 10}}},
         {PrmAttribute(kPrmClassMinor, kPrmDirOneWay), {{5, 6}, {7, 8}}},
         {PrmAttribute(kPrmClassNational, kPrmDirBoth), {{100, 200}, {300, 400}}}});
  f.Write(root_);
  std::vector<MatchPolyline> lines;
  ASSERT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon, kCornerLat, &lines), 0);
  ASSERT_EQ(lines.size(), 3u);
  // Grouped by attribute: both national roads first.
  EXPECT_EQ(lines[0].attr[0], 0x63);
  EXPECT_EQ(lines[1].attr[0], 0x63);
  EXPECT_EQ(lines[2].attr[0], 0x87);
  ASSERT_GE(lines[0].count(), 3);  // long steps come back as several deltas
  EXPECT_EQ(lines[0].x[0], kCornerLon);
  EXPECT_EQ(lines[0].y[0], kCornerLat);
  EXPECT_EQ(lines[0].x[lines[0].count() - 1], kCornerLon + 1000 * 14400 / 2048);
  EXPECT_EQ(lines[0].y[lines[0].count() - 1], kCornerLat + 10 * 9600 / 2048);
  bool passesCorner = false;
  for (int i = 0; i < lines[0].count(); ++i)
    passesCorner |= lines[0].x[i] == kCornerLon + 14392 && lines[0].y[i] == kCornerLat + 2047 * 9600 / 2048;
  EXPECT_TRUE(passesCorner);
  EXPECT_EQ(lines[2].x[1], kCornerLon + 7 * 14400 / 2048);
  EXPECT_EQ(lines[2].y[1], kCornerLat + 8 * 9600 / 2048);
}

TEST_F(SnaptorLoadCell, EmptyMissingAndOversizedEntries) {
  RoadFolder f;
  f.Put(kCornerLon, kCornerLat, {{0x63, {{0, 0}, {10, 10}}}});
  // An oversized block: the reader does not read it, and the cell has no roads.
  std::vector<uint8_t> big(15000, 0);
  f.PutRaw(kCornerLon + 14400, kCornerLat, big);
  f.PutRaw(kCornerLon + 28800, kCornerLat, std::vector<uint8_t>(14999, 0));
  f.Write(root_);
  // An entry with size 0xFFFF but a valid offset: patch the written index.
  std::string bytes = root_.Read("ROAD/5339.prm");
  int32_t code = 0, entry = 0, entryOwn = 0;
  ASSERT_TRUE(PrmCellAddress(kCornerLon, kCornerLat + 9600, &code, &entry));
  ASSERT_TRUE(PrmCellAddress(kCornerLon, kCornerLat, &code, &entryOwn));
  bytes.replace(static_cast<size_t>(entry) * 6, 4, bytes.substr(static_cast<size_t>(entryOwn) * 6, 4));
  bytes[static_cast<size_t>(entry) * 6 + 4] = '\xFF';
  bytes[static_cast<size_t>(entry) * 6 + 5] = '\xFF';
  root_.Write("ROAD/5339.prm", bytes);

  std::vector<MatchPolyline> lines;
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon, kCornerLat, &lines), 0);
  EXPECT_EQ(lines.size(), 1u);
  lines.clear();
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon + 14400, kCornerLat, &lines), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon + 28800, kCornerLat, &lines), 0);
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon, kCornerLat + 9600, &lines), 1);  // size 0xFFFF
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon, kCornerLat - 9600, &lines), 1);  // no block
  EXPECT_EQ(Snaptor_LoadCell(u"\\NOWHERE", 4, kCornerLon, kCornerLat, &lines), 1);
  EXPECT_EQ(Snaptor_LoadCell(u"", 4, kCornerLon, kCornerLat, &lines), kSnaptorFail);
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, 14400, 9600, &lines), kSnaptorFail);  // no grid code
  // An index entry pointing past the file's end is not a crash but an unloaded cell.
  bytes.replace(static_cast<size_t>(entryOwn) * 6, 4, std::string("\x00\x00\x00\x7F", 4));
  root_.Write("ROAD/5339.prm", bytes);
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon, kCornerLat, &lines), 1);
  root_.Write("ROAD/5339.prm", bytes.substr(0, 100));  // a cut index
  EXPECT_EQ(Snaptor_LoadCell(u"\\ROAD", 4, kCornerLon, kCornerLat, &lines), 1);
}

class SnaptorLoader : public SnaptorTest {
 protected:
  std::vector<CellKey> Loaded() { return Snaptor_LoadedCells(); }
  bool IsLoaded(int32_t lon, int32_t lat) {
    for (const CellKey& k : Loaded())
      if (k == CellKey{lon, lat}) return true;
    return false;
  }
};

TEST_F(SnaptorLoader, LoadsTheWindowAndDropsWhatLeavesIt) {
  RoadFolder f;
  f.PutEmptyAround(3);
  f.Put(kCornerLon, kCornerLat, {{0x63, {{0, 1000}, {2047, 1000}}}});
  f.Write(root_);
  UseFolder();
  Snaptor_RunLoaderPass(io_.get());
  EXPECT_TRUE(Loaded().empty());  // no position yet
  Match(kCornerLon + 7200, kCornerLat + 4800);
  Snaptor_RunLoaderPass(io_.get());
  EXPECT_EQ(Loaded(), (std::vector<CellKey>{{kCornerLon, kCornerLat}}));
  // On the vertical centre line: this cell and the one north of it.
  Match(kCornerLon + 7200, kCornerLat + 6000);
  Snaptor_RunLoaderPass(io_.get());
  EXPECT_EQ(Loaded().size(), 2u);
  EXPECT_TRUE(IsLoaded(kCornerLon, kCornerLat + 9600));
  // Two cells east and off the centre lines: four new cells, the old ones dropped.
  Match(kCornerLon + 2 * 14400 + 9000, kCornerLat + 6000);
  Snaptor_RunLoaderPass(io_.get());
  EXPECT_EQ(Loaded().size(), 4u);
  EXPECT_FALSE(IsLoaded(kCornerLon, kCornerLat));
  EXPECT_TRUE(IsLoaded(kCornerLon + 3 * 14400, kCornerLat + 9600));
}

TEST_F(SnaptorLoader, MissingCellsAreRetriedAndNewFoldersStartEmpty) {
  UseFolder();
  ASSERT_EQ(Match(kCornerLon + 7200, kCornerLat + 4800), 0);
  Snaptor_RunLoaderPass(io_.get());
  EXPECT_TRUE(Loaded().empty());
  RoadFolder f;
  // A north-south road through the cell's centre: the heading estimate is north after one fix.
  f.Put(kCornerLon, kCornerLat, {{0x63, {{1024, 0}, {1024, 2047}}}});
  f.Write(root_);
  Snaptor_RunLoaderPass(io_.get());
  EXPECT_TRUE(IsLoaded(kCornerLon, kCornerLat));
  // The road is now matched from the cache, without a file read inside Match.
  Host_ResetFileStats();
  EXPECT_EQ(Match(kCornerLon + 7200 + 20, kCornerLat + 4800), 2);
  EXPECT_EQ(outLon_, kCornerLon + 7200);
  EXPECT_EQ(Host_GetFileStats().opens + Host_GetFileStats().openFails + Host_GetFileStats().reads, 0u);

  io_->SetMatchingFolder(u"\\OTHER");
  EXPECT_TRUE(Loaded().empty());
  EXPECT_EQ(std::u16string(io_->GetMatchingFolder()), u"\\OTHER");
  io_->SetMatchingFolder(u"");
  EXPECT_EQ(io_->GetMatchingFolder(), nullptr);
  Snaptor_RunLoaderPass(io_.get());
  EXPECT_TRUE(Loaded().empty());
}

TEST(SnaptorLoaderThread, LoadsOnItsOwnAndStopsPromptly) {
  TempDeviceRoot root;
  RoadFolder f;
  f.Put(kCornerLon, kCornerLat, {{0x63, {{1024, 0}, {1024, 2047}}}});
  f.Write(root);
  auto io = std::make_unique<MatchingIO>();
  io->SetMatchingFolder(u"\\ROAD");
  int32_t lon = 0, lat = 0, heading = 0;
  io->Match(kCornerLon + 7200, kCornerLat + 4800, 0, &lon, &lat, &heading);
  // The thread's next pass comes within a second; Match runs meanwhile on this thread.
  const auto start = std::chrono::steady_clock::now();
  int32_t result = 0;
  while (result != 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    result = io->Match(kCornerLon + 7200 + 20, kCornerLat + 4800, 0, &lon, &lat, &heading);
    Sleep(5);
  }
  EXPECT_EQ(result, 2);
  const auto stop = std::chrono::steady_clock::now();
  io.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(1100));
}

}  // namespace
