// Containers of named entries: one stream file whose decoded content is several files back to
// back, with an entry directory behind the data. The container shares one codec context, one
// dictionary and one file among all its entries; an entry is a stream that reads only its own
// bytes, straight through the block decoder (no granule cache, no look-ahead).
#include "pellock/detail/wfs_container.h"

#include <cstring>

#include "pellock/detail/decode.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/stream.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"

namespace {

bool ReadsEntries(const dmt_codec* c) {
  return c->access_kind == DMT_AK_READ || c->access_kind == DMT_AK_CONTAINER;
}

}  // namespace

int32_t dmt_compare_names(const char16_t* a, uint32_t na, const char16_t* b, uint32_t nb) {
  const uint32_t n = na < nb ? na : nb;
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  // A proper prefix sorts first, as the writer orders the entries.
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

int32_t dmt_find_entry(const dmt_codec* c, const char16_t* name) {
  if (!ReadsEntries(c)) return DMT_E_ACCESS;
  if (!(c->header_flags & DMT_HF_DIRECTORY)) return DMT_E_NO_DIR;
  const dmt_directory* dir = c->directory;
  if (!dir || !dir->entries || !dir->names) return DMT_E_DIR_NOT_LOADED;
  if (!name) return DMT_E_ARGUMENT;
  uint32_t n = 0;
  while (name[n]) ++n;
  // Lower bound of the query in the sorted names: the first entry not below it.
  uint32_t lo = 0, hi = dir->count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const dmt_dir_entry& e = dir->entries[mid];
    if (dmt_compare_names(dir->names + e.name_offset, e.name_units, name, n) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo < dir->count) {
    const dmt_dir_entry& e = dir->entries[lo];
    if (dmt_compare_names(dir->names + e.name_offset, e.name_units, name, n) == 0)
      return static_cast<int32_t>(lo);
  }
  return DMT_E_NOT_FOUND;
}

int32_t dmt_entry_read(dmt_file* s, void* out, uint32_t n) {
  dmt_codec* c = s->codec;
  if (!c || !ReadsEntries(c)) return DMT_E_ACCESS;
  if (!c->model || !c->model->dict) return DMT_E_NO_DICT;
  int32_t rc = dmt_decoder_prepare(c);
  if (rc != DMT_OK) return rc;
  const dmt_directory* dir = c->directory;
  if (!dir || s->entry_index < 0 || static_cast<uint32_t>(s->entry_index) >= dir->count)
    return DMT_E_ARGUMENT;
  const dmt_dir_entry& e = dir->entries[s->entry_index];
  if (s->position >= e.size) return 0;
  const uint32_t count = n < e.size - s->position ? n : e.size - s->position;
  if (count == 0) return 0;
  rc = dmt_decode_range(c, e.start + s->position, count, static_cast<uint8_t*>(out), false);
  if (rc < 0) return rc;
  return static_cast<int32_t>(count - static_cast<uint32_t>(rc));
}

int32_t dmt_entry_size(dmt_file* s) {
  dmt_codec* c = s->codec;
  if (!c || !ReadsEntries(c)) return DMT_E_ACCESS;
  const dmt_directory* dir = c->directory;
  if (!dir || s->entry_index < 0 || static_cast<uint32_t>(s->entry_index) >= dir->count)
    return DMT_E_ARGUMENT;
  return static_cast<int32_t>(dir->entries[s->entry_index].size);
}

extern "C" {

wfs_container* wfs_container_open_m(const char16_t* path, dmt_alloc_cb allocate,
                                    dmt_release_cb release, void* user, int32_t* error) {
  if (!path || !path[0]) return nullptr;
  return dmt_fopen_m(1, path, u"c", allocate, release, user, error);
}

wfs_container* wfs_container_open(const char16_t* path, int32_t* error) {
  return wfs_container_open_m(path, nullptr, nullptr, nullptr, error);
}

int32_t wfs_container_close(wfs_container* k) {
  if (!k) return DMT_E_ARGUMENT;
  if (k->link > 0) return static_cast<int32_t>(k->link);
  return dmt_fclose_x(k, 1);
}

dmt_file* wfs_fopen(wfs_container* k, const char16_t* name, int32_t* error) {
  int32_t local = 0;
  if (!error) error = &local;
  *error = DMT_OK;
  // An entry stream is no container: its link holds its container, not a count of entries.
  if (!k || !k->codec || k->entry_index >= 0 || !name || !name[0]) {
    *error = DMT_E_ARGUMENT;
    return nullptr;
  }
  const int32_t index = dmt_find_entry(k->codec, name);
  if (index < 0) {
    *error = index;
    return nullptr;
  }
  dmt_iocontext* io = k->io;
  auto* s = static_cast<dmt_file*>(dmt_pool_zalloc(io, 1, sizeof(dmt_file)));
  if (!s) {
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  dmt_io_addref(io);
  s->io = io;
  s->codec = k->codec;
  s->path = k->path;
  s->file = k->file;
  s->model_file = k->model_file;
  s->link = reinterpret_cast<uintptr_t>(k);
  s->kind = 1;
  s->access = k->access;
  s->entry_index = index;
  ++k->link;
  return s;
}

int32_t wfs_fdiry(wfs_container* k, char16_t*** list) {
  if (!k || !list || !k->codec) return DMT_E_ARGUMENT;
  const dmt_directory* dir = k->codec->directory;
  if (!dir || !dir->names) return DMT_E_ARGUMENT;
  dmt_iocontext* io = k->io;
  const uint32_t n = dir->count;
  const uint64_t bytes = sizeof(char16_t*) * (uint64_t{n} + 1) + 2ull * dir->names_units;
  if (bytes > 0x7FFFFFFFu) return DMT_E_NO_MEMORY;
  // From the allocator itself, outside the budget: the list belongs to the caller.
  auto* mem = static_cast<uint8_t*>(io->allocate(io->user, static_cast<uint32_t>(bytes)));
  if (!mem) return DMT_E_NO_MEMORY;
  std::memset(mem, 0, static_cast<size_t>(bytes));
  auto** ptrs = reinterpret_cast<char16_t**>(mem);
  auto* text = reinterpret_cast<char16_t*>(mem + sizeof(char16_t*) * (n + 1));
  uint32_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const dmt_dir_entry& e = dir->entries[i];
    ptrs[i] = text + at;
    std::memcpy(text + at, dir->names + e.name_offset, 2 * e.name_units);
    at += e.name_units;
    text[at++] = 0;
  }
  ptrs[n] = nullptr;
  *list = ptrs;
  return static_cast<int32_t>(n);
}

}  // extern "C"
