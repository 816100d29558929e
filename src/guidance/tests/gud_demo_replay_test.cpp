// The demo drive end to end on a route of the sample map: guidance started as the guidance facade
// starts it, the demo drive started through the service, and every 200 ms of clock time the next
// demo position handed to the service as a program timer would. The positions stay on the route's
// shape and follow its links, the drive covers the route's length, the speeds follow the step
// rules, the route end ends the drive with event 20, the guide points are announced in order, and
// the speed learner saves nothing while the drive runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "guidance/gud_demo_drive.h"
#include "guidance/gud_event.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_service.h"
#include "guidance/gud_ui_requests.h"
#include "guidance/tests/support/judge_doubles.h"
#include "guidance/tests/support/sample_route.h"
#include "guidance/tests/support/voice_doubles.h"
#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_interface.h"
#include "routeplan/path_position.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

namespace {

constexpr uint32_t kRouteMetres = 3000;

uint32_t Metres(const GEO_Pair& a, const GEO_Pair& b) {
  uint32_t d = 0;
  GEO_DistanceAndBearing(a, b, &d, nullptr);
  return d;
}

// The route's shape as a polyline of coordinates, from the map text the route was cut from.
struct Polyline {
  std::vector<GEO_Pair> points;
  std::vector<double> along;  // metres from the start to each point
  double length = 0;           // with the fractions of each segment

  // The foot of p on the polyline at or after segment `from`: its distance from p (metres) and
  // its place along the line; the segment and the place it lies at are written back. Of the segments within
  // `near` metres of p the furthest along wins: at a sharp turn a point just past the corner is
  // also close to the segment before it.
  void Locate(const GEO_Pair& p, double near, size_t* from, double* off, double* at) const {
    double best = 1e18, bestAt = 0;
    size_t bestSeg = *from;
    bool within = false;
    // The vehicle moves a few metres a step: look from the last place 15 m ahead, never further
    // (the route may cross or drive again what it drove before).
    const double limit = *at + 15.0;
    for (size_t s = *from; s + 1 < points.size() && along[s] <= limit; ++s) {
      const double ax = points[s].longitude, ay = points[s].latitude;
      const double bx = points[s + 1].longitude, by = points[s + 1].latitude;
      const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
      double t = len2 == 0 ? 0 : ((p.longitude - ax) * vx + (p.latitude - ay) * vy) / len2;
      t = std::clamp(t, 0.0, 1.0);
      const GEO_Pair foot{static_cast<int32_t>(std::lround(ax + t * vx)), static_cast<int32_t>(std::lround(ay + t * vy))};
      const double d = Metres(p, foot);
      const double a = along[s] + t * (along[s + 1] - along[s]);
      if (d <= near) {
        if (!within || a >= bestAt) best = d, bestSeg = s, bestAt = a;
        within = true;
      } else if (!within && d < best) {
        best = d, bestSeg = s, bestAt = a;
      }
    }
    *from = bestSeg;
    *off = best;
    *at = bestAt;
  }
};

class DemoReplay : public SampleRoute {
 public:
  DemoReplay() : SampleRoute(kRouteMetres) {}

  // The route's shape as the map data holds it: the shape points of each link of the path, in
  // travel order.
  Polyline RouteShape() {
    Polyline line;
    auto push = [&](const GEO_Pair& p) {
      if (!line.points.empty() && line.points.back().longitude == p.longitude && line.points.back().latitude == p.latitude)
        return;
      if (!line.points.empty()) line.length += GUD_DM_StepMetres(line.points.back(), p);
      line.along.push_back(line.points.empty() ? 0 : line.along.back() + Metres(line.points.back(), p));
      line.points.push_back(p);
    };
    std::vector<RT_ShapePoint> buffer(1023);
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      const RT_LinkItem item = Link(path[i], path[i + 1]);
      GUD_ParcelRecordHolder holder;
      KWI_BlockView parcel;
      GUD_LinkRequest request;
      request.word = GUD_READ_WHOLE;
      request.parcel = item.head.parcel;
      if (holder.Read(request, &parcel) != 0) return {};
      const uint16_t id[2] = {static_cast<uint16_t>(item.head.linkId >> 16), static_cast<uint16_t>(item.head.linkId)};
      RT_ShapeOutput shape;
      RT_LinkItem whole;
      if (rtQueryRouteLinkInfo(id, parcel, item.head.direction, &whole,
                               RT_ShapeRequest{&shape, buffer.data(), static_cast<uint32_t>(buffer.size() * 4)}) != 0) {
        return {};
      }
      std::vector<RT_ShapePoint> points(shape.points, shape.points + shape.count);
      if (item.head.direction != 0) std::reverse(points.begin(), points.end());
      for (const RT_ShapePoint& p : points) {
        int32_t lon = 0, lat = 0;
        KWI_ParcelToLonLat(item.head.parcel.latWord, item.head.parcel.lonWord, KWI_PackXY(p.x, p.y), 0, &lon, &lat);
        push({lon, lat});
      }
    }
    return line;
  }

  FakeClock& Clock() { return Harness().clock; }

  double ParcelUnitMetres() {
    int32_t west = 0, south = 0, east = 0, north = 0;
    LonLatOf(1, 1, 0, 0, &west, &south);
    LonLatOf(2, 2, 0, 0, &east, &north);
    return Metres({west, south}, {east, south}) / 4096.0;
  }
};

struct Position {
  GEO_Pair at;
  uint32_t linkId;
  uint16_t speed;
  uint16_t roadClass, linkKind;
};

TEST(DemoReplayOnTheSample, DrivesTheRouteToItsEnd) {
  DemoReplay route;
  ASSERT_TRUE(route.Prepare()) << "no route of " << kRouteMetres << " m on the sample";
  // The real data manager (its generator is the demo drive's) and the real request executions.
  GDM_SetMaker(nullptr);
  GUD_SetRequestExecutions(&GUD_GM_DefaultRequestExecutions());
  JudgeDoubles judge;
  judge.rule = &JudgeDoubles::TurnsOver45;

  ErrorCapture errors;
  VoiceListener listener;

  // Guidance started as the guidance facade starts it.
  GUD_Service* service = GUD_GetService();
  ASSERT_NE(service, nullptr);
  service->Create();
  service->Start();
  GUD_SpeedSetting speeds;
  const uint16_t words[6] = {30, 60, 80, 30, 60, 80};
  std::copy(words, words + 6, speeds.words);
  service->SetSpeedSetting(speeds);
  uint32_t routeWord = 0;
  PATH_Service::Get()->GetCurrentRouteWord(&routeWord);
  service->SetRouteId(routeWord);
  service->RequestGuideStart();
  GDM_Proxy* gdm = GDM_GetInstance();
  ASSERT_NE(gdm, nullptr);
  auto* demo = dynamic_cast<GUD_DM_FakeLocBuffer*>(gdm->GetImplementation()->GetDemoGenerator());
  ASSERT_NE(demo, nullptr) << "the data manager made no demo generator";
  service->DemoStart();
  ASSERT_EQ(gdm->DemoIsActive(), 1u);
  ASSERT_EQ(demo->RingRecords(), 1024u);

  std::vector<Position> drive;
  std::vector<uint32_t> events;
  for (int tick = 0; tick < 20000; ++tick) {
    route.Clock().Advance(200);
    LOC_PositionRecord next;
    if (gdm->DemoNextPosition(&next) != 1) break;
    const PATH_PositionLink link = PATH_GetPositionLink(next.point);
    drive.push_back({{next.point.position.GetLongitude(), next.point.position.GetLatitude()}, link.linkId,
                     next.point.valueA, link.roadClass, link.linkKind});
    GUD_PositionRecord position;
    position.point.Assign(next.point);
    position.word = next.word;
    position.byte = next.byte;
    service->UpdatePosition(position);
    listener.Drain();
    if (demo->BufferState() == GUD_DEMO_EMPTY) break;
  }
  for (const GUD_Event& e : listener.otherEvents) events.push_back(e.id);
  ASSERT_GT(drive.size(), 100u);

  // On the route's shape, in order, without a jump back.
  const Polyline line = route.RouteShape();
  ASSERT_GT(line.points.size(), 2u);
  const double unit = route.ParcelUnitMetres();
  size_t segment = 0;
  double lastAt = -1;
  for (size_t i = 0; i < drive.size(); ++i) {
    double off = 0, at = lastAt < 0 ? 0 : lastAt;
    line.Locate(drive[i].at, unit + 1.0, &segment, &off, &at);
    ASSERT_LE(off, unit + 1.0) << "position " << i << " is off the route's shape";
    ASSERT_GE(at, lastAt - 2 * (unit + 1.0)) << "position " << i << " went back";
    if (i > 0) {
      ASSERT_LE(Metres(drive[i - 1].at, drive[i].at), 6 * unit * 1.5 + 1) << "a gap before position " << i;
    }
    lastAt = at;
  }
  EXPECT_GE(lastAt, line.along.back() - 5.0) << "the drive stopped before the destination";

  // The links in route order, none skipped.
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // first id, span
  {
    PDM_RouteAccessor accessor;
    ASSERT_EQ(accessor.Attach(-1), 1);
    for (uint16_t i = 0; i < accessor.GetLinkCount(); ++i) {
      uint8_t id[6];
      ASSERT_NE(accessor.GetLinkId(i, id), 0);
      entries.push_back({(static_cast<uint32_t>(id[0] | (id[1] << 8)) << 16) | (id[2] | (id[3] << 8)),
                         static_cast<uint32_t>(id[4] | (id[5] << 8))});
    }
  }
  size_t entry = 0;
  std::set<size_t> seen;
  for (const Position& p : drive) {
    while (entry < entries.size() &&
           !(p.linkId >= entries[entry].first && p.linkId <= entries[entry].first + entries[entry].second)) {
      ++entry;
    }
    ASSERT_LT(entry, entries.size()) << "link " << p.linkId << " is not ahead on the route";
    seen.insert(entry);
  }
  EXPECT_EQ(seen.size(), entries.size()) << "a route link was never driven";

  // The distance driven is the route's: the length of its shape, measured as the drive measures.
  // (The links' stored lengths, from the parcel's scale, come out about 1 % shorter on this map.)
  EXPECT_NEAR(demo->Travelled(), line.length, line.length / 100.0);

  // The automatic step: 6 on expressways far from a guide point, never more; speed 0 only at the end.
  for (size_t i = 0; i + 1 < drive.size(); ++i) {
    const uint16_t step = drive[i].speed / GUD_DEMO_SPEED_PER_STEP;
    EXPECT_EQ(drive[i].speed % GUD_DEMO_SPEED_PER_STEP, 0u);
    const std::set<uint16_t> allowed = drive[i].roadClass < 2 ? std::set<uint16_t>{4, 6} : std::set<uint16_t>{2, 4};
    if (i + 8 < drive.size()) {
      EXPECT_EQ(allowed.count(step), 1u) << "position " << i << " step " << step;
    }
  }
  EXPECT_EQ(drive.back().speed, 0u);

  // The route end: the drive is over and event 20 told it.
  EXPECT_EQ(demo->BufferState(), GUD_DEMO_EMPTY);
  EXPECT_EQ(std::count(events.begin(), events.end(), uint32_t{GUD_EV_UNDEF_EVENT}), 1);

  // The guide points announced one after the other: each point's announcements come nearer and
  // nearer, and a new point begins only after the one before was announced at its last distance.
  std::vector<std::vector<uint32_t>> points;
  for (const GUD_Event& e : listener.voiceEvents) {
    if (e.p1 == 0xFFFFFFFFu) continue;  // the end of guidance silences the voice
    if (points.empty() || e.p2 >= points.back().back()) points.emplace_back();
    points.back().push_back(e.p2);
  }
  EXPECT_GE(points.size(), 5u) << "too few guide points announced";
  for (const std::vector<uint32_t>& p : points) EXPECT_LE(p.back(), 50u) << "a guide point was left unfinished";


  // Nothing failed on the way (the speed learner's saves wait while the demo drive runs).
  for (uint32_t code : errors.Codes()) ADD_FAILURE() << std::hex << code;
  service->DemoStop();
  EXPECT_EQ(gdm->DemoIsActive(), 0u);
  GUD_SetRequestExecutions(nullptr);
  route.Teardown();
}

}  // namespace
