/*
 * Serialises phrase dictionaries and assembles encoded blocks from ready-made tokens, all in
 * memory. A dictionary's phrases are reduced by GroupsOf to a count per length and one run of
 * bytes, which Section or EncodeByteCountDictionary writes out with checksums. Since neither
 * stores where a phrase begins, callers must order phrases by length first, as SortPhrases does.
 * The two block assemblers put header fields, codes and selectors through BitWriter, then pad the
 * block to four bytes. They choose no parse: codes, widths and token kinds come from the caller.
 */
#include "pellockwriter/pellock_dict_writer.h"

#include <algorithm>

namespace pellock_writer {

namespace {

// Bits go in from the top of each byte down, and bit is the next free position. Put takes the low
// n bits of v, highest first, so n may be at most 32 and higher bits of v are dropped.
struct BitWriter {
  Bytes out;
  uint64_t bit = 0;
  void Put(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++bit) {
      if (bit / 8 >= out.size()) out.push_back(0);
      if ((v >> (n - 1 - i)) & 1) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
  void AlignByte() {
    bit = (bit + 7) / 8 * 8;
    out.resize(bit / 8, 0);
  }
  void Bytes_(const Bytes& b) {
    AlignByte();
    out.insert(out.end(), b.begin(), b.end());
    // The position must move past the copied bytes, or the next Put would OR its bits into them.
    bit += 8 * b.size();
  }
};

int BitLength(uint32_t x) {
  // Starts at 1 so that zero still takes one bit: 0 and 1 give 1, 255 gives 8, 256 gives 9.
  int n = 1;
  while (x >>= 1) ++n;
  return n;
}

void Be32(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<uint8_t>(v >> s));
}

struct Groups {
  uint8_t smallest = 2;
  uint32_t lengths = 0;
  std::vector<uint32_t> counts;
  Bytes data;
};
// Lengths between the shortest and longest that no phrase has keep a zero count, so position alone
// tells the length: sizes 2, 2, 4 give smallest 2 and counts 2, 0, 1.
Groups GroupsOf(const DictSection& s) {
  Groups g;
  if (s.phrases.empty()) return g;
  size_t lo = 255, hi = 0;
  for (const Bytes& p : s.phrases) {
    lo = std::min(lo, p.size());
    hi = std::max(hi, p.size());
  }
  g.smallest = static_cast<uint8_t>(lo);
  g.lengths = static_cast<uint32_t>(hi - lo + 1);
  g.counts.assign(g.lengths, 0);
  for (const Bytes& p : s.phrases) {
    ++g.counts[p.size() - lo];
    g.data.insert(g.data.end(), p.begin(), p.end());
  }
  return g;
}

// Zero asks for the narrowest width that holds the largest count. Any other value is used as given
// and must be wide enough for it.
uint8_t WidthFor(const Groups& g, uint8_t asked) {
  if (asked) return asked;
  uint32_t most = 0;
  for (uint32_t c : g.counts) most = std::max(most, c);
  return static_cast<uint8_t>(BitLength(most));
}

void Section(Bytes* out, const DictSection& s, bool twelve) {
  Groups g = GroupsOf(s);
  Bytes h;
  // The size covers the phrase bytes and their two CRC bytes, but not the count table. An empty
  // section has size 0 and ends after its header.
  const uint32_t size = s.phrases.empty() ? 0 : static_cast<uint32_t>(g.data.size() + 2);
  if (twelve) Be32(&h, 0);
  Be32(&h, size);
  const uint8_t width = WidthFor(g, s.count_width);
  h.push_back(g.smallest);
  h.push_back(static_cast<uint8_t>(g.lengths));
  h.push_back(width);
  h.push_back(Crc8(h.data(), h.size()));
  out->insert(out->end(), h.begin(), h.end());
  if (size == 0) return;
  out->insert(out->end(), g.data.begin(), g.data.end());
  uint16_t crc = Crc16(g.data.data(), g.data.size());
  out->push_back(static_cast<uint8_t>(crc >> 8));
  out->push_back(static_cast<uint8_t>(crc));
  BitWriter bw;
  for (uint32_t c : g.counts) bw.Put(c, width);
  // Rounds the count bits up to whole bytes and adds one for the CRC: 3 counts of 2 bits are 6
  // bits, and (6 + 15) / 8 = 2 bytes.
  Bytes table((g.lengths * width + 15) / 8, 0);
  std::copy(bw.out.begin(), bw.out.end(), table.begin());
  table.back() = Crc8(table.data(), table.size() - 1);
  out->insert(out->end(), table.begin(), table.end());
}

}  // namespace

uint8_t ModelLargest(const std::vector<DictSection>& sections) {
  size_t most = 16;
  for (const DictSection& s : sections)
    for (const Bytes& p : s.phrases) most = std::max(most, p.size());
  return static_cast<uint8_t>(std::min<size_t>(most, 255));
}

// Codes run from 0 to count - 1, so 256 phrases need 8 bits and 257 need 9. None or one still
// takes 1 bit.
uint8_t CodeWidth(uint32_t count) { return static_cast<uint8_t>(BitLength(count ? count - 1 : 0)); }

void SortPhrases(DictSection* s) {
  std::stable_sort(s->phrases.begin(), s->phrases.end(), [](const Bytes& a, const Bytes& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
}

Bytes DictFileHeader(uint8_t version) {
  Bytes b = {0xAC, 0x7F, 0x44, 0x51, version, 0, 0, 0};
  b.push_back(Crc8(b.data(), b.size()));
  return b;
}

Bytes EncodePlainDictionary(const std::vector<DictSection>& sections, bool statistics) {
  Bytes out = {0xAC, 0x7F, 0x44, static_cast<uint8_t>(sections.size() == 2 ? 0x55 : 0x54)};
  for (const DictSection& s : sections) Section(&out, s, statistics);
  return out;
}

Bytes EncodeCountedDictionary(const DictSection& s) {
  Bytes out = {0xAC, 0x7F, 0x44, 0x49};
  Section(&out, s, true);
  Bytes counts;
  Be32(&counts, 0);
  Be32(&counts, s.learned_bytes);
  // One count per phrase, in phrase order. Phrases beyond the end of counts get 0, so the table's
  // length always follows from the phrases.
  for (size_t i = 0; i < s.phrases.size(); ++i) Be32(&counts, i < s.counts.size() ? s.counts[i] : 0);
  uint16_t crc = Crc16(counts.data(), counts.size());
  counts.push_back(static_cast<uint8_t>(crc >> 8));
  counts.push_back(static_cast<uint8_t>(crc));
  out.insert(out.end(), counts.begin(), counts.end());
  return out;
}

Bytes EncodeByteCountDictionary(const DictSection& s) {
  Groups g = GroupsOf(s);
  Bytes out = {0xAC, 0x7F, 0x44, 0x53, static_cast<uint8_t>(CodeWidth(static_cast<uint32_t>(s.phrases.size())) + 1),
               g.smallest, static_cast<uint8_t>(g.lengths), 4};
  for (uint32_t c : g.counts) Be32(&out, c);
  out.insert(out.end(), g.data.begin(), g.data.end());
  // Unlike Section's, this CRC also covers the leading bytes and the counts.
  uint16_t crc = Crc16(out.data(), out.size());
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc));
  return out;
}

Bytes Decoded(const std::vector<Token>& tokens) {
  Bytes out;
  for (const Token& t : tokens) out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  return out;
}

Bytes AssembleGen2(const Geometry& g, const Gen2Block& b) {
  const uint32_t S = g.block_size;
  const uint32_t lb = BitLength(S);
  const uint32_t w_end = lb + 3, w_tok = BitLength((S + 1) * 2 / 3), w_lit = lb,
                 w_chunk = BitLength((S + 1) / 2);
  const uint32_t interval = (S + (1u << g.checkpoint_exp) - 1) >> g.checkpoint_exp;
  const int token_width = static_cast<int>(lb) - static_cast<int>(g.checkpoint_exp) + 1;
  const uint32_t w_cpo = BitLength(g.largest_phrase - 1u);
  const uint8_t local_width = CodeWidth(static_cast<uint32_t>(b.local.phrases.size()));
  // The four extra bits are the leading zero bit and the 3-bit chunk code.
  const uint32_t H = w_end + w_tok + w_lit + 4;
  uint32_t code_bits = 0, literals = 0;
  for (const Token& t : b.tokens) {
    if (t.kind == Token::kPhrase) code_bits += g.code_width[t.section];
    if (t.kind == Token::kLocal) code_bits += local_width;
    if (t.kind == Token::kLiteral) ++literals;
  }
  const uint32_t T = static_cast<uint32_t>(b.tokens.size());
  const uint32_t code_end = H + code_bits;
  BitWriter w;
  w.Put(0, 1);
  w.Put(code_end, w_end);
  w.Put(T, w_tok);
  w.Put(literals, w_lit);
  w.Put(b.chunk_code, 3);
  for (const Token& t : b.tokens) {
    if (t.kind == Token::kPhrase) w.Put(t.code, g.code_width[t.section]);
    if (t.kind == Token::kLocal) w.Put(t.code, local_width);
  }
  // Selectors are two bits each and start on an even bit, so none straddles a byte. code_end is
  // the position before this padding.
  if (w.bit % 2) w.Put(0, 1);
  for (const Token& t : b.tokens) {
    // Local phrases and chunks share selector 2. The chunk code in the header tells them apart, so
    // a block should hold only one of the two kinds.
    uint32_t sel = t.kind == Token::kPhrase ? t.section : t.kind == Token::kLiteral ? 3 : 2;
    w.Put(sel, 2);
  }
  const Bytes decoded = Decoded(b.tokens);
  const uint32_t n = static_cast<uint32_t>(decoded.size());
  // Counts the multiples of interval that fall inside the decoded bytes: with interval 4, 9 bytes
  // have two (4 and 8), while 4 bytes have none and get no table.
  const uint32_t k = n ? (n - 1) / interval : 0;
  // An exponent that leaves a token delta no bits has no checkpoint table to write.
  if (k > 0 && (token_width < 1 || token_width > 32)) return {};
  const uint32_t w_cpt = k > 0 ? static_cast<uint32_t>(token_width) : 0;
  if (k > 0) {
    std::vector<uint32_t> starts;
    uint32_t at = 0;
    for (const Token& t : b.tokens) {
      starts.push_back(at);
      at += static_cast<uint32_t>(t.bytes.size());
    }
    uint32_t before = 0;
    // Each checkpoint stores how many more tokens have started by P, and how far P lies into the
    // last of them. Tokens of 3, 3, 3 bytes with interval 4 write 2, 1 at P = 4 and 1, 2 at P = 8.
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t P = (i + 1) * interval;
      uint32_t count = 0, cover = 0;
      for (uint32_t j = 0; j < T; ++j)
        if (starts[j] <= P) {
          ++count;
          cover = starts[j];
        }
      w.Put(count - before, w_cpt);
      w.Put(P - cover, w_cpo);
      before = count;
    }
    // The tokens left after the last checkpoint, so that the deltas add up to T.
    w.Put(T - before, w_cpt);
  }
  if (b.chunk_code != 0) {
    uint32_t chunks = 0;
    Bytes chunk_bytes;
    for (const Token& t : b.tokens)
      if (t.kind == Token::kChunk) {
        ++chunks;
        chunk_bytes.insert(chunk_bytes.end(), t.bytes.begin(), t.bytes.end());
      }
    w.Put(chunks, w_chunk);
    w.Bytes_(chunk_bytes);
  } else {
    Groups lg = GroupsOf(b.local);
    // GroupsOf leaves smallest at 2 for no phrases, but an empty local dictionary is written as 0.
    w.Put(b.local.phrases.empty() ? 0 : lg.smallest, 8);
    w.Put(lg.lengths, 8);
    w.Put(b.local_count_width, 4);
    for (uint32_t c : lg.counts) w.Put(c, b.local_count_width);
    w.Bytes_(lg.data);
  }
  Bytes lits;
  for (const Token& t : b.tokens)
    if (t.kind == Token::kLiteral) lits.push_back(t.bytes[0]);
  w.Bytes_(lits);
  w.AlignByte();
  while (w.out.size() % 4) w.out.push_back(0);
  return w.out;
}

Bytes AssembleGen1(const Geometry& g, const std::vector<Token>& tokens) {
  uint32_t code_bits = 0;
  for (const Token& t : tokens) code_bits += t.kind == Token::kLiteral ? 8 : g.code_width[0];
  BitWriter w;
  // 37 is this header's own length, 19 + 16 + 2 bits, so the field holds the bit where the codes
  // end. One literal and one 10-bit code give 55.
  w.Put(37 + code_bits, 19);
  w.Put(static_cast<uint32_t>(tokens.size()), 16);
  w.Put(0, 2);
  for (const Token& t : tokens) {
    if (t.kind == Token::kLiteral) w.Put(t.bytes[0], 8);
    else w.Put(t.code, g.code_width[0]);
  }
  for (const Token& t : tokens) w.Put(t.kind == Token::kLiteral ? 1 : 0, 1);
  w.AlignByte();
  while (w.out.size() % 4) w.out.push_back(0);
  return w.out;
}

// Length in four-byte words, rounded up, plus one: 10 bytes give 4, or 0x4004 when stored. Data
// may be at most 65528 bytes, which gives 0x3FFF, or the count runs into the stored flag.
uint16_t EntryOf(const Bytes& data, bool stored) {
  return static_cast<uint16_t>(((data.size() + 3) / 4 + 1) | (stored ? 0x4000 : 0));
}

Bytes StoredData(const Bytes& decoded) {
  Bytes b = decoded;
  while (b.size() % 4) b.push_back(0);
  return b;
}

}  // namespace pellock_writer
