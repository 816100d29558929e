// The data manager's publication, run beside a copy of the whole display record: each kind copies
// only its own fields (the largest is the four guide points), so a reader can publish on every redraw.
// Then the readers the guidance display controller calls, and its whole refresh after a guide point
// change (event 13).
#include <benchmark/benchmark.h>

#include <cstring>

#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/gdm_state.h"

namespace {

// Each value becomes one run of BM_PublishKind through the Apply call below, so a kind missing
// here is simply not timed.
const uint32_t kKinds[] = {0, 6, 7, 10, 12, 13, 17, 19, 20, 21, 22, 23, 26, 28, 31, 40, 41};

// A manager with four full guide points, arrows, a crossing and distances staged and published.
GDM_Proxy* Loaded() {
  // The reset comes before GDM_GetInstance, so the pointer handed back belongs to the new state.
  // Every benchmark resets again after its loop, and no pointer or reference from here may be used
  // past that point.
  GDM_ResetState();
  GDM_Proxy* gdm = GDM_GetInstance();
  gdm->Init();
  gdm->Start();
  gdm->SetPointListEnabled(1);
  gdm->SetRouteState(1);
  GDM_GuidePointEntry entry;
  // Filling with 0x11 leaves the fields not set below nonzero. Counts can't keep that pattern,
  // since they would read as 17 or more, so the lanes and the sign count are overwritten with real
  // values.
  std::memset(&entry, 0x11, sizeof entry);
  entry.pointKind = 0x0002;
  entry.pointType = 1;
  entry.lanes = {4, 0, {0x80, 0x00, 0x80, 0x80}};
  entry.signs.count = 2;
  GDM_ArrowEntry arrow;
  std::memset(&arrow, 0x22, sizeof arrow);
  // Every slot gets the same entry and arrow, so results don't depend on which point is read. The
  // counts of 4 set after the loop make 3 the last index in use, the one the point readers ask
  // for.
  for (uint32_t i = 0; i < GDM_POINTS; ++i) {
    gdm->SetGuidePointListEntry(i, entry, 3);
    gdm->SetArrowData(i, arrow);
  }
  gdm->SetGuidePointCount(4);
  gdm->SetArrowCount(4);
  GDM_CrossingDisplay crossing;
  std::memset(&crossing, 0, sizeof crossing);
  crossing.body.count = 3;
  crossing.body.lanes = {3, 0, {0x80, 0x80, 0x80}};
  gdm->SetNextCrossingDisplay(crossing);
  GDM_TargetBlock target = {{300, 900, 1500, 2500}, {0, 9000, 0, 0}, {0, 4000, 0, 0}};
  const uint8_t tag[4] = {};
  gdm->SetTargetBlock(tag, target, 1);
  gdm->SetViaCount(1);
  const GDM_TimePair via = {600, 0}, destination = {1800, 0};
  gdm->SetViaTimes(0, &via, 1);
  gdm->SetDestinationTime(&destination);
  // Acknowledged last, after all the setters, so that no guide point change from this setup is
  // left for the timed loops.
  gdm->AckGuidePointChange();
  return gdm;
}

// Nothing is staged between passes, so each one publishes the same data again and the time is that
// of a single kind's publication.
void BM_PublishKind(benchmark::State& state) {
  GDM_Proxy* gdm = Loaded();
  GDM_DisplayData& store = gdm->GetImplementation()->Display();
  const uint32_t kind = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    store.Publish(kind);
    // Makes the compiler assume the written record is read, so the copy can't be removed or merged
    // across passes.
    benchmark::ClobberMemory();
  }
  GDM_ResetState();
}
// Registers 17 runs, BM_PublishKind/0 to BM_PublishKind/41, each reading its kind back with
// state.range(0).
BENCHMARK(BM_PublishKind)->Apply([](benchmark::internal::Benchmark* b) {
  for (uint32_t kind : kKinds) b->Arg(kind);
});

// What a publication would cost if it copied the whole record.
void BM_WholeRecordCopy(benchmark::State& state) {
  GDM_Proxy* gdm = Loaded();
  GDM_DisplayData& store = gdm->GetImplementation()->Display();
  // Published() gives only const access, and the cast lets the benchmark overwrite the record
  // directly, going round Publish. This is for measuring only: it replaces the fields of all kinds
  // at once.
  GDM_DisplayRecord* published = const_cast<GDM_DisplayRecord*>(&store.Published());
  const GDM_DisplayRecord* staged = &store.Staged();
  for (auto _ : state) {
    std::memcpy(published, staged, sizeof *published);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(sizeof(GDM_DisplayRecord)) + " bytes");
  GDM_ResetState();
}
BENCHMARK(BM_WholeRecordCopy);

// Read is a template parameter, not a std::function, so no indirect call is added to the time of a
// short reader. Loading and resetting stay outside the timed loop.
template <class Read>
void RunReader(benchmark::State& state, Read read) {
  GDM_Proxy* gdm = Loaded();
  for (auto _ : state) {
    read(gdm);
    benchmark::ClobberMemory();
  }
  GDM_ResetState();
}

void BM_GetGuidePointInfo(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    GDM_GuidePointInfo info;
    benchmark::DoNotOptimize(g->GetGuidePointInfo(3, &info));
  });
}
void BM_GetGuidePointList(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    // The list is a fresh local on each pass, and keeping its count stands in for a return value.
    GDM_GuidePointList list;
    g->GetGuidePointList(&list);
    benchmark::DoNotOptimize(list.count);
  });
}
void BM_GetGuidePointDisplay(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    GDM_GuidePointDisplay display;
    benchmark::DoNotOptimize(g->GetGuidePointDisplay(3, &display));
  });
}
void BM_GetNextCrossingDisplay(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    GDM_CrossingDisplay crossing;
    benchmark::DoNotOptimize(g->GetNextCrossingDisplay(&crossing));
  });
}
void BM_GetSignals(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    GDM_SignalList list;
    benchmark::DoNotOptimize(g->GetSignals(&list, 0));
  });
}
void BM_GetTargetInfo(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    uint32_t distance = 0, minutes = 0;
    uint16_t heading = 0;
    benchmark::DoNotOptimize(g->GetTargetInfo(1, &distance, &heading, &minutes));
  });
}
void BM_GetTollFee(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    uint32_t fee = 0;
    uint8_t flag = 0;
    benchmark::DoNotOptimize(g->GetTollFee(&fee, &flag));
  });
}
void BM_GetGuidePointSigns(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    GDM_SignTexts signs;
    benchmark::DoNotOptimize(g->GetGuidePointSigns(3, &signs));
  });
}
// The time is the sum of four calls. The buffers are passed without a length, so their sizes must
// cover whatever the readers write.
void BM_GetEnlargedView(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    uint8_t marks[164], geometry[56], data[164];
    benchmark::DoNotOptimize(g->GetEnlargedViewKind());
    g->GetEnlargedViewGeometry(geometry);
    g->GetEnlargedViewMarks(marks);
    benchmark::DoNotOptimize(g->GetEnlargedViewData(3, data));
  });
}
// Four short calls are timed together, so the result is their sum and not the cost of one.
void BM_SmallReaders(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    GDM_RoadName road;
    g->GetRoadName(&road);
    benchmark::DoNotOptimize(g->IsOnRoute());
    benchmark::DoNotOptimize(g->HasTollChange());
    benchmark::DoNotOptimize(g->GetPassedViaCount());
  });
}
BENCHMARK(BM_GetGuidePointInfo);
BENCHMARK(BM_GetGuidePointList);
BENCHMARK(BM_GetGuidePointDisplay);
BENCHMARK(BM_GetNextCrossingDisplay);
BENCHMARK(BM_GetSignals);
BENCHMARK(BM_GetTargetInfo);
BENCHMARK(BM_GetTollFee);
BENCHMARK(BM_GetGuidePointSigns);
BENCHMARK(BM_GetEnlargedView);
BENCHMARK(BM_SmallReaders);

// The display controller's refresh after event 13: acknowledge, then every display item's readers.
void BM_RefreshAfterGuidePointChange(benchmark::State& state) {
  RunReader(state, [](GDM_Proxy* g) {
    // Loaded has already acknowledged and no setter runs in the loop, so each pass acknowledges
    // without a newly staged change.
    g->AckGuidePointChange();
    GDM_GuidePointInfo info;
    g->GetGuidePointInfo(3, &info);
    GDM_GuidePointList list;
    g->GetGuidePointList(&list);
    GDM_GuidePointDisplay display;
    g->GetGuidePointDisplay(3, &display);
    GDM_SignTexts signs;
    g->GetGuidePointSigns(3, &signs);
    GDM_CrossingDisplay crossing;
    g->GetNextCrossingDisplay(&crossing);
    GDM_SignalList signals;
    g->GetSignals(&signals, 0);
    uint32_t distance = 0, minutes = 0, fee = 0;
    uint16_t heading = 0;
    uint8_t flag = 0;
    g->GetTargetInfo(0, &distance, &heading, &minutes);
    g->GetTargetInfo(1, &distance, &heading, &minutes);
    g->GetTollFee(&fee, &flag);
    g->HasTollChange();
    g->GetPassedViaCount();
    uint8_t data[164];
    g->GetEnlargedViewKind();
    g->GetEnlargedViewData(3, data);
    GDM_RoadName road;
    g->GetRoadName(&road);
    g->IsOnRoute();
    benchmark::DoNotOptimize(list.count);
  });
}
BENCHMARK(BM_RefreshAfterGuidePointChange);

}  // namespace
