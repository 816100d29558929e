#include "mapwriter/kwi_mapset.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <set>

#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_guidewriter.h"
#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netparcel.h"
#include "mapwriter/kwi_netwriter.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "mapwriter/kwi_tollwriter.h"
#include "maptext/maptext.h"

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

const char kUnnamedTollGate[] = "料金所";

// A shape point list holds at most 2,047 point records.
constexpr size_t kMaxPoints = 2000;
// Parcels of level 0 with more road pieces than this are divided 2 x 2.
constexpr size_t kDivideAbove = 120;
// The device's memory block for the route network file table.
constexpr uint32_t kNetFileTableBlock = 81920;
// ROAD.TBL's block holds the table and, in its last 4 bytes, the size loaded.
constexpr size_t kRoadTableCapacity = 22528 - 4;
// A road's name number is the low 14 bits of its name word.
constexpr size_t kMaxRoadNames = 0x3FFF;

struct Rect {
  int64_t west, south, east, north;  // [west, east) x [south, north)
  bool Has(const MapPoint& p) const { return p.lon >= west && p.lon < east && p.lat >= south && p.lat < north; }
};

struct Piece {
  int road;
  std::vector<MapShapePoint> points;
  bool startsAtNode, endsAtNode;
};

struct Geometry {
  const KWW_Level* level;
  int64_t pw, ph;  // parcel size
  int cols1, cols2, cols3, rows1, rows2, rows3;
};

uint16_t Packed(int64_t v) {
  if (v < 0) v = 0;
  if (v > 4095) v = 4095;
  return static_cast<uint16_t>(v);
}

uint16_t Attributes(const MapRoad& r) {
  uint16_t oneway = r.oneway == MapOneWay::Forward ? 1 : r.oneway == MapOneWay::Backward ? 2 : 0;
  return static_cast<uint16_t>((static_cast<uint16_t>(r.kind) << 8) | (oneway << 2) | (r.toll ? 2 : 0) |
                               (r.ramp ? 1 : 0));
}

// The roads that rise to the upper level: those of the level network's kinds, whose nodes the parcel
// records mark as the places where an access route may end.
bool Coarse(const MapRoad& r) { return ((KWW_NET_KINDS_MAIN >> static_cast<uint32_t>(r.kind)) & 1) != 0; }
bool NotMinor(const MapRoad& r) { return r.kind != MapRoadKind::Minor; }
// The roads of the join level, where the two trees of a far search meet: the expressways and the
// national roads, the long ways across the country (a unit over the whole map of every main road
// would name more nodes than a unit may).
bool Expressways(const MapRoad& r) {
  return r.kind == MapRoadKind::Expressway || r.kind == MapRoadKind::UrbanExpressway;
}
bool Trunk(const MapRoad& r) { return Expressways(r) || r.kind == MapRoadKind::National; }

// The level code of the join level, and its map level: a parcel a grid square, in which the join
// unit's node positions and route planning's links of that level are placed.
constexpr int kJoinCode = 4;
KWW_Level JoinMapLevel(const KWW_DataSet& set) {
  KWW_Level join;
  join.code = kJoinCode;
  for (const KWW_Level& l : set.levels)
    if (l.code == 2) join.grid1 = l.grid1;
  return join;
}

// The levels whose parcel records carry link sections: level 0 and the upper level of the route
// network. The join level's map level only places the route's links of that level (its parcels, a
// grid square each, hold no records).
bool HoldsLinkSections(const KWW_Level& l) { return l.code == 0 || l.code == 2; }

class SetBuilder {
 public:
  SetBuilder(const MapText& map, const KWW_DataSet& set) : map_(map), set_(set) { NameRoads(); }

  Geometry GeometryOf(const KWW_Level& l) const {
    Geometry g{&l, 0, 0, l.grid1.cols, l.grid2.cols, l.grid3.cols, l.grid1.rows, l.grid2.rows, l.grid3.rows};
    g.pw = (static_cast<int64_t>(set_.east) - set_.west) / (g.cols1 * g.cols2 * g.cols3);
    g.ph = (static_cast<int64_t>(set_.north) - set_.south) / (g.rows1 * g.rows2 * g.rows3);
    return g;
  }

  // The parcel rectangle of parcel n of cell (cell1, cell2).
  Rect ParcelRect(const Geometry& g, int cell1, int cell2, int n) const {
    int64_t col = (cell1 % g.cols1) * g.cols2 * g.cols3 + (cell2 % g.cols2) * g.cols3 + n % g.cols3;
    int64_t row = (cell1 / g.cols1) * g.rows2 * g.rows3 + (cell2 / g.cols2) * g.rows3 + n / g.cols3;
    Rect r{set_.west + col * g.pw, set_.south + row * g.ph, 0, 0};
    r.east = r.west + g.pw;
    r.north = r.south + g.ph;
    return r;
  }

  // The roads with a point in each parcel of a level, by global parcel column and row.
  const std::vector<int>* Candidates(const KWW_Level& l, const Rect& rect) {
    auto& byParcel = candidates_[l.code];
    Geometry g = GeometryOf(l);
    if (byParcel.empty()) {
      byParcel[-1];  // built
      for (size_t k = 0; k < map_.roads.size(); ++k) {
        for (const MapShapePoint& p : map_.roads[k].shape) {
          int64_t col = (p.pos.lon - set_.west) / g.pw, row = (p.pos.lat - set_.south) / g.ph;
          std::vector<int>& v = byParcel[row * 1000000 + col];
          if (v.empty() || v.back() != static_cast<int>(k)) v.push_back(static_cast<int>(k));
        }
      }
    }
    int64_t col = (rect.west - set_.west) / g.pw, row = (rect.south - set_.south) / g.ph;
    auto it = byParcel.find(row * 1000000 + col);
    return it == byParcel.end() ? nullptr : &it->second;
  }

  std::vector<Piece> Pieces(const KWW_Level& l, const Rect& rect, const std::vector<int>* roads) const {
    std::vector<Piece> out;
    // The join level's map level only places the route's links of that level: a parcel record of
    // its roads would answer the lookups by which a route's shape finds its links on the levels.
    if (!roads || l.code >= kJoinCode) return out;
    for (int k : *roads) {
      const MapRoad& road = map_.roads[static_cast<size_t>(k)];
      if (l.code >= 2 && !Coarse(road)) continue;
      Piece cur{k, {}, false, false};
      for (size_t i = 0; i < road.shape.size(); ++i) {
        const MapShapePoint& p = road.shape[i];
        // The coarse level keeps a road's nodes only.
        if (l.code >= 2 && p.node < 0) continue;
        if (rect.Has(p.pos)) {
          if (cur.points.empty()) cur.startsAtNode = p.node >= 0;
          cur.points.push_back(p);
          cur.endsAtNode = p.node >= 0;
        } else if (!cur.points.empty()) {
          out.push_back(cur);
          cur.points.clear();
        }
      }
      if (!cur.points.empty()) out.push_back(cur);
    }
    return out;
  }

  // The link section of a level-0 record: its cell among the link sections and its selector word
  // (0xC000 a whole parcel; a sub-parcel 0x4000 with the division in bits 8-9, row and column).
  struct LinkRecord {
    KWW_LinkCell cell;
    uint16_t selector;
  };

  KWW_LinkCell LinkCellOf(const Geometry& g, const Rect& r, int sub) const {
    return {static_cast<int>((r.west - set_.west) / g.pw), static_cast<int>((r.south - set_.south) / g.ph), sub};
  }

  // Whether the link sections of the level hold a record of the parcel (whole or one of its
  // sub-parcels).
  bool HasLinkSection(const Geometry& g, const Rect& r) const {
    auto level = links_.find(g.level->code);
    if (level == links_.end()) return false;
    const KWW_LinkCell whole = LinkCellOf(g, r, -1);
    auto it = level->second.sections.lower_bound(whole);
    return it != level->second.sections.end() && std::get<0>(it->first) == std::get<0>(whole) &&
           std::get<1>(it->first) == std::get<1>(whole);
  }

  // The link sections of every parcel of a level, made once. On level 0 a parcel is divided as Cell
  // divides it, and its records carry what only the level-0 readers read: the guidance entries, the
  // road names and the turn regulations (guidance and the parcel-road search walk level 0 alone).
  // An upper level's records hold the links of its road classes, whole parcels each: the travel time
  // of a route link of that level reads its sub-links there, one parcel record at a time.
  bool LinkSections(const KWW_Level& l, std::string* error) {
    if (!linksBuilt_.insert(l.code).second) return true;
    Geometry g = GeometryOf(l);
    KWW_LinkGrid grid;
    grid.west = set_.west;
    grid.south = set_.south;
    grid.parcelWidth = g.pw;
    grid.parcelHeight = g.ph;
    grid.columns = g.cols1 * g.cols2 * g.cols3;
    grid.rows = g.rows1 * g.rows2 * g.rows3;
    grid.subColumns = l.sub[0].cols;
    grid.subRows = l.sub[0].rows;
    KWW_MapLinkSections& sections = links_[l.code];
    if (l.code != 0) {
      // A record holds every shape point of its links as a point entry (a route link's sub-links are
      // its segments, one id each), eight words or more a point in a section of at most 65,535: where
      // the level's roads crowd a parcel past that, its lesser classes are left out of the records
      // of the whole level, down to the expressways; the readers look a link missing here up on
      // level 0.
      grid.regulations = false;
      for (uint32_t kinds : {KWW_NET_KINDS_MAIN, 0x0Fu, 0x07u, 0x03u}) {
        grid.roads = [kinds](const MapRoad& r) { return ((kinds >> static_cast<uint32_t>(r.kind)) & 1) != 0; };
        std::string tooLarge;
        if (KWW_BuildMapLinkSections(map_, grid, &sections, &tooLarge)) {
          upperKinds_ = kinds;
          return true;
        }
      }
      sections = KWW_MapLinkSections();
      upperKinds_ = 0;
      return true;
    }
    std::map<std::pair<int, int>, bool> divided;
    grid.divided = [&](int column, int row) {
      auto it = divided.find({column, row});
      if (it != divided.end()) return it->second;
      Rect r{set_.west + column * g.pw, set_.south + row * g.ph, 0, 0};
      r.east = r.west + g.pw;
      r.north = r.south + g.ph;
      bool d = Pieces(l, r, Candidates(l, r)).size() > kDivideAbove;
      divided[{column, row}] = d;
      return d;
    };
    if (guidance_) grid.guideEntry = [this](int road, int node) { return guidance_->EntryAtNode(road, node); };
    grid.linkNames = true;
    return KWW_BuildMapLinkSections(map_, grid, &sections, error);
  }

  std::string LinkParcelBytes(KWW_ParcelBlock b, const KWW_MapLinkSections& sections, const Rect& parcel,
                              const LinkRecord& links) const {
    b.attribute = links.selector;
    // The level list's attribute is what a link candidate keeps to read its record again: the
    // selector names the sub-parcel.
    for (auto& level : b.levels) level.second = links.selector;
    MapPoint sw{static_cast<int32_t>(parcel.west), static_cast<int32_t>(parcel.south)};
    MapPoint se{static_cast<int32_t>(parcel.east), static_cast<int32_t>(parcel.south)};
    MapPoint nw{static_cast<int32_t>(parcel.west), static_cast<int32_t>(parcel.north)};
    b.scaled[0] = KWW_UnitWord(MapPoint_DistanceMetres(sw, se));
    b.scaled[1] = KWW_UnitWord(MapPoint_DistanceMetres(sw, nw));
    auto it = sections.sections.find(links.cell);
    if (it != sections.sections.end()) b.subRecords[0] = KWW_LinkSectionBytes(it->second);
    else b.subRecords.erase(0);
    // Sub-record 2 of a record with a link section is its link name data (where guidance reads a
    // link's road name), not the shape list of the plain parcel block.
    auto names = sections.names.find(links.cell);
    if (names != sections.names.end()) b.subRecords[2] = KWW_GuideRecordBytes(names->second);
    else b.subRecords.erase(2);
    return KWW_ParcelRecordBytes(b);
  }

  // The parcel data block of the pieces, positions relative to the parcel rectangle.
  std::string ParcelBlock(const KWW_Level& l, const Rect& parcel, std::vector<Piece> pieces, uint32_t latWord,
                          uint32_t lonWord, const LinkRecord* linkRecord = nullptr) const {
    size_t total = 0;
    for (const Piece& p : pieces) total += p.points.size();
    // Thin the inner shape points evenly until the list fits; piece ends stay.
    size_t step = 1;
    while (total > kMaxPoints) {
      ++step;
      total = 0;
      for (const Piece& p : pieces) total += p.points.size() <= 2 ? p.points.size() : 2 + (p.points.size() - 2) / step;
    }
    std::vector<KWW_ShapePoint> shape;
    std::vector<KWW_LinkRecord> links;
    std::map<int, KWW_NodeRecord> nodes;
    auto local = [&](const MapPoint& p) {
      return std::make_pair(Packed((p.lon - parcel.west) * 4096 / (parcel.east - parcel.west)),
                            Packed((p.lat - parcel.south) * 4096 / (parcel.north - parcel.south)));
    };
    for (const Piece& p : pieces) {
      if (shape.size() >= kMaxPoints) break;
      const MapRoad& road = map_.roads[p.road];
      KWW_LinkRecord link;
      link.value = static_cast<uint32_t>(p.road + 1) & 0x7FFFFFFF;
      auto name = nameIds_.find(road.name);
      if (name != nameIds_.end()) {
        link.value |= 0x80000000u;
        link.trailing = name->second;
      }
      link.word3 = Attributes(road);
      double metres = 0;
      for (size_t i = 1; i < p.points.size(); ++i) metres += MapPoint_DistanceMetres(p.points[i - 1].pos, p.points[i].pos);
      link.opt[0] = p.startsAtNode ? static_cast<uint16_t>(p.points.front().node + 1) : 0xFFFF;
      link.opt[1] = p.endsAtNode ? static_cast<uint16_t>(p.points.back().node + 1) : 0xFFFF;
      link.opt[2] = static_cast<uint16_t>(std::min(metres + 0.5, 65535.0));
      link.g = 0x800;
      link.shapeStart = static_cast<uint32_t>(shape.size());
      for (size_t i = 0; i < p.points.size(); ++i) {
        bool keep = i == 0 || i + 1 == p.points.size() || (i % step) == 0;
        if (!keep) continue;
        auto [x, y] = local(p.points[i].pos);
        KWW_ShapePoint sp;
        sp.x = x;
        sp.y = y;
        shape.push_back(sp);
      }
      link.shapeCount = static_cast<uint16_t>(shape.size() - link.shapeStart);
      links.push_back(link);
      for (const MapShapePoint* end : {&p.points.front(), &p.points.back()}) {
        if (end->node < 0 || nodes.count(end->node)) continue;
        auto [x, y] = local(end->pos);
        KWW_NodeRecord n;
        n.id = static_cast<uint32_t>(end->node + 1);
        n.words = {x, y};
        nodes[end->node] = n;
      }
    }
    KWW_ParcelBlock b;
    b.id1 = latWord;
    b.id2 = lonWord;
    b.levels = {{l.code, 0}};
    std::vector<KWW_NodeRecord> nodeList;
    for (auto& [k, n] : nodes) nodeList.push_back(n);
    if (!nodeList.empty()) b.subRecords[0] = KWW_NodeArea(nodeList);
    if (!links.empty()) b.subRecords[1] = KWW_LinkList(0, links);
    if (!shape.empty()) b.subRecords[2] = KWW_ShapeList(shape);
    if (!linkRecord) return KWW_ParcelBlockBytes(b);
    return LinkParcelBytes(b, links_.at(l.code), parcel, *linkRecord);
  }

  bool Cell(const KWW_Level& l, int cell1, int cell2, uint32_t at, KWW_CellBlock* out, std::string* error) {
    Geometry g = GeometryOf(l);
    const bool linked = HoldsLinkSections(l);
    if (linked && !LinkSections(l, error)) return false;
    KWW_DirectoryBlock dir;
    // Level 2 keeps its parcel data in a file of its own named by the directory (type 100).
    dir.type = l.code == 2 ? 100 : 0;
    std::string file = "PD0" + std::to_string((l.code + 10) / 10) + std::to_string((l.code + 10) % 10) + ".KWI";
    int parcels = g.cols3 * g.rows3;
    std::vector<KWW_ParcelEntry> guided;  // the parcels' guidance records, when any has one
    for (int n = 0; n < parcels; ++n) {
      Rect r = ParcelRect(g, cell1, cell2, n);
      uint32_t latWord = KWW_CodeWord(static_cast<int32_t>(r.south));
      uint32_t lonWord = KWW_CodeWord(static_cast<int32_t>(r.west));
      KWW_ParcelEntry e;
      e.file = dir.type == 100 ? file : "";
      const std::vector<int>* roads = Candidates(l, r);
      std::vector<Piece> pieces = Pieces(l, r, roads);
      // A road may cross a parcel without a shape point in it: its link sections cut it at the
      // parcel's edges, and the parcel is written for them.
      if (pieces.empty() && !(linked && HasLinkSection(g, r))) {
        dir.parcels.push_back(e);
        continue;
      }
      if (guidance_ && l.code == 0) {
        const std::string* record = guidance_->Record((r.west - set_.west) / g.pw, (r.south - set_.south) / g.ph);
        if (record) {
          guided.resize(static_cast<size_t>(parcels));
          guided[static_cast<size_t>(n)].kind = KWW_ParcelEntry::kSingle;
          guided[static_cast<size_t>(n)].data = *record;
        }
      }
      if (l.code == 0 && pieces.size() > kDivideAbove) {
        e.kind = KWW_ParcelEntry::kDivided;
        e.which = 1;
        const KWW_Grid& sub = l.sub[0];
        for (int k = 0; k < sub.cols * sub.rows; ++k) {
          int64_t w = (r.east - r.west) / sub.cols, h = (r.north - r.south) / sub.rows;
          Rect q{r.west + (k % sub.cols) * w, r.south + (k / sub.cols) * h, 0, 0};
          q.east = (k % sub.cols == sub.cols - 1) ? r.east : q.west + w;
          q.north = (k / sub.cols == sub.rows - 1) ? r.north : q.south + h;
          std::vector<Piece> part = Pieces(l, q, roads);
          LinkRecord links{LinkCellOf(g, r, k), static_cast<uint16_t>(0x4100 | ((k / sub.cols) << 4) | (k % sub.cols))};
          const bool held = !part.empty() || links_.at(l.code).sections.count(links.cell) != 0;
          e.subBlocks.push_back(held ? ParcelBlock(l, r, part, latWord, lonWord, &links) : std::string());
          if (held) ++blocks_;
        }
      } else {
        e.kind = KWW_ParcelEntry::kSingle;
        LinkRecord links{LinkCellOf(g, r, -1), 0xC000};
        e.data = ParcelBlock(l, r, pieces, latWord, lonWord, linked ? &links : nullptr);
        ++blocks_;
      }
      dir.parcels.push_back(e);
    }
    if (!guided.empty()) {
      guided.resize(static_cast<size_t>(parcels));
      dir.guideParcels = guided;
    }
    return KWW_DirectoryBlockBytes(dir, at, set_.unitS, set_.unitA, &named_, out, error);
  }

  // The guidance records of level 0, laid into its directories' second entry tables. Link sections
  // made before (for the places the records' references name) are made again with the node words
  // that name the records' entries; the places stay as they were.
  void SetGuidance(const KWW_MapGuidance* guidance) {
    guidance_ = guidance;
    linksBuilt_.erase(0);
  }
  // The link sections of a level as made so far.
  const KWW_MapLinkSections* Links(const KWW_Level& l, std::string* error) {
    return LinkSections(l, error) ? &links_.at(l.code) : nullptr;
  }

  // The route network's levels (codes 0 and 2), built together: a node that a unit of the level
  // above holds too gets its level-correspondence record there, by which a search climbs.
  // A unit holds its level's road network inside its box (level 0 every road, or without the minor
  // streets when thinned, or its main roads alone; the level above the main roads); links that cross into a neighbouring
  // unit name that unit's block. Each second-grid cell is one unit, or, when a cell holds more nodes
  // than the entry ranges can name, every cell of the level is split alike into s x s units of whole
  // parcels (s dividing the parcel division): unit (first-grid cell x second-grid cells + second-grid
  // cell) x s x s + sub-row x s + sub-column. A reader tells s from the level's unit count. The
  // blocks of a level share one layout: its entry's record-length words are the first block's.
  bool NetLevels(std::vector<KWW_NetLevel>* levels, int wanted, std::string* error) const {
    std::vector<KWW_NetBlockLayout> layouts;
    std::vector<size_t> firstOf;
    for (const KWW_Level& l : set_.levels) {
      if (l.code != 0 && l.code != 2) continue;
      if (static_cast<int>(levels->size()) >= wanted) break;
      std::vector<KWW_NetBlockLayout> level;
      if (!LevelLayouts(l, &level, error)) return false;
      KWW_NetLevel nl;
      nl.code = l.code;
      levels->push_back(nl);
      firstOf.push_back(layouts.size());
      layouts.insert(layouts.end(), level.begin(), level.end());
    }
    firstOf.push_back(layouts.size());
    std::vector<KWW_NetBlock> blocks;
    if (!KWW_BuildNetBlocks(map_, layouts, &blocks, error)) return false;
    for (size_t k = 0; k < levels->size(); ++k) {
      KWW_NetLevel& nl = (*levels)[k];
      for (size_t b = firstOf[k]; b < firstOf[k + 1]; ++b) {
        nl.units.push_back(blocks[b].bytes);
        // The unit's region record: its box, and the unit of the next level whose box holds its
        // middle (a search reaching the level above from here loads that one).
        const KWW_NetBlockLayout& u = layouts[b];
        KWW_NetRegion region{u.southWest.lon, u.southWest.lat, u.northEast.lon, u.northEast.lat, 0};
        const int64_t midLon = (static_cast<int64_t>(u.southWest.lon) + u.northEast.lon) / 2;
        const int64_t midLat = (static_cast<int64_t>(u.southWest.lat) + u.northEast.lat) / 2;
        if (k + 1 < levels->size()) {
          for (size_t a = firstOf[k + 1]; a < firstOf[k + 2]; ++a) {
            const KWW_NetBlockLayout& up = layouts[a];
            if (midLon >= up.southWest.lon && midLon < up.northEast.lon && midLat >= up.southWest.lat &&
                midLat < up.northEast.lat)
              region.upper = static_cast<uint16_t>(a - firstOf[k + 1]);
          }
        }
        nl.regions.push_back(region);
      }
      for (int w = 0; w < 5; ++w)
        nl.sizes[w] = firstOf[k] < firstOf[k + 1] ? static_cast<uint16_t>(blocks[firstOf[k]].recordLengths[w] / 2) : 0;
    }
    // The two-tree search holds the start's and the goal's unit of each level; a far route that
    // crosses a third unit of the upper level is found only where both trees climb into one unit
    // over them all. The upper units' region records name it already: their count word is 0.
    if (wanted >= 3 && levels->size() == 2 && (*levels)[1].units.size() > 1) {
      KWW_NetLevel join;
      if (!JoinLevel(&join, error)) return false;
      if (!join.units.empty()) levels->push_back(join);
    }
    return true;
  }

  // The join level: one unit over the whole map holding its trunk roads. It is built apart from the
  // levels below, whose nodes name no counterpart in it: a search finds an upper node's counterpart
  // on the join level by the identifiers of its links, which every level gives a link alike.
  bool JoinLevel(KWW_NetLevel* out, std::string* error) const {
    const Geometry g = GeometryOf(JoinMapLevel(set_));
    KWW_NetBlockLayout layout;
    layout.level = kJoinCode;
    layout.box = true;
    layout.southWest = {set_.west, set_.south};
    layout.northEast = {set_.east, set_.north};
    layout.parcelOrigin = layout.southWest;
    layout.parcelWidth = static_cast<int32_t>(g.pw);
    layout.parcelHeight = static_cast<int32_t>(g.ph);
    layout.roads = Trunk;
    // A national road runs on through every town it joins, a node at each of its crossings: over a
    // large country they pass the nodes a unit may name, and the join unit keeps the expressways
    // alone rather than leave the map unwritten.
    size_t nodes = KWW_NetBlockNodeCount(map_, {layout});
    if (nodes > KWW_NET_MAX_NODES) {
      layout.roads = Expressways;
      nodes = KWW_NetBlockNodeCount(map_, {layout});
      // Without them there is nothing for the trees to meet on.
      if (nodes == 0) return true;
    }
    // The entry ranges name a node in 10 bits; a larger join unit goes without them (no search end
    // lies on this level, where route planning would look an end's link up in them).
    layout.linkRanges = nodes <= KWW_NET_MAX_RANGED_NODES;
    std::vector<KWW_NetBlock> blocks;
    if (!KWW_BuildNetBlocks(map_, {layout}, &blocks, error)) return false;
    out->code = kJoinCode;
    out->units = {blocks[0].bytes};
    out->regions = {KWW_NetRegion{set_.west, set_.south, set_.east, set_.north, 0}};
    for (int w = 0; w < 5; ++w) out->sizes[w] = static_cast<uint16_t>(blocks[0].recordLengths[w] / 2);
    return true;
  }

  // The unit layouts of a level, split as little as its entry ranges allow.
  bool LevelLayouts(const KWW_Level& l, std::vector<KWW_NetBlockLayout>* layouts, std::string* error) const {
    Geometry g = GeometryOf(l);
    for (int split = 1; split <= g.cols3 && split <= g.rows3; ++split) {
      if (g.cols3 % split != 0 || g.rows3 % split != 0) continue;
      *layouts = NetLayouts(l, g, split);
      if (KWW_NetBlockNodeCount(map_, *layouts) <= KWW_NET_MAX_RANGED_NODES) return true;
    }
    return Fail(error, "the network of level " + std::to_string(l.code) + " cannot be split into units of at most 1,024 nodes");
  }

  // The unit layouts of a level whose second-grid cells are split `split` x `split`.
  std::vector<KWW_NetBlockLayout> NetLayouts(const KWW_Level& l, const Geometry& g, int split) const {
    const int cells1 = g.cols1 * g.rows1, cells2 = g.cols2 * g.rows2, parts = split * split;
    const int64_t uw = g.pw * (g.cols3 / split), uh = g.ph * (g.rows3 / split);
    std::vector<KWW_NetBlockLayout> layouts;
    for (int u = 0; u < cells1 * cells2 * parts; ++u) {
      const int cell = u / parts, part = u % parts;
      const int c1 = cell / cells2, c2 = cell % cells2;
      const int64_t col = ((c1 % g.cols1) * g.cols2 + c2 % g.cols2) * split + part % split;
      const int64_t row = ((c1 / g.cols1) * g.rows2 + c2 / g.cols2) * split + part / split;
      KWW_NetBlockLayout layout;
      layout.level = l.code;
      layout.blockNo = static_cast<uint16_t>(u);
      layout.box = true;
      const int64_t mx = split > 1 ? uw / 8 : 0, my = split > 1 ? uh / 8 : 0;
      layout.southWest = {static_cast<int32_t>(set_.west + col * uw - mx), static_cast<int32_t>(set_.south + row * uh - my)};
      layout.northEast = {static_cast<int32_t>(set_.west + (col + 1) * uw + mx), static_cast<int32_t>(set_.south + (row + 1) * uh + my)};
      // Node positions in the level's own parcels, where route planning places the route's links.
      layout.parcelOrigin = {static_cast<int32_t>(set_.west), static_cast<int32_t>(set_.south)};
      layout.parcelWidth = static_cast<int32_t>(g.pw);
      layout.parcelHeight = static_cast<int32_t>(g.ph);
      if (l.code >= 2)
        layout.roads = Coarse;
      else if (thinning_ == 1)
        layout.roads = NotMinor;
      else if (thinning_ >= 2)
        layout.roads = Coarse;
      // Route planning finds the network link of a search end through the entry ranges.
      layout.linkRanges = true;
      layouts.push_back(layout);
    }
    return layouts;
  }

  // ROAD.TBL is loaded whole into its block at start, and a link names its road by the low 14 bits
  // of its name word: a table past either bound fails to load and leaves every road nameless. A map
  // whose names fit keeps them in the order the roads come; a larger one (a country's streets) names
  // its greater roads first, and the roads whose names are left out carry none.
  void NameRoads() {
    std::map<std::string, std::pair<int, size_t>> rank;  // name -> (best road kind, first road)
    std::vector<std::string> order;
    for (size_t i = 0; i < map_.roads.size(); ++i) {
      const MapRoad& r = map_.roads[i];
      if (r.name.empty()) continue;
      auto [at, fresh] = rank.try_emplace(r.name, static_cast<int>(r.kind), i);
      if (fresh) order.push_back(r.name);
      at->second.first = std::min(at->second.first, static_cast<int>(r.kind));
    }
    std::vector<std::string> ansi;
    ansi.reserve(order.size());
    for (const std::string& name : order) ansi.push_back(KWW_ToAnsi(name));
    std::vector<size_t> kept(order.size());
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = i;
    if (KWW_RoadTableSize(ansi) > kRoadTableCapacity || ansi.size() > kMaxRoadNames) {
      std::stable_sort(kept.begin(), kept.end(),
                       [&](size_t a, size_t b) { return rank[order[a]].first < rank[order[b]].first; });
      size_t n = 0, text = 0;
      for (; n < kept.size() && n < kMaxRoadNames; ++n) {
        size_t more = (text + 1) / 2 * 2 + ansi[kept[n]].size() + 1;
        if (KWW_RoadTableSize(n + 1, more) > kRoadTableCapacity) break;
        text = more;
      }
      kept.resize(n);
      std::sort(kept.begin(), kept.end());
    }
    for (size_t i : kept) {
      names_.push_back(ansi[i]);
      nameIds_[order[i]] = static_cast<uint16_t>(names_.size());
    }
  }

  const std::vector<std::string>& Names() const { return names_; }
  KWW_NamedFiles& Named() { return named_; }
  size_t Blocks() const { return blocks_; }
  uint32_t UpperLinkKinds() const { return upperKinds_; }
  // 0 every road in level 0's network, 1 without the minor streets, 2 the main roads alone.
  void SetThinning(int thinning) { thinning_ = thinning; }

 private:
  int thinning_ = 0;
  const MapText& map_;
  const KWW_DataSet& set_;
  std::vector<std::string> names_;
  std::map<std::string, uint16_t> nameIds_;
  KWW_NamedFiles named_;
  const KWW_MapGuidance* guidance_ = nullptr;
  size_t blocks_ = 0;
  std::map<int, std::map<int64_t, std::vector<int>>> candidates_;
  std::set<int> linksBuilt_;
  uint32_t upperKinds_ = 0;
  std::map<int, KWW_MapLinkSections> links_;  // by level code
};
}  // namespace

uint32_t KWW_CodeWord(int32_t corner) { return KWW_SignMag24(corner) << 8; }

bool KWW_BuildMapDataSet(const MapText& map, KWW_DeviceSet* out, std::string* error, const KWW_MapSetOptions& options) {
  *out = KWW_DeviceSet();
  KWW_Squares squares;
  if (!KWW_SquaresOfMap(map, &squares, error)) return false;
  KWW_DataSet set = KWW_GridSquaresDataSet(squares);
  // The route network index must fit its 1,024-byte block in whole size units.
  set.unitS = 512;
  SetBuilder builder(map, set);
  // Guidance data of the route level (0): records per parcel, the pictures beside the map data.
  KWW_MapGuidance guidance;
  for (const KWW_Level& l : set.levels) {
    if (l.code != 0) continue;
    Geometry g = builder.GeometryOf(l);
    // The ways on that direction codes cannot tell apart name their links as the sections lay them out.
    const KWW_MapLinkSections* links = map.guides.empty() ? nullptr : builder.Links(l, error);
    if (!map.guides.empty() && !links) return false;
    const KWW_GuideWayRefs refs = links ? KWW_LinkSectionWayRefs(map, *links) : KWW_GuideWayRefs();
    if (!guidance.Build(map, set.west, set.south, g.pw, g.ph, set.unitS, set.unitA, error, refs)) return false;
  }
  builder.SetGuidance(&guidance);
  set.header.illustFile = map.illustFile;
  set.cellBlock = [&](const KWW_Level& l, int c1, int c2, uint32_t at, KWW_CellBlock* cb, std::string* e) {
    return builder.Cell(l, c1, c2, at, cb, e);
  };
  KWW_NetSet net;
  net.mode = 0;
  net.tableFile = "NET.KWI";
  const bool severalSquares = squares.east * squares.north > 1;
  int thinning = options.thinning == KWW_StreetThinning::On ||
                         (options.thinning == KWW_StreetThinning::Auto && severalSquares)
                     ? 1
                     : 0;
  KWW_NetOutput netOut;
  for (;;) {
    builder.SetThinning(thinning);
    net.levels.clear();
    netOut = KWW_NetOutput();
    if (!builder.NetLevels(&net.levels, std::max(options.networkLevels, 1), error)) return false;
    if (!KWW_BuildNetwork(net, set.unitS, set.unitA, 0, &netOut, error)) return false;
    // Too many units: the same levels with fewer of the lesser roads. The parcel-road search joins
    // an end on a road left out to the main roads, which every level keeps.
    if (netOut.tableSize <= kNetFileTableBlock || options.thinning != KWW_StreetThinning::Auto || thinning >= 2) break;
    ++thinning;
  }
  // The device loads the whole file table into one fixed block: a network of more units than it
  // holds would leave every far search without its regions.
  if (netOut.tableSize > kNetFileTableBlock) {
    size_t units = 0;
    for (const KWW_NetLevel& l : net.levels) units += l.units.size();
    return Fail(error, "the route network's file table (" + std::to_string(units) + " units, " +
                           std::to_string(netOut.tableSize) + " bytes) outgrows the device's " +
                           std::to_string(kNetFileTableBlock) + "-byte block: the map's " + (thinning >= 2 ? "main roads" : thinning == 1 ? "main and general roads" : "streets") +
                           " are too dense for units of 1,024 nodes");
  }
  // The join level's links are placed in parcels of its own map level.
  if (net.levels.size() >= 3) set.levels.push_back(JoinMapLevel(set));
  set.items.push_back({1, "", netOut.index});
  KWW_Output kiwi;
  if (!KWW_Build(set, &kiwi, error)) return false;
  const std::string root = KWW_MAP_ROOT;
  for (auto& [name, bytes] : kiwi.files) out->files[root + name] = bytes;
  for (auto& [name, bytes] : netOut.files) out->files[root + name] = bytes;
  for (auto& [name, bytes] : builder.Named()) out->files[root + name] = bytes;
  out->files[root + "ROAD.TBL"] = KWW_RoadTable(builder.Names());
  KWW_FacilityKeys keys;
  if (!KWW_FacilityKeysOf(map, &keys, error)) return false;
  std::vector<std::pair<uint16_t, std::string>> facilities;
  for (size_t i = 0; i < map.nodes.size(); ++i)
    if (keys.junctions[i] != 0) facilities.push_back({keys.junctions[i], KWW_ToAnsi(map.nodes[i].junctionName)});
  // A gate without a name of its own is called what the guidance panel calls it.
  for (size_t i = 0; i < map.tollGates.size(); ++i)
    facilities.push_back(
        {keys.gates[i], KWW_ToAnsi(map.tollGates[i].name.empty() ? kUnnamedTollGate : map.tollGates[i].name)});
  for (size_t i = 0; i < map.facilities.size(); ++i)
    if (keys.facilities[i] != 0) facilities.push_back({keys.facilities[i], KWW_ToAnsi(map.facilities[i].name)});
  out->files[root + "FACIL.TBL"] = KWW_FacilityTable(facilities);
  // Toll tables: the junctions of the toll roads and the toll gates are their gates, numbered by the
  // keys above.
  std::vector<std::pair<std::string, std::string>> tolls;
  if (!KWW_TollTablesOfMap(map, &tolls, error)) return false;
  for (auto& [name, bytes] : tolls) out->files[root + name] = bytes;
  // Highway ids: the way number of every numbered toll road, with its route number.
  std::map<uint32_t, uint32_t> hwy;
  for (const MapRoad& r : map.roads) {
    if (!r.toll || r.number <= 0 || r.id.size() < 2) continue;
    uint32_t id = static_cast<uint32_t>(std::strtoul(r.id.c_str() + 1, nullptr, 10));
    if (id) hwy[id] = static_cast<uint32_t>(r.number);
  }
  out->files[KWW_HWYID_FILE] = KWW_HwyIdTable({hwy.begin(), hwy.end()});
  if (!guidance.Pictures().empty())
    out->files[std::string("00/MAP/") + (map.illustFile.empty() ? "ILUSTMAP.DAT" : map.illustFile)] = guidance.Pictures();
  // Extension data: signals and named junctions carry an attribute word for guidance.
  KWW_ExtSet ext;
  ext.west = set.west;
  ext.south = set.south;
  ext.east = set.east;
  ext.north = set.north;
  // Stage 1 divides each grid square two by two, as the sample's one square is divided.
  const int cols1 = 2 * squares.east, rows1 = 2 * squares.north;
  ext.stages[0] = {cols1, rows1};
  ext.stages[1] = {4, 4};
  ext.stages[2] = {2, 2};
  std::map<int, std::map<int, std::map<int, KWW_ExtRecord>>> records;
  int64_t w1 = (static_cast<int64_t>(set.east) - set.west) / cols1, h1 = (static_cast<int64_t>(set.north) - set.south) / rows1;
  int64_t w2 = w1 / 4, h2 = h1 / 4, w3 = w2 / 2, h3 = h2 / 2;
  for (size_t k = 0; k < map.nodes.size(); ++k) {
    const MapNode& n = map.nodes[k];
    if (!n.signal && n.junctionName.empty()) continue;
    int64_t dx = n.pos.lon - set.west, dy = n.pos.lat - set.south;
    int c1x = static_cast<int>(std::min<int64_t>(dx / w1, cols1 - 1)), c1y = static_cast<int>(std::min<int64_t>(dy / h1, rows1 - 1));
    dx -= c1x * w1;
    dy -= c1y * h1;
    int c2x = static_cast<int>(dx / w2), c2y = static_cast<int>(dy / h2);
    dx -= c2x * w2;
    dy -= c2y * h2;
    int c3x = static_cast<int>(dx / w3), c3y = static_cast<int>(dy / h3);
    if (c2x > 3 || c2y > 3 || c3x > 1 || c3y > 1) continue;
    KWW_ExtRecord& rec = records[c1y * cols1 + c1x][c2y * 4 + c2x][c3y * 2 + c3x];
    if (rec.entries.empty()) rec.entries.push_back({});
    KWW_ExtItem item;
    item.id = static_cast<uint32_t>(k + 1);
    item.hasExtension = true;
    item.attribute = n.signal ? 1 : 2;
    rec.entries[0].items.push_back(item);
  }
  for (auto& [c1, cells2] : records) {
    auto& list = ext.cells[c1];
    list.assign(16, {});
    for (auto& [c2, cells3] : cells2) {
      list[static_cast<size_t>(c2)].assign(4, KWW_ExtCell());
      for (auto& [c3, rec] : cells3) {
        list[static_cast<size_t>(c2)][static_cast<size_t>(c3)].kind = KWW_ExtCell::kRecord;
        list[static_cast<size_t>(c2)][static_cast<size_t>(c3)].record = rec;
      }
    }
  }
  std::string extFile;
  if (!KWW_ExtDataFile(ext, &extFile, error)) return false;
  out->files[root + "EXTDATA.KWI"] = extFile;
  out->meshCode = squares.southWest;
  out->squaresEast = squares.east;
  out->squaresNorth = squares.north;
  out->parcelBlocks = builder.Blocks();
  out->upperLinkKinds = builder.UpperLinkKinds();
  out->roadNames = builder.Names().size();
  out->thinnedStreets = thinning >= 1;
  out->mainRoadsOnly = thinning >= 2;
  for (const KWW_NetLevel& l : net.levels) out->netUnits.push_back(l.units.size());
  if (!net.levels.empty())
    for (const KWW_NetRegion& r : net.levels.front().regions)
      out->lowUnitBoxes.push_back({r.west, r.south, r.east, r.north});
  out->guideEntries = guidance.EntryOffsets();
  return true;
}

bool KWW_WriteDeviceFiles(const KWW_DeviceSet& set, const std::string& deviceRoot, std::string* error) {
  for (const auto& [name, bytes] : set.files) {
    std::filesystem::path path = std::filesystem::path(deviceRoot) / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Fail(error, "cannot make " + path.parent_path().string() + ": " + ec.message());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) return Fail(error, "cannot write " + path.string());
  }
  return true;
}
