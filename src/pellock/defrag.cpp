// dmt_fconvert: a compressed file written again in version 0, 1 or 2 (below).
// dmt_fdefrag: a version 2 file written again with every block laid out one after the other in
// block order, its encoded data unchanged: blocks that grew in place are joined with their
// continuation pieces, blocks living in appended pieces come back into the main index, and the
// update material (piece tables, map, trailer) is gone. The header keeps its form, the embedded
// dictionary and the directory are carried over.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "pellock/detail/block_encoder.h"
#include "pellock/detail/block_writer.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/match_index.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/decode.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/stream.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"
#include "wincompat/winbase.h"

namespace {

int32_t Put(dmt_rtfile* out, const void* p, uint32_t n) {
  return n == 0 || dmt_rt_io_write(out, p, n) == static_cast<int32_t>(n) ? DMT_OK
                                                                          : DMT_E_SHORT_WRITE;
}

// The header's place, then what lies between it and the first block (the embedded dictionary) as
// it stands, in pieces of the buffer's capacity.
int32_t CopyLeading(dmt_codec* c, dmt_rtfile* out, uint8_t* buf, uint32_t cap) {
  dmt_iocontext* io = c->io;
  int32_t rc = dmt_rt_io_seek(out, static_cast<int32_t>(c->header_length), 0) < 0
                   ? DMT_E_SHORT_WRITE
                   : DMT_OK;
  for (uint32_t at = c->header_length; rc == DMT_OK && at < c->data_start;) {
    const uint32_t n = std::min<uint32_t>(cap, c->data_start - at);
    if (io->seek(io->input, static_cast<int32_t>(at), 0) < 0 ||
        io->read(io->input, buf, n) != static_cast<int32_t>(n))
      rc = DMT_E_SHORT_READ;
    if (rc == DMT_OK) rc = Put(out, buf, n);
    at += n;
  }
  return rc;
}

// Behind the blocks: the block length table (none in the tiny form), then the directory and the
// header for the new layout, written from the source's own context, which gets its fields back.
int32_t Finish(dmt_codec* c, dmt_rtfile* out, std::vector<uint16_t>& entries, int version) {
  int32_t rc = DMT_OK;
  dmt_iocontext* io = c->io;
  const bool tiny = (c->header_flags & DMT_HF_FORM_TINY) != 0;
  if (!tiny && !entries.empty()) {
    std::vector<uint8_t> table(2 * entries.size() + 2);
    for (size_t i = 0; i < entries.size(); ++i) dmt_put_be16(table.data() + 2 * i, entries[i]);
    dmt_put_be16(table.data() + table.size() - 2, dmt_crc16(table.data(), table.size() - 2));
    rc = Put(out, table.data(), static_cast<uint32_t>(table.size()));
  }
  const int32_t end = dmt_rt_io_tell(out);
  if (rc != DMT_OK || end < 0) return rc != DMT_OK ? rc : DMT_E_SHORT_WRITE;
  const dmt_codec kept = *c;
  void* const kept_output = io->output;
  const dmt_write_fn kept_write = io->write;
  io->output = out;
  io->write = dmt_rt_io_write;
  c->data_end = static_cast<uint32_t>(end);
  c->size_behind = 0;
  c->index.entries = entries.data();
  c->index.count = static_cast<uint32_t>(entries.size());
  c->header_flags &= static_cast<uint16_t>(~DMT_HF_UPDATED);
  // Generation 1 blocks carry no checkpoint table (a reader decodes them only with exponent 0)
  // and no local dictionaries.
  if (version < 2) {
    c->checkpoint_exp = 0;
    c->flags &= ~DMT_CF_LOCAL_DICT;
  }
  if (c->directory && c->directory->count) {
    const dmt_directory* dir = c->directory;
    std::vector<const char16_t*> names;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < dir->count; ++i) {
      names.push_back(dir->names + dir->entries[i].name_offset);
      sizes.push_back(dir->entries[i].size);
    }
    rc = dmt_write_directory(c, names.data(), sizes.data(), dir->count);
  }
  const int form = tiny ? DMT_FORM_TINY
                        : (c->header_flags & DMT_HF_FORM_SHORT) ? DMT_FORM_SHORT : DMT_FORM_FULL;
  if (rc == DMT_OK)
    rc = dmt_rt_io_seek(out, 0, 0) < 0 ? DMT_E_SHORT_WRITE : dmt_write_header(c, form, version);
  c->data_end = kept.data_end;
  c->size_behind = kept.size_behind;
  c->index = kept.index;
  c->header_flags = kept.header_flags;
  c->checkpoint_exp = kept.checkpoint_exp;
  c->flags = kept.flags;
  io->output = kept_output;
  io->write = kept_write;
  return rc;
}

int32_t Defrag(dmt_codec* c, dmt_rtfile* out) {
  if (c->version != 2 || c->header_length == 0) return DMT_E_TARGET_VERSION;
  int32_t rc = dmt_decoder_prepare(c);
  if (rc != DMT_OK) return rc;
  dmt_iocontext* io = c->io;
  const uint32_t cap = c->decoder->buffer_size + 16;
  std::vector<uint8_t> frame(cap + 4);
  rc = CopyLeading(c, out, frame.data(), cap);
  std::vector<uint16_t> entries;
  for (uint32_t b = 0; rc == DMT_OK && b < c->block_count; ++b) {
    uint32_t appended = 0;
    const int32_t e = dmt_block_entry(c, b, &appended);
    if (e < 0) {
      rc = e;
      break;
    }
    uint32_t length = 0;
    uint16_t entry = DMT_BE_ZEROS;
    // A block of zeros: its entry alone, with four zero bytes of data.
    if (e == 0 || (appended != 0xFFFFFFFFu && (e & DMT_BE_LENGTH) == 0)) {
      std::memset(frame.data() + 2, 0, 4);
      length = 4;
    } else {
      const int32_t r = dmt_read_block_data(c, b, frame.data() + 2, &length, nullptr);
      if (r < 0) {
        rc = r;
        break;
      }
      entry = static_cast<uint16_t>((length / 4 + 1) | (r & DMT_BE_STORED));
    }
    dmt_put_be16(frame.data(), entry);
    dmt_put_be16(frame.data() + 2 + length, dmt_crc16(frame.data(), 2 + length));
    rc = Put(out, frame.data(), length + 4);
    entries.push_back(entry);
    if (rc == DMT_OK && io->progress && io->progress(io->progress_value, 0, 0, io) == 0)
      rc = DMT_E_NOT_FOUND;
  }
  if (rc != DMT_OK) return rc;
  return Finish(c, out, entries, 2);
}


// Frames the block data (4 x (L - 1) bytes at data, L the entry's length) for the version: the
// entry in front (1, 2) or, exclusive-or the previous entry, behind the data (0); the CRC-16 last.
// frame has two bytes of room before data.
uint32_t FrameBlock(uint8_t* data, uint16_t entry, uint16_t previous, int version) {
  const uint32_t n = 4 * ((entry & DMT_BE_LENGTH) - 1u);
  if (version == 0) {
    dmt_put_be16(data + n, static_cast<uint16_t>(entry ^ previous));
    dmt_put_be16(data + n + 2, dmt_crc16(data, n + 2));
    return n + 4;
  }
  uint8_t* frame = data - 2;
  dmt_put_be16(frame, entry);
  dmt_put_be16(frame + 2 + n, dmt_crc16(frame, 2 + n));
  return n + 4;
}

// The target model of a re-encoding conversion: the second model object when one is attached,
// else the one read from the target dictionary file. Its dictionary must have the sections the
// target's generation uses.
int32_t TargetModel(dmt_codec* c, int mode, dmt_codec* t) {
  int32_t rc = DMT_OK;
  if (c->convert_model) {
    ++c->convert_model->references;
    t->model = c->convert_model;
  } else if (c->convert_dict_file) {
    dmt_iocontext* io = c->io;
    void* const kept_input = io->model_input;
    const dmt_read_fn kept_read = io->model_read;
    // The file may have been read by an earlier conversion.
    if (dmt_rt_io_seek(c->convert_dict_file, 0, 0) < 0) return DMT_E_SHORT_READ;
    rc = dmt_codec_attach_model(t, c->convert_dict_file, 0);
    io->model_input = kept_input;
    io->model_read = kept_read;
    if (rc != DMT_OK) return rc;
  } else {
    return DMT_E_NO_TARGET;
  }
  const dmt_dict* d = t->model ? t->model->dict : nullptr;
  if (!d) return DMT_E_NO_DICT;
  // Generation 1 reads the byte-count form of a version 0 dictionary file, generation 2 the
  // two-section form of version 1.
  if (t->model->version != (mode == 1 ? 0 : 1)) return DMT_E_TARGET_VERSION;
  if (!d->sections[0] || (mode == 2 && !d->sections[1])) return DMT_E_NO_SECTION;
  uint32_t phrases = d->sections[0]->count + (mode == 2 ? d->sections[1]->count : 0);
  if (phrases && !t->model->match_index) rc = dmt_build_match_index(t->model, 2, 255);
  return rc;
}


// A dictionary held in memory, read through the loader like a file.
struct MemSource {
  const uint8_t* bytes;
  uint32_t size, pos;
};
int32_t MemRead(void* handle, void* buffer, uint32_t count) {
  auto* m = static_cast<MemSource*>(handle);
  const uint32_t n = std::min(count, m->size - m->pos);
  std::memcpy(buffer, m->bytes + m->pos, n);
  m->pos += n;
  return static_cast<int32_t>(n);
}
int32_t MemSeek(void* handle, int32_t offset, int32_t origin) {
  auto* m = static_cast<MemSource*>(handle);
  const int64_t to = (origin == 1 ? m->pos : origin == 2 ? m->size : 0) + int64_t{offset};
  if (to < 0 || to > m->size) return -1;
  m->pos = static_cast<uint32_t>(to);
  return 0;
}

using Phrase = std::vector<uint8_t>;

// Every phrase of the model's sections, in (length, bytes) order, each once.
int32_t AllPhrases(dmt_dict* d, std::vector<Phrase>* out) {
  for (dmt_section* s : {d->sections[0], d->sections[1]}) {
    for (uint32_t code = 0; s && code < s->count; ++code) {
      const uint8_t* bytes = nullptr;
      uint8_t length = 0;
      const int32_t rc = dmt_section_phrase(s, d->source, code, &bytes, &length);
      if (rc != DMT_OK) return rc;
      out->emplace_back(bytes, bytes + length);
    }
  }
  std::sort(out->begin(), out->end(), [](const Phrase& a, const Phrase& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return DMT_OK;
}

// Phrases per length from the smallest to the largest of [first, last); *smallest of the range.
std::vector<uint32_t> LengthCounts(const Phrase* first, const Phrase* last, uint8_t* smallest) {
  std::vector<uint32_t> counts;
  *smallest = first == last ? 2 : static_cast<uint8_t>(first->size());
  for (const Phrase* p = first; p != last; ++p) {
    counts.resize(p->size() - *smallest + 1, 0);
    ++counts[p->size() - *smallest];
  }
  return counts;
}

// The single section of a version 0 or 1 target in the byte-count form: the length counts, the
// phrase bytes, a CRC-16 over both.
Phrase ByteCountForm(const std::vector<Phrase>& phrases) {
  uint8_t smallest = 2;
  const std::vector<uint32_t> counts =
      LengthCounts(phrases.data(), phrases.data() + phrases.size(), &smallest);
  Phrase b(8 + 4 * counts.size());
  dmt_put_be32(b.data(), DMT_MAGIC_DICT_BYTE_COUNT);
  b[4] = static_cast<uint8_t>(bit_length(phrases.empty() ? 0 : phrases.size() - 1) + 1);
  b[5] = smallest;
  b[6] = static_cast<uint8_t>(counts.size());
  b[7] = 4;
  for (size_t g = 0; g < counts.size(); ++g) dmt_put_be32(b.data() + 8 + 4 * g, counts[g]);
  for (const Phrase& p : phrases) b.insert(b.end(), p.begin(), p.end());
  b.resize(b.size() + 2);
  dmt_put_be16(b.data() + b.size() - 2, dmt_crc16(b.data(), b.size() - 2));
  return b;
}

// The two sections of a version 2 target, split by position: the first (N + 1) / 2 phrases in
// (length, bytes) order, then the rest, each in the plain form.
Phrase TwoSectionForm(const std::vector<Phrase>& phrases) {
  Phrase b(4);
  dmt_put_be32(b.data(), DMT_MAGIC_DICT_TWO);
  const Phrase* const all = phrases.data();
  const size_t half = (phrases.size() + 1) / 2;
  for (const auto& [first, last] : {std::pair{all, all + half},
                                    std::pair{all + half, all + phrases.size()}}) {
    uint8_t smallest = 2;
    const std::vector<uint32_t> counts = LengthCounts(first, last, &smallest);
    uint32_t width = 1;
    Phrase data;
    for (uint32_t n : counts) width = std::max<uint32_t>(width, bit_length(n));
    for (const Phrase* p = first; p != last; ++p) data.insert(data.end(), p->begin(), p->end());
    uint8_t h[8];
    const uint32_t size = first == last ? 0 : static_cast<uint32_t>(data.size()) + 2;
    dmt_section_header_bytes(h, 8, size, smallest, static_cast<uint32_t>(counts.size()), width);
    b.insert(b.end(), h, h + 8);
    if (first == last) continue;
    b.insert(b.end(), data.begin(), data.end());
    b.resize(b.size() + 2);
    dmt_put_be16(b.data() + b.size() - 2, dmt_crc16(data.data(), static_cast<uint32_t>(data.size())));
    uint8_t table[DMT_COUNT_TABLE_MAX];
    const uint32_t n = dmt_count_table_bytes(table, counts.data(),
                                             static_cast<uint32_t>(counts.size()), width);
    b.insert(b.end(), table, table + n);
  }
  return b;
}

// The embedded dictionary of the source in the target's form (merged into one section for a
// version 0 or 1 target, split in two for version 2), written behind the header and read back
// as the target's model.
int32_t ConvertEmbedded(dmt_codec* c, int mode, dmt_codec* t, dmt_rtfile* out) {
  std::vector<Phrase> phrases;
  int32_t rc = AllPhrases(c->model->dict, &phrases);
  if (rc != DMT_OK) return rc;
  const Phrase form = mode == 1 ? ByteCountForm(phrases) : TwoSectionForm(phrases);
  if (dmt_rt_io_seek(out, static_cast<int32_t>(c->header_length), 0) < 0) return DMT_E_SHORT_WRITE;
  rc = Put(out, form.data(), static_cast<uint32_t>(form.size()));
  if (rc != DMT_OK) return rc;
  t->model = dmt_model_make(c->io, 1);
  if (!t->model) return DMT_E_NO_MEMORY;
  t->model->embedded = 1;
  MemSource mem{form.data(), static_cast<uint32_t>(form.size()), 0};
  rc = dmt_model_load(t->model, dmt_dict_source{MemRead, MemSeek, &mem}, 0, DMT_DP_LOAD,
                      mode == 1);
  // Nothing may be read from the memory source once it is gone.
  if (rc == DMT_OK) t->model->dict->source = dmt_dict_source{nullptr, nullptr, nullptr};
  if (rc == DMT_OK && !phrases.empty()) rc = dmt_build_match_index(t->model, 2, 255);
  return rc;
}

// Conversion to version t (0, 1 or 2). Between versions of one block coding the blocks are copied
// in their encoded form; across codings every block is decoded with the source's model and
// encoded again with the target's.
int32_t Convert(dmt_codec* c, dmt_rtfile* out, int t) {
  if (c->header_length == 0) return DMT_E_TARGET_VERSION;
  const int mode = t == 2 && c->version < 2 ? 2 : t < 2 && c->version == 2 ? 1 : 0;
  if (mode == 0 && t == 2) return Defrag(c, out);
  int32_t rc = dmt_decoder_prepare(c);
  if (rc != DMT_OK) return rc;
  dmt_iocontext* io = c->io;
  const uint32_t bs = c->block_size;
  const uint32_t cap = std::max(c->decoder->buffer_size, bs) + 16;
  std::vector<uint8_t> frame(cap + 8), in(bs + 8);
  uint8_t* const data = frame.data() + 2;
  dmt_codec* target = nullptr;
  dmt_encoder* encoder = nullptr;
  if (mode != 0) {
    if (!c->model || !c->model->dict) return DMT_E_NO_DICT;
    target = dmt_codec_create(c->file_kind, DMT_AK_ENCODE_INPUT, io, &rc);
    if (!target) return rc;
    target->block_size = bs;
    target->version = static_cast<uint8_t>(t);
    target->checkpoint_exp = mode == 2 ? c->checkpoint_exp : 0;
    const bool embedded = (c->header_flags & DMT_HF_EMBEDDED) != 0;
    rc = embedded ? ConvertEmbedded(c, mode, target, out) : TargetModel(c, mode, target);
    if (rc == DMT_OK && !embedded) rc = CopyLeading(c, out, frame.data(), cap);
    if (rc == DMT_OK && mode == 2) encoder = dmt_encoder_create(target, &rc);
  } else {
    rc = CopyLeading(c, out, frame.data(), cap);
  }
  std::vector<uint16_t> entries;
  uint16_t previous = 0;
  for (uint32_t b = 0; rc == DMT_OK && b < c->block_count; ++b) {
    const uint32_t len = b + 1 < c->block_count ? bs : c->decoded_size - b * bs;
    uint32_t appended = 0;
    const int32_t e = dmt_block_entry(c, b, &appended);
    if (e < 0) {
      rc = e;
      break;
    }
    const bool zeros = e == 0 || (appended != 0xFFFFFFFFu && (e & DMT_BE_LENGTH) == 0);
    int32_t entry = 0;
    if (mode == 0) {
      uint32_t length = 0;
      const int32_t r = zeros ? 0 : dmt_read_block_data(c, b, data, &length, nullptr);
      if (r < 0) {
        rc = r;
        break;
      }
      if (zeros) std::memset(data, 0, length = 4);
      entry = zeros ? DMT_BE_ZEROS : static_cast<int32_t>((length / 4 + 1) | (r & DMT_BE_STORED));
    } else if (zeros && t == 2) {
      std::memset(data, 0, 4);
      entry = DMT_BE_ZEROS;
    } else {
      if (zeros) {
        std::memset(in.data(), 0, len);
      } else {
        const int32_t got = dmt_ranged_read(c, b * bs, len, in.data());
        if (got != static_cast<int32_t>(len)) {
          rc = got < 0 ? got : DMT_E_SHORT_READ;
          break;
        }
      }
      entry = mode == 1 ? dmt_write_block_gen1(target, in.data(), len, data)
                        : dmt_encode_block(encoder, in.data(), len, data);
      if (entry < 1) {
        rc = entry == 0 ? DMT_E_ENCODER_EMPTY : entry;
        break;
      }
    }
    const uint16_t word = static_cast<uint16_t>(entry);
    const uint32_t n = FrameBlock(data, word, previous, t);
    rc = Put(out, t == 0 ? data : frame.data(), n);
    previous = word;
    entries.push_back(word);
    if (rc == DMT_OK && io->progress && io->progress(io->progress_value, 0, 0, io) == 0)
      rc = DMT_E_NOT_FOUND;
  }
  if (encoder) dmt_encoder_free(encoder);
  if (target) dmt_codec_destroy(target);
  if (rc != DMT_OK) return rc;
  return Finish(c, out, entries, t);
}

}  // namespace

int32_t dmt_fconvert(dmt_file* stream, const char16_t* path, int32_t version) {
  if (!stream || !stream->codec || !path || version < -1 || version > 2) return DMT_E_ARGUMENT;
  dmt_codec* c = stream->codec;
  if (stream->mapped) return DMT_E_ACCESS;
  // Pending changes of a writer belong in the source before it is laid out again.
  if (c->flags & DMT_CF_CHANGES) {
    const int32_t rc = dmt_fflush(stream);
    if (rc < 0) return rc;
  }
  dmt_rtfile* out = dmt_rt_open(path, "w+b");
  if (!out) return DMT_E_CREATE;
  const int32_t rc = Convert(c, out, version < 0 ? 2 : version);
  const bool closed = dmt_rt_close(out) == 0;
  if (rc < 0 || !closed) {
    DeleteFileW(path);
    return rc < 0 ? rc : DMT_E_SHORT_WRITE;
  }
  return DMT_OK;
}

int32_t dmt_fdefrag(dmt_file* stream, const char16_t* path) {
  // Laying out again keeps the blocks as they are encoded: only a version 2 file is taken.
  if (stream && stream->codec && stream->codec->version != 2) return DMT_E_TARGET_VERSION;
  return dmt_fconvert(stream, path, -1);
}
