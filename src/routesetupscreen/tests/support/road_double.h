// A double of the route facade's two road queries: each position answers what the test set for it
// (nothing found elsewhere), and the chosen point the dialogs ask about.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/user_text.h"
#include "routesetupscreen/route_point.h"

namespace rsstest {

struct RoadAnswerAt {
  bool found = false;
  uint32_t metres = 0;
};

struct RoadDouble {
  std::map<std::pair<LONG, LONG>, RoadAnswerAt> first, second;
  void Reset() {
    first.clear();
    second.clear();
  }
  // A road of each query at the position; a negative distance: that query finds none.
  void At(LONG lon, LONG lat, long firstMetres, long secondMetres) {
    if (firstMetres >= 0) first[{lon, lat}] = RoadAnswerAt{true, static_cast<uint32_t>(firstMetres)};
    if (secondMetres >= 0) second[{lon, lat}] = RoadAnswerAt{true, static_cast<uint32_t>(secondMetres)};
  }
};

inline RoadDouble& Roads() {
  static RoadDouble roads;
  return roads;
}

inline const RSS_RoadCalls& RoadDoubleCalls() {
  static const RSS_RoadCalls calls{
      [](uint32_t* metres, LONG lon, LONG lat) {
        auto it = Roads().first.find({lon, lat});
        *metres = it == Roads().first.end() ? 0 : it->second.metres;
        return it != Roads().first.end();
      },
      [](uint32_t* metres, LONG lon, LONG lat) {
        auto it = Roads().second.find({lon, lat});
        *metres = it == Roads().second.end() ? 0 : it->second.metres;
        return it != Roads().second.end();
      },
  };
  return calls;
}

// The double in place with no roads anywhere.
inline void UseRoadDouble() {
  Roads().Reset();
  RSS_SetRoadFacadeForTest(&RoadDoubleCalls());
}

// A facility as a search screen leaves it in the chosen point: its texts, its position and one
// access point beside it.
inline void ChoosePoint(CAppContext& c, LONG lon, LONG lat, LONG pointLon, LONG pointLat) {
  SCH_PoiRecord& p = c.m_ChosenPoint;
  p.FreeStrings();
  p.SetName(u"港の市場");
  p.SetAddress(u"長崎県長崎市港町1-2");
  p.SetTelephone(u"095-000-0000");
  p.SetNote(u"朝市あり");
  p.SetLongitude(lon);
  p.SetLatitude(lat);
  SCH_PoiPoint* access = SCH_PoiPoint::New();
  access->SetLongitude(pointLon);
  access->SetLatitude(pointLat);
  p.GetPointList()->Add(access);
}

// The route setting file's lines as read back, without their line breaks.
inline std::vector<std::u16string> RouteLines() {
  std::vector<std::u16string> lines;
  LoadTextLines(u"\\My Flash Disk\\RouteSetting.dat", &lines);
  for (auto& line : lines)
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
  return lines;
}

}  // namespace rsstest
