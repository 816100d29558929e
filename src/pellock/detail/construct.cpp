// Candidates are ordered by count, higher first, and among equal counts by their place in the
// ascending phrase order of their length (their sequence number), so a selection boundary
// through a group of equal counts keeps the same phrases whatever order a heap hands them out
// in. A length's ordered candidates are kept as (count, sequence) records; the phrases
// themselves are written by merging the runs a second time and keeping each phrase whose record
// lies before its length's cut.
#include "pellock/detail/construct.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/learn.h"
#include "pellock/detail/match_index.h"
#include "pellock/detail/rtfile.h"
#include "pellock/dmt_errors.h"

namespace {

constexpr uint32_t kRunBuffer = 65536;
constexpr uint32_t kMinRunBuffer = 1024;
constexpr uint32_t kSortedRunRecords = 64;

struct Candidate {
  uint32_t count;
  uint32_t seq;
};
// True when a comes before b in the selection order.
bool Before(const Candidate& a, const Candidate& b) {
  return a.count != b.count ? a.count > b.count : a.seq < b.seq;
}

// The statistics file: read, written behind its end (the scratch space) and sought.
struct Stats {
  dmt_read_fn read;
  dmt_write_fn write;
  dmt_seek_fn seek;
  dmt_tell_fn tell;
  void* handle;
  int32_t ReadAt(uint64_t pos, void* out, uint32_t n) const {
    if (n == 0) return DMT_OK;
    if (pos + n > 0x7FFFFFFFu || seek(handle, static_cast<int32_t>(pos), 0) < 0)
      return DMT_E_SHORT_READ;
    return read(handle, out, n) == static_cast<int32_t>(n) ? DMT_OK : DMT_E_SHORT_READ;
  }
  int32_t WriteAt(uint64_t pos, const void* p, uint32_t n) const {
    if (n == 0) return DMT_OK;
    if (pos + n > 0x7FFFFFFFu || seek(handle, static_cast<int32_t>(pos), 0) < 0)
      return DMT_E_SHORT_WRITE;
    return write(handle, p, n) == static_cast<int32_t>(n) ? DMT_OK : DMT_E_SHORT_WRITE;
  }
};

// Where a learned run keeps its phrases and counts.
struct Run {
  uint32_t data_offset;
  uint32_t counts_offset;  // the first entry count, behind the 64-bit total
  uint8_t m1, largest;
  uint32_t first_code[257];
  uint32_t group_pos[257];
  uint32_t Count(uint32_t L) const {
    if (L <= m1 || L > largest) return 0;
    return first_code[L - m1] - first_code[L - m1 - 1];
  }
};

// Reads the headers and count table of the run at pos, checks its entry counts by their CRC-16
// and answers where the next run starts.
int32_t ReadRun(dmt_iocontext* io, const Stats& f, uint32_t pos, Run* run, uint32_t* next,
                uint32_t* learned, bool check_counts) {
  dmt_dict* d = dmt_dict_create(io);
  if (!d) return DMT_E_NO_MEMORY;
  if (f.seek(f.handle, static_cast<int32_t>(pos), 0) < 0) {
    dmt_dict_free(io, d);
    return DMT_E_SHORT_READ;
  }
  const dmt_dict_source src{f.read, f.seek, f.handle};
  int32_t rc = dmt_read_dictionary(io, d, src, pos, DMT_DP_HEADERS);
  const dmt_section* s = d->sections[0];
  if (rc == DMT_OK && (!s || !s->counted)) rc = DMT_E_DICT_MAGIC;
  if (rc == DMT_OK) {
    *run = Run{};
    run->data_offset = s->data_offset;
    run->m1 = s->m1;
    run->largest = s->count ? s->largest : s->m1;
    for (uint32_t g = 0; s->count && g <= s->groups; ++g) {
      run->first_code[g] = s->first_codes[g];
      run->group_pos[g] = s->group_pos[g];
    }
    const uint32_t end = pos + d->bytes;
    *next = end;
    if (s->count) {
      // The entry counts: the 64-bit total, one count per entry, their CRC-16.
      const uint64_t n = 8ull + 4ull * s->count + 2;
      uint8_t buf[1032];
      uint16_t crc = 0xFFFF;
      for (uint64_t done = 0; rc == DMT_OK && done < n;) {
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(sizeof buf, n - done));
        rc = f.ReadAt(end + done, buf, k);
        if (rc == DMT_OK && done == 0) *learned = dmt_be64_low(buf);
        crc = dmt_crc16(buf, k, crc);
        done += k;
      }
      if (rc == DMT_OK && crc != 0 && check_counts) rc = DMT_E_RUN_CRC;
      run->counts_offset = end + 8;
      *next = static_cast<uint32_t>(end + n);
    }
  }
  dmt_dict_free(io, d);
  return rc;
}

// A run's phrases and counts of one length, read through its share of the work area.
struct Cursor {
  const Stats* f;
  uint32_t L;
  uint8_t* phrases;
  uint8_t* counts;
  uint32_t cap;          // phrases (and counts) the buffers hold
  uint32_t ppos, cpos;   // file positions of the next phrase and count not yet buffered
  uint32_t left;         // phrases not yet buffered
  uint32_t have, at;     // phrases in the buffer, the current one
  int32_t Fill() {
    const uint32_t n = std::min(cap, left);
    int32_t rc = f->ReadAt(ppos, phrases, n * L);
    if (rc == DMT_OK) rc = f->ReadAt(cpos, counts, 4 * n);
    ppos += n * L;
    cpos += 4 * n;
    left -= n;
    have = n;
    at = 0;
    return rc;
  }
  bool Done() const { return at >= have && left == 0; }
  const uint8_t* Phrase() const { return phrases + at * L; }
  uint32_t Count() const { return dmt_be32(counts + 4 * at); }
  int32_t Next() {
    ++at;
    return at >= have && left ? Fill() : DMT_OK;
  }
};

// Merges the runs' phrases of one length in ascending order, summing the counts of equal
// phrases; phrases whose sum is 0 are left out.
struct Merger {
  std::vector<Cursor> cursors;
  std::vector<uint32_t> heap;  // cursor indices, smallest phrase on top
  uint32_t L = 0;
  uint8_t phrase[256];
  bool After(uint32_t a, uint32_t b) const {
    const int c = std::memcmp(cursors[a].Phrase(), cursors[b].Phrase(), L);
    return c != 0 ? c > 0 : a > b;
  }
  void Push(uint32_t i) {
    heap.push_back(i);
    std::push_heap(heap.begin(), heap.end(), [this](uint32_t a, uint32_t b) { return After(a, b); });
  }
  uint32_t Pop() {
    std::pop_heap(heap.begin(), heap.end(), [this](uint32_t a, uint32_t b) { return After(a, b); });
    const uint32_t i = heap.back();
    heap.pop_back();
    return i;
  }
  int32_t Start(const Stats& f, const std::vector<Run>& runs, uint8_t* area, uint32_t share,
                uint32_t length) {
    L = length;
    cursors.clear();
    heap.clear();
    for (uint32_t r = 0; r < runs.size(); ++r) {
      const uint32_t n = runs[r].Count(L);
      uint8_t* buf = area + uint64_t{r} * share;
      Cursor c{&f, L, buf, nullptr, (share / 2) / std::max<uint32_t>(L, 4), 0, 0, n, 0, 0};
      c.counts = buf + c.cap * L;
      if (n == 0) {
        cursors.push_back(c);
        continue;
      }
      const uint32_t g = L - runs[r].m1 - 1;
      c.ppos = runs[r].data_offset + runs[r].group_pos[g];
      c.cpos = runs[r].counts_offset + 4 * runs[r].first_code[g];
      const int32_t rc = c.Fill();
      if (rc != DMT_OK) return rc;
      cursors.push_back(c);
      Push(r);
    }
    return DMT_OK;
  }
  // The next merged phrase (copied to phrase) and its count; false at the end.
  int32_t Next(bool* got, uint32_t* count) {
    *got = false;
    while (!heap.empty()) {
      uint32_t i = Pop();
      std::memcpy(phrase, cursors[i].Phrase(), L);
      uint64_t sum = cursors[i].Count();
      for (;;) {
        int32_t rc = cursors[i].Next();
        if (rc != DMT_OK) return rc;
        if (!cursors[i].Done()) Push(i);
        if (heap.empty() || std::memcmp(cursors[heap.front()].Phrase(), phrase, L) != 0) break;
        i = Pop();
        sum += cursors[i].Count();
      }
      if (sum == 0) continue;
      *count = static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
      *got = true;
      return DMT_OK;
    }
    return DMT_OK;
  }
};

// A length's ordered candidates in the scratch space.
struct List {
  uint32_t offset = 0;
  uint32_t count = 0;
};

// Reads a list of (count, sequence) records from the scratch space in order.
struct ListReader {
  const Stats* f;
  uint32_t pos, left;
  Candidate buf[kSortedRunRecords] = {};
  uint32_t have = 0, at = 0;
  int32_t Get(bool* got, Candidate* c) {
    *got = false;
    if (at == have) {
      if (left == 0) return DMT_OK;
      const uint32_t n = std::min<uint32_t>(left, kSortedRunRecords);
      uint8_t raw[8 * kSortedRunRecords];
      const int32_t rc = f->ReadAt(pos, raw, 8 * n);
      if (rc != DMT_OK) return rc;
      for (uint32_t k = 0; k < n; ++k) buf[k] = {dmt_be32(raw + 8 * k), dmt_be32(raw + 8 * k + 4)};
      pos += 8 * n;
      left -= n;
      have = n;
      at = 0;
    }
    *c = buf[at++];
    *got = true;
    return DMT_OK;
  }
};

// Appends records to the scratch space through a small buffer.
struct ListWriter {
  const Stats* f;
  uint32_t* end;  // the scratch space's end
  uint8_t raw[8 * kSortedRunRecords] = {};
  uint32_t fill = 0;
  int32_t rc = DMT_OK;
  void Put(const Candidate& c) {
    dmt_put_be32(raw + 8 * fill, c.count);
    dmt_put_be32(raw + 8 * fill + 4, c.seq);
    if (++fill == kSortedRunRecords) Flush();
  }
  void Flush() {
    if (rc == DMT_OK && fill) rc = f->WriteAt(*end, raw, 8 * fill);
    *end += 8 * fill;
    fill = 0;
  }
};

struct Build {
  dmt_model* m = nullptr;
  dmt_iocontext* io = nullptr;
  dmt_learning* l = nullptr;
  Stats f = {};
  std::vector<Run> runs;
  uint32_t scratch_end = 0;
  uint32_t smallest = 2, largest = 1;   // lengths handled
  uint8_t* area = nullptr;              // the runs' read buffers
  uint32_t share = 0;                   // one run's buffer
  uint32_t heap_bytes = 0;              // the candidate heap
  uint32_t charged = 0;
  List lists[256] = {};
  uint64_t total[256] = {};             // sum of the counts of each length
  uint32_t distinct[256] = {};          // merged candidates of each length
  uint32_t take0[256] = {};             // section 0 numbers
  Candidate cut0[256] = {};             // the last section 0 candidate of each length
  bool rest_to_1 = false;               // every other candidate goes to section 1
  bool all0 = false;                    // every candidate goes to section 0
  bool byte_count = false;              // the single-section form with byte counts is written
  dmt_construction_report* report = nullptr;

  bool Stopped(int32_t a, int32_t b) const {
    return io->progress && io->progress(io->progress_value, a, b, io) == 0;
  }
};

uint32_t RecordSize(uint32_t L) { return (L + 7) & ~3u; }

// Orders the merged candidates of length L into the scratch space: in memory when the heap holds
// them, else by replacement selection into sorted runs that are merged afterwards.
int32_t SortLength(Build& b, uint32_t L, uint32_t* distinct, uint64_t* total) {
  Merger merger;
  int32_t rc = merger.Start(b.f, b.runs, b.area, b.share, L);
  if (rc != DMT_OK) return rc;
  const uint32_t rec = RecordSize(L);
  const int64_t cap64 = static_cast<int64_t>(b.heap_bytes / rec) - 3;
  if (cap64 < 1) return DMT_E_NO_MEMORY;
  const uint32_t capacity = static_cast<uint32_t>(std::min<int64_t>(cap64, 0x7FFFFFFF));
  struct Tagged {
    uint32_t run;
    Candidate c;
  };
  // Top of the heap: the lowest sorted-run number, then the first in selection order.
  auto later = [](const Tagged& a, const Tagged& x) {
    return a.run != x.run ? a.run > x.run : Before(x.c, a.c);
  };
  std::vector<Tagged> heap;
  std::vector<List> sorted;  // the sorted runs of an external sort
  ListWriter out{&b.f, &b.scratch_end};
  uint32_t seq = 0;
  Candidate last{};
  uint32_t current_run = 0;
  *total = 0;
  for (;;) {
    bool got = false;
    uint32_t count = 0;
    rc = merger.Next(&got, &count);
    if (rc != DMT_OK) return rc;
    if (!got) break;
    *total += count;
    const Candidate c{count, seq++};
    if (heap.size() < capacity) {
      heap.push_back({0, c});
      if (heap.size() == capacity) std::make_heap(heap.begin(), heap.end(), later);
      continue;
    }
    // The heap is full: its first record goes to the current sorted run and the new one takes
    // its place, in this run when it does not sort before what was just written.
    std::pop_heap(heap.begin(), heap.end(), later);
    const Tagged top = heap.back();
    if (sorted.empty() || top.run != current_run) {
      out.Flush();
      sorted.push_back({b.scratch_end, 0});
      current_run = top.run;
    }
    out.Put(top.c);
    ++sorted.back().count;
    last = top.c;
    heap.back() = {Before(c, last) ? top.run + 1 : top.run, c};
    std::push_heap(heap.begin(), heap.end(), later);
  }
  *distinct = seq;
  if (sorted.empty()) {
    std::sort(heap.begin(), heap.end(), [](const Tagged& a, const Tagged& x) { return Before(a.c, x.c); });
    out.Flush();
    b.lists[L] = {b.scratch_end, seq};
    for (const Tagged& t : heap) out.Put(t.c);
    out.Flush();
    return out.rc;
  }
  if (b.report) ++b.report->external_sorts;
  std::sort_heap(heap.begin(), heap.end(), later);
  std::reverse(heap.begin(), heap.end());
  for (const Tagged& t : heap) {
    if (t.run != current_run) {
      out.Flush();
      sorted.push_back({b.scratch_end, 0});
      current_run = t.run;
    }
    out.Put(t.c);
    ++sorted.back().count;
  }
  out.Flush();
  if (out.rc != DMT_OK) return out.rc;
  // Merge the sorted runs into the length's list.
  std::vector<ListReader> readers;
  readers.reserve(sorted.size());
  for (const List& s : sorted) readers.push_back(ListReader{&b.f, s.offset, s.count});
  std::vector<std::pair<Candidate, uint32_t>> top;
  for (uint32_t i = 0; i < readers.size(); ++i) {
    Candidate c;
    bool got = false;
    rc = readers[i].Get(&got, &c);
    if (rc != DMT_OK) return rc;
    if (got) top.push_back({c, i});
  }
  auto after = [](const std::pair<Candidate, uint32_t>& a, const std::pair<Candidate, uint32_t>& x) {
    return Before(x.first, a.first);
  };
  std::make_heap(top.begin(), top.end(), after);
  b.lists[L] = {b.scratch_end, seq};
  while (!top.empty()) {
    std::pop_heap(top.begin(), top.end(), after);
    auto [c, i] = top.back();
    top.pop_back();
    out.Put(c);
    bool got = false;
    Candidate n;
    rc = readers[i].Get(&got, &n);
    if (rc != DMT_OK) return rc;
    if (got) {
      top.push_back({n, i});
      std::push_heap(top.begin(), top.end(), after);
    }
  }
  out.Flush();
  return out.rc;
}

// Half the mean rank of the counts walked in descending order: S over the groups of equal
// count, each term floor((R - 1) / 2) x g x c with R grown by the group size before it counts.
struct Concentration {
  double sum = 0;
  uint64_t rank = 1;
  uint32_t group_count = 0;
  uint64_t group = 0;
  void Add(uint32_t count) {
    if (group && count != group_count) Close();
    group_count = count;
    ++group;
  }
  void Close() {
    if (!group) return;
    rank += group;
    sum += static_cast<double>((rank - 1) / 2) * static_cast<double>(group) * group_count;
    group = 0;
  }
  uint32_t Average(uint64_t total) {
    Close();
    if (total == 0) return 0;
    const double a = sum / static_cast<double>(total) + 0.5;
    return a >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(a);
  }
};

// The candidates of all lengths in one descending order, by the count of each length's next
// candidate (the shorter length first among equal counts).
struct AcrossLengths {
  std::vector<ListReader> readers;
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> heap;  // indices into readers
  std::vector<Candidate> head;
  bool After(uint32_t a, uint32_t b) const {
    if (head[a].count != head[b].count) return head[a].count < head[b].count;
    return lengths[a] > lengths[b];
  }
  int32_t Start(Build& b) {
    for (uint32_t L = b.smallest; L <= b.largest; ++L) {
      if (b.lists[L].count == 0) continue;
      readers.push_back(ListReader{&b.f, b.lists[L].offset, b.lists[L].count});
      lengths.push_back(L);
    }
    head.resize(readers.size());
    for (uint32_t i = 0; i < readers.size(); ++i) {
      bool got = false;
      const int32_t rc = readers[i].Get(&got, &head[i]);
      if (rc != DMT_OK) return rc;
      if (got) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), [this](uint32_t a, uint32_t x) { return After(a, x); });
    return DMT_OK;
  }
  // The next candidate and its length; false when none is left.
  int32_t Next(bool* got, Candidate* c, uint32_t* L) {
    *got = false;
    if (heap.empty()) return DMT_OK;
    auto cmp = [this](uint32_t a, uint32_t x) { return After(a, x); };
    std::pop_heap(heap.begin(), heap.end(), cmp);
    const uint32_t i = heap.back();
    heap.pop_back();
    *c = head[i];
    *L = lengths[i];
    *got = true;
    bool more = false;
    const int32_t rc = readers[i].Get(&more, &head[i]);
    if (rc != DMT_OK) return rc;
    if (more) {
      heap.push_back(i);
      std::push_heap(heap.begin(), heap.end(), cmp);
    }
    return DMT_OK;
  }
};

void Take(Build& b, uint32_t L, const Candidate& c) {
  ++b.take0[L];
  b.cut0[L] = c;
}

// Mode 0: per length the A + margin candidates with the highest counts.
int32_t SelectByRank(Build& b, uint32_t L, uint32_t* percent) {
  ListReader r{&b.f, b.lists[L].offset, b.lists[L].count};
  Concentration s;
  for (;;) {
    bool got = false;
    Candidate c;
    const int32_t rc = r.Get(&got, &c);
    if (rc != DMT_OK) return rc;
    if (!got) break;
    s.Add(c.count);
  }
  const uint32_t a = s.Average(b.total[L]);
  const uint32_t margin =
      static_cast<uint32_t>((100.0 - *percent) * static_cast<double>(b.l->margin) * 0.01);
  if (b.lists[L].count) *percent = std::min<uint32_t>(100, *percent + b.l->margin_step);
  const uint32_t keep = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{a} + margin, b.lists[L].count));
  ListReader again{&b.f, b.lists[L].offset, keep};
  for (uint32_t k = 0; k < keep; ++k) {
    bool got = false;
    Candidate c;
    const int32_t rc = again.Get(&got, &c);
    if (rc != DMT_OK) return rc;
    Take(b, L, c);
  }
  return DMT_OK;
}

// Mode 4: the split of the candidates into a short-coded section 0 and section 1 that costs the
// fewest bits, sizes 0 and powers of two compared, costs in 64 bits.
// The candidates of all lengths and the sum of their counts.
void Totals(const Build& b, uint64_t* N, uint64_t* T) {
  *N = *T = 0;
  for (uint32_t L = b.smallest; L <= b.largest; ++L) {
    *N += b.lists[L].count;
    *T += b.total[L];
  }
}

int32_t SelectSplit(Build& b) {
  uint64_t N, T;
  Totals(b, &N, &T);
  b.rest_to_1 = true;
  if (N == 0) return DMT_OK;
  auto bits = [](uint64_t v) { return static_cast<uint64_t>(bit_length(static_cast<uint32_t>(v))); };
  uint64_t best = bits(N - 1) * T;
  if (b.report) b.report->mode4_splits[b.report->mode4_compared++] = 0;
  uint32_t best_take[256] = {};
  Candidate best_cut[256] = {};
  AcrossLengths all;
  int32_t rc = all.Start(b);
  if (rc != DMT_OK) return rc;
  uint64_t taken = 0, K = 0;
  for (uint64_t k = 2; N >= k + 1 && N - k >= N / 2; k *= 2) {
    while (taken < k) {
      bool got = false;
      Candidate c;
      uint32_t L = 0;
      rc = all.Next(&got, &c, &L);
      if (rc != DMT_OK) return rc;
      if (!got) break;
      Take(b, L, c);
      K += c.count;
      ++taken;
    }
    const uint64_t cost = bits(k - 1) * K + bits(N - k - 1) * (T - K);
    if (b.report && b.report->mode4_compared < 16) b.report->mode4_splits[b.report->mode4_compared++] = static_cast<uint32_t>(k);
    if (cost < best) {
      best = cost;
      std::copy(b.take0, b.take0 + 256, best_take);
      std::copy(b.cut0, b.cut0 + 256, best_cut);
    }
  }
  std::copy(best_take, best_take + 256, b.take0);
  std::copy(best_cut, best_cut + 256, b.cut0);
  return DMT_OK;
}

// Mode 2: one section of the candidates of all lengths in descending count order, at most the
// budget, the total candidates and the average half-rank, within the byte budget.
int32_t SelectWithinBudget(Build& b) {
  uint64_t N, T;
  Totals(b, &N, &T);
  Concentration s;
  {
    AcrossLengths all;
    int32_t rc = all.Start(b);
    for (;;) {
      bool got = false;
      Candidate c;
      uint32_t L = 0;
      if (rc == DMT_OK) rc = all.Next(&got, &c, &L);
      if (rc != DMT_OK) return rc;
      if (!got) break;
      s.Add(c.count);
    }
  }
  const uint64_t limit = std::min<uint64_t>({b.l->field9, N, s.Average(T)});
  AcrossLengths all;
  int32_t rc = all.Start(b);
  uint64_t bytes = 0;
  for (uint64_t k = 0; rc == DMT_OK && k < limit; ++k) {
    bool got = false;
    Candidate c;
    uint32_t L = 0;
    rc = all.Next(&got, &c, &L);
    if (rc != DMT_OK || !got) break;
    bytes += L + 1;
    if (bytes > b.l->selection_budget) break;
    Take(b, L, c);
  }
  return rc;
}

// Modes 1 and 3: one section chosen by the estimated gain of its phrases, trying code widths
// w = 1, 2, ... below the width of the budget: first the 2^w candidates of highest count at
// width w, then the rest of the budget at narrower widths v by highest gain. The byte budget is
// one running sum of length + 1 over the whole selection; the candidate at which it first
// exceeds the budget is not taken, its gain having been counted. The candidates' counts are
// held in memory here.
int32_t SelectByGain(Build& b) {
  std::vector<Candidate> lists[256];
  uint64_t N = 0;
  for (uint32_t L = b.smallest; L <= b.largest; ++L) {
    ListReader r{&b.f, b.lists[L].offset, b.lists[L].count};
    for (;;) {
      bool got = false;
      Candidate c;
      const int32_t rc = r.Get(&got, &c);
      if (rc != DMT_OK) return rc;
      if (!got) break;
      lists[L].push_back(c);
    }
    N += lists[L].size();
  }
  const uint64_t B = std::min<uint64_t>(N, b.l->field9);
  if (B < 2) return DMT_OK;
  const uint32_t w0 = static_cast<uint32_t>(bit_length(static_cast<uint32_t>(B - 1)));
  if (w0 <= 1) return DMT_OK;
  const uint32_t storage = (b.l->flags & DMT_LF_STORAGE_GAIN) ? 1 : 0;
  // In 32-bit signed arithmetic, wrapping as the format's arithmetic does.
  auto gain = [storage](uint32_t L, uint32_t c, uint32_t w) {
    return static_cast<int32_t>(c * (10 * L - w - 2) - 8 * L * storage);
  };
  uint32_t best = 0;
  bool fixed = false;
  uint32_t best_take[256] = {};
  uint64_t bytes = 0;
  const uint64_t budget = b.l->selection_budget;
  for (uint32_t w = 1; w < w0; ++w) {
    uint32_t pos[256] = {};
    bool dropped[256] = {};
    int64_t R = static_cast<int64_t>(B);
    uint32_t total = 0;
    auto by_count = [&](uint32_t x, uint32_t y) {
      const uint32_t cx = lists[x][pos[x]].count, cy = lists[y][pos[y]].count;
      return cx != cy ? cx < cy : x > y;
    };
    std::vector<uint32_t> heap;
    for (uint32_t L = b.smallest; L <= b.largest; ++L)
      if (!lists[L].empty()) heap.push_back(L);
    std::make_heap(heap.begin(), heap.end(), by_count);
    for (uint64_t taken = 0; taken < (uint64_t{1} << w) && !heap.empty();) {
      std::pop_heap(heap.begin(), heap.end(), by_count);
      const uint32_t L = heap.back();
      heap.pop_back();
      const int32_t g = gain(L, lists[L][pos[L]].count, w);
      if (g <= 0) {
        R -= static_cast<int64_t>(lists[L].size() - pos[L]);
        dropped[L] = true;
        continue;
      }
      total += static_cast<uint32_t>(g);
      --R;
      ++taken;
      if (++pos[L] < lists[L].size()) {
        heap.push_back(L);
        std::push_heap(heap.begin(), heap.end(), by_count);
      }
    }
    if (R <= 0) break;
    for (uint32_t v = static_cast<uint32_t>(bit_length(static_cast<uint32_t>(R - 1)));; --v) {
      uint32_t at[256];
      std::copy(pos, pos + 256, at);
      uint32_t sum = total;
      auto by_gain = [&](uint32_t x, uint32_t y) {
        const int32_t gx = gain(x, lists[x][at[x]].count, v), gy = gain(y, lists[y][at[y]].count, v);
        return gx != gy ? gx < gy : x > y;
      };
      std::vector<uint32_t> open;
      for (uint32_t L = b.smallest; L <= b.largest; ++L)
        if (!dropped[L] && at[L] < lists[L].size()) open.push_back(L);
      std::make_heap(open.begin(), open.end(), by_gain);
      const uint64_t limit = std::min<uint64_t>(static_cast<uint64_t>(R), uint64_t{1} << v);
      uint64_t took = 0;
      bool non_positive = false;
      while (took < limit && !open.empty()) {
        std::pop_heap(open.begin(), open.end(), by_gain);
        const uint32_t L = open.back();
        open.pop_back();
        const int32_t g = gain(L, lists[L][at[L]].count, v);
        if (g <= 0) {
          non_positive = true;
          break;
        }
        sum += static_cast<uint32_t>(g);
        bytes += L + 1;
        if (bytes > budget) break;
        ++took;
        if (++at[L] < lists[L].size()) {
          open.push_back(L);
          std::push_heap(open.begin(), open.end(), by_gain);
        }
      }
      if (!fixed || sum > best) {
        best = sum;
        fixed = true;
        std::copy(at, at + 256, best_take);
      }
      const uint64_t untaken = non_positive ? limit - took : 0;
      if (v == 0 || (uint64_t{1} << v) <= static_cast<uint64_t>(R) - untaken) break;
    }
  }
  if (!fixed) return DMT_OK;
  for (uint32_t L = b.smallest; L <= b.largest; ++L) {
    b.take0[L] = best_take[L];
    if (best_take[L]) b.cut0[L] = lists[L][best_take[L] - 1];
  }
  return DMT_OK;
}

bool InSection0(const Build& b, uint32_t L, const Candidate& c) {
  return b.all0 || (b.take0[L] && !Before(b.cut0[L], c));
}


// Merges every length again and passes the phrases (or counts) of one section (kBothSections: of
// every kept phrase, in (length, bytes) order) to the writer.
constexpr uint32_t kBothSections = 2;
int32_t WriteSection(Build& b, uint32_t section, bool counts, dmt_crc_writer* w) {
  for (uint32_t L = b.smallest; L <= b.largest; ++L) {
    Merger merger;
    int32_t rc = merger.Start(b.f, b.runs, b.area, b.share, L);
    for (uint32_t seq = 0; rc == DMT_OK; ++seq) {
      bool got = false;
      uint32_t count = 0;
      rc = merger.Next(&got, &count);
      if (rc != DMT_OK || !got) break;
      const bool zero = InSection0(b, L, {count, seq});
      const bool kept = zero || b.rest_to_1;
      if (section == kBothSections ? !kept : section == 0 ? !zero : (zero || !b.rest_to_1)) continue;
      if (counts) {
        uint8_t be[4];
        dmt_put_be32(be, count);
        w->Put(be, 4);
      } else {
        w->Put(merger.phrase, L);
      }
      if (w->rc != DMT_OK) return w->rc;
    }
    if (rc != DMT_OK) return rc;
  }
  return DMT_OK;
}

// The single-section form with byte counts: its header, the number of phrases of every length from
// the smallest to the largest kept, the phrases of both sections in (length, bytes) order and one
// CRC-16 over all of them.
int32_t WriteByteCountOutput(Build& b, const uint32_t (&per)[2][256]) {
  uint32_t lo = 0, hi = 0;
  uint64_t entries = 0;
  for (uint32_t L = b.smallest; L <= b.largest; ++L) {
    if (!per[0][L] && !per[1][L]) continue;
    if (!lo) lo = L;
    hi = L;
    entries += uint64_t{per[0][L]} + per[1][L];
  }
  // Nothing kept: no lengths, from the smallest length the form allows.
  if (!lo) lo = hi = 2;
  const uint32_t lengths = entries ? hi - lo + 1 : 0;
  dmt_crc_writer w{b.io->write, b.io->output, {}};
  uint8_t h[8];
  dmt_put_be32(h, DMT_MAGIC_DICT_BYTE_COUNT);
  h[4] = static_cast<uint8_t>(bit_length(entries ? static_cast<uint32_t>(entries - 1) : 0) + 1);
  h[5] = static_cast<uint8_t>(lo);
  h[6] = static_cast<uint8_t>(lengths);
  h[7] = 4;
  w.Put(h, 8);
  for (uint32_t L = lo; L < lo + lengths; ++L) {
    uint8_t be[4];
    dmt_put_be32(be, per[0][L] + per[1][L]);
    w.Put(be, 4);
  }
  if (entries) {
    const int32_t rc = WriteSection(b, kBothSections, false, &w);
    if (rc != DMT_OK) return rc;
  }
  uint8_t crc[2];
  dmt_put_be16(crc, w.crc);
  w.Raw(crc, 2);
  w.Flush();
  return w.rc;
}

int32_t WriteOutput(Build& b, bool statistics) {
  const uint32_t sections = b.rest_to_1 ? 2 : 1;
  uint32_t per[2][256] = {};
  for (uint32_t L = b.smallest; L <= b.largest; ++L) {
    per[0][L] = b.take0[L];
    per[1][L] = b.rest_to_1 ? b.lists[L].count - b.take0[L] : 0;
    if (b.report) {
      b.report->section0[L] = per[0][L];
      b.report->section1[L] = per[1][L];
    }
  }
  if (b.byte_count) return WriteByteCountOutput(b, per);
  const bool counted = statistics && sections == 1;
  dmt_crc_writer w{b.io->write, b.io->output, {}};
  uint8_t magic[4];
  dmt_put_be32(magic, counted ? DMT_MAGIC_DICT_COUNTED
                              : sections == 2 ? DMT_MAGIC_DICT_TWO : DMT_MAGIC_DICT_ONE);
  w.Raw(magic, 4);
  const uint32_t hs = counted ? 12 : 8;
  for (uint32_t s = 0; w.rc == DMT_OK && s < sections; ++s) {
    uint32_t lo = 0, hi = 0, most = 0;
    uint64_t entries = 0, bytes = 0;
    for (uint32_t L = b.smallest; L <= b.largest; ++L) {
      if (!per[s][L]) continue;
      if (!lo) lo = L;
      hi = L;
      most = std::max(most, per[s][L]);
      entries += per[s][L];
      bytes += uint64_t{per[s][L]} * L;
    }
    if (entries == 0) {
      // Nothing kept: an empty section of length 1.
      uint8_t h[12];
      dmt_section_header_bytes(h, hs, 0, 1, 1, 1);
      w.Raw(h, hs);
      continue;
    }
    const uint32_t width = static_cast<uint32_t>(bit_length(most));
    uint8_t h[12];
    dmt_section_header_bytes(h, hs, bytes + 2, static_cast<uint8_t>(lo), hi - lo + 1, width);
    w.Raw(h, hs);
    w.crc = 0xFFFF;
    int32_t rc = WriteSection(b, s, false, &w);
    if (rc != DMT_OK) return rc;
    uint8_t crc[2];
    dmt_put_be16(crc, w.crc);
    w.Raw(crc, 2);
    uint8_t table[DMT_COUNT_TABLE_MAX];
    w.Raw(table, dmt_count_table_bytes(table, per[s] + lo, hi - lo + 1, width));
    if (counted) {
      uint8_t total[8];
      dmt_put_be64_low(total, b.l->learned);
      w.crc = 0xFFFF;
      w.Put(total, 8);
      rc = WriteSection(b, s, true, &w);
      if (rc != DMT_OK) return rc;
      dmt_put_be16(crc, w.crc);
      w.Raw(crc, 2);
    }
  }
  w.Flush();
  return w.rc;
}

// With the sample available again, the counts of a run become the uses of its phrases in the
// encoder's longest-match parse of the run's part of the sample, written back over the run's
// entry counts.
int32_t Recount(Build& b, uint32_t run_start, uint32_t counts_at, uint32_t sample_at,
                uint32_t learned) {
  dmt_model* m = b.m;
  dmt_iocontext* io = b.io;
  dmt_counting* st = m->counting;
  dmt_dict* run = dmt_dict_create(io);
  if (!run) return DMT_E_NO_MEMORY;
  const dmt_dict_source src{b.f.read, b.f.seek, b.f.handle};
  int32_t rc = b.f.seek(b.f.handle, static_cast<int32_t>(run_start), 0) < 0 ? DMT_E_SHORT_READ
               : dmt_read_dictionary(io, run, src, run_start, DMT_DP_LOAD_OR_DEMAND);
  const dmt_section* s = run->sections[0];
  const uint32_t entries = rc == DMT_OK && s ? s->count : 0;
  dmt_dict* kept = m->dict;
  m->dict = run;
  if (rc == DMT_OK && entries)
    rc = dmt_build_match_index(m, b.l->smallest_m1 + 1u, m->largest_phrase ? m->largest_phrase : 255);
  dmt_pool_free(io, st->uses);
  st->uses = static_cast<uint32_t*>(dmt_pool_zalloc(io, entries ? entries : 1, 4));
  st->use_entries = st->uses ? entries : 0;
  if (rc == DMT_OK && !st->uses) rc = DMT_E_NO_MEMORY;
  const uint32_t block = b.l->block_size ? b.l->block_size : 65528;
  auto* buf = rc == DMT_OK ? static_cast<uint8_t*>(dmt_pool_alloc(io, block)) : nullptr;
  if (rc == DMT_OK && !buf) rc = DMT_E_NO_MEMORY;
  if (rc == DMT_OK && entries) rc = dmt_parse_uses(m, sample_at, learned, buf, block);
  dmt_pool_free(io, buf);
  dmt_match_index_free(m);
  m->dict = kept;
  if (rc == DMT_OK && entries) {
    // The total, the counts and their CRC-16 where the run keeps them.
    const uint32_t at = counts_at - 8;
    std::vector<uint8_t> raw(8 + 4 * size_t{entries} + 2);
    dmt_put_be64_low(raw.data(), learned);
    for (uint32_t k = 0; k < entries; ++k) dmt_put_be32(raw.data() + 8 + 4 * k, st->uses[k]);
    dmt_put_be16(raw.data() + raw.size() - 2, dmt_crc16(raw.data(), raw.size() - 2));
    rc = b.f.WriteAt(at, raw.data(), static_cast<uint32_t>(raw.size()));
  }
  dmt_pool_free(io, st->uses);
  st->uses = nullptr;
  st->use_entries = 0;
  dmt_dict_free(io, run);
  return rc;
}

int32_t Construct(Build& b, bool statistics) {
  dmt_learning* l = b.l;
  // The runs and the totals per length; with the sample read again, the counts recounted.
  const bool recount = (l->flags & DMT_LF_USE_COUNTS) != 0;
  const int32_t sample_start = recount ? b.io->tell(b.io->input) : 0;
  if (sample_start < 0) return DMT_E_SHORT_READ;
  uint32_t sample_at = static_cast<uint32_t>(sample_start);
  uint32_t pos = DMT_STATISTICS_HEADER;
  uint64_t candidates[256] = {};
  for (uint32_t r = 0; r < l->runs; ++r) {
    Run run;
    uint32_t next = 0, learned = 0;
    int32_t rc = ReadRun(b.io, b.f, pos, &run, &next, &learned, !recount);
    if (rc == DMT_OK && recount) {
      rc = Recount(b, pos, run.counts_offset, sample_at, learned);
      sample_at += learned;
    }
    if (rc != DMT_OK) return rc;
    for (uint32_t L = run.m1 + 1u; L <= run.largest; ++L) candidates[L] += run.Count(L);
    if (run.largest > b.largest) b.largest = run.largest;
    b.runs.push_back(run);
    pos = next;
  }
  b.largest = std::min<uint32_t>(b.largest, l->third_length);
  if (b.f.seek(b.f.handle, 0, 2) < 0) return DMT_E_SHORT_READ;
  const int32_t end = b.f.tell(b.f.handle);
  b.scratch_end = std::max<uint32_t>(pos, end > 0 ? static_cast<uint32_t>(end) : 0);

  // The work area: the largest length's candidate heap and one read buffer per run.
  const bool merge_only = (l->flags & DMT_LF_MERGE_RUNS) != 0;
  const uint32_t lengths = b.largest >= b.smallest ? b.largest - b.smallest + 1 : 0;
  uint64_t need = 0;
  for (uint32_t L = b.smallest; L <= b.largest; ++L)
    need = std::max<uint64_t>(need, std::max<uint64_t>(256, RecordSize(L) * (candidates[L] + 3)));
  const uint32_t slots = static_cast<uint32_t>(std::max<size_t>(lengths, b.runs.size())) + 1;
  uint64_t area = (merge_only ? 0 : need) + uint64_t{slots} * kRunBuffer;
  if (area < 0x80000000ull && dmt_pool_charge(b.io, static_cast<uint32_t>(area))) {
    b.charged = static_cast<uint32_t>(area);
    b.share = kRunBuffer;
    b.heap_bytes = static_cast<uint32_t>(need);
  } else {
    const uint32_t free = b.io->budget > b.io->in_use ? b.io->budget - b.io->in_use : 0;
    const uint32_t reserve = 4 * (lengths + 1);
    const uint32_t half = free > reserve ? (((free - reserve) / 2) + 3) & ~3u : 0;
    const uint32_t buffers = merge_only ? half : half / 2;
    b.share = (buffers / static_cast<uint32_t>(b.runs.size() + 1)) & ~3u;
    b.heap_bytes = merge_only ? 0 : half - buffers;
    if (b.share < kMinRunBuffer || !dmt_pool_charge(b.io, half)) return DMT_E_NO_MEMORY;
    b.charged = half;
  }
  b.area = static_cast<uint8_t*>(b.io->allocate(b.io->user, b.share * static_cast<uint32_t>(b.runs.size() + 1)));
  if (!b.area) return DMT_E_NO_MEMORY;

  if (b.Stopped(0, static_cast<int32_t>(lengths))) return DMT_E_NOT_FOUND;
  uint8_t mode = merge_only ? 0 : l->selection;
  uint32_t percent = 0;
  for (uint32_t L = b.smallest; L <= b.largest; ++L) {
    int32_t rc = DMT_OK;
    if (merge_only) {
      // Every merged phrase is kept: the cut lies behind the last one.
      Merger merger;
      rc = merger.Start(b.f, b.runs, b.area, b.share, L);
      uint32_t n = 0;
      for (bool got = true; rc == DMT_OK && got;) {
        uint32_t count = 0;
        rc = merger.Next(&got, &count);
        if (got) {
          b.total[L] += count;
          ++n;
        }
      }
      b.lists[L].count = n;
      b.take0[L] = n;
      b.all0 = true;
    } else {
      rc = SortLength(b, L, &b.distinct[L], &b.total[L]);
      if (rc == DMT_OK && mode == 0) rc = SelectByRank(b, L, &percent);
    }
    if (rc != DMT_OK) return rc;
    if (b.report) b.report->candidates[L] = b.lists[L].count;
    if (b.Stopped(static_cast<int32_t>(L), static_cast<int32_t>(lengths))) return DMT_E_NOT_FOUND;
  }
  int32_t rc = DMT_OK;
  if (!merge_only) {
    if (mode == 4) rc = SelectSplit(b);
    else if (mode == 2) rc = SelectWithinBudget(b);
    else if (mode == 1 || mode == 3) rc = SelectByGain(b);
    else if (mode != 0) rc = DMT_E_ARGUMENT;
  }
  if (rc != DMT_OK) return rc;
  // The byte-count form is a dictionary of its own, never statistics.
  l->header_length = statistics && !b.byte_count ? DMT_STATISTICS_HEADER : DMT_DICT_FILE_HEADER;
  if (b.io->seek(b.io->output, static_cast<int32_t>(l->header_length), 0) < 0)
    return DMT_E_SHORT_WRITE;
  rc = WriteOutput(b, statistics);
  if (rc != DMT_OK) return rc;
  l->runs = 1;
  if ((l->flags & DMT_LF_FINALIZE) && (l->flags & DMT_LF_REWOUND) && !(l->flags & DMT_LF_APPEND))
    l->flags |= DMT_LF_USE_COUNTS;
  return DMT_OK;
}

}  // namespace

int32_t dmt_build_dictionary(dmt_model* m, bool byte_count_output) {
  if (!m || !m->io) return DMT_E_ARGUMENT;
  dmt_iocontext* io = m->io;
  dmt_counting* st = dmt_model_counting(m);
  if (!st) return DMT_E_NO_MEMORY;
  if (!st->report) {
    st->report = static_cast<dmt_construction_report*>(
        dmt_pool_zalloc(io, 1, sizeof(dmt_construction_report)));
    if (!st->report) return DMT_E_NO_MEMORY;
  } else {
    *st->report = dmt_construction_report{};
  }
  Build b;
  b.m = m;
  b.io = io;
  b.l = dmt_model_learning(m);
  const bool rt = io->model_read == dmt_rt_io_read;
  b.f = rt ? Stats{dmt_rt_io_read, dmt_rt_io_write, dmt_rt_io_seek, dmt_rt_io_tell,
                   io->model_input}
           : Stats{io->model_read ? io->model_read : io->read, io->write, io->seek, io->tell,
                   io->model_input};
  b.report = st->report;
  b.byte_count = byte_count_output;
  const bool statistics = (b.l->flags & (DMT_LF_FINALIZE | DMT_LF_APPEND)) != 0;
  const int32_t rc = Construct(b, statistics);
  if (b.area) io->release(io->user, b.area);
  dmt_pool_uncharge(io, b.charged);
  return rc;
}

const dmt_construction_report* dmt_last_construction(const dmt_model* m) {
  return m && m->counting ? m->counting->report : nullptr;
}
