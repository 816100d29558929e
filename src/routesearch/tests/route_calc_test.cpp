// The engines the search engine gives route planning's search runner.
#include <gtest/gtest.h>

#include <memory>

#include "routesearch/path_route_calc.h"
#include "routesearch/path_search_engine.h"

namespace {

// Asks PATH_Engine for one engine of each kind and tells by dynamic_cast which class came back.
// The test owns the engines through unique_ptr, and the detour engine must answer a search without
// arguments with 0.
TEST(EngineFrameTest, EngineKindsAreTheRouteCalculations) {
  PATH_Engine engine;
  std::unique_ptr<PATH_RouteEngine> several(engine.NewEngine(PATH_SearchEngineIf::kSeveralRoutes));
  std::unique_ptr<PATH_RouteEngine> one(engine.NewEngine(PATH_SearchEngineIf::kOneRoute));
  std::unique_ptr<PATH_RouteEngine> detour(engine.NewEngine(PATH_SearchEngineIf::kDetour));
  auto* a = dynamic_cast<PATH_RouteCalcA*>(several.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->passValues[0], 0xFFFFu);
  EXPECT_EQ(a->passValues[1], 0xFFFFu);
  EXPECT_NE(dynamic_cast<PATH_RouteCalcB*>(one.get()), nullptr);
  // Ruling this class out shows that the one-route and detour kinds get different engines.
  EXPECT_EQ(dynamic_cast<PATH_RouteCalcC*>(one.get()), nullptr);
  ASSERT_NE(dynamic_cast<PATH_RouteCalcC*>(detour.get()), nullptr);
  EXPECT_EQ(detour->Search(nullptr, nullptr), 0);
}

}  // namespace
