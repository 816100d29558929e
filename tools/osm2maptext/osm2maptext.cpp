// Turns an OpenStreetMap extract into the readable map source, relocated to a target point: every
// position is taken to metres east and north of the extract's centre and put back around the target,
// so the local shape of the network is kept while it lands in a Japanese grid square, which every map
// format of the system is organised by.
//
//   osm2maptext IN.osm.pbf OUT.map [--target LON LAT]
#include <osmium/handler.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "maptext/maptext.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadius = 6378137.0;

struct KindRule {
  const char* highway;
  MapRoadKind kind;
  bool ramp;
};

// OSM classes to the system's road kinds: the motorway becomes the (toll) expressway, trunk and
// primary roads national roads, and so on down to service roads as minor streets.
const KindRule kKinds[] = {
    {"motorway", MapRoadKind::Expressway, false},   {"motorway_link", MapRoadKind::Expressway, true},
    {"trunk", MapRoadKind::National, false},        {"trunk_link", MapRoadKind::National, true},
    {"primary", MapRoadKind::National, false},      {"primary_link", MapRoadKind::National, true},
    {"secondary", MapRoadKind::MainLocal, false},   {"secondary_link", MapRoadKind::MainLocal, true},
    {"tertiary", MapRoadKind::Prefectural, false},  {"tertiary_link", MapRoadKind::Prefectural, true},
    {"unclassified", MapRoadKind::General, false},  {"residential", MapRoadKind::General, false},
    {"living_street", MapRoadKind::General, false}, {"service", MapRoadKind::Minor, false},
};

const KindRule* FindKind(const char* highway) {
  if (!highway) return nullptr;
  for (const KindRule& k : kKinds)
    if (std::strcmp(k.highway, highway) == 0) return &k;
  return nullptr;
}

struct WayRec {
  osmium::object_id_type id;
  const KindRule* kind;
  MapOneWay oneway;
  std::string name;
  int number;
  std::vector<osmium::object_id_type> refs;
  std::vector<osmium::Location> locs;
};

struct NodeInfo {
  bool signal = false;
  std::string junction;
};

struct PoiRec {
  osmium::Location loc;
  std::string name, kind, tel, address;
};

// The facility kinds the sample keeps: the OSM tag value becomes the facility's kind.
const char* const kPoiKinds[] = {
    "restaurant", "parking", "hotel", "pharmacy", "cafe", "post_office", "fuel", "bank",
    "supermarket", "police", "school", "fast_food", "convenience", "hospital", "library",
    "museum", "bakery", "cinema", "theatre", "place_of_worship", "townhall", "bar", "marketplace",
};

const char* PoiKind(const osmium::TagList& tags) {
  for (const char* key : {"amenity", "shop", "tourism"}) {
    const char* v = tags[key];
    if (!v) continue;
    for (const char* k : kPoiKinds)
      if (std::strcmp(k, v) == 0) return k;
  }
  return nullptr;
}

// A reading for a Latin name, in katakana, as a Japanese speaker would say it: the sample's names
// are French and Italian, and every name of the system's data carries a kana reading.
std::string ToKana(const std::string& utf8) {
  // Latin letters with accents fold to their base letter; anything else that is not a letter breaks
  // the word.
  std::string latin;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin += static_cast<char>(std::tolower(c));
      continue;
    }
    if ((c == 0xC3) && i + 1 < utf8.size()) {
      unsigned char d = static_cast<unsigned char>(utf8[++i]);
      static const char* fold = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // U+00E0..U+00FF
      unsigned idx = d >= 0xA0 ? d - 0xA0 : d >= 0x80 ? d - 0x80 : 0;
      latin += fold[idx & 31];
      continue;
    }
    latin += ' ';
    while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
  }
  static const struct {
    const char* latin;
    const char* kana;
  } kRules[] = {
      {"eau", "オ"}, {"sch", "シュ"}, {"tch", "チ"}, {"ch", "シ"}, {"sh", "シ"}, {"ph", "フ"},
      {"th", "ト"},  {"gn", "ニ"},    {"qu", "ク"},  {"ou", "ウ"}, {"au", "オ"}, {"ai", "エ"},
      {"ei", "エ"},  {"ll", "ル"},    {"ss", "ス"},  {"tt", "ット"}, {"pp", "ップ"}, {"cc", "ック"},
      {"ka", "カ"}, {"ki", "キ"}, {"ku", "ク"}, {"ke", "ケ"}, {"ko", "コ"},
      {"ca", "カ"}, {"ci", "シ"}, {"cu", "キュ"}, {"ce", "セ"}, {"co", "コ"},
      {"ga", "ガ"}, {"gi", "ジ"}, {"gu", "グ"}, {"ge", "ジェ"}, {"go", "ゴ"},
      {"sa", "サ"}, {"si", "シ"}, {"su", "ス"}, {"se", "セ"}, {"so", "ソ"},
      {"za", "ザ"}, {"zi", "ジ"}, {"zu", "ズ"}, {"ze", "ゼ"}, {"zo", "ゾ"},
      {"ja", "ジャ"}, {"ji", "ジ"}, {"ju", "ジュ"}, {"je", "ジェ"}, {"jo", "ジョ"},
      {"ta", "タ"}, {"ti", "ティ"}, {"tu", "テュ"}, {"te", "テ"}, {"to", "ト"},
      {"da", "ダ"}, {"di", "ディ"}, {"du", "デュ"}, {"de", "ド"}, {"do", "ド"},
      {"na", "ナ"}, {"ni", "ニ"}, {"nu", "ニュ"}, {"ne", "ヌ"}, {"no", "ノ"},
      {"ha", "ア"}, {"hi", "イ"}, {"hu", "ウ"}, {"he", "エ"}, {"ho", "オ"},
      {"fa", "ファ"}, {"fi", "フィ"}, {"fu", "フュ"}, {"fe", "フェ"}, {"fo", "フォ"},
      {"ba", "バ"}, {"bi", "ビ"}, {"bu", "ビュ"}, {"be", "ベ"}, {"bo", "ボ"},
      {"pa", "パ"}, {"pi", "ピ"}, {"pu", "ピュ"}, {"pe", "ペ"}, {"po", "ポ"},
      {"va", "ヴァ"}, {"vi", "ヴィ"}, {"vu", "ヴュ"}, {"ve", "ヴェ"}, {"vo", "ヴォ"},
      {"ma", "マ"}, {"mi", "ミ"}, {"mu", "ミュ"}, {"me", "メ"}, {"mo", "モ"},
      {"ya", "ヤ"}, {"yu", "ユ"}, {"yo", "ヨ"},
      {"ra", "ラ"}, {"ri", "リ"}, {"ru", "リュ"}, {"re", "レ"}, {"ro", "ロ"},
      {"la", "ラ"}, {"li", "リ"}, {"lu", "リュ"}, {"le", "ル"}, {"lo", "ロ"},
      {"wa", "ワ"}, {"wi", "ウィ"}, {"we", "ウェ"}, {"wo", "ウォ"},
      {"xa", "クサ"}, {"xi", "クシ"}, {"xe", "クセ"}, {"xo", "クソ"},
      {"a", "ア"}, {"i", "イ"}, {"u", "ユ"}, {"e", "ウ"}, {"o", "オ"}, {"y", "イ"},
      {"k", "ク"}, {"c", "ク"}, {"g", "グ"}, {"s", "ス"}, {"z", "ズ"}, {"j", "ジュ"}, {"t", "ト"},
      {"d", "ド"}, {"n", "ン"}, {"h", ""},   {"f", "フ"}, {"b", "ブ"}, {"p", "プ"}, {"v", "ヴ"},
      {"m", "ム"}, {"r", "ル"}, {"l", "ル"}, {"w", "ウ"}, {"x", "クス"},
  };
  std::string out;
  size_t i = 0;
  while (i < latin.size()) {
    char c = latin[i];
    if (c >= '0' && c <= '9') {
      out += c;
      ++i;
      continue;
    }
    if (c < 'a' || c > 'z') {
      // A word ends: a silent final e of French words is dropped already by the rules' choice.
      if (!out.empty() && out.compare(out.size() - 3, 3, "・") != 0) out += "・";
      ++i;
      continue;
    }
    // A final "e" or "s" of a word is silent in French.
    bool wordEnd = i + 1 >= latin.size() || latin[i + 1] < 'a' || latin[i + 1] > 'z';
    if (wordEnd && (c == 'e' || c == 's') && i > 0 && latin[i - 1] >= 'a' && latin[i - 1] <= 'z') {
      ++i;
      continue;
    }
    bool matched = false;
    for (const auto& r : kRules) {
      size_t n = std::strlen(r.latin);
      if (latin.compare(i, n, r.latin) == 0) {
        out += r.kana;
        i += n;
        matched = true;
        break;
      }
    }
    if (!matched) ++i;
  }
  while (out.size() >= 3 && out.compare(out.size() - 3, 3, "・") == 0) out.erase(out.size() - 3);
  while (out.compare(0, 3, "・") == 0) out.erase(0, 3);
  return out;
}

class Collector : public osmium::handler::Handler {
 public:
  std::vector<WayRec> ways;
  std::unordered_map<osmium::object_id_type, NodeInfo> nodeInfo;

  std::vector<PoiRec> pois;

  void node(const osmium::Node& n) {
    const char* poiName = n.tags()["name"];
    const char* kind = PoiKind(n.tags());
    if (kind && poiName && *poiName && n.location().valid()) {
      PoiRec p;
      p.loc = n.location();
      p.name = poiName;
      p.kind = kind;
      const char* phone = n.tags()["phone"];
      if (!phone) phone = n.tags()["contact:phone"];
      if (phone) p.tel = phone;
      const char* street = n.tags()["addr:street"];
      const char* number = n.tags()["addr:housenumber"];
      if (street) p.address = number ? std::string(number) + " " + street : std::string(street);
      pois.push_back(std::move(p));
    }
    const char* hw = n.tags()["highway"];
    if (!hw) return;
    if (std::strcmp(hw, "traffic_signals") == 0) nodeInfo[n.id()].signal = true;
    if (std::strcmp(hw, "motorway_junction") == 0) {
      const char* name = n.tags()["name"];
      if (name && *name) nodeInfo[n.id()].junction = name;
    }
  }

  void way(const osmium::Way& w) {
    const KindRule* kind = FindKind(w.tags()["highway"]);
    if (!kind) return;
    const char* area = w.tags()["area"];
    if (area && std::strcmp(area, "yes") == 0) return;
    const char* access = w.tags()["access"];
    if (access && (std::strcmp(access, "no") == 0 || std::strcmp(access, "private") == 0)) return;
    WayRec rec;
    rec.id = w.id();
    rec.kind = kind;
    rec.oneway = MapOneWay::Both;
    const char* ow = w.tags()["oneway"];
    const char* junction = w.tags()["junction"];
    if (ow && (!std::strcmp(ow, "yes") || !std::strcmp(ow, "1") || !std::strcmp(ow, "true")))
      rec.oneway = MapOneWay::Forward;
    else if (ow && !std::strcmp(ow, "-1"))
      rec.oneway = MapOneWay::Backward;
    else if (!ow && ((junction && !std::strcmp(junction, "roundabout")) ||
                     !std::strcmp(kind->highway, "motorway") || !std::strcmp(kind->highway, "motorway_link")))
      rec.oneway = MapOneWay::Forward;
    const char* name = w.tags()["name"];
    rec.name = name ? name : "";
    rec.number = 0;
    const char* ref = w.tags()["ref"];
    if (ref) {
      // "D 6007", "A8", "N7": the digits are the route number.
      const char* p = ref;
      while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
      if (*p) rec.number = std::atoi(p);
    }
    for (const osmium::NodeRef& nr : w.nodes()) {
      rec.refs.push_back(nr.ref());
      rec.locs.push_back(nr.location());
    }
    ways.push_back(std::move(rec));
  }
};

struct Relocator {
  double centreLon, centreLat, targetLon, targetLat;
  MapPoint Place(const osmium::Location& loc) const {
    double east = (loc.lon() - centreLon) * kPi / 180.0 * kEarthRadius * std::cos(centreLat * kPi / 180.0);
    double north = (loc.lat() - centreLat) * kPi / 180.0 * kEarthRadius;
    double lat = targetLat + north / kEarthRadius * 180.0 / kPi;
    double lon = targetLon + east / (kEarthRadius * std::cos(targetLat * kPi / 180.0)) * 180.0 / kPi;
    return MapPoint{static_cast<int32_t>(std::llround(lon * kMapUnitsPerDegree)),
                    static_cast<int32_t>(std::llround(lat * kMapUnitsPerDegree))};
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: osm2maptext IN.osm.pbf OUT.map [--target LON LAT]\n");
    return 2;
  }
  // By default the middle of second-level square 533935 (in first-level square 5339, west Tokyo), so
  // the whole sample lies in one square of each level.
  double targetLon = 139.6875, targetLat = 35.6250;
  if (argc == 6) {
    if (std::strcmp(argv[3], "--target") != 0) return 2;
    targetLon = std::atof(argv[4]);
    targetLat = std::atof(argv[5]);
  }

  Collector collector;
  try {
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    osmium::io::Reader reader{argv[1], osmium::osm_entity_bits::node | osmium::osm_entity_bits::way};
    osmium::apply(reader, locations, collector);
    reader.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "osm2maptext: %s\n", e.what());
    return 1;
  }

  // A way point whose location the extract lacks cuts the way there: the pieces on either side
  // become roads of their own.
  std::vector<WayRec> pieces;
  for (WayRec& w : collector.ways) {
    WayRec cur = w;
    cur.refs.clear();
    cur.locs.clear();
    for (size_t i = 0; i < w.refs.size(); ++i) {
      if (w.locs[i].valid()) {
        // A way that passes a node twice in a row (bad data) keeps one of them.
        if (cur.refs.empty() || cur.refs.back() != w.refs[i]) {
          cur.refs.push_back(w.refs[i]);
          cur.locs.push_back(w.locs[i]);
        }
      } else {
        if (cur.refs.size() >= 2) pieces.push_back(cur);
        cur.refs.clear();
        cur.locs.clear();
      }
    }
    if (cur.refs.size() >= 2) pieces.push_back(cur);
  }

  // Junctions: way ends and every node shared by two ways (or met twice by one).
  std::unordered_map<osmium::object_id_type, int> uses;
  std::set<osmium::object_id_type> junctions;
  for (const WayRec& w : pieces) {
    junctions.insert(w.refs.front());
    junctions.insert(w.refs.back());
    for (auto ref : w.refs) ++uses[ref];
  }
  for (const auto& u : uses)
    if (u.second > 1) junctions.insert(u.first);
  for (const auto& ni : collector.nodeInfo)
    if (uses.count(ni.first)) junctions.insert(ni.first);

  double minLon = 1e9, maxLon = -1e9, minLat = 1e9, maxLat = -1e9;
  for (const WayRec& w : pieces)
    for (const auto& loc : w.locs) {
      minLon = std::min(minLon, loc.lon());
      maxLon = std::max(maxLon, loc.lon());
      minLat = std::min(minLat, loc.lat());
      maxLat = std::max(maxLat, loc.lat());
    }
  Relocator reloc{(minLon + maxLon) / 2, (minLat + maxLat) / 2, targetLon, targetLat};

  MapText map;
  std::map<osmium::object_id_type, int> nodeOf;
  auto nodeFor = [&](osmium::object_id_type id, const osmium::Location& loc) {
    auto it = nodeOf.find(id);
    if (it != nodeOf.end()) return it->second;
    MapNode n;
    n.name = "n" + std::to_string(map.nodes.size() + 1);
    n.pos = reloc.Place(loc);
    auto info = collector.nodeInfo.find(id);
    if (info != collector.nodeInfo.end()) {
      n.signal = info->second.signal;
      n.junctionName = info->second.junction;
      if (!n.junctionName.empty()) n.junctionKana = ToKana(n.junctionName);
    }
    int index = static_cast<int>(map.nodes.size());
    map.nodeIndex[n.name] = index;
    map.nodes.push_back(n);
    nodeOf[id] = index;
    return index;
  };

  for (const WayRec& w : pieces) {
    MapRoad road;
    road.kind = w.kind->kind;
    road.ramp = w.kind->ramp;
    road.oneway = w.oneway;
    road.toll = road.kind == MapRoadKind::Expressway;
    road.name = w.name;
    if (!road.name.empty()) road.kana = ToKana(road.name);
    road.number = w.number;
    road.id = "w" + std::to_string(w.id);
    for (size_t i = 0; i < w.refs.size(); ++i) {
      MapShapePoint sp;
      if (junctions.count(w.refs[i])) {
        sp.node = nodeFor(w.refs[i], w.locs[i]);
        sp.pos = map.nodes[sp.node].pos;
      } else {
        sp.pos = reloc.Place(w.locs[i]);
      }
      // Relocation rounds to 1/256 arc-second; two points that land on one value become one.
      if (!road.shape.empty() && road.shape.back().pos == sp.pos) {
        if (sp.node >= 0) road.shape.back() = sp;
        continue;
      }
      road.shape.push_back(sp);
    }
    if (road.shape.size() < 2 || road.shape.front().node < 0 || road.shape.back().node < 0) continue;
    map.roads.push_back(std::move(road));
  }

  // Facilities of the extract that lie within the roads' extent keep their place relative to them.
  for (const PoiRec& p : collector.pois) {
    if (p.loc.lon() < minLon || p.loc.lon() > maxLon || p.loc.lat() < minLat || p.loc.lat() > maxLat) continue;
    MapFacility f;
    f.pos = reloc.Place(p.loc);
    f.name = p.name;
    f.kana = ToKana(p.name);
    f.kind = p.kind;
    f.tel = p.tel;
    f.address = p.address;
    map.facilities.push_back(std::move(f));
  }

  std::string text =
      "# The sample road network: OpenStreetMap data of Monaco and its surroundings (snapshot of\n"
      "# 2016-03-05), relocated with its metric shape kept into a Japanese grid square.\n"
      "# (c) OpenStreetMap contributors, licensed under the Open Database License 1.0 (ODbL).\n"
      "# Made by tools/osm2maptext; edit the converter, not this file.\n";
  text += MapText_Write(map);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "osm2maptext: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "osm2maptext: %zu nodes, %zu roads, %zu facilities\n", map.nodes.size(),
               map.roads.size(), map.facilities.size());
  return 0;
}
