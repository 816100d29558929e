/*
 * Checks the text of log and report lines, the category table, and the switching of categories.
 * The formatting tests write into local buffers and compare each character, above all where a line
 * is cut. The switching tests send lines through a sink into a Capture. Sink and category switches
 * are shared by the whole process, so these tests put both back before they end.
 */
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/al_status.h"
#include "platform/log.h"

namespace {

std::u16string Rep(char16_t c, size_t n) { return std::u16string(n, c); }

// Collects the lines passed to the sink. The context pointer carries the object because the sink
// is a plain function, and push_back copies the text, so the caller may reuse its buffer.
struct Capture {
  std::vector<std::u16string> lines;
  static void Sink(void* ctx, const WCHAR* line) { static_cast<Capture*>(ctx)->lines.push_back(line); }
};

// Code and option are always eight hexadecimal digits, while the source line is unsigned decimal,
// so 4294967295 must not appear as -1. An option of 6404464 shows as 0x0061b970. The returned
// length leaves out the terminator.
TEST(LogReport, FormatsReportLinesExactly) {
  struct Case {
    const char* what;
    bool fatal;
    uint32_t code, option, line;
    const char16_t* source;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"memory no-memory with size", false, 0xF0470003u, 6404464u, 120u, u"mem 1.0",
       u"ERROR Code:0xf0470003 Option:0x0061b970 Line:120 FileInfo:mem 1.0\r\n"},
      {"no option shows eight f digits", false, 0xF0480004u, AL_NO_OPTION, 7u, u"file",
       u"ERROR Code:0xf0480004 Option:0xffffffff Line:7 FileInfo:file\r\n"},
      {"fatal severity", true, 0xF0484100u, AL_NO_OPTION, 4294967295u, u"f",
       u"FATAL Code:0xf0484100 Option:0xffffffff Line:4294967295 FileInfo:f\r\n"},
      {"zero code and option keep their width", false, 0u, 0u, 0u, u"",
       u"ERROR Code:0x00000000 Option:0x00000000 Line:0 FileInfo:\r\n"},
  };
  for (const Case& c : cases) {
    WCHAR buf[LOG_LINE_CHARS];
    size_t n = LOG_FormatReport(buf, c.fatal, c.source, c.line, c.code, c.option);
    EXPECT_EQ(std::u16string(buf), std::u16string(c.expected)) << c.what;
    EXPECT_EQ(n, std::u16string(c.expected).size()) << c.what;
  }
}

// The head takes 56 characters, which leaves 199 for the source. A report that is cut loses its
// closing CR LF, unlike the category lines tested below.
TEST(LogReport, CutsAnOverLongLineAt255Characters) {
  std::u16string source = Rep(u's', 400);
  // The extra characters act as a guard: filled with a marker, they reveal a write past the size
  // the formatter assumes.
  WCHAR buf[LOG_LINE_CHARS + 8];
  for (auto& ch : buf) ch = u'#';
  size_t n = LOG_FormatReport(buf, false, source.c_str(), 1, 0xF0470001u, 0x11020002u);
  EXPECT_EQ(n, 255u);
  EXPECT_EQ(buf[255], 0);
  EXPECT_EQ(buf[256], u'#');  // nothing written behind the buffer
  std::u16string head = u"ERROR Code:0xf0470001 Option:0x11020002 Line:1 FileInfo:";
  EXPECT_EQ(std::u16string(buf).substr(0, head.size()), head);
  EXPECT_EQ(std::u16string(buf).substr(head.size()), Rep(u's', 255 - head.size()));
}

// The prefix takes 9 characters and CR may stand no later than position 253, so 244 message
// characters fit. With 243 the CR lands on 252; from 244 on it stays at 253 and the length at 255.
TEST(LogLine, PlacesCrLfBehindTheMessageOrAt253) {
  const std::u16string prefix = u"[MEM   : ";
  ASSERT_EQ(prefix.size(), 9u);
  struct Case {
    const char* what;
    size_t messageLength;
    size_t crAt;
  };
  const Case cases[] = {
      {"short message", 5, 9 + 5},
      {"one short of the room", 243, 252},
      {"exactly the room", 244, 253},
      {"one more than the room", 245, 253},
      {"far too long", 1000, 253},
  };
  for (const Case& c : cases) {
    std::u16string msg = Rep(u'm', c.messageLength);
    WCHAR buf[LOG_LINE_CHARS];
    size_t n = LOG_FormatLinef(buf, LOG_CAT_MEM, u"%s", msg.c_str());
    std::u16string line(buf);
    EXPECT_EQ(n, c.crAt + 2) << c.what;
    EXPECT_EQ(line.size(), c.crAt + 2) << c.what;
    EXPECT_EQ(line.substr(0, 9), prefix) << c.what;
    EXPECT_EQ(line.substr(9, c.crAt - 9), Rep(u'm', c.crAt - 9)) << c.what;
    EXPECT_EQ(buf[c.crAt], u'\r') << c.what;
    EXPECT_EQ(buf[c.crAt + 1], u'\n') << c.what;
  }
}

TEST(LogLine, ACutInsideASurrogatePairStillEndsTheLineWithCrLf) {
  // The pair would take positions 252 and 253; the cut keeps it whole by stopping at 252.
  std::u16string msg = Rep(u'm', 243) + u"\U0001F600" + u"tail";
  WCHAR buf[LOG_LINE_CHARS];
  size_t n = LOG_FormatLinef(buf, LOG_CAT_MEM, u"%s", msg.c_str());
  std::u16string line(buf);
  EXPECT_EQ(n, 254u);
  ASSERT_EQ(line.size(), 254u);
  EXPECT_EQ(line.substr(9, 243), Rep(u'm', 243));
  EXPECT_EQ(line.substr(252), u"\r\n");
}

TEST(LogLine, FormatsTheMessageArguments) {
  WCHAR buf[LOG_LINE_CHARS];
  LOG_FormatLinef(buf, LOG_CAT_MEM, u"Free() --- ID:0x%08xH n:%d", 0x12020047u, -3);
  EXPECT_EQ(std::u16string(buf), u"[MEM   : Free() --- ID:0x12020047H n:-3\r\n");
  // This id has two category bits set and matches no entry, so the tag is blank but the message is
  // still formatted.
  LOG_FormatLinef(buf, 0x10000003u, u"x");
  EXPECT_EQ(std::u16string(buf), u"[      : x\r\n");
}

TEST(LogCategories, EveryIdMapsToItsPaddedTagAndUnknownIdsToBlanks) {
  const LOG_CategoryEntry* table = LOG_GetCategoryTable();
  std::set<uint32_t> ids;
  for (size_t i = 0; i < LOG_CATEGORY_COUNT; ++i) {
    uint32_t id = table[i].id;
    uint32_t group = id & 0xF0000000u, bits = id & 0x0FFFFFFFu;
    EXPECT_TRUE(group == 0x10000000u || group == 0x20000000u) << std::hex << id;
    // Clearing the lowest set bit must leave nothing: 4 & 3 is 0, whereas a combined value such as
    // 3 & 2 leaves 2.
    EXPECT_EQ(bits & (bits - 1), 0u) << "one bit per id " << std::hex << id;
    // The second member of the result is false when the id was already present, which exposes
    // duplicates in the table.
    EXPECT_TRUE(ids.insert(id).second) << std::hex << id;
    EXPECT_EQ(std::u16string(table[i].tag).size(), 5u);
    EXPECT_EQ(std::u16string(LOG_GetCategoryTag(id)), std::u16string(table[i].tag));
  }
  // An entry with id 0 closes the table behind the counted ones, so a search can stop without
  // knowing the count.
  EXPECT_EQ(table[LOG_CATEGORY_COUNT].id, 0u);
  const struct {
    uint32_t id;
    const char16_t* tag;
  } spot[] = {{LOG_CAT_LOC, u"LOC  "},   {LOG_CAT_PATH, u"PATH "}, {LOG_CAT_MEM, u"MEM  "},
              {LOG_CAT_ERROR, u"ERROR"}, {LOG_CAT_SCM, u"SCM  "},  {LOG_CAT_HXCC, u"HXCC "},
              {LOG_CAT_POINT, u"POINT"}, {0x10000004u, u"PATH "}};
  for (const auto& s : spot) EXPECT_EQ(std::u16string(LOG_GetCategoryTag(s.id)), s.tag);
  // An id must match as a whole: 0x10000003 is not resolved to either of its bits, and 0x30000000
  // is not taken for a mix of both groups.
  for (uint32_t unknown : {0u, 0x10000003u, 0x20040000u, 0x30000000u, 0xFFFFFFFFu, 1u}) {
    EXPECT_EQ(std::u16string(LOG_GetCategoryTag(unknown)), u"     ") << std::hex << unknown;
  }
}

TEST(LogCategories, EveryCategoryIsOffInTheDeliveredConfiguration) {
  // The environment variable would change the very state under test, so the test is skipped rather
  // than failed.
  if (std::getenv("ORVIK_TRACE")) GTEST_SKIP() << "ORVIK_TRACE switches categories on";
  const LOG_CategoryEntry* table = LOG_GetCategoryTable();
  // The loop runs one past the count on purpose, so the closing entry's id 0 is tested as well.
  for (size_t i = 0; i <= LOG_CATEGORY_COUNT; ++i) EXPECT_FALSE(LOG_IsCategoryOn(table[i].id));
  EXPECT_FALSE(LOG_IsCategoryOn(0xFFFFFFFFu));
  Capture cap;
  LOG_SetSink(&Capture::Sink, &cap);
  EXPECT_EQ(LOG_Printf(LOG_CAT_MEM, u"dropped %d", 1), 0);
  // Reports obey the switches too: with everything off, even a fatal one does not reach the sink.
  LOG_ReportError(u"src", 1, AL_MEM_ERR_NO_MEMORY, 0);
  LOG_ReportFatal(u"src", 1, AL_MEM_ERR_NO_MEMORY, 0);
  EXPECT_TRUE(cap.lines.empty());
  // The sink holds a pointer to the local cap, so it must be detached before the test returns.
  LOG_SetSink(nullptr, nullptr);
}

TEST(LogCategories, TraceSettingSwitchesTagsAndIdsOnAndLinesReachTheSink) {
  Capture cap;
  // Starting from all off makes the result independent of the environment and of tests that ran
  // earlier.
  LOG_SetAllCategoriesOff();
  LOG_SetSink(&Capture::Sink, &cap);
  // Tags are accepted in either case, ids in hexadecimal, and both commas and blanks separate the
  // entries.
  LOG_ApplyTraceSetting("mem, HXCC,0x10000004 error");
  EXPECT_TRUE(LOG_IsCategoryOn(LOG_CAT_MEM));
  EXPECT_TRUE(LOG_IsCategoryOn(LOG_CAT_HXCC));
  EXPECT_TRUE(LOG_IsCategoryOn(LOG_CAT_PATH));
  EXPECT_FALSE(LOG_IsCategoryOn(LOG_CAT_MAP));
  EXPECT_FALSE(LOG_IsCategoryOn(0x10000080u));  // same low bit as HXCC, other group
  LOG_Printf(LOG_CAT_PATH, u"LIB:%d", 4);
  LOG_Printf(LOG_CAT_MAP, u"not on");
  LOG_ReportFatal(u"src", 9, 0xF0484100u, AL_NO_OPTION);
  // Three lines are sent but the MAP one is dropped, since that category was not listed. The fatal
  // report arrives with "error" switched on.
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], u"[PATH  : LIB:4\r\n");
  EXPECT_EQ(cap.lines[1], u"FATAL Code:0xf0484100 Option:0xffffffff Line:9 FileInfo:src\r\n");
  // Switches left on would make the test of the delivered configuration fail if it ran after this
  // one.
  LOG_SetAllCategoriesOff();
  LOG_SetSink(nullptr, nullptr);
}

}  // namespace
