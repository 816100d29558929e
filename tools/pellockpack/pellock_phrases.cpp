// pellock-phrases [--budget BYTES] ZSTD_DICT DICT.msd FILES...
//
// What the learner's phrase choice loses against the phrases another compressor's trained
// dictionary holds. Three candidate sets go through one selection and the real encoder:
//
//   learned  the phrases of DICT.msd (the learner's own choice, re-selected here as a control);
//   zstd     every distinct substring of ZSTD_DICT (all its bytes: its tables' substrings do not
//            recur in the files and fall out) of a length DICT.msd has, that occurs at least
//            kMinOccurrences times in FILES;
//   union    both.
//
// The selection: the files are parsed longest match first over the candidates, in blocks of the
// encoder's size, and each candidate is scored by the learner's own gain estimate at 16-bit codes,
// uses x (10 L - 18) - 8 L; the best go in until their bytes reach those of DICT.msd, the chosen
// set is parsed again and ranked again by its uses, and the two sections are split by the
// learner's two-section rule (the powers of two for section 0, the split of fewest code bits).
// Each set's dictionary is written as a dictionary file; every file is encoded with it by
// dmt_fencode at the default block size, naming the dictionary, and decoded back and compared.
// DICT.msd itself is encoded the same way first. --budget sets the phrase bytes every selection
// keeps (DICT.msd's own phrase bytes without it), so that a larger learned dictionary can be
// selected down to the size of another. Then, per phrase length, what the zstd set
// holds that DICT.msd does not and the parse uses those phrases take, and the phrases the union
// took that DICT.msd lacks, most used first: what the learner's counting did not find.
//
// Run by hand (bench/pellock_compare runs it); not part of the tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "pellock/detail/codec.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/stream.h"
#include "pellock/pellock.h"
#include "pellockwriter/pellock_dict_writer.h"
#include "wincompat/host.h"

namespace {

namespace pw = pellock_writer;
namespace fs = std::filesystem;

constexpr uint32_t kBlock = 65528;
constexpr uint32_t kMinOccurrences = 4;
constexpr size_t kMissedShown = 40;

std::u16string DevicePath(const std::string& host) {
  const std::string abs = fs::absolute(host).lexically_normal().string();
  std::u16string out;
  for (unsigned char ch : abs) {
    if (ch >= 0x80) return {};
    out.push_back(ch == '/' ? u'\\' : static_cast<char16_t>(ch));
  }
  return out;
}

std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(f), {}};
  *ok = f.good() || f.eof();
  return bytes;
}

// A candidate set: each phrase once, looked up by its bytes within its length.
class Phrases {
 public:
  Phrases(uint32_t smallest, uint32_t largest)
      : smallest_(smallest), largest_(largest), index_(largest + 1) {}
  // A copy's index would view the original's bytes; a move keeps the bytes where they are.
  Phrases(const Phrases&) = delete;
  Phrases(Phrases&&) = default;
  uint32_t smallest() const { return smallest_; }
  uint32_t largest() const { return largest_; }
  size_t size() const { return bytes_.size(); }
  const std::string& at(size_t i) const { return bytes_[i]; }
  bool Has(std::string_view p) const { return Find(p) >= 0; }
  void Add(std::string_view p) {
    if (p.size() < smallest_ || p.size() > largest_ || Has(p)) return;
    bytes_.emplace_back(p);
    index_[p.size()].emplace(bytes_.back(), static_cast<uint32_t>(bytes_.size() - 1));
  }
  int64_t Find(std::string_view p) const {
    const auto& m = index_[p.size()];
    const auto it = m.find(p);
    return it == m.end() ? int64_t{-1} : int64_t{it->second};
  }
  // The longest candidate at the start of the bytes, -1 for none.
  int64_t Longest(const char* at, size_t left) const {
    for (size_t L = std::min<size_t>(largest_, left); L >= smallest_; --L) {
      const int64_t i = Find(std::string_view(at, L));
      if (i >= 0) return i;
    }
    return -1;
  }

 private:
  uint32_t smallest_, largest_;
  std::deque<std::string> bytes_;  // stays where it is: the index keys view into it
  std::vector<std::unordered_map<std::string_view, uint32_t>> index_;
};

// Every occurrence of every candidate in the files, overlapping ones included.
std::vector<uint32_t> Occurrences(const Phrases& p, const std::vector<std::string>& files) {
  std::vector<uint32_t> n(p.size(), 0);
  for (const std::string& f : files)
    for (size_t at = 0; at < f.size(); ++at)
      for (size_t L = p.smallest(); L <= p.largest() && at + L <= f.size(); ++L) {
        const int64_t i = p.Find(std::string_view(f.data() + at, L));
        if (i >= 0) ++n[i];
      }
  return n;
}

// The uses of every candidate in the longest-match parse of the files, block by block.
std::vector<uint32_t> ParseUses(const Phrases& p, const std::vector<std::string>& files) {
  std::vector<uint32_t> uses(p.size(), 0);
  for (const std::string& f : files)
    for (size_t block = 0; block < f.size(); block += kBlock) {
      const size_t end = std::min<size_t>(f.size(), block + kBlock);
      for (size_t at = block; at < end;) {
        const int64_t i = p.Longest(f.data() + at, end - at);
        if (i < 0) {
          ++at;
          continue;
        }
        ++uses[i];
        at += p.at(i).size();
      }
    }
  return uses;
}

int64_t Gain(uint32_t uses, size_t L) { return int64_t{uses} * (10 * int64_t(L) - 18) - 8 * int64_t(L); }

// The candidates of positive gain, best first, while their bytes stay within the budget.
Phrases Select(const Phrases& p, const std::vector<uint32_t>& uses, uint64_t budget) {
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < p.size(); ++i)
    if (Gain(uses[i], p.at(i).size()) > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return Gain(uses[a], p.at(a).size()) > Gain(uses[b], p.at(b).size());
  });
  Phrases out(p.smallest(), p.largest());
  uint64_t bytes = 0;
  for (uint32_t i : order) {
    if (bytes + p.at(i).size() > budget) break;
    bytes += p.at(i).size();
    out.Add(p.at(i));
  }
  return out;
}

// Two sections split as the learner splits them: section 0 the 2^k most used phrases for the k
// that codes the parse's uses in the fewest bits (k = 0 included).
std::vector<pw::DictSection> Split(const Phrases& p, const std::vector<uint32_t>& uses) {
  std::vector<uint32_t> order(p.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return uses[a] > uses[b]; });
  const uint64_t N = order.size();
  uint64_t T = 0;
  for (uint32_t u : uses) T += u;
  auto bits = [](uint64_t v) { return uint64_t(v ? 64 - __builtin_clzll(v) : 0); };
  uint64_t best = N ? bits(N - 1) * T : 0, best_k = 0, K = 0, taken = 0;
  for (uint64_t k = 2; N >= k + 1 && N - k >= N / 2; k *= 2) {
    while (taken < k) K += uses[order[taken++]];
    const uint64_t cost = bits(k - 1) * K + bits(N - k - 1) * (T - K);
    if (cost < best) best = cost, best_k = k;
  }
  std::vector<pw::DictSection> s(2);
  for (uint64_t r = 0; r < N; ++r) {
    const std::string& b = p.at(order[r]);
    s[r < best_k ? 0 : 1].phrases.emplace_back(b.begin(), b.end());
  }
  for (pw::DictSection& x : s) pw::SortPhrases(&x);
  return s;
}

uint64_t PhraseBytes(const Phrases& p) {
  uint64_t n = 0;
  for (size_t i = 0; i < p.size(); ++i) n += p.at(i).size();
  return n;
}

// The learner's dictionary as a candidate set, read through the model the encoder would use.
bool LoadLearned(const std::string& path, const std::string& any_file, std::unique_ptr<Phrases>* out) {
  int32_t err = 0;
  const std::u16string in = DevicePath(any_file), dict = DevicePath(path);
  dmt_file* s = in.empty() ? nullptr : dmt_fopen_x(1, in.c_str(), u"e", &err);
  dmt_file* df = dict.empty() ? nullptr : dmt_fopen(0, dict.c_str(), u"rb");
  bool ok = s && df && dmt_fload_dict(s, df) == 0 && s->codec && s->codec->model && s->codec->model->dict;
  if (df) dmt_fclose(df);
  if (ok) {
    dmt_dict* d = s->codec->model->dict;
    uint32_t smallest = 255, largest = 0;
    for (int k = 0; k < 2; ++k)
      if (d->sections[k] && d->sections[k]->count) {
        smallest = std::min<uint32_t>(smallest, d->sections[k]->m1 + 1u);
        largest = std::max<uint32_t>(largest, d->sections[k]->largest);
      }
    ok = smallest <= largest;
    if (ok) *out = std::make_unique<Phrases>(smallest, largest);
    for (int k = 0; ok && k < 2; ++k) {
      dmt_section* sec = d->sections[k];
      for (uint32_t c = 0; sec && ok && c < sec->count; ++c) {
        const uint8_t* bytes = nullptr;
        uint8_t L = 0;
        ok = dmt_section_phrase(sec, d->source, c, &bytes, &L) == 0;
        if (ok) (*out)->Add(std::string_view(reinterpret_cast<const char*>(bytes), L));
      }
    }
  }
  if (s) dmt_fclose_x(s, 1);
  return ok;
}

// Every file encoded naming the dictionary at dict (a bare name beside the outputs), decoded
// back and compared: the encoded bytes, or 0 when a file failed.
uint64_t EncodeAll(const fs::path& dict, const std::vector<std::string>& names,
                   const std::vector<std::string>& files) {
  uint64_t total = 0;
  const fs::path work = dict.parent_path();
  const std::u16string dict_name =
      DevicePath(dict.string()).substr(DevicePath(dict.string()).rfind(u'\\') + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    const fs::path out = work / "out.mdf";
    int32_t err = 0;
    dmt_file* s = dmt_fopen_x(1, DevicePath(names[i]).c_str(), u"e", &err);
    dmt_file* d = dmt_fopen(0, DevicePath(dict.string()).c_str(), u"rb");
    int32_t rc = s && d ? dmt_fload_dict(s, d) : -1;
    if (d) dmt_fclose(d);
    if (rc == 0) rc = dmt_fset_string(s, 0x3001, dict_name.c_str());
    if (rc == 0) rc = dmt_fset_flag(s, 0x4007, 1);
    if (rc == 0) rc = dmt_fencode(s, DevicePath(out.string()).c_str());
    if (s) dmt_fclose_x(s, 1);
    if (rc < 0) {
      std::fprintf(stderr, "pellock-phrases: encoding %s failed (%d)\n", names[i].c_str(), rc);
      return 0;
    }
    dmt_file* r = dmt_fopen_x(1, DevicePath(out.string()).c_str(), u"rb", &err);
    std::string back;
    std::vector<char> buf(65536);
    for (uint32_t n; r && (n = dmt_fread(buf.data(), 1, static_cast<uint32_t>(buf.size()), r)) > 0;)
      back.append(buf.data(), n);
    if (r) dmt_fclose_x(r, 1);
    if (back != files[i]) {
      std::fprintf(stderr, "pellock-phrases: %s does not decode back\n", names[i].c_str());
      return 0;
    }
    total += fs::file_size(out);
  }
  return total;
}

bool WriteDictionary(const fs::path& path, const std::vector<pw::DictSection>& sections) {
  pw::Bytes f = pw::DictFileHeader(1);
  const pw::Bytes d = pw::EncodePlainDictionary(sections);
  f.insert(f.end(), d.begin(), d.end());
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return o.good();
}

struct Row {
  std::string name;
  uint64_t phrases = 0, phrase_bytes = 0, dict_bytes = 0, encoded = 0;
};

void Print(const Row& r, uint64_t input) {
  std::printf("%-22s %8llu %9llu %9llu %10llu %6.3f %6.3f\n", r.name.c_str(),
              static_cast<unsigned long long>(r.phrases), static_cast<unsigned long long>(r.phrase_bytes),
              static_cast<unsigned long long>(r.dict_bytes), static_cast<unsigned long long>(r.encoded),
              r.encoded ? double(input) / double(r.encoded) : 0.0,
              r.encoded ? double(input) / double(r.encoded + r.dict_bytes) : 0.0);
}

// The candidates selected to the budget, parsed again for the final uses, split and encoded.
Row Measure(const std::string& name, const Phrases& candidates, const std::vector<uint32_t>& first_uses,
            uint64_t budget, const fs::path& work, const std::vector<std::string>& names,
            const std::vector<std::string>& files, std::unique_ptr<Phrases>* kept) {
  const Phrases once = Select(candidates, first_uses, budget);
  auto chosen = std::make_unique<Phrases>(Select(once, ParseUses(once, files), budget));
  const std::vector<uint32_t> uses = ParseUses(*chosen, files);
  const fs::path dict = work / (name + ".msd");
  Row r{name + " (selected)", chosen->size(), PhraseBytes(*chosen), 0, 0};
  if (WriteDictionary(dict, Split(*chosen, uses))) {
    r.dict_bytes = fs::file_size(dict);
    r.encoded = EncodeAll(dict, names, files);
  }
  *kept = std::move(chosen);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t given_budget = 0;
  if (argc > 2 && std::string(argv[1]) == "--budget") {
    char* end = nullptr;
    given_budget = std::strtoull(argv[2], &end, 10);
    if (!*argv[2] || *end || given_budget == 0) argc = 0;
    argv += 2;
    argc -= 2;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: pellock-phrases [--budget BYTES] ZSTD_DICT DICT.msd FILES...\n");
    return 2;
  }
  Host_SetDeviceRoot("/");
  bool ok = true;
  const std::string zstd = ReadFile(argv[1], &ok);
  std::vector<std::string> names, files;
  uint64_t input = 0;
  for (int i = 3; ok && i < argc; ++i) {
    names.push_back(argv[i]);
    files.push_back(ReadFile(argv[i], &ok));
    input += files.back().size();
  }
  std::unique_ptr<Phrases> learned;
  if (!ok || !LoadLearned(argv[2], names[0], &learned)) {
    std::fprintf(stderr, "pellock-phrases: cannot read %s, %s or the files\n", argv[1], argv[2]);
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / ("pellock-phrases." + std::to_string(getpid()));
  fs::create_directories(work);
  const uint64_t budget = given_budget ? given_budget : PhraseBytes(*learned);

  Row as_learned{"learned (as learned)", learned->size(), PhraseBytes(*learned), fs::file_size(argv[2]), 0};
  fs::copy_file(argv[2], work / "as-learned.msd", fs::copy_options::overwrite_existing);
  as_learned.encoded = EncodeAll(work / "as-learned.msd", names, files);

  Phrases from_zstd(learned->smallest(), learned->largest());
  {
    Phrases all(learned->smallest(), learned->largest());
    for (size_t at = 0; at < zstd.size(); ++at)
      for (size_t L = all.smallest(); L <= all.largest() && at + L <= zstd.size(); ++L)
        all.Add(std::string_view(zstd.data() + at, L));
    const std::vector<uint32_t> n = Occurrences(all, files);
    for (size_t i = 0; i < all.size(); ++i)
      if (n[i] >= kMinOccurrences) from_zstd.Add(all.at(i));
  }
  Phrases both(learned->smallest(), learned->largest());
  for (size_t i = 0; i < learned->size(); ++i) both.Add(learned->at(i));
  for (size_t i = 0; i < from_zstd.size(); ++i) both.Add(from_zstd.at(i));

  std::printf("input %llu bytes in %zu files; phrase lengths %u-%u; budget %llu phrase bytes\n",
              static_cast<unsigned long long>(input), files.size(), learned->smallest(), learned->largest(),
              static_cast<unsigned long long>(budget));
  std::printf("candidates: learned %zu, zstd %zu (substrings seen %u+ times), union %zu\n\n", learned->size(),
              from_zstd.size(), kMinOccurrences, both.size());
  std::printf("%-22s %8s %9s %9s %10s %6s %6s\n", "dictionary", "phrases", "bytes", "file", "encoded",
              "ratio", "+dict");
  Print(as_learned, input);
  std::unique_ptr<Phrases> sel_learned, sel_zstd, sel_both;
  Print(Measure("learned", *learned, ParseUses(*learned, files), budget, work, names, files, &sel_learned),
        input);
  Print(Measure("zstd", from_zstd, ParseUses(from_zstd, files), budget, work, names, files, &sel_zstd),
        input);
  Print(Measure("union", both, ParseUses(both, files), budget, work, names, files, &sel_both), input);

  // What the zstd set holds that the learner did not find, by length, with the uses those phrases
  // take in the zstd set's own parse; and where the union's phrases came from.
  const std::vector<uint32_t> zuses = ParseUses(*sel_zstd, files);
  std::printf("\n%6s %9s %9s %12s %14s %12s\n", "length", "learned", "zstd", "zstd only", "uses of those",
              "union: zstd");
  for (uint32_t L = learned->smallest(); L <= learned->largest(); ++L) {
    uint64_t nl = 0, nz = 0, only = 0, only_uses = 0, union_new = 0;
    for (size_t i = 0; i < learned->size(); ++i) nl += learned->at(i).size() == L;
    for (size_t i = 0; i < sel_zstd->size(); ++i) {
      if (sel_zstd->at(i).size() != L) continue;
      ++nz;
      if (!learned->Has(sel_zstd->at(i))) ++only, only_uses += zuses[i];
    }
    for (size_t i = 0; i < sel_both->size(); ++i)
      union_new += sel_both->at(i).size() == L && !learned->Has(sel_both->at(i));
    std::printf("%6u %9llu %9llu %12llu %14llu %12llu\n", L, static_cast<unsigned long long>(nl),
                static_cast<unsigned long long>(nz), static_cast<unsigned long long>(only),
                static_cast<unsigned long long>(only_uses), static_cast<unsigned long long>(union_new));
  }
  // The phrases the union took from the zstd set that the learner lacks, most used first, with
  // their occurrences in the files: what the learner's counting did not find.
  const std::vector<uint32_t> buses = ParseUses(*sel_both, files);
  std::vector<uint32_t> missed;
  for (uint32_t i = 0; i < sel_both->size(); ++i)
    if (!learned->Has(sel_both->at(i))) missed.push_back(i);
  std::stable_sort(missed.begin(), missed.end(), [&](uint32_t a, uint32_t b) { return buses[a] > buses[b]; });
  missed.resize(std::min<size_t>(missed.size(), kMissedShown));
  Phrases shown(learned->smallest(), learned->largest());
  for (uint32_t i : missed) shown.Add(sel_both->at(i));
  const std::vector<uint32_t> seen = Occurrences(shown, files);
  std::printf(
      "\nthe union's most used phrases the learner lacks (uses in the union's parse, occurrences):\n");
  for (uint32_t k = 0; k < missed.size(); ++k) {
    std::string text;
    for (unsigned char ch : sel_both->at(missed[k])) {
      char hex[8];
      std::snprintf(hex, sizeof hex, ch >= 0x20 && ch < 0x7F && ch != '\\' ? "%c" : "\\x%02x", ch);
      text += hex;
    }
    std::printf("%8u %8u  %s\n", buses[missed[k]], seen[k], text.c_str());
  }
  fs::remove_all(work);
  return 0;
}
