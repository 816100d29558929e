// Codec context and model object life cycles: everything is drawn from the stream's I/O context,
// every holder keeps one reference on it, and every failure path gives back what it took.
#include "pellock/detail/codec.h"
#include "pellock/detail/update.h"

#include <cstring>

#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/decode.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/learn.h"
#include "pellock/detail/learner.h"
#include "pellock/detail/match_index.h"
#include "pellock/detail/rtfile.h"
#include "pellock/dmt_errors.h"

namespace {

// Both stay null until dmt_set_codec_hooks is called, so dmt_codec_destroy tests them before use.
// They are shared by every codec in the process.
dmt_codec_hook g_write_back = nullptr;
dmt_codec_hook g_stop_read_ahead = nullptr;

// The largest block size the encoder accepts; choosing the tiny header form lowers it to 4,096.
constexpr uint32_t kDefaultBlockSize = 65528;

void FreeIndex(dmt_iocontext* io, dmt_block_index* index) {
  dmt_pool_free(io, index->entries);
  dmt_pool_free(io, index->group_offsets);
  *index = dmt_block_index{};
}

// One known kind of dictionary header: its magic, the type number reported, how many bytes follow
// the magic, the highest version accepted, and the value returned for an intact header.
struct DictRow {
  uint32_t magic;
  uint32_t type_code;
  uint32_t further;
  uint8_t highest;
  int32_t result;
};
// The largest count of following bytes, 42, sets the size of the buffer in dmt_dict_header_test; a
// row with a longer header needs that buffer enlarged.
constexpr DictRow kDictRows[] = {
    {DMT_MAGIC_DICT_PLAIN, 1, 5, 1, 1},
    {DMT_MAGIC_DICT_SECTIONS, 2, 5, 1, 1},
    {DMT_MAGIC_STATISTICS, 4, 42, 1, DMT_E_STATISTICS},
    {DMT_MAGIC_LEARNER_A, 129, 21, 0, 2},
    {DMT_MAGIC_LEARNER_C, 130, 21, 0, 2},
};

}  // namespace

void dmt_set_codec_hooks(dmt_codec_hook write_back, dmt_codec_hook stop_read_ahead) {
  g_write_back = write_back;
  g_stop_read_ahead = stop_read_ahead;
}

// ---- Dictionary header test ----

int32_t dmt_dict_header_test(dmt_read_fn read, void* handle, int32_t* type) {
  uint8_t b[4 + 42];
  if (read(handle, b, 4) != 4) return DMT_E_SHORT_READ;
  uint32_t magic = dmt_be32(b);
  const DictRow* row = nullptr;
  for (const DictRow& r : kDictRows)
    if (r.magic == magic) row = &r;
  if (!row) return DMT_E_DICT_MAGIC;
  if (read(handle, b + 4, row->further) != static_cast<int32_t>(row->further))
    return DMT_E_SHORT_READ;
  // Type and version share one number: type 2 with version 1 gives 513, which callers split with a
  // shift by 8 and a mask of 0xFF.
  int32_t code = static_cast<int32_t>(row->type_code * 256 + b[4]);
  // Tested before the CRC, so a header of a newer version still reports its type and version.
  if (b[4] > row->highest) {
    if (type) *type = code;
    return DMT_E_DICT_VERSION;
  }
  // The CRC byte is the last one read, and a CRC run over the data and its own CRC comes to 0 when
  // the header is intact.
  if (dmt_crc8(b, 4 + row->further) != 0) return DMT_E_DICT_HEADER_CRC;
  if (type) *type = code;
  return row->result;
}

// ---- Model objects ----

dmt_model* dmt_model_make(dmt_iocontext* io, uint8_t kind) {
  auto* m = static_cast<dmt_model*>(dmt_pool_zalloc(io, 1, sizeof(dmt_model)));
  if (!m) return nullptr;
  m->references = 1;
  m->io = io;
  m->kind = kind;
  dmt_io_addref(io);
  return m;
}

// Returns the references left, with 0 meaning the model is gone. The context is kept in a local
// and released last, because the model's memory is returned to it first.
int32_t dmt_model_release(dmt_model* m) {
  if (!m) return DMT_E_ARGUMENT;
  int32_t left = --m->references;
  if (left > 0) return left;
  dmt_iocontext* io = m->io;
  dmt_match_index_free(m);
  dmt_counting_free(m);
  dmt_learner_free(m);
  dmt_dict_free(io, m->dict);
  dmt_pool_free(io, m);
  dmt_io_release(io);
  return 0;
}

dmt_model* dmt_model_open(dmt_iocontext* io, int32_t open_flags, int32_t* error) {
  int32_t local = 0;
  if (!error) error = &local;
  *error = DMT_OK;
  if (!io || !io->model_input) {
    *error = DMT_E_ARGUMENT;
    return nullptr;
  }
  int32_t type = 0;
  int32_t rc = dmt_dict_header_test(io->model_read ? io->model_read : io->read, io->model_input,
                                    &type);
  // A statistics file counts as an error to the header test but is still opened as a model here;
  // its type was filled in before the error was returned, and its contents are not loaded below.
  if (rc < 0 && rc != DMT_E_STATISTICS) {
    *error = rc;
    return nullptr;
  }
  uint32_t code = static_cast<uint32_t>(type) >> 8;
  dmt_model* m = dmt_model_make(io, code >= 129 ? 2 : 1);
  if (!m) {
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  m->type_code = code;
  m->version = static_cast<uint8_t>(type & 0xFF);
  if (open_flags == 8 && code != 129 && code != 130) m->statistics_only = 1;
  if (m->kind == 1 && !m->statistics_only && code != 4) {
    dmt_read_fn read = io->model_read ? io->model_read : io->read;
    // Read and seek must work on the same kind of handle, so the runtime's reader is paired with
    // the runtime's seek and another reader with the context's own.
    dmt_dict_source src{read, read == dmt_rt_io_read ? dmt_rt_io_seek : io->seek,
                        io->model_input};
    int purpose = open_flags == 1 ? DMT_DP_LOAD : open_flags == 16 ? DMT_DP_HEADERS
                                                                   : DMT_DP_LOAD_OR_DEMAND;
    int32_t rc = dmt_model_load(m, src, DMT_TINY_LEN, purpose, m->version == 0);
    if (rc != DMT_OK) {
      dmt_model_release(m);
      *error = rc;
      return nullptr;
    }
  }
  return m;
}

// ---- Codec context ----

int32_t dmt_codec_set_dict_name(dmt_codec* c, const char16_t* name) {
  if (!c) return DMT_E_ARGUMENT;
  // The old name goes first, so after a failure the codec has no name rather than a stale one. An
  // empty name has the same effect as null.
  if (c->dict_name) {
    dmt_pool_free(c->io, c->dict_name);
    c->dict_name = nullptr;
  }
  c->flags &= ~DMT_CF_NAME_SET;
  if (!name) return DMT_OK;
  uint32_t n = 0;
  while (name[n]) {
    if (++n > DMT_NAME_MAX) return DMT_E_ARGUMENT;
  }
  if (n == 0) return DMT_OK;
  c->dict_name = static_cast<char16_t*>(dmt_pool_alloc(c->io, 2 * (n + 1)));
  if (!c->dict_name) return DMT_E_NO_MEMORY;
  std::memcpy(c->dict_name, name, 2 * (n + 1));
  c->flags |= DMT_CF_NAME_SET;
  return DMT_OK;
}

// Does nothing when the table exists. The size depends on the block size, so the sections have to
// be read first: 65528 gives 2104 + 16382 = 18486 bytes.
int32_t dmt_prepare_local_table(dmt_codec* c) {
  if (c->local_table) return DMT_OK;
  uint32_t size = 2104 + (c->block_size + 3) / 4;
  c->local_table = static_cast<uint8_t*>(dmt_pool_zalloc(c->io, 1, size));
  if (!c->local_table) return DMT_E_NO_MEMORY;
  c->local_table_size = size;
  return DMT_OK;
}

int32_t dmt_codec_set_access(dmt_codec* c, uint8_t access_kind) {
  if (!c) return DMT_E_ARGUMENT;
  c->access_kind = access_kind;
  return DMT_OK;
}

int32_t dmt_codec_attach_model(dmt_codec* c, void* file, int32_t options) {
  if (!c) return DMT_E_ARGUMENT;
  uint8_t a = c->access_kind;
  int32_t open_flags = 0;
  // Later tests override earlier ones: kind 3 goes from 1 to 2, kind 12 from 2 to 16, kind 7 stays
  // at 1, and kinds 4, 5, 6 and 11 keep 0. An options value of 8 wins over them all.
  if (a != 4 && a != 5 && a != 6 && a != 11 && a != 12) open_flags = 1;
  if (a <= 3 || a == 12) open_flags = 2;
  if (a == 12) open_flags = 16;
  if (options == 8) open_flags = 8;
  // The old model is released before the new one is opened, so a failed open leaves the codec
  // without a model.
  if (c->model) {
    dmt_model_release(c->model);
    c->model = nullptr;
  }
  if (!file) {
    // Without a file the codec gets a model with no dictionary, and the encoder then stores every
    // block.
    c->model = dmt_model_make(c->io, c->file_kind);
    return c->model ? DMT_OK : DMT_E_NO_MEMORY;
  }
  c->io->model_input = file;
  c->io->model_read = dmt_rt_io_read;
  int32_t rc = DMT_OK;
  c->model = dmt_model_open(c->io, open_flags, &rc);
  return rc;
}

dmt_codec* dmt_codec_create(uint8_t file_kind, uint8_t access_kind, dmt_iocontext* io,
                            int32_t* error) {
  int32_t local = 0;
  if (!error) error = &local;
  *error = DMT_OK;
  if (!io) {
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  auto* c = static_cast<dmt_codec*>(dmt_pool_zalloc(io, 1, sizeof(dmt_codec)));
  if (!c) {
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  dmt_io_addref(io);
  c->io = io;
  c->file_kind = file_kind;
  c->access_kind = access_kind;
  c->block_size = kDefaultBlockSize;
  // Block numbers start at 0, so -1 stands for no block.
  c->first_continuation = -1;
  c->write_block = -1;
  c->sequential_block = -1;

  int32_t rc = DMT_OK;
  bool sections = false;
  switch (access_kind) {
    case DMT_AK_MODEL_INPUT: {
      io->model_input = io->input;
      io->model_read = io->read;
      if (file_kind == 2) {
        int32_t type = 0;
        rc = dmt_dict_header_test(io->read, io->input, &type);
        // The header test has moved the read position, and opening the model starts again from the
        // magic.
        io->seek(io->input, 0, 0);
        if (rc == DMT_E_STATISTICS && (type >> 8) == 4) {
          rc = DMT_OK;
          break;
        }
        // Other errors are dropped here because dmt_model_open repeats the test and reports them
        // itself. Statistics leave the switch above and give a codec without a model.
        rc = DMT_OK;
      }
      c->model = dmt_model_open(io, 2, &rc);
      if (!c->model && rc == DMT_OK) rc = DMT_E_NO_MEMORY;
      break;
    }
    case DMT_AK_UPDATE:
      c->flags |= DMT_CF_UPDATE;
      io->output = io->input;
      sections = true;
      break;
    case DMT_AK_REOPENED_OUTPUT:
      io->output = io->input;
      sections = true;
      break;
    case DMT_AK_READ:
    case DMT_AK_CONVERT_SOURCE:
    case 8:
    case DMT_AK_CONTAINER:
    case DMT_AK_SEQUENTIAL:
      sections = true;
      break;
    default:
      break;
  }
  if (rc == DMT_OK && sections) {
    rc = dmt_read_sections(c);
    // Runs after the sections are read, as both the flag and the table's size come from the
    // codec's header fields.
    if (rc == DMT_OK && (c->header_flags & DMT_HF_LOCAL_DICT)) rc = dmt_prepare_local_table(c);
    if (rc == DMT_OK && access_kind == DMT_AK_READ) {
      c->cache_granules = 128;
      c->cache_granule_size = 32;
    }
    if (rc == DMT_OK && access_kind == DMT_AK_SEQUENTIAL) c->sequential_block = 0;
  }
  if (rc != DMT_OK) {
    *error = rc;
    c->flags &= ~DMT_CF_PENDING;  // nothing to write back from a half-made context
    dmt_codec_destroy(c);
    return nullptr;
  }
  return c;
}

int32_t dmt_codec_destroy(dmt_codec* c) {
  if (!c) return DMT_OK;
  int32_t rc = DMT_OK;
  // Pending work is written while the buffers, index and model still exist. Its result is what the
  // caller gets, but the context is freed whether or not it succeeded.
  if (c->flags & DMT_CF_CHANGES) rc = dmt_update_write_back(c, 1);
  else if ((c->flags & DMT_CF_PENDING) && g_write_back) rc = g_write_back(c);
  dmt_update_release(c);
  // Read-ahead is stopped before the decoder and the buffers are released.
  if (g_stop_read_ahead) g_stop_read_ahead(c);
  dmt_decoder_destroy(c);
  dmt_iocontext* io = c->io;
  dmt_free_directory(c);
  dmt_pool_free(io, c->block_buffer);
  dmt_pool_free(io, c->write_buffer);
  dmt_pool_free(io, c->local_table);
  if (c->model) dmt_model_release(c->model);
  if (c->convert_model) dmt_model_release(c->convert_model);
  dmt_pool_free(io, c->dict_name);
  FreeIndex(io, &c->appended);
  FreeIndex(io, &c->index);
  dmt_pool_free(io, c->map);
  dmt_pool_free(io, c->free_pieces);
  // The codec's own memory comes from the context's pool, so it is freed before the codec's
  // reference on that context is given up.
  dmt_pool_free(io, c);
  dmt_io_release(io);
  return rc;
}
