// dmt_fdefrag: a version 2 file written again with every block laid out one after the other in
// block order, its encoded data unchanged: blocks that grew in place are joined with their
// continuation pieces, blocks living in appended pieces come back into the main index, and the
// update material (piece tables, map, trailer) is gone. The header keeps its form, the embedded
// dictionary and the directory are carried over.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pellock/detail/block_encoder.h"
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

int32_t Defrag(dmt_codec* c, dmt_rtfile* out) {
  if (c->version != 2 || c->header_length == 0) return DMT_E_TARGET_VERSION;
  int32_t rc = dmt_decoder_prepare(c);
  if (rc != DMT_OK) return rc;
  dmt_iocontext* io = c->io;
  const uint32_t cap = c->decoder->buffer_size + 16;
  std::vector<uint8_t> frame(cap + 4);
  // The header's place, then the embedded dictionary as it stands.
  rc = dmt_rt_io_seek(out, static_cast<int32_t>(c->header_length), 0) < 0 ? DMT_E_SHORT_WRITE
                                                                          : DMT_OK;
  for (uint32_t at = c->header_length; rc == DMT_OK && at < c->data_start;) {
    const uint32_t n = std::min<uint32_t>(cap, c->data_start - at);
    if (io->seek(io->input, static_cast<int32_t>(at), 0) < 0 ||
        io->read(io->input, frame.data(), n) != static_cast<int32_t>(n))
      rc = DMT_E_SHORT_READ;
    if (rc == DMT_OK) rc = Put(out, frame.data(), n);
    at += n;
  }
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
  const bool tiny = (c->header_flags & DMT_HF_FORM_TINY) != 0;
  if (!tiny && !entries.empty()) {
    std::vector<uint8_t> table(2 * entries.size() + 2);
    for (size_t i = 0; i < entries.size(); ++i) dmt_put_be16(table.data() + 2 * i, entries[i]);
    dmt_put_be16(table.data() + table.size() - 2, dmt_crc16(table.data(), table.size() - 2));
    rc = Put(out, table.data(), static_cast<uint32_t>(table.size()));
  }
  const int32_t end = dmt_rt_io_tell(out);
  if (rc != DMT_OK || end < 0) return rc != DMT_OK ? rc : DMT_E_SHORT_WRITE;
  // The header and directory are written for the new layout from the source's own context, which
  // gets its fields back afterwards.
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
  if (rc == DMT_OK) rc = dmt_rt_io_seek(out, 0, 0) < 0 ? DMT_E_SHORT_WRITE : dmt_write_header(c, form, 2);
  c->data_end = kept.data_end;
  c->size_behind = kept.size_behind;
  c->index = kept.index;
  c->header_flags = kept.header_flags;
  io->output = kept_output;
  io->write = kept_write;
  return rc;
}

}  // namespace

int32_t dmt_fdefrag(dmt_file* stream, const char16_t* path) {
  if (!stream || !stream->codec || !path) return DMT_E_ARGUMENT;
  dmt_codec* c = stream->codec;
  if (stream->mapped) return DMT_E_ACCESS;
  // Pending changes of a writer belong in the source before it is laid out again.
  if (c->flags & DMT_CF_CHANGES) {
    const int32_t rc = dmt_fflush(stream);
    if (rc < 0) return rc;
  }
  dmt_rtfile* out = dmt_rt_open(path, "w+b");
  if (!out) return DMT_E_CREATE;
  const int32_t rc = Defrag(c, out);
  const bool closed = dmt_rt_close(out) == 0;
  if (rc < 0 || !closed) {
    DeleteFileW(path);
    return rc < 0 ? rc : DMT_E_SHORT_WRITE;
  }
  return DMT_OK;
}
