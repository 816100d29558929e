// Dictionary construction over statistics whose runs the tools' writer made, so that a test
// states its phrases and counts; and over statistics learned from samples.
#include <algorithm>
#include <random>
#include <set>

#include "learn_fixture.h"

namespace {

using Phrases = std::vector<std::pair<std::string, uint32_t>>;

// A statistics file of the given runs behind the library's statistics header.
Bytes Statistics(const std::vector<Phrases>& runs, uint8_t smallest = 2, uint8_t largest = 30) {
  MemLearning g(B("x"));
  dmt_learning* l = g.L();
  l->runs = static_cast<uint32_t>(runs.size());
  l->seen_smallest = smallest;
  l->seen_largest = largest;
  MemFile f;
  EXPECT_EQ(dmt_write_statistics_header(g.model, MemFile::Write, &f), DMT_OK);
  for (Phrases r : runs) {
    std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
      return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    pw::DictSection s;
    for (const auto& [p, c] : r) {
      s.phrases.push_back(B(p));
      s.counts.push_back(c);
    }
    s.learned_bytes = 1000;
    const Bytes run = pw::EncodeCountedDictionary(s);
    f.bytes.insert(f.bytes.end(), run.begin(), run.end());
  }
  return f.bytes;
}

// The phrase of length L numbered k: k big-endian in its last (up to 4) bytes behind 'a's.
std::string Phrase(uint32_t L, uint32_t k) {
  std::string s(L, 'a');
  for (uint32_t i = 0; i < L && i < 4; ++i, k >>= 8) s[L - 1 - i] = static_cast<char>(k & 0xFF);
  return s;
}

}  // namespace

TEST(PellockConstruction, TheMarginShrinksByItsStepFromLengthTwoToNothingAtTwentyTwo) {
  // One dominant phrase per length makes the average half-rank 0: what is kept is the margin.
  Phrases run;
  for (uint32_t L = 2; L <= 25; ++L)
    for (uint32_t k = 0; k < 1200; ++k) run.push_back({Phrase(L, k), k == 0 ? 1000000000u : 1u});
  MemBuild b(Statistics({run}), 0, DMT_LF_APPEND);
  ASSERT_EQ(b.Run(), DMT_OK);
  uint32_t kept = 0;
  for (uint32_t L = 2; L <= 25; ++L) {
    const uint32_t margin = L < 22 ? 1000 - 50 * (L - 2) : 0;
    EXPECT_EQ(b.Report().section0[L], margin) << L;
    kept += margin;
  }
  ReadBack back(b.out.bytes, DMT_STATISTICS_HEADER, false);
  ASSERT_EQ(back.rc, DMT_OK);
  EXPECT_EQ(back.Entries().size(), kept);
}

TEST(PellockConstruction, RankSelectionKeepsTheEarliestOfEqualCountsAndNoZeroCounts) {
  struct Row {
    const char* what;
    std::vector<Phrases> runs;
    uint32_t margin;
    std::vector<std::string> kept;
  } rows[] = {
      // Five equal counts: A = 2, and a margin of 2 keeps four, the first four in phrase order.
      {"a tie at the boundary", {{{"ae", 7}, {"ab", 7}, {"ad", 7}}, {{"ac", 7}, {"aa", 7}}}, 2,
       {"aa", "ab", "ac", "ad"}},
      {"counts summed over runs", {{{"ab", 1}, {"cd", 9}}, {{"ab", 9}, {"xy", 2}}}, 0, {"ab"}},
      {"a length whose counts are all 0 keeps nothing",
       {{{"ab", 3}, {"abc", 0}, {"abd", 0}}, {{"abc", 0}}}, 5, {"ab"}},
  };
  for (const Row& r : rows) {
    MemBuild b(Statistics(r.runs), 0, DMT_LF_APPEND);
    b.L()->margin = r.margin;
    b.L()->margin_step = 0;
    ASSERT_EQ(b.Run(), DMT_OK) << r.what;
    ReadBack back(b.out.bytes, DMT_STATISTICS_HEADER, false);
    ASSERT_EQ(back.rc, DMT_OK) << r.what;
    std::vector<std::string> kept;
    for (const auto& e : back.Entries()) kept.push_back(e.first);
    EXPECT_EQ(kept, r.kept) << r.what;
    EXPECT_EQ(b.Report().candidates[3], 0u) << r.what;
  }
}

TEST(PellockConstruction, TheSplitComparesZeroAndPowersOfTwoWhileHalfRemains) {
  auto counts = [](std::vector<uint32_t> c) {
    Phrases r;
    for (uint32_t k = 0; k < c.size(); ++k) r.push_back({Phrase(2 + k % 3, k), c[k]});
    return r;
  };
  struct Row {
    const char* what;
    Phrases run;
    std::vector<uint32_t> compared;
    uint32_t section0;
  } rows[] = {
      {"one candidate", counts({5}), {0}, 0},
      {"three", counts({5, 5, 5}), {0, 2}, 2},
      {"ten, two of them frequent", counts({1000, 1, 1, 1000, 1, 1, 1, 1, 1, 1}), {0, 2, 4}, 2},
      // 104 bits at k = 2 and at k = 4: the first of equal costs stays.
      {"ten of equal counts", counts(std::vector<uint32_t>(10, 4)), {0, 2, 4}, 2},
  };
  for (const Row& r : rows) {
    MemBuild b(Statistics({r.run}), 4);
    ASSERT_EQ(b.Run(), DMT_OK) << r.what;
    const auto& rep = b.Report();
    EXPECT_EQ(std::vector<uint32_t>(rep.mode4_splits, rep.mode4_splits + rep.mode4_compared),
              r.compared) << r.what;
    uint32_t s0 = 0, s1 = 0;
    for (uint32_t L = 0; L < 256; ++L) {
      s0 += rep.section0[L];
      s1 += rep.section1[L];
    }
    EXPECT_EQ(s0, r.section0) << r.what;
    EXPECT_EQ(s0 + s1, r.run.size()) << r.what;
    ReadBack back(b.out.bytes, DMT_DICT_FILE_HEADER, false);
    ASSERT_EQ(back.rc, DMT_OK) << r.what;
    EXPECT_EQ(back.d->sections[0]->count, s0);
    ASSERT_NE(back.d->sections[1], nullptr);
    EXPECT_EQ(back.d->sections[1]->count, s1);
  }
  // The two frequent phrases form section 0.
  MemBuild b(Statistics({rows[2].run}), 4);
  ASSERT_EQ(b.Run(), DMT_OK);
  ReadBack back(b.out.bytes, DMT_DICT_FILE_HEADER, false);
  const auto s0 = back.Entries(0);
  ASSERT_EQ(s0.size(), 2u);
  EXPECT_EQ(s0[0].first, Phrase(2, 0));
  EXPECT_EQ(s0[1].first, Phrase(2, 3));
  EXPECT_LT(Phrase(2, 0), Phrase(2, 3));
}

// The byte-count output: one section holding every phrase construction keeps, in (length, bytes)
// order, byte for byte what the tools' writer makes of those phrases. Merged without selection (as
// a conversion merges the two sections of a dictionary) that is every phrase of the runs whose
// counts do not add up to 0; split in two, the phrases of both sections.
TEST(PellockConstruction, TheByteCountOutputHoldsEveryKeptPhraseInOneSection) {
  auto byteCount = [](Phrases kept) {
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    pw::DictSection s;
    for (const auto& k : kept) s.phrases.push_back(B(k.first));
    return s;
  };
  auto body = [](const MemBuild& b) { return Bytes(b.out.bytes.begin() + DMT_DICT_FILE_HEADER, b.out.bytes.end()); };
  {
    const Phrases a = {{"ab", 3}, {"cd", 0}, {"xyz", 2}, {"hello", 1}};
    const Phrases b = {{"ab", 1}, {"ee", 4}, {"xyz", 0}, {"hello!", 9}};
    MemBuild build(Statistics({a, b}), 0, DMT_LF_MERGE_RUNS);
    ASSERT_EQ(build.Run(true), DMT_OK);
    EXPECT_EQ(body(build), pw::EncodeByteCountDictionary(byteCount(
                               {{"ab", 0}, {"ee", 0}, {"xyz", 0}, {"hello", 0}, {"hello!", 0}})));
  }
  Phrases run;
  for (uint32_t k = 0; k < 40; ++k) run.push_back({Phrase(2 + k % 5, k), k % 7 == 0 ? 500u : 1u + k % 3});
  MemBuild plain(Statistics({run}), 4), counted(Statistics({run}), 4);
  ASSERT_EQ(plain.Run(), DMT_OK);
  ASSERT_EQ(counted.Run(true), DMT_OK);
  ReadBack back(plain.out.bytes, DMT_DICT_FILE_HEADER, false);
  ASSERT_EQ(back.rc, DMT_OK);
  Phrases both = back.Entries(0);
  const Phrases one = back.Entries(1);
  ASSERT_FALSE(both.empty());
  ASSERT_FALSE(one.empty());
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(body(counted), pw::EncodeByteCountDictionary(byteCount(both)));
}

TEST(PellockConstruction, TheByteBudgetBoundsModeTwo) {
  // Ten phrases of count 10: the average half-rank is 5.
  Phrases run;
  for (uint32_t k = 0; k < 10; ++k) run.push_back({Phrase(2, k), 10});
  struct Row {
    const char* what;
    uintptr_t bytes;
    uint32_t budget;
    uint32_t selected;
  } rows[] = {
      {"byte budget 0 selects nothing", 0, 100, 0},
      {"the half-rank bounds", 1000, 100, 5},
      {"the budget bounds", 1000, 3, 3},
      {"stops before the bytes would exceed 7", 7, 100, 2},
      {"a sum equal to the bytes is taken", 6, 100, 2},
  };
  for (const Row& r : rows) {
    MemBuild b(Statistics({run}), 2);
    b.L()->selection_budget = r.bytes;
    b.L()->field9 = r.budget;
    ASSERT_EQ(b.Run(), DMT_OK) << r.what;
    EXPECT_EQ(b.Report().section0[2], r.selected) << r.what;
    ReadBack back(b.out.bytes, DMT_DICT_FILE_HEADER, false);
    ASSERT_EQ(back.rc, DMT_OK) << r.what;
    const auto kept = back.Entries();
    ASSERT_EQ(kept.size(), r.selected);
    for (uint32_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k].first, Phrase(2, k)) << r.what;
  }
}

TEST(PellockConstruction, TheExternalSortGivesTheSameDictionaryAsMemory) {
  std::mt19937 rng(12);
  std::vector<Phrases> runs(3);
  for (Phrases& r : runs) {
    std::set<std::string> seen;
    for (uint32_t L = 2; L <= 6; ++L)
      for (int k = 0; k < 3000; ++k) {
        std::string p = Phrase(L, rng() % (L == 2 ? 20000 : 1000000));
        if (seen.insert(p).second) r.push_back({p, rng() % 40});
      }
  }
  const Bytes stats = Statistics(runs);
  for (uint8_t mode : {0, 4}) {
    const uint32_t flags = mode == 0 ? uint32_t{DMT_LF_APPEND} : 0u;
    MemBuild big(stats, mode, flags), tiny(stats, mode, flags, 150u << 10);
    ASSERT_EQ(big.Run(), DMT_OK);
    ASSERT_EQ(tiny.Run(), DMT_OK);
    EXPECT_EQ(big.Report().external_sorts, 0u);
    EXPECT_GT(tiny.Report().external_sorts, 0u);
    EXPECT_EQ(big.out.bytes, tiny.out.bytes) << int(mode);
    EXPECT_GT(big.out.bytes.size(), 1000u);
  }
}

TEST(PellockConstruction, StopsThroughTheProgressCallback) {
  const Bytes stats = Statistics({{{"ab", 3}, {"abc", 2}}, {{"ab", 1}}});
  int calls = 0;
  {
    MemBuild b(stats, 0, DMT_LF_APPEND);
    ASSERT_EQ(b.Run(), DMT_OK);
    calls = b.stop.calls;
  }
  EXPECT_GE(calls, 2);
  for (int k = 0; k < calls; ++k) {
    MemBuild b(stats, 0, DMT_LF_APPEND);
    b.stop.stop_at = k;
    EXPECT_EQ(b.Run(), DMT_E_NOT_FOUND) << k;
  }
}

TEST(PellockConstruction, DamagedRunsAreRefused) {
  Bytes stats = Statistics({{{"ab", 3}, {"abc", 2}}});
  Bytes bad_counts = stats;
  bad_counts[bad_counts.size() - 3] ^= 1;  // an entry count
  MemBuild b(bad_counts, 0, DMT_LF_APPEND);
  EXPECT_EQ(b.Run(), DMT_E_RUN_CRC);
  Bytes cut(stats.begin(), stats.end() - 4);
  MemBuild c(cut, 0, DMT_LF_APPEND);
  EXPECT_EQ(c.Run(), DMT_E_SHORT_READ);
  Bytes header = stats;
  header[DMT_STATISTICS_HEADER + 4 + 11] ^= 1;  // the section header's CRC-8
  MemBuild d(header, 0, DMT_LF_APPEND);
  EXPECT_EQ(d.Run(), DMT_E_SECTION_CRC);
}

TEST(PellockConstruction, MergingSeveralRunsEqualsCountingInOne) {
  std::mt19937 rng(4);
  Bytes sample(24 * 1024);
  for (auto& c : sample) c = static_cast<uint8_t>("abcdefgh"[rng() % 8]);
  LearnSetup one, several;
  several.run_limit = 4096;
  MemLearning a(sample, one), b(sample, several);
  ASSERT_EQ(a.Seed(), DMT_OK);
  ASSERT_EQ(b.Seed(), DMT_OK);
  EXPECT_EQ(a.L()->runs, 1u);
  EXPECT_EQ(b.L()->runs, 6u);
  MemBuild merged(b.stats.bytes, 0, DMT_LF_APPEND | DMT_LF_MERGE_RUNS);
  ASSERT_EQ(merged.Run(), DMT_OK);
  ReadBack single(a.stats.bytes, DMT_STATISTICS_HEADER, false);
  ReadBack all(merged.out.bytes, DMT_STATISTICS_HEADER, false);
  ASSERT_EQ(single.rc, DMT_OK);
  ASSERT_EQ(all.rc, DMT_OK);
  EXPECT_GT(single.Entries().size(), 100u);
  EXPECT_EQ(single.Entries(), all.Entries());
  // Selection over both gives the same statistics.
  MemBuild x(a.stats.bytes, 0, DMT_LF_APPEND), y(b.stats.bytes, 0, DMT_LF_APPEND);
  ASSERT_EQ(x.Run(), DMT_OK);
  ASSERT_EQ(y.Run(), DMT_OK);
  // The headers differ only in the run limit they record.
  ASSERT_GT(x.out.bytes.size(), size_t{DMT_STATISTICS_HEADER});
  EXPECT_EQ(Bytes(x.out.bytes.begin() + DMT_STATISTICS_HEADER, x.out.bytes.end()),
            Bytes(y.out.bytes.begin() + DMT_STATISTICS_HEADER, y.out.bytes.end()));
}

TEST(PellockConstruction, GainSelectionCountsStorageWithFlag8) {
  // Length 2, count 1: gain 1 at width 1 and 0 at width 2 with the storage counted. The trial of
  // width 1 takes two; the trial of width 2 drops the whole length and ends the trials.
  Phrases run;
  for (uint32_t k = 0; k < 10; ++k) run.push_back({Phrase(2, k), 1});
  // Without it every gain is positive, and the byte budget decides the second steps: one
  // running sum of length + 1 for the whole selection. With 9 bytes the trial of width 1 takes
  // 2 + 3 (the fourth candidate's gain counted, the candidate not taken); the sum is then spent,
  // and the trial of width 3 keeps its first 8 alone (a sum reset per trial would take all 10).
  struct Row {
    const char* what;
    uint8_t mode;
    uint32_t flags, budget;
    uintptr_t bytes;
    uint32_t selected;
  } rows[] = {
      {"mode 1, storage counted", 1, DMT_LF_STORAGE_GAIN, 10, 1000, 2},
      {"mode 3 selects alike", 3, DMT_LF_STORAGE_GAIN, 10, 1000, 2},
      {"a budget of 2 leaves no width to try", 1, 0, 2, 1000, 0},
      {"byte budget 0: the first steps alone", 1, 0, 10, 0, 8},
      {"byte budget 9: spent in the first trial", 1, 0, 10, 9, 8},
      {"byte budget 100: everything", 1, 0, 10, 100, 10},
  };
  for (const Row& r : rows) {
    MemBuild b(Statistics({run}), r.mode, r.flags);
    b.L()->field9 = r.budget;
    b.L()->selection_budget = r.bytes;
    ASSERT_EQ(b.Run(), DMT_OK) << r.what;
    EXPECT_EQ(b.Report().section0[2], r.selected) << r.what;
    ReadBack back(b.out.bytes, DMT_DICT_FILE_HEADER, false);
    ASSERT_EQ(back.rc, DMT_OK) << r.what;
    EXPECT_EQ(back.Entries().size(), r.selected) << r.what;
  }
}

TEST(PellockConstruction, WithTheSampleAgainTheCountsAreThoseOfTheParse) {
  std::mt19937 rng(21);
  Bytes sample(20000);
  for (auto& c : sample) c = static_cast<uint8_t>("abcdefg"[rng() % 7]);
  LearnSetup trees, uses;
  trees.run_limit = uses.run_limit = 8192;
  uses.flags = DMT_LF_RUN_INDEX | DMT_LF_USE_COUNTS;
  MemLearning a(sample, trees), b(sample, uses);
  ASSERT_EQ(a.Seed(), DMT_OK);
  ASSERT_EQ(b.Seed(), DMT_OK);
  ASSERT_EQ(a.L()->runs, 3u);
  // The counts of the runs differ: substring occurrences against the parse's uses.
  EXPECT_NE(a.stats.bytes, b.stats.bytes);
  MemBuild recounted(a.stats.bytes, 0, DMT_LF_APPEND | DMT_LF_MERGE_RUNS | DMT_LF_USE_COUNTS);
  recounted.sample.bytes = sample;
  ASSERT_EQ(recounted.Run(), DMT_OK);
  MemBuild counted(b.stats.bytes, 0, DMT_LF_APPEND | DMT_LF_MERGE_RUNS);
  // Its header says the counts are the parse's (flag 0x80000); they need no recount here.
  EXPECT_TRUE(counted.L()->flags & DMT_LF_USE_COUNTS);
  counted.L()->flags &= ~DMT_LF_USE_COUNTS;
  ASSERT_EQ(counted.Run(), DMT_OK);
  ReadBack x(recounted.out.bytes, DMT_STATISTICS_HEADER, false);
  ReadBack y(counted.out.bytes, DMT_STATISTICS_HEADER, false);
  ASSERT_EQ(x.rc, DMT_OK);
  ASSERT_EQ(y.rc, DMT_OK);
  EXPECT_GT(y.Entries().size(), 50u);
  EXPECT_EQ(x.Entries(), y.Entries());
  // The recount replaced the counts in the statistics file: they pass their CRC-16 now.
  MemBuild again(recounted.stats.bytes, 0, DMT_LF_APPEND | DMT_LF_MERGE_RUNS);
  ASSERT_EQ(again.Run(), DMT_OK);
  EXPECT_EQ(Bytes(again.out.bytes.begin() + DMT_STATISTICS_HEADER, again.out.bytes.end()),
            Bytes(counted.out.bytes.begin() + DMT_STATISTICS_HEADER, counted.out.bytes.end()));
}
