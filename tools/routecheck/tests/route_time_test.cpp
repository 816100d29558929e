// The route check's time check (m) on its drawn fixture: the seconds of a route's links by road
// kind and near range, worked out by hand, section by section, and the verdict on the minutes a
// route shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "maptext/maptext.h"
#include "routecheck/road_graph.h"
#include "routecheck/route_time.h"

namespace {

class TimeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/time.map", &map_, &error))
        << error;
    graph_ = std::make_unique<RC_RoadGraph>(map_);
    // The hand figures below take the fixture's links at their drawn lengths.
    const std::pair<const char*, long> lengths[] = {
        {"ab", 1000}, {"bc", 1500}, {"cd", 1000}, {"de", 1000}, {"ef", 1000}};
    for (const auto& [nodes, metres] : lengths) ASSERT_NEAR(Metres(Route(nodes)), metres, 1.0) << nodes;
  }

  int Node(char name) const { return map_.FindNode(std::string(1, name)); }
  // The links along the named nodes, driven in their order.
  std::vector<RC_Drive> Route(const std::string& nodes) const {
    std::vector<RC_Drive> out;
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
      const int a = Node(nodes[i]), b = Node(nodes[i + 1]);
      bool found = false;
      for (size_t l = 0; l < graph_->Links().size() && !found; ++l) {
        if (graph_->FromNode(l) == a && graph_->ToNode(l) == b)
          out.push_back(RC_Drive{l, true}), found = true;
        else if (graph_->FromNode(l) == b && graph_->ToNode(l) == a)
          out.push_back(RC_Drive{l, false}), found = true;
      }
      if (!found) ADD_FAILURE() << "no link " << nodes[i] << "-" << nodes[i + 1];
    }
    return out;
  }
  // A stored route of the same links, its sections starting at the given link indexes, the
  // junction delays of each section on its first link.
  std::vector<RC_StoredLink> Stored(const std::vector<RC_Drive>& route, const std::vector<size_t>& starts,
                                    const std::vector<uint32_t>& delays) const {
    std::vector<RC_StoredLink> out;
    uint16_t section = 0;
    for (size_t i = 0; i < route.size(); ++i) {
      while (section + 1u < starts.size() && i >= starts[section + 1u]) ++section;
      RC_StoredLink l;
      l.metres = static_cast<uint32_t>(std::lround(graph_->LinkLength(route[i].link)));
      l.section = section;
      if (i == starts[section] && section < delays.size()) l.delay = delays[section];
      out.push_back(l);
    }
    return out;
  }
  double Metres(const std::vector<RC_Drive>& route) const {
    double m = 0;
    for (const RC_Drive& d : route) m += graph_->LinkLength(d.link);
    return m;
  }

  // Far: expressways 100 km/h, flag-B roads 80, others 40; near: 60, 80, 20.
  const RC_TimeSpeeds speeds_{{100, 80, 40, 60, 80, 20}};
  MapText map_;
  std::unique_ptr<RC_RoadGraph> graph_;
};

TEST_F(TimeCheck, LinksTakeTheirKindsSpeedNearAndFar) {
  struct Case {
    const char* what;
    std::string nodes;
    std::vector<int> vias;
    std::vector<bool> flagB;
    RC_TimeSpeeds speeds;
    std::vector<uint64_t> seconds;
  };
  const RC_TimeSpeeds facade = RC_FacadeSpeeds(80, 80, 30);
  const std::vector<Case> cases = {
      // a-b 1000 m and b-c 1500 m near at 20 km/h: 180 + 270 s; c-d, d-e near at 60: 60 + 60 s;
      // e-f 500 m near at 60 and 500 m far at 100: 30 + 18 s.
      {"town road then expressway", "abcdef", {}, {}, speeds_, {618}},
      // f-e, e-d, d-c near at 60: 180 s; c-b near at 20: 270 s; b-a 500 m near at 20 and 500 m far
      // at 40: 90 + 45 s.
      {"expressway then town road", "fedcba", {}, {}, speeds_, {585}},
      // The near range runs on from the route's start through the via point.
      {"via c", "abcdef", {Node('c')}, {}, speeds_, {450, 168}},
      // A town road with flag B at 80 km/h near and far: 45 + 67.5 s; the expressway keeps its own.
      {"flag B", "abcdef", {}, {true, true, true, true, true}, speeds_, {45 + 68 + 168}},
      // The facade's speeds: 2,500 m at 30 km/h (300 s), two links of 1,000 m at 80 (45 s each),
      // and e-f's two halves at 80 rounded apart (23 s each).
      {"the facade's defaults", "abcdef", {}, {}, facade, {300 + 90 + 46}},
  };
  for (const Case& c : cases) {
    const std::vector<RC_Drive> route = Route(c.nodes);
    std::vector<size_t> starts;
    ASSERT_TRUE(RC_SectionStarts(*graph_, route, Node(c.nodes[0]), c.vias, &starts)) << c.what;
    std::vector<uint64_t> seconds;
    ASSERT_TRUE(RC_SectionSeconds(*graph_, route, c.flagB, starts, c.speeds, &seconds)) << c.what;
    EXPECT_EQ(seconds, c.seconds) << c.what;
  }
  std::vector<uint64_t> seconds;
  RC_TimeSpeeds stopped = speeds_;
  stopped.kmh[4] = 0;
  EXPECT_FALSE(RC_SectionSeconds(*graph_, Route("abcdef"), {}, {0}, stopped, &seconds))
      << "a speed of 0 gives no time";
}

TEST_F(TimeCheck, MinutesAreSummedSectionBySection) {
  // A started minute counts whole, a full one starts the next.
  EXPECT_EQ(RC_StoredMinutes(0), 1u);
  EXPECT_EQ(RC_StoredMinutes(59), 1u);
  EXPECT_EQ(RC_StoredMinutes(60), 2u);
  const std::vector<RC_Drive> route = Route("abcdef");
  // Via c: 450 s (8 min) and 168 s (3 min); with 40 s at the first section's junctions 490 s
  // (9 min). A stored flag B on the town road makes the first section 45 + 68 + 40 s (3 min).
  struct Case {
    const char* what;
    std::vector<uint32_t> delays;
    bool flagB;
    uint32_t shown;
    bool mismatch;
  };
  const std::vector<Case> cases = {
      {"the sections' minutes", {0, 0}, false, 11, false},
      {"a minute more", {0, 0}, false, 12, true},
      {"a minute less", {0, 0}, false, 10, true},
      {"the junctions' seconds", {40, 0}, false, 12, false},
      {"the junctions' seconds left out", {40, 0}, false, 11, true},
      {"a delay over a minute is not counted", {61, 0}, false, 11, false},
      {"the stored flag B", {40, 0}, true, 6, false},
  };
  for (const Case& c : cases) {
    std::vector<RC_StoredLink> stored = Stored(route, {0, 2}, c.delays);
    for (size_t i = 0; i < 2; ++i) stored[i].flagB = c.flagB;
    const RC_TimeVerdict v =
        RC_JudgeTime(*graph_, route, Node('a'), {Node('c')}, speeds_, stored, c.shown, Metres(route));
    ASSERT_TRUE(v.timed) << c.what;
    EXPECT_EQ(v.mismatch, c.mismatch) << c.what << ": " << v.least << "-" << v.most << " min";
  }
}

TEST_F(TimeCheck, RoutesNotMatchedToTheirLinksAreNotJudged) {
  const std::vector<RC_Drive> route = Route("abcdef");
  const std::vector<RC_StoredLink> stored = Stored(route, {0}, {});
  EXPECT_TRUE(RC_JudgeTime(*graph_, route, Node('a'), {}, speeds_, stored, 11, Metres(route)).timed);
  // A walk that stopped short of the shape.
  EXPECT_FALSE(
      RC_JudgeTime(*graph_, Route("abcde"), Node('a'), {}, speeds_, stored, 11, Metres(route)).timed);
  // A via point the walk does not reach, and a stored route of other sections.
  EXPECT_FALSE(
      RC_JudgeTime(*graph_, route, Node('a'), {Node('a')}, speeds_, stored, 11, Metres(route)).timed);
  EXPECT_FALSE(
      RC_JudgeTime(*graph_, route, Node('a'), {}, speeds_, Stored(route, {0, 2}, {}), 11, Metres(route))
          .timed);
  // A link whose stored time is 2 s a metre or slower would be timed by it, not by its speed.
  std::vector<RC_StoredLink> slow = stored;
  slow[1].time = 3000;
  EXPECT_FALSE(RC_JudgeTime(*graph_, route, Node('a'), {}, speeds_, slow, 11, Metres(route)).timed);
  slow[1].time = 2999;
  EXPECT_TRUE(RC_JudgeTime(*graph_, route, Node('a'), {}, speeds_, slow, 11, Metres(route)).timed);
}

}  // namespace
