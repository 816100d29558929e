#include "route_fixture.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_work_memory.h"
#include "guidance/gud_link.h"
#include "guidance/gud_service.h"
#include "guidance/tests/support/position_script.h"
#include "guidedata/gdm_records.h"
#include "mapwriter/kwi_guidewriter.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "wincompat/winnls.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_route_task.h"
#include "mapdata/kwi_accessors.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_record.h"
#include "routeplan/pdm_route_store.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "routeplan/tests/sample_map_set.h"

namespace {
constexpr int kColumn = 1, kRow = 1;  // the parcel that holds the map
constexpr uint16_t kRestrictionHead = 0x8000;
constexpr uint16_t kShapeRefBit = 0x0200;  // link attribute bit 9: the record carries its shape reference

// The road kind in the attribute word's low bits, where the position script takes the matched road
// class from (a roundabout's ring 0); the point entries carry the link kind instead.
uint16_t RoadClassOf(const MapRoad& road) {
  return road.roundabout ? 0 : static_cast<uint16_t>(static_cast<uint16_t>(road.kind) & 7);
}
uint16_t LinkKindOf(const MapRoad& road) { return road.ramp ? 2 : 1; }
// Expressways carry the highway bit (link attribute bit 8), as the map data writer gives them.
uint16_t HighwayBitOf(const MapRoad& road) {
  return road.kind == MapRoadKind::Expressway || road.kind == MapRoadKind::UrbanExpressway ? 0x100 : 0;
}
uint32_t FirstId(int road) { return 100u * static_cast<uint32_t>(road + 1); }

// The map link's item by its id, from the parcel record the accessor holds.
bool QueryItem(const KWI_BlockView& parcel, uint32_t id, uint8_t direction, RT_LinkItem* item) {
  const uint16_t linkId[2] = {static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id)};
  return rtQueryRouteLinkInfo(linkId, parcel, direction, item, RT_ShapeRequest{}) == 0;
}

bool ReadParcel(const KWI_ParcelCode& code, KWI_ParcelAccessor* accessor, KWI_BlockView* view) {
  if (!accessor->ReadEx(0, code.latWord, code.lonWord, 2048, 2048) || accessor->GetDataPtr() == nullptr) return false;
  *view = KWI_BlockView(accessor->GetDataPtr(), accessor->GetDataSize());
  rtSetParcelScale(*view);
  return true;
}
}  // namespace

void RouteFixture::SetUp() {
  ParcelFixture::SetUp();
  harness_ = std::make_unique<GuidanceHarness>(false);
  harness_->StartService();
  task_ = harness_->RouteTask();
}

void RouteFixture::TearDown() {
  harness_.reset();
  ParcelFixture::TearDown();
}

void RouteFixture::WindowSize(int32_t* width, int32_t* height) {
  int32_t west = 0, south = 0, east = 0, north = 0;
  LonLatOf(kColumn, kRow, 0, 0, &west, &south);
  LonLatOf(kColumn + 1, kRow + 1, 0, 0, &east, &north);
  const int32_t margin = (east - west) / 20;
  *width = east - west - 2 * margin;
  *height = north - south - 2 * margin;
}

bool RouteFixture::CutWindow(const MapText& source, int32_t w0, int32_t s0, bool keepGuides, MapText* cut) {
  int32_t west = 0, south = 0, east = 0, width = 0, height = 0;
  LonLatOf(kColumn, kRow, 0, 0, &west, &south);
  LonLatOf(kColumn + 1, kRow, 0, 0, &east, &south);
  WindowSize(&width, &height);
  const int32_t margin = (east - west) / 20;
  const int32_t dLon = west + margin - w0, dLat = south + margin - s0;
  auto metres = [](const MapPoint& a, const MapPoint& b) {
    uint32_t d = 0;
    GEO_DistanceAndBearing({a.lon, a.lat}, {b.lon, b.lat}, &d, nullptr);
    return d;
  };
  *cut = source;
  cut->roads.clear();
  cut->turns.clear();
  cut->facilities.clear();
  cut->areas.clear();
  cut->lines.clear();
  cut->guides.clear();
  cut->landmarks.clear();
  for (MapNode& node : cut->nodes) node.pos = {node.pos.lon + dLon, node.pos.lat + dLat};
  std::vector<bool> kept(source.nodes.size(), false);
  for (const MapRoad& r : source.roads) {
    if (r.kind == MapRoadKind::Ferry) continue;
    bool inside = true;
    for (const MapShapePoint& p : r.shape) {
      inside = inside && p.pos.lon >= w0 && p.pos.lon < w0 + width && p.pos.lat >= s0 && p.pos.lat < s0 + height;
    }
    if (!inside) continue;
    // A road through one node twice (a roundabout or loop drawn as one way) would have two point
    // entries at one node in one record, which the fixture does not lay out: it becomes one road
    // per link.
    std::set<int> once;
    bool loop = false;
    for (const MapShapePoint& p : r.shape) loop = loop || (p.node >= 0 && !once.insert(p.node).second);
    MapRoad moved = r;
    moved.shape.clear();
    for (size_t k = 0; k < r.shape.size(); ++k) {
      MapShapePoint p = r.shape[k];
      p.pos = {p.pos.lon + dLon, p.pos.lat + dLat};
      if (p.node >= 0) kept[static_cast<size_t>(p.node)] = true;
      if (k > 0) {
        const MapPoint a = moved.shape.back().pos;
        const uint32_t pieces = metres(a, p.pos) / 40 + 1;
        for (uint32_t j = 1; j < pieces; ++j) {
          MapShapePoint mid;
          mid.pos = {a.lon + static_cast<int32_t>(static_cast<int64_t>(p.pos.lon - a.lon) * j / pieces),
                     a.lat + static_cast<int32_t>(static_cast<int64_t>(p.pos.lat - a.lat) * j / pieces)};
          moved.shape.push_back(mid);
        }
      }
      moved.shape.push_back(p);
      if (loop && p.node >= 0 && moved.shape.size() > 1) {
        if (moved.shape.front().node != p.node) cut->roads.push_back(moved);
        moved.shape = {p};
      }
    }
    if (!loop) cut->roads.push_back(moved);
  }
  if (keepGuides) {
    auto on = [&](int node) { return node >= 0 && kept[static_cast<size_t>(node)]; };
    for (const MapGuide& g : source.guides) {
      bool all = on(g.from) && on(g.via) && (g.to < 0 || on(g.to));
      for (const MapLaneExit& e : g.exits) all = all && on(e.to);
      for (const auto& panel : g.panels) all = all && on(panel.first);
      if (all) cut->guides.push_back(g);
    }
  }
  return !cut->roads.empty();
}

std::u16string StoredMapText(const std::string& utf8) {
  const std::string ansi = KWW_ToAnsi(utf8);
  std::u16string out(ansi.size() + 1, u'\0');
  const int n = MultiByteToWideChar(932, 0, ansi.data(), static_cast<int>(ansi.size()), out.data(),
                                    static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

uint32_t RouteFixture::RouteAheadPass(const std::string& from, const std::string& to, uint32_t links) {
  for (uint32_t i = 0; i < links; ++i) std::memset(GUD_WorkMemory::AdviserEntry(i), 0xA5, sizeof(GUD_AdviserEntry));
  GUD_State().ring32Window = 0;
  GUD_State().routeRingWindow = links;
  GUD_State().searchStatus = 1;
  PositionScript script;
  GUD_PositionRecord p;
  script.On(Link(from, to), 10, 0, &p);
  return task_->GetPassCrossTask()->RouteAhead()->Detect(p);
}

bool RouteFixture::SearchToEnd(GUD_GP_SearchGuidePoint* search) {
  uint32_t routeWord = 0;
  PATH_Service::Get()->GetCurrentRouteWord(&routeWord);
  search->Init();
  search->AttachViews();
  search->Clear();
  search->SetParams(routeWord, 0);
  search->RestartFromRouteStart();
  for (int i = 0; i < 20 && !search->IsFinished(); ++i) {
    GUD_GuideInfoView().SyncWithConsumer();
    const uint32_t r = search->Run();
    if (r != GUD_SEARCH_PAUSED && r != 0) {
      ADD_FAILURE() << "the search ended with " << std::hex << r;
      return false;
    }
    search->PublishWindow(0);
    search->SetPaused();
  }
  if (!search->IsFinished()) ADD_FAILURE() << "the search did not reach the route's end";
  return search->IsFinished();
}

bool RouteFixture::SampleMotorwayWindow(MapText* cut) {
  MapText sample = SampleMap();
  const int start = sample.FindNode("n382"), first = sample.FindNode("n197");
  if (start < 0 || first < 0) return false;
  bool moved = false;
  for (MapRoad& road : sample.roads) {
    if (road.shape.front().node != start || road.name != "La Provençale") continue;
    size_t at = 0;
    while (at < road.shape.size() && road.shape[at].node != first) ++at;
    if (at == road.shape.size()) return false;
    uint32_t back = 0;
    size_t k = at;
    while (k > 1 && back < 300) {
      uint32_t d = 0;
      GEO_DistanceAndBearing({road.shape[k - 1].pos.lon, road.shape[k - 1].pos.lat},
                             {road.shape[k].pos.lon, road.shape[k].pos.lat}, &d, nullptr);
      back += d;
      --k;
    }
    // The shape point k (a plain one: nothing lies between n382 and n197) becomes the road's start.
    road.shape.erase(road.shape.begin() + 1, road.shape.begin() + static_cast<std::ptrdiff_t>(k));
    road.shape[0].pos = road.shape[1].pos;
    road.shape.erase(road.shape.begin() + 1);
    sample.nodes[static_cast<size_t>(start)].pos = road.shape[0].pos;
    moved = true;
  }
  // The window's south-west corner a little west and south of the new start.
  const MapPoint from = sample.nodes[static_cast<size_t>(start)].pos;
  return moved && CutWindow(sample, from.lon - 900, from.lat - 3000, true, cut);
}

bool RouteFixture::LoadMap(const std::string& text) {
  std::string error;
  MapText map;
  if (!MapText_Parse(text, &map, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  return LoadMap(map);
}

bool RouteFixture::LoadMap(const MapText& map) {
  map_ = map;
  int32_t west = 0, south = 0, east = 0, north = 0;
  LonLatOf(kColumn, kRow, 0, 0, &west, &south);
  LonLatOf(kColumn + 1, kRow + 1, 0, 0, &east, &north);
  bool inside = true;
  LocalOf local = [&](const MapPoint& p) {
    const int64_t x = std::llround(static_cast<double>(p.lon - west) * 4096.0 / (east - west));
    const int64_t y = std::llround(static_cast<double>(p.lat - south) * 4096.0 / (north - south));
    if (x < 0 || x > 4095 || y < 0 || y > 4095) inside = false;
    return std::make_pair(static_cast<int16_t>(x), static_cast<int16_t>(y));
  };
  roadNodes_.assign(map_.roads.size(), {});
  std::vector<PF_Link> links;
  std::map<int, std::vector<std::pair<int, int>>> atNode;  // node -> (road, point entry)
  for (size_t r = 0; r < map_.roads.size(); ++r) {
    const MapRoad& road = map_.roads[r];
    for (size_t s = 0; s < road.shape.size(); ++s) {
      if (road.shape[s].node >= 0) roadNodes_[r].push_back(static_cast<int>(s));
    }
    PF_Link link;
    link.attr = static_cast<uint16_t>(0x0840 | (LinkKindOf(road) << 12) | HighwayBitOf(road) | RoadClassOf(road));
    link.firstId = FirstId(static_cast<int>(r));
    link.span = static_cast<uint16_t>(roadNodes_[r].size() - 1);
    // The shape runs inside the record, as the map data writer lays them out: the connection
    // check reads a link's points there.
    link.inlineRuns = true;
    const uint16_t code = road.oneway == MapOneWay::Forward ? 2 : road.oneway == MapOneWay::Backward ? 1 : 0;
    for (size_t j = 0; j < roadNodes_[r].size(); ++j) {
      const MapShapePoint& node = road.shape[roadNodes_[r][j]];
      PF_Point p;
      std::tie(p.x, p.y) = local(node.pos);
      // The link kind in bits 0-2, as the map data writer gives it.
      const auto own = linkKinds_.find(r);
      p.flags = own != linkKinds_.end() ? own->second : KWW_LinkKindOf(road);
      if (j + 1 < roadNodes_[r].size()) {
        for (int s = roadNodes_[r][j] + 1; s < roadNodes_[r][j + 1]; ++s) p.via.push_back(local(road.shape[s].pos));
      }
      if (code != 0) p.segAttr = {kRestrictionHead, code, 0};
      // A route number rides in node attribute A (the road word), in both directions.
      if (road.number > 0) p.nodeAttr = {0, 0x8000, static_cast<uint16_t>(road.number)};
      atNode[node.node].push_back({static_cast<int>(r), static_cast<int>(j)});
      link.points.push_back(p);
    }
    links.push_back(link);
  }
  if (!inside) {
    ADD_FAILURE() << "the map leaves its parcel";
    return false;
  }
  // Every entry at a node names the next one round the node; an entry alone names itself.
  for (auto& [node, entries] : atNode) {
    for (size_t e = 0; e < entries.size(); ++e) {
      const auto& next = entries[(e + 1) % entries.size()];
      links[entries[e].first].points[entries[e].second].ring =
          rtMakePosition(0, static_cast<uint32_t>(next.first), static_cast<uint32_t>(next.second));
    }
  }
  std::string guide;
  if (!GuideRecord(links, local, &guide)) return false;
  // Every named road's links carry the index of its name record in the parcel's name data, in the
  // high half of their shape reference (the low half names no shape).
  std::vector<std::string> names;
  std::map<std::string, size_t> nameOf;
  for (const MapRoad& road : map_.roads) {
    if (!road.name.empty() && nameOf.emplace(road.name, names.size()).second) names.push_back(road.name);
  }
  std::vector<uint16_t> nameWords, nameIndexes;
  std::string nameError;
  if (!KWW_LinkNameWords(names, &nameWords, &nameIndexes, &nameError)) {
    ADD_FAILURE() << nameError;
    return false;
  }
  for (size_t r = 0; r < map_.roads.size(); ++r) {
    if (map_.roads[r].name.empty()) continue;
    links[r].attr |= kShapeRefBit;
    links[r].shapeRef = (static_cast<uint32_t>(nameIndexes[nameOf[map_.roads[r].name]]) << 16) | 0xFFFFu;
  }
  PF_Grid grid;
  PF_Record record;
  if (!nameWords.empty()) record.names = KWW_GuideRecordBytes(nameWords);
  // Metres per local unit in hundredths, so that link lengths are the map's metres.
  uint32_t width = 0, height = 0;
  GEO_DistanceAndBearing({west, south}, {east, south}, &width, nullptr);
  GEO_DistanceAndBearing({west, south}, {west, north}, &height, nullptr);
  record.unitX = static_cast<uint16_t>(std::lround(width * 100.0 / 4096));
  record.unitY = static_cast<uint16_t>(std::lround(height * 100.0 / 4096));
  record.blocks = {PF_Block{false, 0x7, links}};
  // A whole parcel's selector, as the map data writer gives a record with a link section: the
  // point read of the connection check takes the record's coordinates by it.
  record.selector = 0xC000;
  grid.parcels[{kColumn, kRow}].record = record;
  grid.parcels[{kColumn, kRow}].guide = guide;
  illustFile_ = map_.illustFile;
  if (!Load(grid)) return false;
  // The junction pictures beside the map data, where the header's picture file name points.
  const std::string file = map_.illustFile.empty() ? std::string("ILUSTMAP.DAT") : map_.illustFile;
  if (!pictures_.bytes.empty()) Device().Write("00/MAP/" + file, pictures_.bytes);
  return true;
}

bool RouteFixture::GuideRecord(std::vector<PF_Link>& links, const LocalOf& local, std::string* bytes) {
  std::map<std::pair<int, int>, KWW_GuideEntry> entries;
  std::string error;
  auto units = [&](const MapPoint& point, const MapPoint& node) {
    const auto [px, py] = local(point);
    const auto [nx, ny] = local(node);
    return std::make_pair(static_cast<int32_t>(px - nx), static_cast<int32_t>(py - ny));
  };
  // A way on names the link after its first one along its road: block 0, the road's record, the
  // point entry of the node the first link reaches.
  auto wayRefs = [&](int road, int at, int other) {
    std::vector<KWW_GuideRef> refs;
    const int nodes = static_cast<int>(roadNodes_[static_cast<size_t>(road)].size());
    const bool forward = other > at;
    KWW_GuideRef ref;
    if (!(forward ? other + 1 >= nodes : other < 1)) {
      ref.record = static_cast<uint16_t>(road);
      ref.point = static_cast<uint16_t>(other);
      ref.side = forward ? 1 : 2;
      refs.push_back(ref);
      return refs;
    }
    // The first link ends its road: the way goes on along the one road that begins or ends at that
    // node (none when no road or more than one goes on, or one passes through it).
    const int node = map_.roads[static_cast<size_t>(road)].shape[static_cast<size_t>(
        roadNodes_[static_cast<size_t>(road)][static_cast<size_t>(other)])].node;
    int found = 0;
    for (size_t r = 0; r < map_.roads.size(); ++r) {
      if (static_cast<int>(r) == road) continue;
      const std::vector<int>& ordinals = roadNodes_[r];
      for (size_t j = 0; j < ordinals.size(); ++j) {
        if (map_.roads[r].shape[static_cast<size_t>(ordinals[j])].node != node) continue;
        const MapOneWay oneway = map_.roads[r].oneway;
        if ((j == 0 && oneway == MapOneWay::Backward) || (j != 0 && oneway == MapOneWay::Forward)) continue;
        ++found;
        if (j != 0 && j + 1 != ordinals.size()) found += 2;
        ref.record = static_cast<uint16_t>(r);
        ref.point = static_cast<uint16_t>(j);
        ref.side = j == 0 ? 1 : 2;
      }
    }
    if (found == 1) refs.push_back(ref);
    return refs;
  };
  if (!KWW_MapGuideEntries(map_, units, &entries, &error, wayRefs)) {
    ADD_FAILURE() << error;
    return false;
  }
  if (entries.empty()) return true;
  // One record per road here: the point entry of a node is the road's node ordinal.
  KWW_GuideRecord record;
  record.firstKey = Code(kColumn, kRow).latWord;
  record.secondKey = Code(kColumn, kRow).lonWord;
  for (auto& [place, entry] : entries) record.entries.push_back(entry);
  std::vector<uint16_t> words, offsets;
  pictures_.bytes.clear();
  if (!KWW_GuideRecordWords(record, &words, &offsets, &error, &pictures_)) {
    ADD_FAILURE() << error;
    return false;
  }
  size_t k = 0;
  for (const auto& [place, entry] : entries)
    links[static_cast<size_t>(place.first)].points[static_cast<size_t>(place.second)].words[5] = offsets[k++];
  *bytes = KWW_GuideRecordBytes(words);
  return true;
}

bool RouteFixture::Find(const std::string& from, const std::string& to, Place* place) {
  const int a = map_.FindNode(from), b = map_.FindNode(to);
  for (size_t r = 0; r < map_.roads.size(); ++r) {
    const std::vector<int>& nodes = roadNodes_[r];
    for (size_t j = 0; j + 1 < nodes.size(); ++j) {
      const int n0 = map_.roads[r].shape[nodes[j]].node, n1 = map_.roads[r].shape[nodes[j + 1]].node;
      if ((n0 == a && n1 == b) || (n0 == b && n1 == a)) {
        place->road = static_cast<int>(r);
        place->from = n0 == a ? static_cast<int>(j) : static_cast<int>(j + 1);
        place->to = n0 == a ? static_cast<int>(j + 1) : static_cast<int>(j);
        return true;
      }
    }
  }
  ADD_FAILURE() << "no road joins " << from << " and " << to;
  return false;
}

RT_LinkItem RouteFixture::Link(const std::string& from, const std::string& to) {
  RT_LinkItem item;
  Place place;
  if (!Find(from, to, &place)) return item;
  KWI_ParcelAccessor accessor;
  KWI_BlockView parcel;
  const uint32_t id = FirstId(place.road) + static_cast<uint32_t>(std::min(place.from, place.to));
  if (!ReadParcel(Code(kColumn, kRow), &accessor, &parcel) || !QueryItem(parcel, id, place.from < place.to ? 0 : 1, &item)) {
    ADD_FAILURE() << "no item for " << from << "-" << to;
  }
  return item;
}

GEO_Pair RouteFixture::NodePosition(const std::string& node) {
  // Through the parcel-relative point the map data holds, so that it agrees with the link items.
  for (size_t r = 0; r < map_.roads.size(); ++r) {
    for (size_t j = 0; j < roadNodes_[r].size(); ++j) {
      if (map_.roads[r].shape[roadNodes_[r][j]].node != map_.FindNode(node)) continue;
      const int other = map_.roads[r].shape[roadNodes_[r][j == 0 ? 1 : j - 1]].node;
      RT_LinkItem item = Link(node, map_.nodes[other].name);
      GEO_Pair p{};
      GUD_ShapeEndCoordinate(item, item.head.direction == 0 ? GUD_P0 : GUD_P3, &p);
      return p;
    }
  }
  ADD_FAILURE() << "no road at " << node;
  return {};
}

bool RouteFixture::MakeRoute(const std::vector<std::string>& path, const std::vector<std::string>& vias) {
  routePath_ = path;
  const KWI_ParcelCode code = Code(kColumn, kRow);
  RouteRecordBuilder builder;
  builder.Parcel(code.latWord, code.lonWord);
  std::vector<RRB_Coord> points;
  auto coordOf = [&](const std::string& n) {
    const GEO_Pair p = NodePosition(n);
    return RRB_Coord{p.longitude, p.latitude};
  };
  points.push_back(coordOf(path.front()));
  // One stored route link per run of map links along one road in one direction, as a search gives.
  struct Run {
    int road;
    int first, last;  // point entries
    uint32_t metres;
    RT_LinkItem start;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    Place place;
    if (!Find(path[i], path[i + 1], &place)) return false;
    const RT_LinkItem item = Link(path[i], path[i + 1]);
    const bool startsSection = i == 0 || std::find(vias.begin(), vias.end(), path[i]) != vias.end();
    if (startsSection) builder.Section();
    const bool continues = !runs.empty() && !startsSection && runs.back().road == place.road &&
                           runs.back().last == place.from &&
                           (runs.back().last - runs.back().first > 0) == (place.to - place.from > 0);
    if (continues) {
      runs.back().last = place.to;
      runs.back().metres += GUD_LinkLength(item);
    } else {
      if (startsSection && i != 0) points.push_back(coordOf(path[i]));
      runs.push_back({place.road, place.from, place.to, GUD_LinkLength(item), item});
    }
    // The builder takes links as they come; a run is written when the next one starts.
    const bool lastOfRun = i + 2 >= path.size() ||
                           std::find(vias.begin(), vias.end(), path[i + 1]) != vias.end() || [&] {
                             Place next;
                             Find(path[i + 1], path[i + 2], &next);
                             return next.road != place.road || (next.to - next.from > 0) != (place.to - place.from > 0);
                           }();
    if (lastOfRun) {
      const Run& run = runs.back();
      RRB_Link l;
      l.first = FirstId(run.road) + static_cast<uint32_t>(std::min(run.first, run.last));
      l.span = static_cast<uint16_t>(std::abs(run.last - run.first) - 1);
      l.reverse = run.last < run.first;
      l.kind = static_cast<uint8_t>(GUD_LinkKindOf(run.start));
      rtEncodeLinkLength(static_cast<int32_t>(run.metres), &l.lengthCode);
      const uint32_t entry = GUD_PointXY(run.start, run.start.head.direction == 0 ? GUD_P0 : GUD_P3);
      l.x = static_cast<uint16_t>(KWI_XOf(entry));
      l.y = static_cast<uint16_t>(KWI_YOf(entry));
      builder.Link(l);
    }
  }
  points.push_back(coordOf(path.back()));
  // The route points with their links, as a search places them: the start at the start of the first
  // link, a via point at the start of the link that leaves it, the destination at the end of the
  // last link.
  auto routePoint = [&](const RT_LinkItem& item, bool atTravelEnd) {
    RRB_RoutePoint rp;
    rp.parcelLat = item.head.parcel.latWord;
    rp.parcelLon = item.head.parcel.lonWord;
    const bool storedEnd = atTravelEnd == (item.head.direction == 0);
    const uint32_t xy = GUD_PointXY(item, storedEnd ? GUD_P3 : GUD_P0);
    rp.x = static_cast<uint16_t>(KWI_XOf(xy));
    rp.y = static_cast<uint16_t>(KWI_YOf(xy));
    rp.linkFirst = item.head.linkId;
    rp.value = item.head.selector;
    const int32_t metres = static_cast<int32_t>(GUD_LinkLength(item));
    rtEncodeLinkLength(storedEnd ? metres : 0, &rp.lengthA);
    rtEncodeLinkLength(storedEnd ? 0 : metres, &rp.lengthB);
    rp.packed = rtMakePosition(item.block, item.record, item.startPoint);
    builder.RoutePoint(rp);
  };
  routePoint(Link(path[0], path[1]), false);
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    if (std::find(vias.begin(), vias.end(), path[i]) != vias.end()) routePoint(Link(path[i], path[i + 1]), false);
  }
  routePoint(Link(path[path.size() - 2], path.back()), true);
  builder.Points(points);
  builder.StartEnd(points.front(), points.back());
  const std::vector<uint8_t> record = builder.Build();
  if (record.empty()) {
    ADD_FAILURE() << "the route does not fit a record";
    return false;
  }
  // Committed into slot 0 and made the current route, as the route facade does after a search.
  PDM_If* pdm = PATH_Service::Get();
  uint8_t* slot = nullptr;
  if (pdm == nullptr || pdm->Init() != 0 || pdm->GetRouteSlot(0, &slot) != 0) {
    ADD_FAILURE() << "no route store";
    return false;
  }
  std::memcpy(slot, record.data(), record.size());
  if (pdm->SR_SaveTempRoute(0) != 0) {
    ADD_FAILURE() << "route 0 not made current";
    return false;
  }
  return RebuildCurrentRoute();
}

bool RouteFixture::RebuildCurrentRoute() {
  struct Stored {
    uint32_t first;
    uint16_t span;
    uint8_t reverse;
    bool sectionStart;
  };
  std::vector<Stored> stored;
  {
    PDM_RouteAccessor route;
    if (route.Attach(-1) != 1) {
      ADD_FAILURE() << "no current route";
      return false;
    }
    for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
      uint8_t id[6];
      route.GetLinkId(i, id);
      stored.push_back({PATH_LinkRefFirst(id), PATH_Le16(id + 4), static_cast<uint8_t>(route.IsLinkFlagSet(i) ? 1 : 0),
                        route.IsSectionEnd(i) != 0});
    }
  }
  uint8_t* current = nullptr;
  if (PATH_Service::Get()->GetRouteSlot(PDM_CURRENT_ROUTE, &current) != 0) return false;
  uint8_t* g = current + PDM_REC_GUIDE_DATA;
  PATH_PutLe16(g + PDM_GD_PARCELS_WORD, PATH_Le16(g + PDM_GD_LINKS_WORD));
  PATH_PutLe16(g + PDM_GD_LINKS_WORD, PDM_REBUILT_LINKS_WORD);
  PATH_PutLe16(g + PDM_GD_LINK_COUNT, 0);
  PATH_PutLe16(g + PDM_GD_PARCEL_COUNT, 0);
  PATH_PutLe16(g + PDM_GD_FACILITY_COUNT, 0);
  std::memset(g + PDM_REBUILT_LINKS, 0, PDM_REBUILT_MAX_LINKS * PDM_LINK_ENTRY_SIZE);
  RT_GuideArea area;
  area.base = g;
  area.size = PDM_CURRENT_ROUTE_EXTENT - PDM_REC_GUIDE_DATA;
  area.maxLinks = PDM_REBUILT_MAX_LINKS;
  area.maxParcels = PDM_REBUILT_MAX_PARCELS;
  area.maxFacilities = PDM_MAX_FACILITIES;
  KWI_ParcelAccessor accessor;
  KWI_BlockView parcel;
  if (!ReadParcel(Code(kColumn, kRow), &accessor, &parcel)) return false;
  uint32_t written = 0;
  for (const Stored& s : stored) {
    for (uint32_t k = 0; k <= s.span; ++k) {
      const uint32_t id = s.reverse ? s.first + s.span - k : s.first + k;
      RT_LinkItem item;
      if (!QueryItem(parcel, id, s.reverse, &item) || rtFillRouteLinkEntry(0, item, area) != 0) {
        ADD_FAILURE() << "map link " << id << " not rebuilt";
        return false;
      }
      if (k == 0 && s.sectionStart) g[PDM_REBUILT_LINKS + PDM_LINK_ENTRY_SIZE * written + 7] |= 0x40;
      ++written;
    }
  }
  return true;
}

bool RouteFixture::FillRing() {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1) return false;
  KWI_ParcelAccessor accessor;
  KWI_BlockView parcel;
  if (!ReadParcel(Code(kColumn, kRow), &accessor, &parcel)) return false;
  std::vector<GUD_LinkRecord> ring;
  const uint16_t n = route.GetLinkCount();
  for (uint16_t k = 0; k < n; ++k) {
    uint8_t id[6];
    route.GetLinkId(k, id);
    RT_LinkItem item;
    if (!QueryItem(parcel, PATH_LinkRefFirst(id), route.IsLinkFlagSet(k) ? 1 : 0, &item)) return false;
    // The reader names a link that begins a section a section end (the end of the section before).
    const uint8_t sectionStart = route.IsSectionEnd(k) ? 1 : 0;
    const uint8_t via = route.IsSectionBoundary(k) && route.IsLastLink(k) == 0 ? 1 : 0;
    ring.push_back(RingRecordOf(item, static_cast<int16_t>(k), sectionStart, via));
  }
  LoadRouteRing(ring);
  return true;
}

GUD_AdviserEntry RouteFixture::AdviserEntryFor(const RT_LinkItem& link) {
  GUD_AdviserEntry e;
  std::memset(&e, 0, sizeof e);
  e.linkLength = static_cast<uint16_t>(GUD_LinkLength(link));
  const int road = static_cast<int>(link.head.linkId / 100) - 1;
  const size_t k = link.head.linkId % 100;
  if (road < 0 || static_cast<size_t>(road) >= roadNodes_.size() || k + 1 >= roadNodes_[road].size()) return e;
  const MapRoad& r = map_.roads[static_cast<size_t>(road)];
  const int endNode = r.shape[roadNodes_[road][link.head.direction == 0 ? k + 1 : k]].node;
  const int startNode = r.shape[roadNodes_[road][link.head.direction == 0 ? k : k + 1]].node;
  const std::string& end = map_.nodes[static_cast<size_t>(endNode)].name;
  const GEO_Pair at = NodePosition(end);
  e.longitude = at.longitude;
  e.latitude = at.latitude;
  if (map_.nodes[static_cast<size_t>(endNode)].signal) {
    const GDM_Position signal{at.longitude, at.latitude};
    std::memcpy(e.signalEntry, &signal, sizeof e.signalEntry);
  }
  // The turn at the end node onto the route's next link.
  for (size_t i = 1; i + 1 < routePath_.size(); ++i) {
    if (routePath_[i] != end || routePath_[i - 1] != map_.nodes[static_cast<size_t>(startNode)].name) continue;
    uint16_t in = 0, out = 0;
    uint32_t metres = 0;
    GEO_DistanceAndBearing(NodePosition(routePath_[i - 1]), at, &metres, &in);
    GEO_DistanceAndBearing(at, NodePosition(routePath_[i + 1]), &metres, &out);
    e.turnAngle = static_cast<int16_t>(static_cast<uint16_t>(out - in));
  }
  return e;
}
