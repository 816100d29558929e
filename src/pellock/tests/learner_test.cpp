// The pair-merging learner: thresholds, the merge rules, its pair index, the rounds of a sample
// and the learner file.
#include <cctype>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "learn_fixture.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/stream.h"

namespace {

// Settings for the pair-merging learner. The symbols argument counts merged symbols only, and the
// 256 single bytes come on top: Learner(40) allows at most 296 symbols in all and Learner(500)
// gives the 756 that key 0x800B answers.
LearnSetup Learner(uint32_t symbols = 4000) {
  LearnSetup s;
  s.kind = 2;
  s.largest = 8;
  s.symbols = symbols;
  return s;
}

// Spells a symbol out as its bytes, so tests can compare symbols by content instead of by number.
// The string is built from the returned length, so zero bytes survive.
std::string Expansion(const dmt_learner* x, uint32_t s) {
  uint8_t b[256];
  const uint32_t n = dmt_expand_symbol(x, s, b);
  return std::string(b, b + n);
}

// The expansions of the merged symbols of the round's list.
std::set<std::string> Listed(const dmt_learner* x) {
  // Walks only the slots from list_start up to, not including, list_fill. The set drops the list's
  // order, so tests that care about order must compare the list itself.
  std::set<std::string> out;
  for (uint32_t k = x->list_start; k < x->list_fill; ++k) out.insert(Expansion(x, x->list[k]));
  return out;
}

// Builds a repeatable sample of exactly n bytes. The sequence of std::mt19937 is fixed by the C++
// standard, so one seed gives one sample on every platform. Spaces and punctuation in the words
// give the class rules something to separate.
Bytes Words(uint32_t n, uint32_t seed) {
  static const char* words[] = {"station ", "east ", "exit, ", "hotel; ", "park. ", "bank ",
                                "school ", "(north) ", "crossing ", "parking: "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 10];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  // The loop stops at or past n bytes, so the last word may be cut short here.
  b.resize(n);
  return b;
}

}  // namespace

// Checks the eight length thresholds against the expected rank E, which the learner keeps in
// rank_single. With parameter 12 = 3, lengths 1 to 3 take e^-7 / E and lengths 4 to 8 take e^-3 /
// E.
TEST(PellockLearner, ThresholdsFollowTheExpectedRankAndTheSettings) {
  const Bytes sample = Words(5000, 1);
  const double e7 = std::exp(-7.0), e3 = std::exp(-3.0);
  struct Row {
    const char* what;
    // Values for learner[0], learner[1] and learner[2]. A -1 becomes 0xFFFFFFFF in the cast below,
    // which means unset.
    int32_t p10, p11, p12;
    uint32_t first;        // lengths with the first threshold
    double first_value, rest_value;  // in units of 1 / E, or absolute when fixed
    bool first_fixed, rest_fixed;
  } rows[] = {
      {"unset: e^-7 / E for 1-6, e^-3 / E beyond", -1, -1, -1, 6, e7, e3, false, false},
      {"parameter 12 = 3", -1, -1, 3, 3, e7, e3, false, false},
      {"parameter 12 = 9 counts as 8", -1, -1, 9, 8, e7, e3, false, false},
      {"parameters 10 and 11 fix them", 250, 40, -1, 6, 250e-6, 40e-6, true, true},
  };
  for (const Row& r : rows) {
    LearnSetup setup = Learner();
    MemLearning g(sample, setup);
    dmt_learning* l = g.L();
    // The parameters have to be in place before dmt_begin_merging, because the thresholds are
    // ready as soon as it returns.
    l->learner[0] = static_cast<uint32_t>(r.p10);
    l->learner[1] = static_cast<uint32_t>(r.p11);
    l->learner[2] = static_cast<uint32_t>(r.p12);
    ASSERT_EQ(dmt_begin_merging(g.model), DMT_OK) << r.what;
    const dmt_learner* x = g.model->learner;
    // Guards the divisions below, and shows that the sample's bytes do not all share rank 1.
    EXPECT_GT(x->rank_single, 1.0f);
    for (uint32_t i = 0; i < 8; ++i) {
      const bool first = i < r.first;
      // Index i holds the threshold for length i + 1. Fixed values are given in millionths and are
      // not divided by E: 250 gives 250e-6 whatever the sample is.
      const double want = first ? (r.first_fixed ? r.first_value : r.first_value / x->rank_single)
                                : (r.rest_fixed ? r.rest_value : r.rest_value / x->rank_single);
      // K is 2.718, not e: a relative difference of about 1e-4 per power.
      EXPECT_NEAR(x->thresholds[i], want, want * 2e-3) << r.what << " length " << i + 1;
    }
    EXPECT_FALSE(l->flags & DMT_LF_USE_RATIO);
    ASSERT_EQ(dmt_end_merging_round(g.model), 0);
    EXPECT_TRUE(l->flags & DMT_LF_USE_RATIO) << "budget 0 sets 0x1000 at once";
  }
}

TEST(PellockLearner, RanksOfEqualValuesShareTheFirstRank) {
  // Bytes 'a' x 3, 'b' x 3, 'c' x 1: ranks 1, 1, 3 and 4 for the 253 bytes never seen.
  MemLearning g(B("aaabbbc"), Learner());
  ASSERT_EQ(dmt_begin_merging(g.model), DMT_OK);
  const float pa = 3.0f / 7, pc = 1.0f / 7;
  // The third place goes to 'c' because two bytes share the first. The sum is 3/7 + 3/7 + 3/7 =
  // 9/7, and bytes never seen add nothing since their probability is 0.
  EXPECT_FLOAT_EQ(g.model->learner->rank_single, 1 * pa + 1 * pa + 3 * pc);
}

// Pins down both sides of the threshold comparison and the tie rule. With equal scores everywhere,
// taking the left pair first gives ab, cd and so on up to op, and the seventeenth byte, q, is left
// without a partner.
TEST(PellockLearner, JoinsAtTheThresholdAndPrefersTheLeftPairOnATie) {
  // Seventeen different bytes: every pair occurs once, q = 1/16, and every score is 0.25.
  const Bytes sample = B("abcdefghijklmnopq");
  struct Row {
    const char* what;
    int32_t threshold_millionths;
    std::set<std::string> listed;
  } rows[] = {
      {"a score equal to the threshold joins; ab, not bc", 250000,
       {"ab", "cd", "ef", "gh", "ij", "kl", "mn", "op"}},
      {"a score below it does not", 250001, {}},
  };
  for (const Row& r : rows) {
    MemLearning g(sample, Learner());
    // The setting is in millionths: 250000 is 0.25, exactly the score of every pair, and 250001
    // lies just above it.
    g.L()->learner[0] = static_cast<uint32_t>(r.threshold_millionths);
    ASSERT_EQ(dmt_begin_merging(g.model), DMT_OK);
    // Index 1 is the threshold for joined symbols of two bytes. It can be compared exactly because
    // a float holds 0.25 without rounding, and adding 1e-6 is large enough to change it.
    EXPECT_EQ(g.model->learner->thresholds[1], 0.25f + (r.threshold_millionths > 250000 ? 1e-6f : 0.0f));
    ASSERT_EQ(dmt_end_merging_round(g.model), 0);
    EXPECT_EQ(Listed(g.model->learner), r.listed) << r.what;
  }
}

TEST(PellockLearner, ClassRulesKeepLettersAndPunctuationApart) {
  const Bytes sample = Words(20000, 2);
  // Tells whether an expansion holds both alphanumeric and other bytes. A space counts as other,
  // so "n " is mixed. The bytes are read as unsigned char because std::isalnum is undefined for
  // negative values other than EOF.
  auto mixed = [](const std::string& s, bool starts_only) {
    bool letter = false, other = false;
    for (unsigned char c : s) (std::isalnum(c) ? letter : other) = true;
    if (starts_only) return !std::isalnum(static_cast<unsigned char>(s[0])) && letter;
    return letter && other;
  };
  struct Row {
    const char* what;
    uint32_t flags;
    bool any_mixed;
  } rows[] = {{"no rule: punctuation joins letters", 0, true},
              {"flag 0x800: never", DMT_LF_CLASS_AGREE, false},
              {"0x800 wins over 0x400", DMT_LF_CLASS_AGREE | DMT_LF_CLASS_PUNCT, false}};
  for (const Row& r : rows) {
    LearnSetup setup = Learner();
    setup.flags = r.flags;
    MemLearning g(sample, setup);
    ASSERT_EQ(dmt_begin_merging(g.model), DMT_OK);
    ASSERT_EQ(dmt_end_merging_round(g.model), 0);
    const auto listed = Listed(g.model->learner);
    // Without this, a round that merged nothing would satisfy the two rows that expect no mixed
    // symbol.
    EXPECT_GT(listed.size(), 10u) << r.what;
    bool any = false;
    for (const std::string& s : listed) any = any || mixed(s, false);
    EXPECT_EQ(any, r.any_mixed) << r.what;
  }
  // Flag 0x400: a symbol that begins with punctuation follows only punctuation, so no joined
  // symbol has a letter before punctuation.
  LearnSetup setup = Learner();
  // The rule works in one direction only: "(n" may be joined because the letter follows the
  // punctuation, while "h)" may not. So the loop looks at each neighbouring pair of bytes instead
  // of asking whether the symbol is mixed.
  setup.flags = DMT_LF_CLASS_PUNCT;
  MemLearning g(sample, setup);
  ASSERT_EQ(dmt_begin_merging(g.model), DMT_OK);
  ASSERT_EQ(dmt_end_merging_round(g.model), 0);
  for (const std::string& s : Listed(g.model->learner))
    for (size_t i = 1; i < s.size(); ++i)
      EXPECT_FALSE(std::isalnum(static_cast<unsigned char>(s[i - 1])) &&
                   !std::isalnum(static_cast<unsigned char>(s[i])))
          << s;
}

// Drives the pair index by hand, without a merging round. Numbers below 256 are the single bytes,
// and registered expansions start at 256.
TEST(PellockLearner, PairIndexFindsPairsAndRefusesDuplicates) {
  MemLearning g(B("xy"), Learner(10));
  // 256 single bytes plus the 10 symbols of the setup make 266, so 265 is the last valid number
  // and 266 is refused below.
  ASSERT_EQ(dmt_prepare_symbols(g.model, 266), DMT_OK);
  dmt_learner* x = g.model->learner;
  EXPECT_EQ(dmt_find_pair(g.model, 0, 'a', 'b'), -1);
  const uint8_t ab[] = {'a', 'b'}, abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(dmt_register_expansion(g.model, 256, ab, 2), DMT_OK);
  EXPECT_EQ(dmt_find_pair(g.model, 0, 'a', 'b'), 256);
  EXPECT_EQ(dmt_find_pair(g.model, 1, 'b', 'a'), -1);
  // The duplicate is answered with 1, not with an error code, and number 257 stays free: the next
  // line registers other bytes under it.
  EXPECT_EQ(dmt_register_expansion(g.model, 257, ab, 2), 1) << "two symbols never share bytes";
  EXPECT_EQ(dmt_register_expansion(g.model, 257, abc, 3), DMT_OK);
  // Only bytes were given for 257, yet it is found as a pair, because its first two bytes are
  // symbol 256 and 'c' remains.
  EXPECT_EQ(dmt_find_pair(g.model, 0, 256, 'c'), 257);
  EXPECT_EQ(dmt_join_expansions(g.model, 0, 258, 'c'), DMT_E_DICT_MAGIC) << "258 is not registered";
  EXPECT_EQ(dmt_register_expansion(g.model, 266, abc, 3), DMT_E_DICT_MAGIC) << "beyond the capacity";
  EXPECT_EQ(dmt_find_expansion(x, abc, 3), 257);
  // 255 is one short of the 256 single bytes.
  EXPECT_EQ(dmt_pair_index_create(g.model, 255), DMT_E_ARGUMENT);
}

// Forty merged symbols are too few for 600000 bytes, so the learner needs several rounds. Their
// sizes must add up to the sample, which shows that no byte is skipped or counted twice between
// rounds.
TEST(PellockLearner, AFullTableEndsTheRoundAndTheNextGoesOn) {
  const Bytes sample = Words(600000, 3);
  MemLearning g(sample, Learner(40));
  std::vector<uint32_t> rounds;
  ASSERT_EQ(g.SeedLearner(&rounds), DMT_OK);
  ASSERT_GE(rounds.size(), 2u);
  uint64_t sum = 0;
  for (uint32_t n : rounds) sum += n;
  EXPECT_EQ(sum, sample.size());
  EXPECT_LE(g.model->learner->symbols, 296u);
}

TEST(PellockLearner, TheLearnerFileReadsBack) {
  const Bytes sample = Words(30000, 4);
  MemLearning g(sample, Learner());
  ASSERT_EQ(dmt_begin_merging(g.model), DMT_OK);
  ASSERT_EQ(dmt_end_merging_round(g.model), 0);
  // Drops whatever was written so far, so that stats holds the learner file alone.
  g.stats = MemFile{};
  ASSERT_EQ(dmt_write_learner_file(g.model), DMT_OK);
  const dmt_learner* x = g.model->learner;
  ASSERT_GT(x->list_fill - x->list_start, 10u);
  const Bytes file = g.stats.bytes;

  // Loads a learner from bytes in memory. Each call uses a new MemFile, so reading starts at the
  // first byte, and model_input is cleared before the delete so that the context keeps no dangling
  // pointer.
  auto load = [](const Bytes& bytes, MemLearning* into) {
    MemFile* f = new MemFile{bytes};
    into->io->model_input = f;
    into->io->model_read = MemFile::Read;
    const int32_t rc = dmt_load_learner(into->model);
    into->io->model_input = nullptr;
    delete f;
    return rc;
  };
  // This learner gets a different sample, so whatever matches x below must have come from the
  // file.
  MemLearning back(B("x"), Learner());
  ASSERT_EQ(load(file, &back), DMT_OK);
  const dmt_learner* y = back.model->learner;
  // Must hold before the loop, which indexes both tables up to x->symbols.
  ASSERT_EQ(y->symbols, x->symbols);
  for (uint32_t s = 0; s < x->symbols; ++s) {
    EXPECT_EQ(Expansion(y, s), Expansion(x, s)) << s;
    EXPECT_EQ(y->table[s].uses, x->table[s].uses) << s;
    EXPECT_EQ(y->table[s].probability, x->table[s].probability) << s;
  }
  EXPECT_EQ(std::vector<uint32_t>(y->list + y->list_start, y->list + y->list_fill),
            std::vector<uint32_t>(x->list + x->list_start, x->list + x->list_fill));
  EXPECT_EQ(y->rank_single, x->rank_single);
  // Written again, the same bytes.
  back.stats = MemFile{};
  ASSERT_EQ(dmt_write_learner_file(back.model), DMT_OK);
  EXPECT_EQ(back.stats.bytes, file);

  // An empty list: no packed words, the CRC-16 right behind the 11-byte list header.
  MemLearning empty(B("x"), Learner());
  // No dmt_end_merging_round follows, so the table holds only the 256 single bytes and nothing has
  // been listed.
  ASSERT_EQ(dmt_begin_merging(empty.model), DMT_OK);
  ASSERT_EQ(empty.model->learner->list_fill, 256u);
  empty.stats = MemFile{};
  ASSERT_EQ(dmt_write_learner_file(empty.model), DMT_OK);
  const Bytes e = empty.stats.bytes;
  // 25 bytes of file header, 16 of symbol header, 256 records of 20 bytes, 2 bytes behind the
  // table, 11 of list header and the 2-byte CRC: 5176 in all.
  ASSERT_EQ(e.size(), 25 + 16 + 256 * 20 + 2 + 11 + 2u);
  EXPECT_EQ(Bytes(e.end() - 2, e.end()), (Bytes{0xFF, 0xFF}));
  MemLearning empty_back(B("x"), Learner());
  EXPECT_EQ(load(e, &empty_back), DMT_OK);

  // Damaged files: each field checked before it is used.
  const size_t list = 25 + 16 + size_t{x->symbols} * 20 + 2;
  // Recomputes the CRC-8 in the last byte of an n-byte header from the n - 1 bytes before it.
  // Without this, a changed field would be reported as a CRC error and its own check would never
  // run.
  auto recrc8 = [](Bytes* b, size_t at, size_t n) { (*b)[at + n - 1] = pw::Crc8(b->data() + at, n - 1); };
  // One way to damage the good file and the code the load must return. The self-reference row
  // writes 256 at 41 + 256 * 20 + 4, inside the record of symbol 256, so that the first merged
  // symbol names itself as a part.
  struct Bad {
    const char* what;
    std::function<void(Bytes*)> damage;
    int32_t rc;
  } bad[] = {
      {"a phrase dictionary", [](Bytes* b) { (*b)[3] = 0x51; (*b)[2] = 0x44; }, DMT_E_MODEL_KIND},
      {"unknown magic", [](Bytes* b) { (*b)[0] = 0; }, DMT_E_DICT_MAGIC},
      {"header CRC", [](Bytes* b) { (*b)[10] ^= 1; }, DMT_E_DICT_HEADER_CRC},
      {"version 1", [&](Bytes* b) { (*b)[4] = 1; recrc8(b, 0, 25); }, DMT_E_DICT_VERSION},
      {"symbol magic", [](Bytes* b) { (*b)[25] = 0; }, DMT_E_SYMBOL_MAGIC},
      {"more symbols than the file holds",
       [&](Bytes* b) { dmt_put_be32(b->data() + 29, 0x00FFFFFF); recrc8(b, 25, 16); }, DMT_E_DICT_MAGIC},
      {"a part at or above its own number",
       [&](Bytes* b) { dmt_put_be32(b->data() + 41 + 256 * 20 + 4, 256); }, DMT_E_DICT_MAGIC},
      {"list magic", [&](Bytes* b) { (*b)[list] = 0; }, DMT_E_DICT_MAGIC},
      {"value width 0", [&](Bytes* b) { (*b)[list + 9] = 0; recrc8(b, list, 11); }, DMT_E_DICT_MAGIC},
      {"value width 33", [&](Bytes* b) { (*b)[list + 9] = 33; recrc8(b, list, 11); }, DMT_E_DICT_MAGIC},
      {"more list entries than words",
       [&](Bytes* b) { dmt_put_be32(b->data() + list + 4, 0x7FFFFFFF); recrc8(b, list, 11); }, DMT_E_DICT_MAGIC},
      {"a short file", [](Bytes* b) { b->resize(b->size() - 3); }, DMT_E_SHORT_READ},
  };
  for (const Bad& d : bad) {
    // Each row damages a new copy and loads it into a new learner, so neither damage nor a
    // half-loaded state carries over.
    Bytes damaged = file;
    d.damage(&damaged);
    MemLearning target(B("x"), Learner());
    EXPECT_EQ(load(damaged, &target), d.rc) << d.what;
  }
}

TEST(PellockLearner, TheSameSampleGivesTheSameOutput) {
  const Bytes sample = Words(100000, 5);
  MemLearning a(sample, Learner(300)), b(sample, Learner(300));
  ASSERT_EQ(a.SeedLearner(), DMT_OK);
  ASSERT_EQ(b.SeedLearner(), DMT_OK);
  EXPECT_EQ(a.stats.bytes, b.stats.bytes);
  // Keeps the comparison above from passing on two empty or nearly empty outputs.
  EXPECT_GT(a.stats.bytes.size(), 500u);
}

// A complete run first counts the callback's calls. Later runs stop at the first, the second, a
// middle and the last call. This relies on the same sample giving the same number of calls each
// time.
TEST(PellockLearner, EveryPassStopsThroughTheProgressCallback) {
  const Bytes sample = Words(1100000, 6);
  int calls = 0;
  {
    MemLearning g(sample, Learner());
    ASSERT_EQ(g.SeedLearner(), DMT_OK);
    calls = g.stop.calls;
  }
  ASSERT_GE(calls, 3);
  for (int k : {0, 1, calls / 2, calls - 1}) {
    MemLearning g(sample, Learner());
    g.stop.stop_at = k;
    EXPECT_EQ(g.SeedLearner(), DMT_E_NOT_FOUND) << k;
  }
}

TEST(PellockLearner, StatisticsKeysAnswerFromTheLearner) {
  MemLearning g(Words(20000, 7), Learner(500));
  // A zeroed dmt_file that borrows the fixture's io and codec. It is never closed, since the
  // fixture still owns both.
  dmt_file f{};
  f.io = g.io;
  f.codec = g.codec;
  f.kind = 2;
  // Before merging begins there is no learner to ask, and the key answers 0.
  EXPECT_EQ(dmt_fget(&f, 0x8001), 0);
  ASSERT_EQ(dmt_begin_merging(g.model), DMT_OK);
  ASSERT_EQ(dmt_end_merging_round(g.model), 0);
  const dmt_learner* x = g.model->learner;
  struct Row {
    uint16_t key;
    int64_t value;
  } rows[] = {{0x8001, x->symbols},
              {0x8002, x->symbols - 256},
              {0x800A, x->list_fill - x->list_start},
              {0x800B, 756},
              {0x800C, 20000},
              {0x800D, x->pass_uses}};
  for (const Row& r : rows) EXPECT_EQ(dmt_fget(&f, r.key), r.value) << std::hex << r.key;
  EXPECT_GT(dmt_fget(&f, 0x8002), 10);
  // Set by hand, so the two answers below can only come from these fields. dmt_fget_ptr returns
  // the number itself in the pointer, which must be cast back and not dereferenced.
  g.L()->learned = 20000;
  g.L()->runs = 3;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dmt_fget_ptr(&f, 0xA001)), 20000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dmt_fget_ptr(&f, 0xA002)), 3u);
}
