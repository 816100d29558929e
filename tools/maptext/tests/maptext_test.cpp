/*
 * Exercises the map text from both ends: fixtures are parsed and their fields compared, then
 * several are written out and parsed again to show that nothing was lost on the way. Most tests
 * start from one small shared street square, sometimes with extra lines appended, and look up its
 * nodes by name but its roads, areas and guides by position. Reordering the fixture's lines
 * therefore breaks tests that do not mention the moved line. Bad input is checked against the
 * complete error message, and a last test reads the sample map from the source tree.
 */
#include "maptext/maptext.h"

#include <gtest/gtest.h>

namespace {

// A square of four streets with a one-way diagonal, 100 m between nodes.
const char* kSquare = R"(
origin 139.5 35.5
spacing 50
grid
  a-------b
  | \     |
  |   \   |
  c-------d
end
road general name="東通り" kana="ひがしどおり" : b d
road national number=246 name="国道246号" : a b
road general : a c d
road minor oneway : a 139.5005,35.5002 d
noturn a b d
signal a d
junction b name="東インター" kana="ひがしいんたー"
facility @c name="駅前郵便局" kana="えきまえゆうびんきょく" genre=12 tel="03-1234-5678" kind="post_office" brand="日本郵便"
facility 139.5010 35.5010 name="公園"
area park name="東公園" id="w7" : a 139.5002,35.5 139.5002,35.5002 a
area sea : 139.49,35.49 139.503,35.49 139.503,35.495 139.49,35.49
line railway name="本線" : 139.499,35.5003 b
)";

// The drawing is indented by two spaces, yet c must land exactly on the origin: columns count from
// the drawing's own left edge, not from the start of the text line. Lines count upwards from the
// last one, so a, drawn three lines above c, lies 3 x 50 = 150 m north of it.
TEST(MapTextTest, GridNodesLieAtTheirCellsFromTheSouthWest) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kSquare, &map, &error)) << error;
  // Asserted before the lookups, because FindNode gives -1 for an unknown name and that must not
  // be used as an index.
  ASSERT_EQ(map.nodes.size(), 4u);
  const MapNode& a = map.nodes[map.FindNode("a")];
  const MapNode& b = map.nodes[map.FindNode("b")];
  const MapNode& c = map.nodes[map.FindNode("c")];
  const MapNode& d = map.nodes[map.FindNode("d")];
  // c is the south-west corner, the origin itself.
  EXPECT_EQ(c.pos, (MapPoint{139 * 921600 + 460800, 35 * 921600 + 460800}));
  EXPECT_EQ(a.pos.lon, c.pos.lon);
  EXPECT_GT(a.pos.lat, c.pos.lat);
  EXPECT_EQ(b.pos.lat, a.pos.lat);
  EXPECT_EQ(d.pos.lon, b.pos.lon);
  // Eight columns and three lines of 50 m.
  EXPECT_NEAR(MapPoint_DistanceMetres(c.pos, d.pos), 400.0, 0.5);
  EXPECT_NEAR(MapPoint_DistanceMetres(c.pos, a.pos), 150.0, 0.5);
}

// Roads keep the order of their lines, so indexes 0 to 3 are the streets b-d, a-b, a-c-d and the
// one-way diagonal. The toll gate test relies on the diagonal being number 3 as well.
TEST(MapTextTest, RoadsCarryTheirAttributesAndShape) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kSquare, &map, &error)) << error;
  ASSERT_EQ(map.roads.size(), 4u);
  EXPECT_EQ(map.roads[0].name, "東通り");
  EXPECT_EQ(map.roads[0].kana, "ひがしどおり");
  EXPECT_EQ(map.roads[1].kind, MapRoadKind::National);
  EXPECT_EQ(map.roads[1].number, 246);
  EXPECT_EQ(map.roads[2].shape.size(), 3u);
  const MapRoad& diag = map.roads[3];
  EXPECT_EQ(diag.oneway, MapOneWay::Forward);
  ASSERT_EQ(diag.shape.size(), 3u);
  EXPECT_EQ(diag.shape[1].node, -1);
  // Degrees are rounded to the nearest unit, not cut off. 0.0005 degrees is 460.8 units, so the
  // longitude must end at 461 units past 139.5; truncation would give 460. Adding 0.5 before the
  // cast rounds correctly here because both coordinates are positive.
  EXPECT_EQ(diag.shape[1].pos, (MapPoint{static_cast<int32_t>(139.5005 * 921600 + 0.5), static_cast<int32_t>(35.5002 * 921600 + 0.5)}));
  EXPECT_TRUE(map.nodes[map.FindNode("a")].signal);
  EXPECT_FALSE(map.nodes[map.FindNode("b")].signal);
  EXPECT_EQ(map.nodes[map.FindNode("b")].junctionKana, "ひがしいんたー");
  ASSERT_EQ(map.turns.size(), 1u);
  EXPECT_EQ(map.turns[0].via, map.FindNode("b"));
  ASSERT_EQ(map.facilities.size(), 2u);
  // A facility placed with @c keeps the node's index. The second one is given by coordinates and
  // has no brand, which must read as empty, not as left over from the line before.
  EXPECT_EQ(map.facilities[0].node, map.FindNode("c"));
  EXPECT_EQ(map.facilities[0].genre, 12);
  EXPECT_EQ(map.facilities[0].tel, "03-1234-5678");
  EXPECT_EQ(map.facilities[0].kind, "post_office");
  EXPECT_EQ(map.facilities[0].brand, "日本郵便");
  EXPECT_EQ(map.facilities[1].brand, "");
}

// Areas and lines are drawn only: they take node positions and inline points alike, and widen the
// drawing's extent without widening the network's.
TEST(MapTextTest, AreasAndLinesCarryTheirKindKeysAndPoints) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kSquare, &map, &error)) << error;
  ASSERT_EQ(map.areas.size(), 2u);
  const MapArea& park = map.areas[0];
  EXPECT_EQ(park.kind, MapAreaKind::Park);
  EXPECT_EQ(park.name, "東公園");
  EXPECT_EQ(park.id, "w7");
  ASSERT_EQ(park.ring.size(), 4u);
  // The ring names a as its first and last point but stores bare positions, so the node's own
  // position has to appear at both ends.
  EXPECT_EQ(park.ring.front(), map.nodes[map.FindNode("a")].pos);
  EXPECT_EQ(park.ring.back(), park.ring.front());
  EXPECT_EQ(map.areas[1].kind, MapAreaKind::Sea);
  ASSERT_EQ(map.lines.size(), 1u);
  EXPECT_EQ(map.lines[0].kind, MapLineKind::Railway);
  EXPECT_EQ(map.lines[0].points.back(), map.nodes[map.FindNode("b")].pos);
  MapPoint sw, ne, dsw, dne;
  map.Bounds(&sw, &ne);
  map.DrawingBounds(&dsw, &dne);
  // The sea reaches south-west to 139.49, 35.49 and the railway starts west of c, but neither
  // counts as network, so the plain bounds still begin at c.
  EXPECT_EQ(sw, map.nodes[map.FindNode("c")].pos);
  EXPECT_EQ(dsw, (MapPoint{static_cast<int32_t>(139.49 * 921600 + 0.5), static_cast<int32_t>(35.49 * 921600 + 0.5)}));
  // The north-east corner does not move: the sea ends at 139.503 E, while b and d lie 400 m east
  // of 139.5, about 0.0044 degrees at this latitude. Nothing drawn reaches beyond the square on
  // the north or east side.
  EXPECT_EQ(dne, ne);
  // Every kind must have a name that maps back to itself. The casts need kinds numbered from 0
  // without gaps, and a kind added to the enum is only covered once the count constant grows with
  // it. The same holds for the line kinds below.
  for (int k = 0; k < kMapAreaKindCount; ++k) {
    MapAreaKind kind;
    ASSERT_TRUE(MapAreaKind_FromName(MapAreaKind_Name(static_cast<MapAreaKind>(k)), &kind));
    EXPECT_EQ(static_cast<int>(kind), k);
  }
  for (int k = 0; k < kMapLineKindCount; ++k) {
    MapLineKind kind;
    ASSERT_TRUE(MapLineKind_FromName(MapLineKind_Name(static_cast<MapLineKind>(k)), &kind));
    EXPECT_EQ(static_cast<int>(kind), k);
  }
}

// A roundabout's ring links say so; the flag survives writing, and roads without it have none.
TEST(MapTextTest, RoundaboutLinksCarryTheirFlag) {
  // Two roads join the same pair of nodes in opposite directions, and only the first carries the
  // flag, so a flag that leaks from one line to the next shows up on the second.
  const char* text = R"(
origin 139.5 35.5
spacing 50
grid
  a-b
end
road general oneway roundabout : a b
road general : b a
)";
  MapText map, again;
  std::string error;
  ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
  ASSERT_EQ(map.roads.size(), 2u);
  EXPECT_TRUE(map.roads[0].roundabout);
  EXPECT_EQ(map.roads[0].oneway, MapOneWay::Forward);
  EXPECT_FALSE(map.roads[1].roundabout);
  ASSERT_TRUE(MapText_Parse(MapText_Write(map), &again, &error)) << error;
  EXPECT_TRUE(again.roads[0].roundabout);
  EXPECT_FALSE(again.roads[1].roundabout);
}

TEST(MapTextTest, WrittenTextReadsBackTheSameMap) {
  MapText map, again;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kSquare, &map, &error)) << error;
  std::string text = MapText_Write(map);
  ASSERT_TRUE(MapText_Parse(text, &again, &error)) << error << "\n" << text;
  // Writing the reread map must give the same text, which covers every field the writer puts out.
  // A field the writer left out would be missing from both texts and go unnoticed, so the checks
  // below also compare the two maps directly.
  EXPECT_EQ(MapText_Write(again), text);
  ASSERT_EQ(again.areas.size(), map.areas.size());
  ASSERT_EQ(again.lines.size(), map.lines.size());
  EXPECT_EQ(again.areas[0].ring, map.areas[0].ring);
  EXPECT_EQ(again.lines[0].points, map.lines[0].points);
  ASSERT_EQ(again.nodes.size(), map.nodes.size());
  // Compared as exact integers: one unit is about 0.0000011 degrees, so the written decimals must
  // be fine enough to round back to the same unit. Index i can serve both maps only because the
  // writer keeps the node order.
  for (size_t i = 0; i < map.nodes.size(); ++i) EXPECT_EQ(again.nodes[i].pos, map.nodes[i].pos);
  ASSERT_EQ(again.facilities.size(), map.facilities.size());
  EXPECT_EQ(again.facilities[0].brand, "日本郵便");
}

TEST(MapTextTest, TollGatesStandAtNodesAndShapePointsWithTheirNamesAndReadBack) {
  // Appended after the square because a gate needs a road through its place. The first gate stands
  // at node d; the second repeats the coordinates of the diagonal's inline point and has no name.
  const std::string text = std::string(kSquare) +
                           "tollgate @d name=\"東料金所\" kana=\"ひがしりょうきんじょ\"\ntollgate 139.5005 35.5002\n";
  MapText map, again;
  std::string error;
  ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
  ASSERT_EQ(map.tollGates.size(), 2u);
  EXPECT_EQ(map.tollGates[0].node, map.FindNode("d"));
  EXPECT_EQ(map.tollGates[0].pos, map.nodes[map.FindNode("d")].pos);
  EXPECT_EQ(map.tollGates[0].name, "東料金所");
  EXPECT_EQ(map.tollGates[0].kana, "ひがしりょうきんじょ");
  // A gate at a shape point has no node index. Its position must equal the road's point exactly,
  // which works because the same decimals round to the same units on both lines.
  EXPECT_EQ(map.tollGates[1].node, -1);
  EXPECT_EQ(map.tollGates[1].pos, map.roads[3].shape[1].pos);  // the diagonal's shape point
  EXPECT_TRUE(map.tollGates[1].name.empty());
  ASSERT_TRUE(MapText_Parse(MapText_Write(map), &again, &error)) << error;
  ASSERT_EQ(again.tollGates.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(again.tollGates[k].pos, map.tollGates[k].pos);
    EXPECT_EQ(again.tollGates[k].node, map.tollGates[k].node);
    EXPECT_EQ(again.tollGates[k].name, map.tollGates[k].name);
    EXPECT_EQ(again.tollGates[k].kana, map.tollGates[k].kana);
  }
}

TEST(MapTextTest, MistakesAreReportedWithTheirLine) {
  // A text and the complete message it must produce, with lines counted from 1. Some cases fix
  // less obvious rules. A grid without end is reported at its grid line, not at the end of the
  // text. Words before the colon are read as flags, so a road lacking the colon complains about
  // its first node name. A ring of three points fails even when closed, as the repeated first
  // point counts. Gates clash by position, so @a and 139 35 are the same place. The long gate name
  // has 31 characters, one over the limit.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"node a 139 35\nroad general : a b\n", "line 2: unknown node 'b'"},
      {"node a 139 35\nnode a 139 36\n", "line 2: node 'a' given twice"},
      {"road highway : a b\n", "line 1: road wants a road kind"},
      {"node a 139 35\nnode b 139 36\nroad general a b\n", "line 3: unknown road word 'a'"},
      {"node a 139 35\nnode b 139 36\nroad general oneway\n", "line 3: road without ':' before its points"},
      {"node a 139 35\nroad general : a 139.1,35.1\n", "line 2: a road must start and end at a node"},
      {"node a 139 35\nroad general : a\n", "line 2: a road needs at least two points"},
      {"grid\na\nend\n", "line 1: grid needs origin and spacing first"},
      {"origin 139 35\nspacing 10\ngrid\na b\n", "line 3: grid without end"},
      {"node a 139 35\nnode b 139 36\nnode c 140 36\nroad general : a b\nnoturn a b c\n",
       "line 5: noturn names nodes that no road joins"},
      {"facility 139 35 genre=3\n", "line 1: a facility needs a name"},
      {"node a 139 35 name=\"x\n", "line 1: unterminated quote"},
      {"node a 200 35\n", "line 1: node wants <name> <lon> <lat>"},
      {"bridge a b\n", "line 1: unknown line 'bridge'"},
      {"area lake : 139,35 139.1,35 139,35.1 139,35\n", "line 1: area wants an area kind"},
      {"area park : 139,35 139.1,35 139,35\n", "line 1: an area needs at least three points and the first again"},
      {"area park : 139,35 139.1,35 139,35.1 139.1,35.1\n", "line 1: an area must end at its first point"},
      {"area park size=3 : 139,35 139.1,35 139,35.1 139,35\n", "line 1: unknown area key 'size'"},
      {"area park 139,35\n", "line 1: unknown area word '139,35'"},
      {"line canal : 139,35 139.1,35\n", "line 1: line wants a line kind"},
      {"line river : 139,35\n", "line 1: a line needs at least two points"},
      {"line river : 139,35 139,35\n", "line 1: a line repeats a point"},
      {"line railway : 139,35 q\n", "line 1: unknown node 'q'"},
      {"tollgate @q\n", "line 1: tollgate at an unknown node"},
      {"tollgate q\n", "line 1: tollgate wants <lon> <lat> or @<node>"},
      {"node a 139 35\nnode b 139 36\nroad general : a b\ntollgate @a\ntollgate 139 35\n",
       "line 5: a second tollgate at one place"},
      {"node a 139 35\nnode b 139 36\nroad general : a b\ntollgate @a fee=3\n", "line 4: unknown tollgate key 'fee'"},
      {"node a 139 35\nnode b 139 36\nroad general : a b\ntollgate @a name\n", "line 4: tollgate wants key=value words"},
      {"node a 139 35\nnode b 139 36\nroad general : a b\ntollgate @b name=\"1234567890123456789012345678901\"\n",
       "line 4: a tollgate name of more than 30 characters"},
      {"node a 139 35\nnode b 139 36\nnode c 140 36\nroad general : a b\ntollgate @c\n",
       "line 5: tollgate at a place that no road passes"},
      {"node a 139 35\nnode b 139 36\nroad general : a 139.5,35.5 b\ntollgate 139.5 35.6\n",
       "line 4: tollgate at a place that no road passes"},
  };
  for (const Case& c : cases) {
    MapText map;
    std::string error;
    // The parse must fail and also give the exact wording, so rewording a message in the parser
    // means changing the table too. Map and error are fresh for each case, so no case sees what
    // another left behind.
    EXPECT_FALSE(MapText_Parse(c.text, &map, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

// Guidance data on the square: arriving at b from a, the ways on to d; a landmark near d.
const char* kGuided = R"(
roadname a b name="東通り北"
hwyfacility a b d kind=JCT side=exit suffix name="東"
sign a b d="東京" a="横浜"
offset c d kind=6 metres=150
landmark d 139.5011 35.5001 kind=496 name="12"
picture a b d metres=300 highway
lanes c d count=3 left=1 b=1@315 a=2,3@0
illustfile JCTPICS.DAT
)";

TEST(MapTextTest, GuidanceLinesCarryTheirNodesAndValuesAndReadBack) {
  MapText map, again;
  std::string error;
  ASSERT_TRUE(MapText_Parse(std::string(kSquare) + kGuided, &map, &error)) << error;
  // Six guides come from eight lines: the landmark and the picture file name are stored elsewhere.
  // Guides keep the order of their lines, so the landmark between offset and picture takes no
  // index and the picture is number 4.
  ASSERT_EQ(map.guides.size(), 6u);
  const int a = map.FindNode("a"), b = map.FindNode("b"), c = map.FindNode("c"), d = map.FindNode("d");
  const MapGuide& name = map.guides[0];
  EXPECT_EQ(name.kind, MapGuideKind::RoadName);
  EXPECT_EQ(name.from, a);
  EXPECT_EQ(name.via, b);
  EXPECT_EQ(name.name, "東通り北");
  const MapGuide& fac = map.guides[1];
  EXPECT_EQ(fac.kind, MapGuideKind::Facility);
  EXPECT_EQ(fac.to, d);
  EXPECT_EQ(fac.facility, MapFacilityKind::JCT);
  EXPECT_TRUE(fac.exitSide);
  EXPECT_TRUE(fac.suffix);
  const MapGuide& sign = map.guides[2];
  // Panels keep the order in which they are written, not that of the nodes. The second one names
  // a, the node the road arrives from, so the way back is accepted as a panel's way.
  ASSERT_EQ(sign.panels.size(), 2u);
  EXPECT_EQ(sign.panels[0], std::make_pair(d, std::string("東京")));
  EXPECT_EQ(sign.panels[1], std::make_pair(a, std::string("横浜")));
  const MapGuide& offset = map.guides[3];
  EXPECT_EQ(offset.from, c);
  EXPECT_EQ(offset.offsetKind, 6);
  EXPECT_EQ(offset.metres, 150);
  const MapGuide& picture = map.guides[4];
  EXPECT_EQ(picture.kind, MapGuideKind::Picture);
  EXPECT_EQ(picture.to, d);
  EXPECT_EQ(picture.metres, 300);
  EXPECT_TRUE(picture.highway);
  const MapGuide& lanes = map.guides[5];
  EXPECT_EQ(lanes.laneCount, 3);
  EXPECT_EQ(lanes.leftEdge, 1);
  EXPECT_EQ(lanes.rightEdge, 0);
  ASSERT_EQ(lanes.exits.size(), 2u);
  EXPECT_EQ(lanes.exits[0].to, b);
  // The text numbers lanes from 1 but the map stores them from 0, so b=1 becomes {0} and a=2,3
  // becomes {1, 2}. Node a counts as a neighbour of d although the diagonal has an inline point
  // between them and is one-way towards d: being joined by a road is enough, whatever its
  // direction.
  EXPECT_EQ(lanes.exits[0].lanes, std::vector<int>{0});
  EXPECT_EQ(lanes.exits[0].angle, 315);
  EXPECT_EQ(lanes.exits[1].lanes, (std::vector<int>{1, 2}));
  EXPECT_EQ(map.illustFile, "JCTPICS.DAT");
  ASSERT_EQ(map.landmarks.size(), 1u);
  EXPECT_EQ(map.landmarks[0].node, d);
  EXPECT_EQ(map.landmarks[0].kind, 496);
  EXPECT_EQ(map.landmarks[0].name, "12");

  std::string text = MapText_Write(map);
  ASSERT_TRUE(MapText_Parse(text, &again, &error)) << error << "\n" << text;
  EXPECT_EQ(MapText_Write(again), text);
  ASSERT_EQ(again.guides.size(), 6u);
  // The writer has to add the 1 again that the parser takes off; otherwise the lanes would shift
  // with every round trip.
  EXPECT_EQ(again.guides[5].exits[1].lanes, map.guides[5].exits[1].lanes);
  EXPECT_EQ(again.illustFile, map.illustFile);
  EXPECT_EQ(again.landmarks[0].pos, map.landmarks[0].pos);
}

TEST(MapTextTest, GuidanceMistakesAreReportedWithTheirLine) {
  // Each text is a line to append to the square, with the message expected for it. The only two
  // nodes of the square without a road between them are b and c, so every "no road joins" case
  // uses that pair. Several cases sit just past a limit: four panels where three are allowed, 16
  // lanes for 15, an edge of 4 for 3, lane 3 of 2, lane 0 below the first, and 360 degrees for
  // 359. The file names fail by a nine-letter stem, a path, and a second dot.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"roadname a q name=\"x\"\n", "line 21: roadname wants <from> <via> as known nodes"},
      {"roadname a b\n", "line 21: roadname needs a name"},
      {"roadname b c name=\"x\"\n", "line 21: no road joins the arriving node to the node"},
      {"hwyfacility a b kind=IC side=exit name=\"x\"\n", "line 21: hwyfacility wants <from> <via> <to>"},
      {"hwyfacility a b d kind=XX side=exit name=\"x\"\n", "line 21: unknown facility kind 'XX'"},
      {"hwyfacility a b d kind=IC side=left name=\"x\"\n", "line 21: side wants exit or entrance"},
      {"hwyfacility a b d kind=IC name=\"x\"\n", "line 21: hwyfacility needs kind and side"},
      {"hwyfacility a b c kind=IC side=exit name=\"x\"\n", "line 21: no road joins the node to the way on"},
      {"sign a b\n", "line 21: a sign has one to three panels"},
      {"sign a b d=\"A\" d=\"B\" d=\"C\" d=\"D\"\n", "line 21: a sign has one to three panels"},
      {"sign a b q=\"A\"\n", "line 21: sign panel for an unknown node 'q'"},
      {"sign a b c=\"A\"\n", "line 21: no road joins the node to the panel's way"},
      {"offset a b kind=4 metres=10\n", "line 21: offset kind wants 3 or 6"},
      {"offset a b kind=3\n", "line 21: offset needs kind and metres"},
      {"offset a b kind=3 metres=-5\n", "line 21: offset wants a positive distance"},
      {"landmark d 139.5 35.5 name=\"x\"\n", "line 21: a landmark needs a kind"},
      {"landmark d 139.5 kind=3\n", "line 21: landmark wants <node> <lon> <lat>"},
      {"picture a b d\n", "line 21: picture needs metres"},
      {"picture a b c metres=50\n", "line 21: no road joins the node to the way on"},
      {"lanes c d b=1@0\n", "line 21: lanes needs count"},
      {"lanes c d count=2\n", "line 21: lanes needs at least one way on"},
      {"lanes c d count=16 b=1@0\n", "line 21: count wants 0-15 lanes, at least 1"},
      {"lanes c d count=2 left=4 b=1@0\n", "line 21: left wants 0-3 lanes"},
      {"lanes c d count=2 b=3@0\n", "line 21: a way on names a lane beyond the count"},
      {"lanes c d count=2 b=0@0\n", "line 21: lanes are numbered from 1"},
      {"lanes c d count=2 b=1\n", "line 21: a way on wants <lane>,...@<angle 0-359>"},
      {"lanes c d count=2 b=1@360\n", "line 21: a way on wants <lane>,...@<angle 0-359>"},
      {"lanes c d count=2 q=1@0\n", "line 21: unknown lanes key 'q'"},
      {"illustfile ABCDEFGHI.DAT\n", "line 21: illustfile wants a plain 8.3 file name"},
      {"illustfile ..\\ALLDATA.KWI\n", "line 21: illustfile wants a plain 8.3 file name"},
      {"illustfile A.B.C\n", "line 21: illustfile wants a plain 8.3 file name"},
  };
  for (const Case& c : cases) {
    MapText map;
    std::string error;
    // The square parses without error by itself and ends with a line break, so the added line
    // stands alone and is the only thing that can fail.
    EXPECT_FALSE(MapText_Parse(std::string(kSquare) + c.text, &map, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

}  // namespace

namespace {

// The committed sample is what a fresh clone builds every data set from: it must stay readable and
// keep the network's character (a toll expressway with ramps, one-ways, names, signals).
TEST(MapTextTest, TheSampleNetworkReads) {
  MapText map;
  std::string error;
  // The build has to define ORVIK_SOURCE_DIR as the root of the source tree, because the sample is
  // read from there and not from the test's working directory.
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &error))
      << error;
  // The figures are lower bounds well suited to catch a sample that lost a whole class of data;
  // exact counts would tie the test to one particular extract.
  EXPECT_GT(map.roads.size(), 1500u);
  size_t toll = 0, ramps = 0, oneway = 0, named = 0, signals = 0;
  for (const MapRoad& r : map.roads) {
    // A bool adds as 0 or 1, so each sum counts the roads that have the property.
    toll += r.toll;
    ramps += r.ramp;
    oneway += r.oneway != MapOneWay::Both;
    named += !r.name.empty();
  }
  for (const MapNode& n : map.nodes) signals += n.signal;
  size_t kana = 0, fuel = 0;
  for (const MapRoad& r : map.roads) kana += !r.kana.empty();
  for (const MapFacility& f : map.facilities) fuel += f.kind == "fuel";
  EXPECT_EQ(kana, named);  // every name can be searched by its reading
  EXPECT_GT(map.facilities.size(), 100u);
  EXPECT_GT(fuel, 3u);
  EXPECT_GT(toll, 10u);
  EXPECT_GT(ramps, 10u);
  EXPECT_GT(oneway, 300u);
  EXPECT_GT(named, 500u);
  EXPECT_GT(signals, 10u);
  MapPoint sw, ne;
  map.Bounds(&sw, &ne);
  // Inside first-level grid square 5339: 35 deg 20' to 36 deg, 139 to 140 deg.
  EXPECT_GE(sw.lat, 35 * 921600 + 20 * 15360);
  // A minute is 921600 / 60 = 15360 units, so the southern limit is 35 degrees plus 20 x 15360.
  // The upper limits are strict because a point at exactly 36 N or 140 E already belongs to the
  // next square. Testing the two corners is enough, as every node, shape point and facility lies
  // between them.
  EXPECT_LT(ne.lat, 36 * 921600);
  EXPECT_GE(sw.lon, 139 * 921600);
  EXPECT_LT(ne.lon, 140 * 921600);
}

}  // namespace
