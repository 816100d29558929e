// Substring counting of learning runs, the learned run it writes, the statistics header, and the
// balanced tree container of the pair-merging learner.
#include <map>
#include <random>
#include <set>

#include "learn_fixture.h"
#include "pellock/detail/avl_tree.h"

namespace {

using Counts = std::map<std::string, uint32_t>;

// Every string of the model's length trees with its count.
Counts TreeCounts(dmt_model* m) {
  // Returns by value, so the result outlives the trees. A model without counting state, or with no
  // trees made, yields an empty map, which later tests take to mean that the trees are gone.
  Counts out;
  dmt_counting* st = m->counting;
  for (uint32_t L = 1; L < 256; ++L) {
    if (!st || !st->made[L]) continue;
    // The callback captures nothing so that it can be passed as a plain function; the output map
    // and the current tree reach it through this struct instead.
    struct W {
      Counts* out;
      dmt_ktree* t;
    } w{&out, &st->trees[L]};
    dmt_ktree_walk_up(&st->trees[L], [](void* u, dmt_rbnode* n) -> int32_t {
      auto* w = static_cast<W*>(u);
      uint32_t c;
      // The count is the first four bytes of the node's payload. Copying them out needs no
      // alignment of the payload.
      std::memcpy(&c, dmt_knode_payload(w->t, n), 4);
      (*w->out)[std::string(dmt_knode_key(n), dmt_knode_key(n) + w->t->key_length)] = c;
      return 0;
    }, &w);
  }
  return out;
}

// Counts a single piece in a fresh model, so no earlier counts mix in. A negative tree leaves the
// seed structure to dmt_count_piece; 0 forces the table and 1 the tree.
Counts CountOnePiece(const Bytes& piece, uint8_t seed, uint8_t largest, uint32_t variant,
                     int tree = -1) {
  LearnSetup setup;
  setup.seed = seed;
  setup.largest = largest;
  setup.variant = variant;
  MemLearning g(piece, setup);
  const int32_t rc = tree < 0 ? dmt_count_piece(g.model, piece.data(), static_cast<uint32_t>(piece.size()))
                              : dmt_count_piece_as(g.model, piece.data(),
                                                   static_cast<uint32_t>(piece.size()), tree == 1);
  EXPECT_EQ(rc, DMT_OK);
  return TreeCounts(g.model);
}

// The generator's sequence is fixed by the C++ standard and the letter is taken by remainder, not
// by a library distribution, so a seed gives the same bytes everywhere. Few letters make repeats
// frequent: with 4 the bytes are 'a' to 'd'.
Bytes SmallAlphabet(uint32_t n, uint32_t seed, uint32_t letters) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>('a' + rng() % letters);
  return b;
}

}  // namespace

TEST(PellockCounting, PiecesCountTheRepeatsOfTheirSeeds) {
  Bytes v2(30, '.');
  // The seed "xy" at 0, 10 and 20: at 10 it extends against 0 ("xyA"), at 20 against 0 ("xyAB",
  // "xyA") and, keeping two positions, against 10 as well ("xyA" once more).
  const char* at[] = {"xyAB", "xyAC", "xyAB"};
  for (int k = 0; k < 3; ++k) std::memcpy(v2.data() + 10 * k, at[k], 4);
  // Every filler byte becomes a different value above the letters, 132 at index 4 up to 157 at
  // index 29, so only the three planted strings can repeat. The "yAB" in the expected counts comes
  // from the seed "yA" at 21, matched against 1.
  for (int i = 0; i < 30; ++i)
    if (v2[i] == '.') v2[i] = static_cast<uint8_t>(128 + i);
  // A repeated seed alone counts nothing; counting starts one byte beyond it. In "aaaaaa" with
  // seed 1 and largest 3, positions 1 to 3 each add "aa" and "aaa", position 4 has room only for
  // "aa" and position 5 for nothing, hence 4 and 3. "aaa" with seed 2 repeats "aa" at 1 but has no
  // third byte to extend into.
  struct Row {
    const char* what;
    Bytes piece;
    uint8_t seed, largest;
    uint32_t variant;
    Counts expected;
  } rows[] = {
      {"abcabc: abc once", B("abcabc"), 2, 4, 0, {{"abc", 1}}},
      {"abcabc with seed 1: ab and abc, the 'c' seed at 5 is the last position", B("abcabc"), 1, 4,
       0, {{"ab", 1}, {"abc", 1}, {"bc", 1}}},
      {"no repeated seed", B("abcdefgh"), 2, 8, 0, {}},
      {"exactly the seed length", B("ab"), 2, 8, 0, {}},
      {"one byte more than the seed", B("aaa"), 2, 8, 0, {}},
      {"a run of one byte: every length once per position", B("aaaaaa"), 1, 3, 0,
       {{"aa", 4}, {"aaa", 3}}},
      {"V = 0 extends only against the first", v2, 2, 4, 0, {{"xyA", 2}, {"xyAB", 1}, {"yAB", 1}}},
      {"V = 2 extends at 20 against 0 and 10", v2, 2, 4, 2, {{"xyA", 3}, {"xyAB", 1}, {"yAB", 1}}},
      {"tree seeds of 3 bytes", B("abcdabcdabce"), 3, 5, 0,
       {{"abcd", 1}, {"abcda", 1}, {"bcda", 1}, {"bcdab", 1}, {"cdab", 1}, {"cdabc", 1},
        {"dabc", 1}}},
  };
  for (const Row& r : rows) {
    Counts got = CountOnePiece(r.piece, r.seed, r.largest, r.variant);
    EXPECT_EQ(got, r.expected) << r.what;
  }
}

TEST(PellockCounting, TableAndTreeSeedsCountAlike) {
  for (uint32_t variant : {0u, 1u, 3u}) {
    for (uint8_t seed : {1, 2}) {
      const Bytes piece = SmallAlphabet(1000, 7 + variant + seed, 4);
      const Counts table = CountOnePiece(piece, seed, 12, variant, 0);
      const Counts tree = CountOnePiece(piece, seed, 12, variant, 1);
      // Two empty maps would compare equal, so the agreement below means something only if counts
      // exist.
      EXPECT_FALSE(table.empty());
      EXPECT_EQ(table, tree) << "variant " << variant << " seed " << int(seed);
    }
  }
}

TEST(PellockCounting, RunsEndAtTheirLimitsAndRecountTheirLastPiece) {
  const Bytes sample = SmallAlphabet(60000, 3, 6);
  // The second row's minimum follows from its limit: 60000 bytes at no more than 10240 per run
  // need at least 6 runs.
  struct Row {
    const char* what;
    uint32_t budget, run_limit;
    uint8_t seed;
    size_t min_runs;
  } rows[] = {
      {"one run", 32u << 20, 4194304, 2, 1},
      {"sample bytes per run", 32u << 20, 10 * 1024, 2, 6},
      {"memory: the trees fill up", 300u << 10, 4194304, 3, 3},
  };
  for (const Row& r : rows) {
    LearnSetup setup;
    setup.seed = r.seed;
    setup.budget = r.budget;
    setup.run_limit = r.run_limit;
    MemLearning g(sample, setup);
    std::vector<uint32_t> runs;
    ASSERT_EQ(g.Seed(&runs), DMT_OK) << r.what;
    // The run sizes must add up to the whole sample: a piece dropped where a run ends, or credited
    // to both runs, would change the sum.
    uint64_t sum = 0;
    for (uint32_t n : runs) sum += n;
    EXPECT_EQ(sum, sample.size()) << r.what;
    EXPECT_GE(runs.size(), r.min_runs) << r.what;
    // Each run but the last consists of whole pieces of 1024 bytes, the fixture's default; the
    // last also takes the tail, as 60000 leaves 608 over. Writing k + 1 on the left avoids
    // wrapping below zero if there are no runs.
    for (size_t k = 0; k + 1 < runs.size(); ++k) EXPECT_EQ(runs[k] % 1024, 0u) << r.what;
    EXPECT_EQ(g.L()->runs, runs.size());
    EXPECT_EQ(g.io->budget, r.budget) << "the limit is restored";
  }
}

TEST(PellockCounting, AWrittenRunReadsBackAsACountedDictionary) {
  const Bytes sample = SmallAlphabet(5000, 11, 5);
  for (bool recount : {false, true}) {
    LearnSetup setup;
    setup.largest = 9;
    setup.flags = recount ? DMT_LF_RUN_INDEX | DMT_LF_USE_COUNTS : 0;
    MemLearning g(sample, setup);
    // The run is written from offset 0 with no statistics header before it, which is why it is
    // read back below with a header size of 0.
    g.stats.pos = 0;
    ASSERT_EQ(dmt_count_piece(g.model, sample.data(), 1024), DMT_OK);
    // The counts must be copied before the run is written, since writing with false frees the
    // trees.
    const Counts trees = TreeCounts(g.model);
    // The piece was counted directly rather than through dmt_learn_run, so the test itself states
    // which part of the sample the run covers. The size comes back below as learned_bytes.
    g.model->counting->run_start = 0;
    g.model->counting->run_size = 1024;
    ASSERT_EQ(dmt_write_learned_run(g.model, false), DMT_OK);
    EXPECT_TRUE(TreeCounts(g.model).empty()) << "the trees are freed";
    ReadBack back(g.stats.bytes, 0, false);
    ASSERT_EQ(back.rc, DMT_OK);
    EXPECT_EQ(back.d->sections[0]->learned_bytes, 1024u);
    const auto entries = back.Entries();
    // Stops the test on a mismatch, because the loop below indexes entries by the position in the
    // expected list.
    ASSERT_EQ(entries.size(), trees.size());
    // Code order: ascending length, ascending bytes within a length.
    std::vector<std::pair<std::string, uint32_t>> ordered(trees.begin(), trees.end());
    // The map already orders by bytes, and a stable sort by length keeps that order among equals:
    // "abc", "abcd", "bcd" becomes "abc", "bcd", "abcd".
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
    size_t k = 0;
    uint32_t parsed = 0;
    for (const auto& [s, c] : ordered) {
      EXPECT_EQ(entries[k].first, s);
      // After a recount the entries hold how often the parse used each phrase, so only the phrases
      // and their order can be compared with the trees.
      if (!recount) {
        EXPECT_EQ(entries[k].second, c);
      }
      parsed += entries[k].second * static_cast<uint32_t>(s.size());
      ++k;
    }
    // The recount parses the piece: the phrases it chose cover at most its bytes.
    if (recount) {
      EXPECT_GT(parsed, 0u);
      EXPECT_LE(parsed, 1024u);
    }
  }
}

TEST(PellockCounting, KeptTreesStayForTheLearner) {
  const Bytes sample = B("abcabcabcabc");
  MemLearning g(sample);
  ASSERT_EQ(dmt_count_piece(g.model, sample.data(), 12), DMT_OK);
  g.model->counting->run_size = 12;
  // Not empty: position 3 repeats position 0 up to the end of the piece, giving "abc" and every
  // longer match up to the nine bytes "abcabcabc".
  const Counts before = TreeCounts(g.model);
  ASSERT_EQ(dmt_write_learned_run(g.model, true), DMT_OK);
  EXPECT_EQ(TreeCounts(g.model), before);
}

TEST(PellockCounting, EveryStepStopsThroughTheProgressCallback) {
  // A run calls back every 32 pieces and after writing; a written run after each length; the
  // recount after each piece.
  const Bytes sample = SmallAlphabet(40 * 1024, 5, 8);
  LearnSetup setup;
  setup.flags = DMT_LF_RUN_INDEX | DMT_LF_USE_COUNTS;
  int calls = 0;
  {
    // With stop_at left at -1 no call ever matches, so this pass runs to its end and counts the
    // callbacks there are to stop at.
    MemLearning g(sample, setup);
    ASSERT_EQ(g.Seed(), DMT_OK);
    calls = g.stop.calls;
  }
  EXPECT_GE(calls, 4);
  for (int stop_at = 0; stop_at < calls; ++stop_at) {
    // Each stop needs a fresh fixture, as the call counter must start at 0 for stop_at to name the
    // same callback as in the full pass.
    MemLearning g(sample, setup);
    g.stop.stop_at = stop_at;
    EXPECT_EQ(g.Seed(), DMT_E_NOT_FOUND) << stop_at;
    // A stopped pass must also leave the I/O context's budget as it was set, not only a completed
    // one.
    EXPECT_EQ(g.io->budget, setup.budget);
  }
}

TEST(PellockCounting, TheSameSampleGivesTheSameStatistics) {
  const Bytes sample = SmallAlphabet(30000, 9, 7);
  LearnSetup setup;
  // 30000 bytes at 8192 per run take at least 4 runs, so the comparison covers the borders between
  // runs as well as the header.
  setup.run_limit = 8192;
  MemLearning a(sample, setup), b(sample, setup);
  ASSERT_EQ(a.Seed(), DMT_OK);
  ASSERT_EQ(b.Seed(), DMT_OK);
  EXPECT_EQ(a.stats.bytes, b.stats.bytes);
}

TEST(PellockStatistics, HeaderGoldenBytesAndReadBack) {
  MemLearning g(B("x"));
  dmt_learning* l = g.L();
  l->seen_smallest = 2;
  l->seen_largest = 9;
  // Numbers are stored high byte first. This one fills the eight bytes 8 to 15, and the elapsed
  // time of -2 fills 16 to 23 as seven 0xFF and 0xFE, which shows that its sign survives.
  l->learned = 0x01020304;
  l->elapsed_ms = -2;
  l->runs = 3;
  l->variant = 1;
  l->block_size = 4096;
  l->piece = 2048;
  l->third_length = 200;
  l->flags |= DMT_LF_USE_COUNTS;
  MemFile f;
  ASSERT_EQ(dmt_write_statistics_header(g.model, MemFile::Write, &f), DMT_OK);
  Bytes golden = {0xAC, 0x7F, 0x53, 0x45, 1, 8, 0, 1,
                  0, 0, 0, 0, 1, 2, 3, 4,
                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                  0, 0, 0, 3, 2, 1, 0x10, 0,
                  0, 0, 0, 0, 0, 0x40, 0, 0,
                  0, 0, 8, 0, 200};
  // The checksum is the last byte, at offset 45, over the 45 before it. It is computed by the
  // separate writer library, so the expected value does not depend on the code under test.
  golden.push_back(pw::Crc8(golden.data(), golden.size()));
  EXPECT_EQ(f.bytes, golden);

  // The constructor reads the header and expects success; nothing is built. The smallest length 2
  // comes back as 1 because the model keeps it less one, while the largest stays 9.
  MemBuild r(golden, 0);
  dmt_learning* back = r.L();
  EXPECT_EQ(back->smallest_m1, 1);
  EXPECT_EQ(r.model->largest_phrase, 9u);
  EXPECT_EQ(back->runs, 3u);
  EXPECT_EQ(back->learned, 0x01020304u);
  EXPECT_EQ(back->elapsed_ms, -2);
  EXPECT_EQ(back->piece, 2048u);
  EXPECT_EQ(back->third_length, 200);
  EXPECT_TRUE(back->flags & DMT_LF_USE_COUNTS) << "bytes 6-7 hold 1";
  EXPECT_FALSE(back->flags & 0x1) << "and are not ORed into the flags";
  struct Bad {
    size_t at;
    uint8_t flip;
    int32_t rc;
  } bad[] = {{0, 0xFF, DMT_E_DICT_MAGIC}, {4, 3, DMT_E_DICT_VERSION}, {45, 1, DMT_E_DICT_HEADER_CRC}};
  // Damage at byte 0 or 4 spoils the checksum too, so the expected codes also fix the order of the
  // checks: magic and version are reported ahead of the checksum.
  for (const Bad& b : bad) {
    Bytes damaged = golden;
    damaged[b.at] ^= b.flip;
    MemFile in{damaged};
    dmt_model* m = dmt_model_make(r.io, 1);
    EXPECT_EQ(dmt_read_statistics_header(m, MemFile::Read, &in), b.rc) << b.at;
    dmt_model_release(m);
  }
  // 45 bytes hold everything except the checksum, so the read must fail for length even though
  // every field is present.
  MemFile shortfile{Bytes(golden.begin(), golden.begin() + 45)};
  EXPECT_EQ(dmt_read_statistics_header(r.model, MemFile::Read, &shortfile), DMT_E_SHORT_READ);
}

// ---- Balanced tree container ----

namespace {

// The tree's values are integers carried in pointers and are never dereferenced. Comparing instead
// of subtracting avoids a difference that wraps or does not fit the 32-bit result.
int32_t CompareInts(const void* a, const void* b, void*) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

TEST(PellockAvlTree, StaysBalancedFindsAndReleasesEveryValueOnce) {
  dmt_iocontext* io = dmt_io_create(nullptr, nullptr, MemFile::Read, MemFile::Write, MemFile::Seek,
                                    MemFile::Tell, nullptr, nullptr, nullptr);
  dmt_io_addref(io);
  io->budget = 8u << 20;
  // Memory is checked relative to this value, so whatever the context already has charged does not
  // matter.
  const uint32_t base = io->in_use;
  // A multiset keeps repeats, so a value released twice shows up in its size.
  std::multiset<uintptr_t> released;
  auto release = [](void* v, void* scratch) {
    static_cast<std::multiset<uintptr_t>*>(scratch)->insert(reinterpret_cast<uintptr_t>(v));
  };
  std::mt19937 rng(5);
  std::vector<uintptr_t> shuffled(1000);
  // Values start at 1 because 0 would be a null pointer.
  for (uintptr_t i = 0; i < 1000; ++i) shuffled[i] = i + 1;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  struct Order {
    const char* what;
    std::vector<uintptr_t> values;
  } orders[] = {{"ascending", {}}, {"descending", {}}, {"shuffled", shuffled}};
  for (uintptr_t i = 1; i <= 1000; ++i) orders[0].values.push_back(i);
  for (uintptr_t i = 1000; i >= 1; --i) orders[1].values.push_back(i);
  for (const Order& o : orders) {
    dmt_btree t;
    // Clearing a tree also resets its comparison function, so the tree is initialised anew for
    // each order.
    dmt_btree_init(&t, io, CompareInts, release, &released);
    for (uintptr_t v : o.values) ASSERT_EQ(dmt_btree_insert(&t, reinterpret_cast<void*>(v)), 0);
    EXPECT_TRUE(dmt_btree_balanced(&t)) << o.what;
    // Sorted input would give an unbalanced tree a height of 1000; the bound here is 1.44 * 9.97 =
    // 14.35, rounded down.
    EXPECT_LE(dmt_btree_height(&t), 14u) << o.what;  // 1.44 log2(1001)
    EXPECT_EQ(t.nodes, 1000u);
    EXPECT_EQ(io->in_use - base, 1000u * DMT_BTREE_NODE_CHARGE);
    // Insertion returns 0 for a new value, 1 for one already present and -1 when it fails; a
    // duplicate adds no node.
    EXPECT_EQ(dmt_btree_insert(&t, reinterpret_cast<void*>(uintptr_t{500})), 1);
    EXPECT_EQ(t.nodes, 1000u);
    void* found = reinterpret_cast<void*>(uintptr_t{777});
    EXPECT_EQ(dmt_btree_find(&t, &found), 0);
    void* missing = reinterpret_cast<void*>(uintptr_t{1001});
    EXPECT_EQ(dmt_btree_find(&t, &missing), -1);
    // Drops what the previous order recorded, so the sizes below count this tree's releases alone.
    // 1000 entries with 1000 distinct values mean each was released exactly once.
    released.clear();
    dmt_btree_clear(&t);
    EXPECT_EQ(released.size(), 1000u) << o.what;
    EXPECT_EQ(std::set<uintptr_t>(released.begin(), released.end()).size(), 1000u);
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.compare, nullptr);
    EXPECT_EQ(io->in_use, base);
  }
  // A budget that holds 10 nodes: the eleventh insertion fails and the tree keeps the ten.
  dmt_btree t;
  dmt_btree_init(&t, io, CompareInts, nullptr, nullptr);
  // The limit is set from the current use, with one byte to spare beyond ten nodes, so the tenth
  // fits without reaching the limit.
  io->budget = io->in_use + 10 * DMT_BTREE_NODE_CHARGE + 1;
  for (uintptr_t v = 1; v <= 10; ++v) EXPECT_EQ(dmt_btree_insert(&t, reinterpret_cast<void*>(v)), 0);
  EXPECT_EQ(dmt_btree_insert(&t, reinterpret_cast<void*>(uintptr_t{11})), -1);
  EXPECT_EQ(t.nodes, 10u);
  EXPECT_TRUE(dmt_btree_balanced(&t));
  // The nodes are charged to the I/O context, so the tree is cleared before the context is
  // released.
  dmt_btree_clear(&t);
  dmt_io_release(io);
}
