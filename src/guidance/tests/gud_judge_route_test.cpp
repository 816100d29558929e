// The guide-point search with the real judgement, lane item and continuity check over a fixture
// route: the guide points found, as a readable list beside the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/route_fixture.h"
#include "routeplan/pdm_if.h"

namespace {

// 50 m per character. The route comes from c, bends south at a (two links: no guide point), passes
// side roads at b and e, crosses the first carriageway of a divided road at h and turns right onto
// the second at k, some 46 m south of h (the link between them is a prefectural road, which the
// judgement reads as a link inside the junction). At u it turns left at a T-junction and ends at m.
const char kMapTemplate[] = R"(
origin 139.0330 35.0240
spacing 50
grid
a--b--c
|  |
d  x
|
e--f
|
g
|
h--j
end
node k 139.0330 LATK
node u 139.03190309 LATK
node v 139.03409691 LATK
node m 139.03190309 LATM
node y 139.03190309 LATY
road national : c b a d e g h
road national : b x
road national : e f
road national : h j
road prefectural : h k
road national : v k u
road national : y u m
)";

std::string MapOf(double metres) {
  const double lat = 35.0240 - metres / 111319.49;
  char latk[32], latm[32], laty[32];
  std::snprintf(latk, sizeof latk, "%.8f", lat);
  std::snprintf(latm, sizeof latm, "%.8f", lat - 100 / 111319.49);
  std::snprintf(laty, sizeof laty, "%.8f", lat + 100 / 111319.49);
  std::string s = kMapTemplate;
  auto put = [&s](const std::string& key, const char* value) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
  };
  put("LATK", latk);
  put("LATM", latm);
  put("LATY", laty);
  return s;
}

const std::vector<std::string> kPath = {"c", "b", "a", "d", "e", "g", "h", "k", "u", "m"};

class JudgementRouteTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    GUD_InstallJudgement();
  }
  uint32_t RouteWord() {
    uint32_t word = 0;
    PATH_Service::Get()->GetCurrentRouteWord(&word);
    return word;
  }
  void RunToEnd() {
    search.Init();
    search.AttachViews();
    search.Clear();
    search.SetParams(RouteWord(), 0);
    search.RestartFromRouteStart();
    for (int i = 0; i < 20 && !search.IsFinished(); ++i) {
      GUD_GuideInfoView().SyncWithConsumer();
      const uint32_t r = search.Run();
      ASSERT_TRUE(r == GUD_SEARCH_PAUSED || r == 0) << std::hex << r;
      search.PublishWindow(0);
      search.SetPaused();
    }
    ASSERT_TRUE(search.IsFinished());
  }
  // Each guide point as "<link the point lies at the end of> turn=<turn-kind word> kind=<kind word>".
  std::vector<std::string> Found() {
    std::vector<std::string> out;
    for (uint32_t s = 0; s < search.Sequence(); ++s) {
      const GUD_GuideInfoEntry& e = *GUD_WorkMemory::GuideInfoEntry(s);
      const uint32_t id = GUD_WorkMemory::RouteRingRecord(e.ringIndex)->item.head.linkId;
      std::string link = "?";
      for (size_t i = 0; i + 1 < kPath.size(); ++i) {
        if (Link(kPath[i], kPath[i + 1]).head.linkId == id) link = kPath[i] + kPath[i + 1];
      }
      char text[64];
      std::snprintf(text, sizeof text, "%s turn=%04X kind=%04X", link.c_str(), e.turnKind, e.guidePointKind);
      out.push_back(text);
    }
    return out;
  }

  GUD_GP_SearchGuidePoint search;
};

TEST_F(JudgementRouteTest, GuidePointsOfTheRouteWithItsDividedRoad46MetresWide) {
  ASSERT_TRUE(LoadMap(MapOf(47)));
  ASSERT_EQ(Link("h", "k").lengthCode, 46);  // the map's length of the link inside the junction
  ASSERT_TRUE(MakeRoute(kPath));
  RunToEnd();
  // The turn onto the second carriageway is judged together with the crossing of the first: the
  // guide point lies at h, one link back. Its continuity with the T-junction 146 m on is 0x4000 and
  // 0x0800, the T-junction's with the destination 0x2000 and 0x0400.
  const std::vector<std::string> expected = {
      "gh turn=8002 kind=400E",
      "ku turn=8012 kind=280E",
      "um turn=800C kind=0401",
  };
  EXPECT_EQ(Found(), expected);
}

TEST_F(JudgementRouteTest, GuidePointsOfTheRouteWithItsDividedRoad47MetresWide) {
  ASSERT_TRUE(LoadMap(MapOf(48)));
  ASSERT_EQ(Link("h", "k").lengthCode, 47);
  ASSERT_TRUE(MakeRoute(kPath));
  RunToEnd();
  // Judged alone, the turn lies at k.
  const std::vector<std::string> expected = {
      "hk turn=8002 kind=400E",
      "ku turn=8012 kind=280E",
      "um turn=800C kind=0401",
  };
  EXPECT_EQ(Found(), expected);
}

}  // namespace
