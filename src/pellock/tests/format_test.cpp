// Stream file layout: CRCs, the three header forms, the block index, the entry directory and the
// update tables, each against bytes written by hand from the layout tables and against files laid
// out by the writer.
#include <gtest/gtest.h>

#include <cstring>

#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock_test_util.h"

namespace pw = pellock_writer;

namespace {


// The CRC goes on behind the bytes it covers, so a golden string can be typed without it and
// completed here. An empty input would yield just the CRC of no bytes.
Bytes WithCrc8(Bytes b) {
  b.push_back(dmt_crc8(b.data(), b.size()));
  return b;
}

// A plain version-2 stream of n framed blocks of L = 3 (12 bytes each) over block size 16.
pw::Stream Blocks(uint32_t n, uint32_t block_size = 16) {
  pw::Stream s;
  s.header.form = pw::kFull;
  s.header.block_size = block_size;
  // Every block is full: n = 3 over size 16 gives 48 decoded bytes. Tests that want a short last
  // block or an extra one overwrite this field afterwards.
  s.header.decoded_size = n * block_size;
  s.header.model_id = 0x0012;
  // The length 3 counts 4-byte words of the whole frame: 8 data bytes plus 2 for the entry and 2
  // for the CRC-16 make 12. Offsets computed in the tests below rely on that sum. The first data
  // byte carries i, so neighbouring blocks differ.
  for (uint32_t i = 0; i < n; ++i)
    s.blocks.push_back({3, Bytes{static_cast<uint8_t>(i), 0xA5, 1, 2, 3, 4, 5, 6}});
  return s;
}

}  // namespace

TEST(PellockCrc, CheckValuesAndZeroResidue) {
  const char* text = "123456789";
  EXPECT_EQ(dmt_crc8(text, 9), 0xF7);
  EXPECT_EQ(dmt_crc16(text, 9), 0x29B1);
  uint8_t with8[10];
  std::memcpy(with8, text, 9);
  // A message followed by its own CRC runs the register down to 0, which lets a reader check a
  // whole frame in one pass without splitting off the stored value.
  with8[9] = 0xF7;
  EXPECT_EQ(dmt_crc8(with8, 10), 0);
  uint8_t with16[11];
  std::memcpy(with16, text, 9);
  // The high byte must come first; with 0xB1 before 0x29 the residue would not be 0.
  with16[9] = 0x29;
  with16[10] = 0xB1;
  EXPECT_EQ(dmt_crc16(with16, 11), 0);
  // The writer's bitwise CRCs agree with the library's table-driven ones.
  EXPECT_EQ(pw::Crc8(reinterpret_cast<const uint8_t*>(text), 9), 0xF7);
  EXPECT_EQ(pw::Crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x29B1);
  // Eight bytes at a time and the tail byte by byte, at every length and from any register.
  Bytes noise(300);
  uint32_t x = 7;
  // The comma steps the generator first and then takes bits 16 to 23 of the new x, because the low
  // bits of such a generator repeat quickly. From x = 7 the first step gives 3429651764 and the
  // byte 0x6C. The fixed seed keeps a failing length repeatable.
  for (auto& b : noise) b = static_cast<uint8_t>(x = x * 1103515245u + 12345u, x >> 16);
  for (size_t n = 0; n <= noise.size(); ++n) {
    ASSERT_EQ(dmt_crc16(noise.data(), n), pw::Crc16(noise.data(), n)) << n;
    // The third argument replaces the starting register, so this pass also covers a CRC continued
    // from an earlier piece.
    ASSERT_EQ(dmt_crc16(noise.data(), n, 0x1234), pw::Crc16(noise.data(), n, 0x1234)) << n;
  }
}

// One golden string per form, typed from the header tables.
TEST(PellockHeader, GoldenBytesOfEachForm) {
  struct Case {
    const char* what;
    dmt_header h;
    Bytes golden;  // without the CRC byte
  };
  // In the golden bytes the checkpoint exponent and the flags share one 16-bit word, exponent in
  // the top 4 bits: 3 and 0x010 become 30 10. Each size has a zero high word in front, so 1000 is
  // written as 00 00 00 00 00 00 03 E8.
  auto full = [] {
    dmt_header h;
    h.form = DMT_FORM_FULL, h.version = 2, h.checkpoint_exp = 3, h.flags = 0x010;
    h.decoded_size = 1000, h.end_offset = 100, h.block_size = 512, h.model_id = 0x0012;
    return h;
  }();
  // A name takes the place of the 2-byte model id: one byte with the number of units, then each
  // unit high byte first. "ab" becomes 02 00 61 00 62, which makes the header 3 bytes longer than
  // the form with an id.
  auto named = full;
  named.flags = DMT_HF_NAMED;
  named.name_units = 2, named.name[0] = u'a', named.name[1] = u'b';
  dmt_header shrt;
  shrt.form = DMT_FORM_SHORT, shrt.version = 1, shrt.block_size = 4096, shrt.decoded_size = 3000;
  shrt.end_offset = 300, shrt.model_id = 7;
  // With an embedded dictionary there is no model id, and the end offset grows from 2 bytes to 4
  // over its place. 65536 is the first value that would not fit the narrow field; it is written as
  // 00 01 00 00.
  dmt_header shrt_embedded = shrt;
  shrt_embedded.version = 2, shrt_embedded.flags = DMT_HF_EMBEDDED, shrt_embedded.end_offset = 65536;
  // The tiny form packs two 12-bit numbers into 3 bytes: 0x9AB and 0x123 become 9A B1 23. The
  // block size is not among the bytes, so decoding has to supply 4096 itself.
  dmt_header tiny;
  tiny.form = DMT_FORM_TINY, tiny.version = 2, tiny.block_size = 4096;
  tiny.decoded_size = 0x9AB, tiny.end_offset = 0x123, tiny.model_id = 5;
  dmt_header tiny_embedded = tiny;
  // The end offset is 28 bits wide here, taking in the space of the model id: 0x9AB followed by
  // 0x0ABCDEF gives 9A B0 AB CD EF.
  tiny_embedded.flags = DMT_HF_EMBEDDED, tiny_embedded.end_offset = 0x0ABCDEF;
  const Case cases[] = {
      {"full", full,
       {0xAC, 0x7F, 0x53, 0x51, 0x02, 0x01, 0x30, 0x10, 0, 0, 0, 0, 0x00, 0x00, 0x03, 0xE8,
        0, 0, 0, 0, 0x00, 0x00, 0x00, 0x64, 0x02, 0x00, 0x00, 0x12}},
      {"full named \"ab\"", named,
       {0xAC, 0x7F, 0x53, 0x51, 0x02, 0x01, 0x30, 0x04, 0, 0, 0, 0, 0x00, 0x00, 0x03, 0xE8,
        0, 0, 0, 0, 0x00, 0x00, 0x00, 0x64, 0x02, 0x00, 0x02, 0x00, 0x61, 0x00, 0x62}},
      {"short", shrt, {0xA9, 0xD1, 0x00, 0x10, 0x00, 0x0B, 0xB8, 0x01, 0x2C, 0x00, 0x07}},
      {"short embedded", shrt_embedded,
       {0xA9, 0xD2, 0x02, 0x10, 0x00, 0x0B, 0xB8, 0x00, 0x01, 0x00, 0x00}},
      {"tiny", tiny, {0xA8, 0xC2, 0x00, 0x9A, 0xB1, 0x23, 0x00, 0x05}},
      {"tiny embedded", tiny_embedded, {0xA8, 0xC2, 0x02, 0x9A, 0xB0, 0xAB, 0xCD, 0xEF}},
  };
  // Encoder, decoder and writer tool are each held against the typed bytes and not against each
  // other, so a mistake shared by an encoder and its decoder still shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes golden = WithCrc8(c.golden);
    uint8_t buf[DMT_HEADER_BUF];
    uint32_t len = 0;
    ASSERT_EQ(dmt_header_encode(c.h, buf, &len), DMT_OK);
    EXPECT_EQ(Bytes(buf, buf + len), golden);
    dmt_header back;
    ASSERT_EQ(dmt_header_decode(golden.data(), static_cast<uint32_t>(golden.size()), &back), DMT_OK);
    EXPECT_EQ(back.decoded_size, c.h.decoded_size);
    EXPECT_EQ(back.end_offset, c.h.end_offset);
    EXPECT_EQ(back.block_size, c.h.block_size);
    EXPECT_EQ(back.flags, c.h.flags);
    EXPECT_EQ(back.length, golden.size());
    EXPECT_EQ(std::u16string(back.name), std::u16string(c.h.name));
    // Embedded and named headers have no room for a model id, so there is nothing to compare after
    // decoding them.
    if (!(c.h.flags & (DMT_HF_EMBEDDED | DMT_HF_NAMED))) {
      EXPECT_EQ(back.model_id, c.h.model_id);
    }
    // The writer tool lays out the same bytes.
    pw::Header w;
    // The cast goes by number, so the form constants of the library and of the writer tool must
    // keep equal values.
    w.form = static_cast<pw::Form>(c.h.form);
    w.version = c.h.version, w.checkpoint_exp = c.h.checkpoint_exp, w.flags = c.h.flags;
    w.decoded_size = c.h.decoded_size, w.end_offset = c.h.end_offset;
    w.block_size = c.h.block_size, w.model_id = c.h.model_id, w.name = c.h.name;
    EXPECT_EQ(pw::EncodeHeader(w), golden);
  }
}

// Writer -> section reader, over the values each form can carry.
TEST(PellockHeader, RoundTripThroughSectionReader) {
  struct Row {
    const char* what;
    pw::Form form;
    uint8_t version;
    uint16_t flags;
    uint8_t checkpoint;
    uint32_t decoded;
    uint32_t block_size;
    std::u16string name;
  };
  const Row rows[] = {
      {"full v0", pw::kFull, 0, 0, 0, 64, 16, u""},
      {"full v1", pw::kFull, 1, 0, 5, 64, 16, u""},
      {"full v2 local dictionaries", pw::kFull, 2, pw::kLocalDict, 15, 64, 32, u""},
      {"full v2 named", pw::kFull, 2, pw::kNamed, 2, 64, 16, u"Genre.msd"},
      {"full v2 carried flag", pw::kFull, 2, 0x400, 0, 64, 16, u""},
      {"short", pw::kShort, 2, 0, 0, 65535, 65528, u""},
      {"short named", pw::kShort, 1, pw::kNamed, 0, 100, 64, u"d"},
      {"tiny", pw::kTiny, 2, 0, 0, 4095, 4096, u""},
      {"tiny named", pw::kTiny, 0, pw::kNamed, 0, 10, 4096, u"x.msd"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    pw::Stream s;
    s.header.form = r.form, s.header.version = r.version, s.header.flags = r.flags;
    s.header.checkpoint_exp = r.checkpoint, s.header.decoded_size = r.decoded;
    s.header.block_size = r.block_size, s.header.model_id = 0x0203, s.header.name = r.name;
    // A tiny stream is one block; the other forms round up, so 65535 bytes over 65528 need 2
    // blocks and 64 over 16 need 4.
    uint32_t blocks = r.form == pw::kTiny ? 1 : (r.decoded + r.block_size - 1) / r.block_size;
    // The contents do not matter, since only the layout is read here. 4 data bytes and 4 bytes of
    // framing match the stated length of 2 words.
    for (uint32_t i = 0; i < blocks; ++i) s.blocks.push_back({2, Bytes(4, 0)});
    Bytes file = pw::BuildStream(s);
    ASSERT_FALSE(file.empty());
    CodecOver c(file);
    ASSERT_EQ(c.error, DMT_OK);
    ASSERT_NE(c.codec, nullptr);
    EXPECT_EQ(c.codec->form, r.form);
    EXPECT_EQ(c.codec->version, r.version);
    EXPECT_EQ(c.codec->decoded_size, r.decoded);
    EXPECT_EQ(c.codec->block_size, r.block_size);
    EXPECT_EQ(c.codec->block_count, blocks);
    // With no directory and no update tables behind the index, the data range runs to the end of
    // the file.
    EXPECT_EQ(c.codec->data_end, file.size());
    // The low 12 bits are the flags as stored in the file. The two top bits exist only in memory
    // and tell the form: 0x4000 for short, 0x8000 for tiny, neither for full.
    EXPECT_EQ(c.codec->header_flags & 0x0FFF, r.flags);
    EXPECT_EQ(c.codec->header_flags & 0xC000,
              r.form == pw::kShort ? 0x4000 : (r.form == pw::kTiny ? 0x8000 : 0));
    // The short and tiny headers have no exponent field, so the value is checked for the full form
    // alone.
    if (r.form == pw::kFull) {
      EXPECT_EQ(c.codec->checkpoint_exp, r.checkpoint);
    }
    // A stream refers to its dictionary either by id or by name. A null dict_name is what marks
    // the first case.
    if (r.name.empty()) {
      EXPECT_EQ(c.codec->model_id, 0x0203);
      EXPECT_EQ(c.codec->dict_name, nullptr);
    } else {
      ASSERT_NE(c.codec->dict_name, nullptr);
      EXPECT_EQ(std::u16string(c.codec->dict_name), r.name);
    }
    // The library's own header writer gives back the same header bytes.
    c.codec->io->output = c.ms;
    // Rewinding makes the header land at offset 0, where it is compared with the original. Without
    // it the bytes would go wherever reading left the position.
    c.ms->position = 0;
    Bytes before(file.begin(), file.begin() + c.codec->header_length);
    ASSERT_EQ(dmt_write_header(c.codec, r.form, r.version), DMT_OK);
    EXPECT_EQ(Bytes(c.bytes.begin(), c.bytes.begin() + c.codec->header_length), before);
  }
}

TEST(PellockHeader, InternalFormBitsAndHighSizeWordsAreNeverWritten) {
  CodecOver c(pw::BuildStream(Blocks(2)));
  ASSERT_NE(c.codec, nullptr);
  // Both bits are set by hand, a state no single form has, so that the mask in the header writer
  // has something to remove.
  c.codec->header_flags |= DMT_HF_FORM_SHORT | DMT_HF_FORM_TINY;
  dmt_memstream* out = dmt_memstream_open(c.io, nullptr, 0);
  c.io->output = out;
  ASSERT_EQ(dmt_write_header(c.codec, DMT_FORM_FULL, -1), DMT_OK);
  // The stream was opened with no buffer and size 0, so its base is taken only after the write has
  // filled it.
  uint8_t* h = out->base;
  EXPECT_EQ(h[4], 2);                         // a negative version writes 2
  EXPECT_EQ(dmt_be16(h + 6) & 0xC000, 0);     // no in-memory form bits
  EXPECT_EQ(dmt_be32(h + 8), 0u);             // high words of the 64-bit sizes
  EXPECT_EQ(dmt_be32(h + 16), 0u);
  // 29 is the full header with a model id: 28 bytes of fields and the CRC-8, which brings the
  // residue to 0.
  EXPECT_EQ(dmt_crc8(h, 29), 0);
  dmt_memstream_release(out);
}

TEST(PellockHeader, DamagedFixedFieldsAreRefused) {
  struct Row {
    const char* what;
    uint32_t block_size;
    int32_t code;
  };
  // A block size of 0 would divide by zero; sizes outside what is ever written are damage.
  const Row rows[] = {{"block size 0", 0, DMT_E_NOT_STREAM},
                      {"block size 8", 8, DMT_E_NOT_STREAM},
                      {"block size 65535", 65535, DMT_E_NOT_STREAM}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    pw::Stream s = Blocks(1);
    s.header.block_size = r.block_size;
    // The decoded size stays at 16 in every row, leaving the block size as the only field that can
    // cause the refusal.
    s.header.decoded_size = 16;
    CodecOver c(pw::BuildStream(s));
    EXPECT_EQ(c.codec, nullptr);
    EXPECT_EQ(c.error, r.code);
  }
  pw::Stream v3 = Blocks(1);
  v3.header.version = 3;
  CodecOver c3(pw::BuildStream(v3));
  EXPECT_EQ(c3.error, DMT_E_VERSION);
  // The same version-1 bytes are opened twice below: updating is refused while reading works, so
  // the outcome depends on the access kind and not on damage.
  pw::Stream v1 = Blocks(1);
  v1.header.version = 1;
  CodecOver update(pw::BuildStream(v1), DMT_AK_UPDATE);
  EXPECT_EQ(update.error, DMT_E_OLD_UPDATE);
  CodecOver read(pw::BuildStream(v1), DMT_AK_READ);
  EXPECT_EQ(read.error, DMT_OK);
  Bytes bad = pw::BuildStream(Blocks(1));
  // Offset 28 is the CRC byte itself, so the fields stay intact and only the check fails.
  bad[28] ^= 1;
  CodecOver crc(bad);
  EXPECT_EQ(crc.error, DMT_E_HEADER_CRC);
  CodecOver unknown(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  EXPECT_EQ(unknown.error, DMT_E_NOT_STREAM);
  // These are the first two magic bytes of the full form, yet the result is a failed first read
  // and not an unknown file: the length is judged before the contents.
  CodecOver tiny_read(Bytes{0xAC, 0x7F});
  EXPECT_EQ(tiny_read.error, DMT_E_FIRST_READ);
}

TEST(PellockBlockIndex, GroupOffsetsZeroBlocksAndCrc) {
  // An index group spans 256 blocks, so 300 is enough to need a second one: 256 in the first group
  // and 44 in the second.
  pw::Stream s = Blocks(300);
  // A zeros block has an entry but no data. Its frame is 8 bytes where its neighbours take 12,
  // which shifts every later offset by 4.
  s.blocks[5] = {DMT_BE_ZEROS, {}};
  Bytes file = pw::BuildStream(s);
  CodecOver c(file);
  ASSERT_EQ(c.error, DMT_OK);
  const dmt_block_index& ix = c.codec->index;
  ASSERT_EQ(ix.count, 300u);
  EXPECT_EQ(ix.groups, 2u);
  // Blocks begin right behind the 29-byte header. The second group then starts at 29 + 3060 + 8 =
  // 3097, and block 259 at 3133.
  uint32_t start = 29;
  EXPECT_EQ(ix.group_offsets[0], start);
  // Block 256 starts at the second group offset: 255 blocks of 12 bytes and one of 8 before it.
  EXPECT_EQ(ix.group_offsets[1], start + 255 * 12 + 8);
  EXPECT_EQ(dmt_index_offset(ix, 256), ix.group_offsets[1]);
  EXPECT_EQ(dmt_index_offset(ix, 259), ix.group_offsets[1] + 3 * 12);
  // The zeros block still advances the offsets by 4 x 2 bytes.
  EXPECT_EQ(ix.entries[5], DMT_BE_ZEROS);
  EXPECT_EQ(dmt_index_offset(ix, 6), dmt_index_offset(ix, 5) + 8);
  // Each framed block's own CRC-16 gives a zero residue over its 4 x L bytes.
  uint32_t b7 = dmt_index_offset(ix, 7);
  EXPECT_EQ(dmt_crc16(file.data() + b7, 12), 0);

  Bytes damaged = file;
  // The index ends in 2 bytes of CRC with 2-byte entries before it, so 10 from the end falls in
  // the entry of block 296.
  damaged[damaged.size() - 10] ^= 0x01;  // inside the index entries
  CodecOver bad(damaged);
  EXPECT_EQ(bad.error, DMT_E_INDEX_CRC);
}

TEST(PellockBlockIndex, VersionZeroFramingAndEmptyFile) {
  pw::Stream s = Blocks(2);
  s.header.version = 0;
  Bytes file = pw::BuildStream(s);
  // Data, then the entry XOR the previous entry, then the CRC-16 of all before it.
  const uint8_t* b0 = file.data() + 29;
  EXPECT_EQ(dmt_be16(b0 + 8), 3);      // 3 ^ 0
  // Each entry is XORed with the one before, so equal lengths leave 0 from the second block on. A
  // reader must carry the previous entry along to recover the length.
  EXPECT_EQ(dmt_be16(b0 + 12 + 8), 0);  // 3 ^ 3
  EXPECT_EQ(dmt_crc16(b0, 12), 0);
  CodecOver c(file);
  EXPECT_EQ(c.error, DMT_OK);

  pw::Stream empty;
  empty.header.block_size = 16;
  CodecOver e(pw::BuildStream(empty));
  ASSERT_EQ(e.error, DMT_OK);
  // The block count is 1 even with no blocks added, so it does not tell whether there is anything
  // to read.
  EXPECT_EQ(e.codec->block_count, 1u);

  CodecOver seq(pw::BuildStream(Blocks(3)), DMT_AK_SEQUENTIAL);
  ASSERT_EQ(seq.error, DMT_OK);
  EXPECT_EQ(seq.codec->index.entries, nullptr);  // sequential reading needs no index
  EXPECT_EQ(seq.codec->sequential_block, 0);
}

namespace {

// Runs the library's directory writer on its own: an explicitly created codec with an empty memory
// stream as output and no blocks. The decoded size given here is the total that the entry sizes
// have to reach.
struct DirWriter {
  Bytes sink;
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms = nullptr;
  dmt_codec* codec = nullptr;
  explicit DirWriter(uint32_t decoded) {
    ms = dmt_memstream_create(nullptr, 0, &io, nullptr, nullptr, nullptr);
    int32_t err = 0;
    codec = dmt_codec_create(1, DMT_AK_EXPLICIT, io, &err);
    codec->decoded_size = decoded;
    io->output = ms;
  }
  ~DirWriter() {
    // The codec goes first because its io still points at the stream as output.
    dmt_codec_destroy(codec);
    dmt_memstream_release(ms);
  }
  // The count comes from the names alone, so sizes must hold at least as many elements.
  int32_t Write(std::vector<const char16_t*> names, std::vector<uint32_t> sizes) {
    return dmt_write_directory(codec, names.data(), sizes.data(),
                               static_cast<uint32_t>(names.size()));
  }
  Bytes Written() const { return Bytes(ms->base, ms->base + ms->position); }
};

pw::Stream Container() {
  pw::Stream s = Blocks(2);
  s.directory = true;
  // The sizes have to cover the decoded data exactly: 3 + 29 = 32, which is 2 blocks of 16.
  s.entries = {{u"a", 3}, {u"bc", 29}};
  return s;
}

}  // namespace

TEST(PellockDirectory, WriterGoldenBytesAndRefusals) {
  DirWriter ok(8);
  ASSERT_EQ(ok.Write({u"a", u"bc"}, {3, 5}), DMT_OK);
  // The sizes come first, 4 bytes each, then the names, each behind its length in bytes and not in
  // units: "bc" is 00 04 00 62 00 63. That makes 8 + 10 = 18 bytes before the CRC-16.
  Bytes golden = {0, 0, 0, 3, 0, 0, 0, 5, 0x00, 0x02, 0x00, 0x61, 0x00, 0x04, 0x00, 0x62, 0x00, 0x63};
  uint16_t crc = dmt_crc16(golden.data(), golden.size());
  golden.push_back(static_cast<uint8_t>(crc >> 8));
  golden.push_back(static_cast<uint8_t>(crc));
  // The footer holds the entry count 2 and the length of everything behind the data, itself
  // included: 18 + 2 + 9 = 29 = 0x1D. A reader can thus find the directory from the end of the
  // file.
  Bytes foot = {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1D};
  foot = WithCrc8(foot);
  golden.insert(golden.end(), foot.begin(), foot.end());
  EXPECT_EQ(ok.Written(), golden);
  EXPECT_EQ(ok.codec->size_behind, 29u);
  EXPECT_EQ(pw::EncodeDirectory({{u"a", 3}, {u"bc", 5}}), golden);

  struct Row {
    const char* what;
    uint32_t decoded;
    std::vector<const char16_t*> names;
    std::vector<uint32_t> sizes;
    int32_t code;
  };
  // The sizes in the two ordering rows do add up to the decoded size, so only the order can be
  // what is refused. Equal names count as out of order as well.
  const Row rows[] = {
      {"a, b, b", 3, {u"a", u"b", u"b"}, {1, 1, 1}, DMT_E_DIR_ORDER},
      {"descending", 2, {u"b", u"a"}, {1, 1}, DMT_E_DIR_ORDER},
      {"sizes do not add up", 5, {u"a", u"b"}, {1, 1}, DMT_E_DIR_SIZES},
      {"no entries with data", 5, {}, {}, DMT_E_DIR_SIZES},
      {"empty name", 1, {u""}, {1}, DMT_E_ARGUMENT},
      {"name of 128 units", 1,
       {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
       {1}, DMT_E_ARGUMENT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DirWriter w(r.decoded);
    EXPECT_EQ(w.Write(r.names, r.sizes), r.code);
  }
  DirWriter empty(0);
  EXPECT_EQ(empty.Write({}, {}), DMT_OK);
  // No entries leave just the CRC-16 of nothing and the footer: 2 + 9 = 11.
  EXPECT_EQ(empty.Written().size(), 11u);
}

TEST(PellockDirectory, ReadBackAndDamage) {
  Bytes file = pw::BuildStream(Container());
  CodecOver c(file);
  ASSERT_EQ(c.error, DMT_OK);
  ASSERT_NE(c.codec->directory, nullptr);
  const dmt_directory& d = *c.codec->directory;
  ASSERT_EQ(d.count, 2u);
  // Starts are not stored; they are the running sum of the sizes before, here 0 + 3.
  EXPECT_EQ(d.entries[1].start, 3u);
  EXPECT_EQ(d.entries[1].size, 29u);
  EXPECT_EQ(std::u16string(d.names + d.entries[1].name_offset), u"bc");
  EXPECT_EQ(c.codec->size_behind, 8u + 10u + 2u + 9u);
  EXPECT_EQ(c.codec->data_end, file.size() - 29);

  size_t foot = file.size() - 9;
  Bytes footer_crc = file;
  footer_crc[foot + 8] ^= 0xFF;
  Bytes body_crc = file;
  // The directory occupies the 20 bytes before the footer: 8 of sizes, 10 of names with their
  // lengths, 2 of CRC. Offset 9 lies just past the sizes.
  body_crc[foot - 20 + 9] ^= 0x01;  // a name byte
  Bytes first_word = file;
  first_word[foot + 1] = 1;
  // The footer CRC is made right again; otherwise the open would stop at the checksum and not
  // reach the check of the first word.
  first_word[foot + 8] = dmt_crc8(first_word.data() + foot, 8);
  Bytes bad_sizes = Container().entries.size() ? file : file;
  pw::Stream s = Container();
  // 3 + 30 = 33 against 32 decoded bytes. The writer tool lays out such directories with valid
  // CRCs, so the reader's own checks have to catch them.
  s.entries[1].size = 30;
  pw::Stream unsorted = Container();
  unsorted.entries = {{u"bc", 3}, {u"a", 29}};
  pw::Stream twice = Container();
  twice.entries = {{u"a", 3}, {u"a", 29}};
  struct Row {
    const char* what;
    Bytes bytes;
    int32_t code;
  };
  const Row rows[] = {{"footer CRC-8", footer_crc, DMT_E_FOOTER_CRC},
                      {"directory CRC-16", body_crc, DMT_E_DIR_CRC},
                      {"footer first word not 0", first_word, DMT_E_VERSION},
                      {"sizes not adding up", pw::BuildStream(s), DMT_E_DIR_SIZES},
                      {"names out of order", pw::BuildStream(unsorted), DMT_E_DIR_ORDER},
                      {"a name twice", pw::BuildStream(twice), DMT_E_DIR_ORDER}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CodecOver bad(r.bytes);
    EXPECT_EQ(bad.codec, nullptr);
    EXPECT_EQ(bad.error, r.code);
  }
}

namespace {

// Three blocks, two in the main index; block 2 lives in appended block 1; appended block 0 is a
// free piece no block names.
pw::Stream Updated() {
  pw::Stream s = Blocks(2);
  // 48 bytes over 16 make 3 blocks, one more than the main index has entries. The map needs one
  // entry for each block past the main index.
  s.header.decoded_size = 48;
  s.updated = true;
  s.update.main_entries = 2;
  s.update.appended = {{static_cast<uint16_t>(DMT_AE_FREE | 3), {}}, {3, Bytes(8, 7)}};
  s.update.map = {1};
  return s;
}

}  // namespace

TEST(PellockUpdateTables, TrailerAndTablesRoundTripAndDamage) {
  Bytes file = pw::BuildStream(Updated());
  CodecOver c(file);
  ASSERT_EQ(c.error, DMT_OK);
  dmt_codec& k = *c.codec;
  EXPECT_EQ(k.block_count, 3u);
  EXPECT_EQ(k.main_entries, 2u);
  // Header, two frames of 12 bytes, then the main index of two 2-byte entries and its CRC-16: 29 +
  // 24 + 6 = 59. All update material lies behind this point.
  uint32_t base = 29 + 2 * 12 + 6;
  EXPECT_EQ(k.base_end, base);
  EXPECT_EQ(k.data_end, base);
  EXPECT_EQ(k.appended_size, file.size() - base);
  ASSERT_EQ(k.appended.count, 2u);
  EXPECT_EQ(k.appended.group_offsets[0], base);
  // A free piece keeps its length next to the free flag, so it still moves later pieces on by 3 x
  // 4 = 12 bytes.
  EXPECT_EQ(dmt_index_offset(k.appended, 1), base + 12);
  ASSERT_EQ(k.map_count, 1u);
  EXPECT_EQ(k.map[0], 1u);
  ASSERT_EQ(k.free_count, 1u);
  EXPECT_EQ(k.free_pieces[0], 0u);

  // The library's writer of the update material gives the same bytes back.
  dmt_memstream* out = dmt_memstream_open(c.io, nullptr, 0);
  c.io->output = out;
  ASSERT_EQ(dmt_write_update_material(&k), DMT_OK);
  // Two appended lengths and their CRC-16 take 6 bytes, the 4-byte map entry and its CRC-16
  // another 6, the trailer 25: 37 in all. The appended pieces in front are not part of what is
  // written.
  uint32_t tables = 3 * 2 + 4 + 2 + 25;
  EXPECT_EQ(Bytes(out->base, out->base + out->position), Bytes(file.end() - tables, file.end()));
  dmt_memstream_release(out);

  size_t t = file.size() - 25;
  Bytes magic = file;
  magic[t] ^= 0x10;
  Bytes trailer = file;
  trailer[t + 24] ^= 0x01;
  Bytes lengths = file;
  lengths[t - 12] ^= 0x01;  // first appended-length entry
  Bytes map = file;
  map[t - 4] ^= 0x01;  // the map entry
  Bytes counts = file;  // more tables than the file holds
  counts[t + 11] = 0x7F;
  // With a valid trailer CRC the oversized count is believed, and the open must fail on reading
  // past the end instead of on the checksum.
  counts[t + 24] = dmt_crc8(counts.data() + t, 24);
  struct Row {
    const char* what;
    Bytes bytes;
    int32_t code;
  };
  const Row rows[] = {{"trailer magic", magic, DMT_E_TRAILER_MAGIC},
                      {"trailer CRC-8", trailer, DMT_E_TRAILER_CRC},
                      {"appended-length CRC-16", lengths, DMT_E_APPENDED_CRC},
                      {"block map CRC-16", map, DMT_E_MAP_CRC},
                      {"counts beyond the file", counts, DMT_E_SHORT_READ}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CodecOver bad(r.bytes);
    EXPECT_EQ(bad.codec, nullptr);
    EXPECT_EQ(bad.error, r.code);
  }
}

// Every prefix of a valid file fails cleanly, and so does every damaged byte outside the block
// data (which only the block fetch checks).
TEST(PellockRobustness, TruncationAndByteFlips) {
  pw::Stream named = Blocks(3);
  named.header.flags = pw::kNamed;
  named.header.name = u"Genre.msd";
  pw::Stream tiny;
  tiny.header.form = pw::kTiny;
  tiny.header.block_size = 4096;
  tiny.header.decoded_size = 100;
  // 20 data bytes and 4 of framing fill the 6 words.
  tiny.blocks = {{6, Bytes(20, 1)}};
  const std::pair<const char*, Bytes> files[] = {{"container", pw::BuildStream(Container())},
                                                 {"updated", pw::BuildStream(Updated())},
                                                 {"named", pw::BuildStream(named)},
                                                 {"tiny", pw::BuildStream(tiny)}};
  for (const auto& [what, file] : files) {
    SCOPED_TRACE(what);
    {
      CodecOver whole(file);
      ASSERT_EQ(whole.error, DMT_OK);
    }
    // The lengths run from 0 to one byte short of the whole file, which was shown to open just
    // above.
    for (size_t n = 0; n < file.size(); ++n) {
      CodecOver cut(Bytes(file.begin(), file.begin() + n));
      EXPECT_LT(cut.error, 0) << "cut at " << n;
      EXPECT_EQ(cut.codec, nullptr);
    }
    CodecOver probe(file);
    const dmt_block_index& ix = probe.codec->index;
    // Tells whether an offset lies in a block frame, by the layout of the undamaged file. The
    // probe must be used for this, since a flipped file may not open or may report other offsets.
    auto in_block_data = [&](size_t at) {
      // The tiny form is handled apart, by treating everything from the data start on as block
      // data.
      if (probe.codec->form == DMT_FORM_TINY) return at >= probe.codec->data_start;
      for (uint32_t b = 0; b < ix.count; ++b) {
        uint32_t off = dmt_index_offset(ix, b);
        if (at >= off && at < off + 4u * (ix.entries[b] & DMT_BE_LENGTH)) return true;
      }
      for (uint32_t b = 0; b < probe.codec->appended.count; ++b) {
        uint32_t off = dmt_index_offset(probe.codec->appended, b);
        // The mask drops the free flag, so a free piece counts as block data too, although no
        // block refers to it.
        if (at >= off && at < off + 4u * (probe.codec->appended.entries[b] & DMT_BE_LENGTH))
          return true;
      }
      return false;
    };
    for (size_t i = 0; i < file.size(); ++i) {
      for (uint8_t mask : {0x01, 0x80, 0xFF}) {
        Bytes flipped = file;
        flipped[i] ^= mask;
        // The damaged file is opened even when the flip is in block data. Nothing is asked of the
        // result then, because opening does not check the frames.
        CodecOver c(flipped);
        if (!in_block_data(i)) {
          EXPECT_LT(c.error, 0) << "flip at " << i;
        }
      }
    }
  }
}
