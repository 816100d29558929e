// The flow of the registered point screens (12, 13, 14), row by row through the runner of
// support/flow_table.h.
#include "routesetupscreen/tests/support/flow_table.h"
#include "routesetupscreen/tests/support/regist_point_support.h"

namespace {

using rsstest::FlowForm;
using rsstest::FlowRow;
using rsstest::FlowTableTest;
using T = FlowTableTest;

// The point from the genre search, asked for from the point confirmation (or the list when editing).
auto Chosen(int returnScreen, int registLines = 0) {
  // The row table is built at start-up but its callbacks run later, inside the test, so both
  // arguments are captured by value; a reference to either would dangle by then.
  return [returnScreen, registLines](T& t) {
    rsstest::WriteRegistLayouts(t.Device());
    rsstest::RegisterRealEdit(t.Manager());
    rsstest::ChosenPoint p;
    p.tag = 0;  // editing: the record's line
    // The 24 passed as the origin comes back in the "13 back" row, where it must be the return
    // screen after 13 is left for 6.
    rsstest::Choose(t.Context(), p, 24, returnScreen);
    // Zero skips the fill. The other counts test the limit of 200: 199 lines lead from 13 to 14,
    // while 200 and 230 lead to the notice 15, unless the return screen is 23, where 200 still
    // reaches 14.
    if (registLines) rsstest::FillRegistFile(t.Device(), registLines);
  };
}
auto LinesAfter(size_t lines) {
  return [lines](T&) { EXPECT_EQ(rsstest::RegistLines().size(), lines) << "records in the file"; };
}
auto CarAt(LONG lon, LONG lat) {
  return [lon, lat](T& t) {
    EXPECT_EQ(t.Context().m_CarMark.GetPosition().longitude, lon);
    EXPECT_EQ(t.Context().m_CarMark.GetPosition().latitude, lat);
  };
}

// Default values, the same ones Chosen() starts from, so a check can compare the name and position
// with this constant instead of repeating them.
const rsstest::ChosenPoint kPoint;

const FlowRow kRows[] = {
    {"12 yes", 6, 12, 1201, 1, FlowForm::CloseBoth, false, Chosen(6),
     [](T& t) {
       // The car must have moved to the chosen point; the two "12 no" rows check with the same
       // helper that it stays at its start.
       CarAt(kPoint.lon, kPoint.lat)(t);
       EXPECT_EQ(t.Context().m_nReturnScreenId, -1);
       EXPECT_EQ(t.Context().m_ChosenPoint.GetName(), nullptr) << "the search data cleared";
     }},
    {"12 no return 2", 6, 12, 1202, 2, FlowForm::CloseBoth, false, Chosen(2), CarAt(T::kCarLon, T::kCarLat)},
    {"12 no other return", 6, 12, 1202, 6, FlowForm::Back, true, Chosen(6), CarAt(T::kCarLon, T::kCarLat)},
    {"13 register", 0, 13, 1305, 14, FlowForm::Dialog, false, Chosen(6, 199),
     [](T& t) {
       const SCH_PoiRecord& e = t.Context().m_EditPoint;
       EXPECT_EQ(e.GetClassCode(), 621) << "icon 1";
       EXPECT_EQ(std::u16string(e.GetName()), kPoint.name);
       // Five characters are compared: the two of the label, the full-width colon, then CR and LF.
       // The text after this heading is left open.
       EXPECT_EQ(std::u16string(e.GetNote()).substr(0, 5), u"住所：\r\n");
       // Still 199: opening 14 writes nothing, and the record is added only by its yes button.
       LinesAfter(199)(t);
     }},
    {"13 register at 200 lines", 0, 13, 1305, 15, FlowForm::Dialog, false, Chosen(6, 200), LinesAfter(200)},
    {"13 register above 200 lines", 0, 13, 1305, 15, FlowForm::Dialog, false, Chosen(6, 230), LinesAfter(230)},
    {"13 register at 200 lines from 23", 0, 13, 1305, 14, FlowForm::Dialog, false, Chosen(23, 200), nullptr},
    {"13 map", 0, 13, 1304, 1, FlowForm::Replace, false, Chosen(6),
     [](T& t) { EXPECT_EQ(t.Context().m_nReturnScreenId, -1); }},
    {"13 back", 0, 13, 1306, 6, FlowForm::Replace, false, Chosen(6),
     [](T& t) { EXPECT_EQ(t.Context().m_nReturnScreenId, 24) << "the point's origin"; }},
    {"14 yes", 13, 14, 1401, 23, FlowForm::CloseBoth, false, Chosen(6, 3),
     [](T&) {
       const auto lines = rsstest::RegistLines();
       ASSERT_EQ(lines.size(), 4u);
       bool found = false;
       // Every line is searched, so the check does not depend on where the new record is put among
       // the old ones.
       for (const auto& line : lines) found = found || rsstest::Fields(line)[0] == kPoint.name;
       EXPECT_TRUE(found) << "the new record";
     }},
    {"14 yes editing", 13, 14, 1401, 23, FlowForm::CloseBoth, false, Chosen(23, 3),
     [](T&) {
       const auto lines = rsstest::RegistLines();
       ASSERT_EQ(lines.size(), 3u) << "the record rewritten in place of line 0";
       int named = 0;
       // Each match adds 1. Together with the unchanged count of 3 this shows that one record was
       // replaced, neither appended nor written twice.
       for (const auto& line : lines) named += rsstest::Fields(line)[0] == kPoint.name;
       EXPECT_EQ(named, 1);
     }},
    {"14 no", 13, 14, 1402, 13, FlowForm::Back, true, Chosen(6, 3), LinesAfter(3)},
};

// The rows run through the table's one runner (its test is declared with the route setup rows).
INSTANTIATE_TEST_SUITE_P(RegisteredPoints, FlowTableTest, ::testing::ValuesIn(kRows), rsstest::FlowRowName);

}  // namespace
