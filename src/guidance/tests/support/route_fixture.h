// The route fixture of the guidance tests. A test draws its map in the readable map text (an ASCII
// node grid with its origin and spacing, roads by their nodes); the fixture lays the map out as the
// link records of the middle parcel of the parcel fixture (one record per road, one point entry per
// node of the road, inline shape points between them, the node ring joining every entry at a node)
// and writes it as a real map data set into a temporary device folder. A route through it is made
// from a node path with the route record builder, committed into route slot 0, made the current
// route as the route facade does, and rebuilt to one link entry per map link as the navigation
// control layer's rebuild does (a stand-in here until that layer has it). The ring fill stands in for
// the guide-point search: one ring record per link of the rebuilt current route.
//
// Map conventions: road kinds give the road class (expressway 0 ... minor 6, ferry 7) in the kind
// word and in the point entries' attribute words, a roundabout's ring links class 0; a ramp has link kind 2, other roads link kind 1;
// expressways carry the highway bit (link attribute bit 8);
// "oneway" closes the link against stored order (restriction code 2), "reverse" in stored order
// (code 1). Link ids: road r (in text order) has first id 100 x (r + 1), the link leaving its node k
// has id first + k. A road's route number is node attribute A (the road word) of its point entries.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guidance/tests/support/guidance_doubles.h"
#include "maptext/maptext.h"
#include "mapwriter/kwi_guidewriter.h"
#include "routeplan/tests/parcel_fixture.h"
#include "guidance/gud_records.h"
#include "routeplan/rt_link_item.h"

class GUD_RouteTask;
class GUD_GP_SearchGuidePoint;

// A map text as the map data hold it: in the system's code page, '?' where it has no character.
std::u16string StoredMapText(const std::string& utf8);

class RouteFixture : public ParcelFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Parses the map and serves it; false (the test failed) on an error.
  bool LoadMap(const std::string& text);
  // A map already parsed (a cut of the sample map); it must lie inside the parcel LonLatOf(1, 1).
  bool LoadMap(const MapText& map);
  // A window of a larger map (the sample) made fit for LoadMap: the roads that lie wholly inside the
  // parcel-sized window whose south-west corner is (west, south) — a ferry and a road through one
  // node twice (which the fixture does not lay out) left out — moved onto the fixture's parcel with a
  // margin, with plain shape points every 40 m or less (the fixture's records step from point to
  // point in bytes of parcel units); with keepGuides also the guidance lines whose nodes all lie on
  // the kept roads. WindowSize gives the window's width and height (the parcel less the margins).
  static bool CutWindow(const MapText& source, int32_t west, int32_t south, bool keepGuides, MapText* cut);
  static void WindowSize(int32_t* width, int32_t* height);
  // The sample's motorway "La Provençale" (stored east-bound, one way) from n382 through its exits at
  // n197 and n367 to n383, where the next way of the motorway begins, in a window with the guidance
  // lines of both exits: the whole road does not fit one parcel, so n382 is moved along it to 300 m
  // before n197; the two ramps and whatever else lies wholly inside come with it.
  static bool SampleMotorwayWindow(MapText* cut);
  // The item of the map link between adjacent nodes `from` and `to` of one road, travelled from
  // `from`, as the map data gives it.
  RT_LinkItem Link(const std::string& from, const std::string& to);
  // The coordinate of a node as the map data places it.
  GEO_Pair NodePosition(const std::string& node);
  // A route along the node path; every node in `vias` ends a section. The route points carry their
  // links: the start and each via point at the start of the link leaving it, the destination at the
  // end of the last link. Makes it the current route and rebuilds it; false on an error.
  bool MakeRoute(const std::vector<std::string>& path, const std::vector<std::string>& vias = {});
  // The route-link ring from the rebuilt current route, window over all of it.
  bool FillRing();
  // The guide-point search over the current route from its start to its end, the consumer taking
  // each window as it is published; false (the test failed) when a run fails or it does not end.
  bool SearchToEnd(GUD_GP_SearchGuidePoint* search);
  // The route-ahead pass with the vehicle 10 m along the route's first link (from-to), the ring's
  // window over `links` records, the guide-point records before it filled with 0xA5: its answer.
  uint32_t RouteAheadPass(const std::string& from, const std::string& to, uint32_t links);

  // The adviser-area entry of a link as guide-point creation writes it from the map: the link's
  // length, its end node's position, a signal there, and the turn there onto the route's next link.
  GUD_AdviserEntry AdviserEntryFor(const RT_LinkItem& link);

  GuidanceHarness& Harness() { return *harness_; }
  GUD_RouteTask* Task() { return task_; }

  MapText map_;
  // Link kinds by road index in place of the map data writer's (the map text has no word for a
  // link inside a junction, kind 4); set before LoadMap.
  std::map<size_t, uint8_t> linkKinds_;

 private:
  struct Place {
    int road = -1;
    int from = -1, to = -1;  // node positions in the road's node list
  };
  bool Find(const std::string& from, const std::string& to, Place* place);
  using LocalOf = std::function<std::pair<int16_t, int16_t>(const MapPoint&)>;
  // The parcel's guidance record from the map's guidance lines; sets the entry offset (node word O5)
  // of every point entry with data.
  bool GuideRecord(std::vector<PF_Link>& links, const LocalOf& local, std::string* bytes);
  bool RebuildCurrentRoute();

  std::unique_ptr<GuidanceHarness> harness_;
  GUD_RouteTask* task_ = nullptr;
  std::vector<std::vector<int>> roadNodes_;  // per road: indexes into its shape of its nodes
  std::vector<std::string> routePath_;        // the nodes of the last route made
  KWW_PictureFile pictures_;                  // the junction pictures of the map's guidance lines
};
