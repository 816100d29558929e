// A panel script: the states of the guidance panels written as tables and played into a
// CMapInducement through its operations, in the order and with the values the guidance listener
// passes them (road mode, sign board, guide points, lanes, intersection name, enlarged view with its
// icons, remaining distance and time), after the route's via points and the position's time.
#pragma once

#include <string>
#include <vector>

#include "orvikmap/map_inducement.h"

namespace maptest {

struct ScriptGuidePoint {
  std::u16string name;
  int32_t facilityClass;  // 0..12
  int32_t kind;           // 1 destination, 2..6 via points 1..5, 7 facility
  int32_t distance;       // metres
  uint16_t services;      // bits 3..15: the highway services
  LONG longitude, latitude;
};
struct ScriptLane {
  int32_t arrow;      // 0..28
  int32_t attribute;  // 2 or 4: a lane of the route
  int32_t addition;   // 0 none, 1 added on the right, 2 on the left
};
struct ScriptSignItem {
  int32_t position;  // 0 left, 1 centre, 2 right
  int32_t type;      // 1: the route's direction
  std::u16string text;
};
struct ScriptViaPoint {
  LONG longitude, latitude;
  int32_t kind;
};
struct ScriptIcon {
  LONG longitude, latitude;
  HICON icon;
};

struct PanelScript {
  std::vector<ScriptViaPoint> viaPoints;
  std::u16string gpsTime;  // "hh:mm:ss"; empty leaves the time unknown
  int32_t roadMode = 1;    // 2 highway
  std::u16string roadName;
  // The sign board: shown only with at least one item; kind 1 (several items) or 2 (one).
  int32_t signKind = 1, signPattern = 0;
  std::vector<ScriptSignItem> signItems;
  std::vector<ScriptGuidePoint> guidePoints;
  std::vector<ScriptLane> lanes;
  std::u16string crossName;
  bool enlargedView = false;
  std::vector<ScriptIcon> icons;
  int32_t remainDistance = -1, remainMinutes = -1;
};

// Plays the script into the panels (whose earlier state stays where the script gives nothing new).
inline void PlayPanelScript(CMapInducement& panels, const PanelScript& s) {
  for (const ScriptViaPoint& v : s.viaPoints) panels.AddViaPoint(v.longitude, v.latitude, v.kind);
  if (!s.gpsTime.empty()) panels.SetGpsTime(s.gpsTime.c_str());
  panels.SetRoadMode(s.roadMode, s.roadName.c_str());
  if (s.signItems.empty()) {
    panels.ClearSignBoard();
  } else {
    panels.ClearSignBoard();
    panels.SetSignBoard(s.signKind, s.signPattern);
    for (const ScriptSignItem& i : s.signItems) panels.AddSignItem(i.position, i.type, i.text.c_str());
  }
  panels.ClearGuidePointList();
  for (const ScriptGuidePoint& g : s.guidePoints)
    panels.AddGuidePointItem(g.name.c_str(), g.facilityClass, g.kind, g.distance, g.services, g.longitude,
                             g.latitude);
  panels.ClearLaneList();
  for (const ScriptLane& l : s.lanes) panels.AddLaneItem(l.arrow, l.attribute, l.addition);
  panels.ClearCrossName();
  if (!s.crossName.empty()) panels.SetCrossName(s.crossName.c_str());
  panels.m_bEnlargedView = s.enlargedView ? 1 : 0;
  panels.ClearIconList();
  if (s.enlargedView)
    for (const ScriptIcon& i : s.icons) panels.AddIcon(i.longitude, i.latitude, i.icon);
  panels.SetGuidePoint(0, s.remainDistance, s.remainMinutes);
}

// Two scripts of the sample views and the frame benchmark, around a position.

// The panels as the guidance listener leaves them on a normal road before an intersection: a via
// point, a facility, the destination and one point beyond the bar; four lanes, two of the route,
// one added on the right; a two-way sign board; a name wider than its box.
inline PanelScript NormalRoadScriptAt(LONG lon, LONG lat) {
  PanelScript s;
  s.viaPoints = {{lon + 2000, lat + 500, 3}};
  s.gpsTime = u"23:10:00";
  s.roadName = u"国道134号";
  s.signPattern = 2;
  s.signItems = {{0, 0, u"横浜"}, {2, 1, u"鎌倉 逗子"}};
  s.guidePoints = {{u"経由地1", 0, 2, 150, 0, lon + 2000, lat + 500},
                   {u"本町IC", 2, 7, 380, 0, lon + 4000, lat + 800},
                   {u"目的地", 0, 1, 640, 0, lon + 6000, lat + 1200},
                   {u"大船PA", 5, 7, 2300, 0, lon + 16000, lat + 3000}};
  s.lanes = {{1, 0, 0}, {1, 0, 0}, {10, 2, 0}, {3, 4, 1}};
  s.crossName = u"横浜市本町三丁目東口交差点";
  s.remainDistance = 5300;
  s.remainMinutes = 75;
  return s;
}

// On the highway: three facilities with their services, no lanes, a junction sign.
inline PanelScript HighwayScriptAt(LONG lon, LONG lat) {
  PanelScript s;
  s.gpsTime = u"08:45:00";
  s.roadMode = 2;
  s.roadName = u"湾岸線";
  s.signItems = {{1, 1, u"横浜 羽田空港"}};
  s.guidePoints = {{u"大井JCT", 4, 7, 950, 0, lon + 3000, lat},
                   {u"東海PA", 9, 7, 4200, (1 << 3) | (1 << 15) | (1 << 14) | (1 << 9), lon + 12000, lat},
                   {u"羽田IC", 3, 7, 12340, (1 << 12), lon + 30000, lat}};
  s.remainDistance = 25300;
  s.remainMinutes = 21;
  return s;
}

}  // namespace maptest
