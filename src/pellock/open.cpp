// Opening streams: the mode string chooses the access kind and the file mode, the header test
// tells the library's own files from plain ones, and the dictionary of an own-format file is
// looked for next to it.
#include <cstring>
#include <new>

#include "pellock/detail/bytes.h"
#include "pellock/detail/codec.h"
#include "pellock/detail/host_guard.h"
#include "pellock/detail/stream.h"
#include "pellock/detail/stream_cache.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"
#include "wincompat/winbase.h"

namespace {

constexpr uint32_t kPathUnits = 256;  // buffers of the dictionary search, terminator included

uint32_t Len16(const char16_t* s) {
  uint32_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Allocates the stream object with the copy of the path behind it; adds the stream's reference
// on the I/O context.
dmt_file* MakeStream(dmt_iocontext* io, const char16_t* path) {
  uint32_t n = Len16(path);
  uint32_t bytes = static_cast<uint32_t>(sizeof(dmt_file)) + 2 * (n + 1);
  auto* s = static_cast<dmt_file*>(dmt_pool_zalloc(io, 1, bytes));
  if (!s) return nullptr;
  s->io = io;
  s->path = reinterpret_cast<char16_t*>(s + 1);
  if (n) std::memcpy(s->path, path, 2 * n);
  s->path[n] = 0;
  s->entry_index = -1;
  dmt_io_addref(io);
  return s;
}

// Gives back the stream object and its reference; the I/O context goes with its last reference.
void FreeStream(dmt_file* s) {
  dmt_iocontext* io = s->io;
  dmt_pool_free(io, s);
  dmt_io_release(io);
}

// A dictionary name from a file's header may only name a file beside it.
bool IsBareName(const char16_t* name) {
  uint32_t n = Len16(name);
  if (n == 0) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (IsSeparator(name[i]) || name[i] == u':') return false;
    if (name[i] == u'.' && i + 1 < n && name[i + 1] == u'.') return false;
  }
  return !(n == 1 && name[0] == u'.');
}

bool Append(char16_t* buf, uint32_t* len, const char16_t* s) {
  uint32_t n = Len16(s);
  if (*len + n >= kPathUnits) return false;
  std::memcpy(buf + *len, s, 2 * n);
  *len += n;
  buf[*len] = 0;
  return true;
}

// The runtime file's open maps the path through the host layer, which allocates.
dmt_rtfile* OpenRt(const char16_t* path, const char* mode) {
  return dmt_host_guard<dmt_rtfile*>(nullptr, [&] { return dmt_rt_open(path, mode); });
}

dmt_rtfile* OpenRead(const char16_t* path) { return OpenRt(path, "rb"); }

// Looks for the dictionary of an own-format stream; the stream is the result whatever is found.
// Returns false only when the header named a dictionary that may not be opened.
bool SearchDictionary(dmt_file* s, int32_t* error) {
  dmt_codec* c = s->codec;
  dmt_iocontext* io = s->io;
  dmt_rtfile* found = nullptr;
  if (c->dict_name) {
    if (!IsBareName(c->dict_name)) {
      *error = DMT_E_ARGUMENT;
      return false;
    }
    auto* parts = static_cast<char16_t*>(dmt_pool_zalloc(io, 5 * kPathUnits, 2));
    if (!parts) {
      *error = DMT_E_NO_MEMORY;
    } else {
      char16_t* drive = parts;
      char16_t* dir = parts + kPathUnits;
      char16_t* joined = parts + 4 * kPathUnits;
      uint32_t len = 0;
      bool fits = dmt_split_path(s->path, drive, dir, parts + 2 * kPathUnits,
                                 parts + 3 * kPathUnits) == DMT_OK &&
                  Append(joined, &len, drive) && Append(joined, &len, dir) &&
                  Append(joined, &len, c->dict_name);
      if (!fits) {
        dmt_pool_free(io, parts);
        *error = DMT_E_ARGUMENT;
        return false;
      }
      found = OpenRead(joined);
      dmt_pool_free(io, parts);
    }
  }
  char16_t* buf = nullptr;
  if (!found && *error == DMT_OK) {
    buf = static_cast<char16_t*>(dmt_pool_zalloc(io, kPathUnits, 2));
    if (!buf) {
      *error = DMT_E_NO_MEMORY;
    } else {
      // The numbered dictionary lies in the root of the device, never in whatever folder the
      // process happens to run in.
      static const char16_t kHex[] = u"0123456789abcdef";
      const char16_t prefix[] = u"\\0x";
      uint32_t len = 0;
      Append(buf, &len, prefix);
      for (int shift = 12; shift >= 0; shift -= 4) buf[len++] = kHex[(c->model_id >> shift) & 0xF];
      buf[len] = 0;
      Append(buf, &len, u".msd");
      found = OpenRead(buf);
      if (!found) {
        // The last '.' of the whole path, even one inside a folder name, as stored files expect.
        uint32_t n = Len16(s->path);
        uint32_t cut = n;
        for (uint32_t i = 0; i < n; ++i)
          if (s->path[i] == u'.') cut = i;
        if (cut + 4 < kPathUnits) {
          std::memcpy(buf, s->path, 2 * cut);
          std::memcpy(buf + cut, u".msd", 2 * 5);
          found = OpenRead(buf);
        }
      }
    }
  }
  if (found) {
    *error = dmt_codec_attach_model(c, found, 0);
    s->model_file = found;
  } else {
    if (*error == DMT_OK) *error = DMT_E_NO_DICT;
    s->last_error = *error;
  }
  dmt_pool_free(io, buf);
  return true;
}

void CloseFileOf(dmt_file* s) {
  if (s->mapped) {
    dmt_memstream_release(static_cast<dmt_memstream*>(s->file));
    if (s->view) UnmapViewOfFile(s->view);
    if (s->mapping) CloseHandle(s->mapping);
    if (s->os_file) CloseHandle(s->os_file);
  } else if (s->file) {
    dmt_rt_close(static_cast<dmt_rtfile*>(s->file));
  }
  s->file = nullptr;
}

// Steps shared by the normal and the mapped open once the stream object exists.
dmt_file* FinishOpen(dmt_file* s, int32_t kind, uint32_t file_size, int32_t* error) {
  uint8_t access = s->access;
  if (access != DMT_AK_CONTAINER) s->kind = static_cast<uint8_t>(kind);
  if (kind == 0) return s;
  if (kind != 1 && kind != 2) {
    CloseFileOf(s);
    FreeStream(s);
    *error = DMT_E_ARGUMENT;
    return nullptr;
  }
  s->position = 0;
  s->codec = dmt_codec_create(static_cast<uint8_t>(kind), access, s->io, error);
  if (!s->codec) {
    CloseFileOf(s);
    FreeStream(s);
    return nullptr;
  }
  s->entry_index = -1;
  switch (access) {
    case DMT_AK_LEARN_INPUT:
    case DMT_AK_ENCODE_INPUT:
      s->codec->decoded_size = file_size;
      return s;
    case DMT_AK_READ:
    case DMT_AK_SEQUENTIAL:
    case DMT_AK_UPDATE:
    case DMT_AK_CONVERT_SOURCE:
    case DMT_AK_CONTAINER:
      if (!s->mapped) s->io->seek(s->io->input, 0, 0);
      if (s->codec->flags & DMT_CF_EMBEDDED) return s;
      if (!SearchDictionary(s, error)) {
        dmt_codec_destroy(s->codec);
        s->codec = nullptr;
        if (s->model_file) dmt_rt_close(s->model_file);
        CloseFileOf(s);
        FreeStream(s);
        return nullptr;
      }
      return s;
    default:
      return s;
  }
}

// Every open first needs an existing readable file: its size, or -18.
bool ProbeSize(const char16_t* path, uint32_t* size) {
  *size = 0;
  if (!path || !path[0]) return true;
  dmt_rtfile* f = OpenRead(path);
  if (!f) return false;
  *size = dmt_rt_size(f);
  dmt_rt_close(f);
  return true;
}

}  // namespace

dmt_mode dmt_parse_mode(const char16_t* m) {
  dmt_mode r{-1, false, nullptr, 0};
  if (!m || !m[0]) return r;
  bool plus = m[1] == u'+' || (m[1] != 0 && m[2] == u'+');
  constexpr uint32_t R = GENERIC_READ, W = GENERIC_WRITE;
  switch (m[0]) {
    case u'a': return {DMT_AK_UPDATE, true, "r+b", R | W};
    case u'c':
      if (m[1] == u's') return {DMT_AK_LEARN_INPUT, false, nullptr, 0};
      if (m[1] == u'e') return {DMT_AK_ENCODE_INPUT, false, nullptr, 0};
      return {DMT_AK_CONTAINER, true, "rb", 0};
    case u'd': return {DMT_AK_CONVERT_SOURCE, true, "rb", 0};
    case u'e':
      if (m[1] == u'c') return {DMT_AK_ENCODE_INPUT, false, nullptr, 0};
      return {DMT_AK_ENCODE_INPUT, true, "rb", 0};
    case u'f': return {DMT_AK_MODEL_INPUT, true, "rb", 0};
    case u'g': return {DMT_AK_SEQUENTIAL, true, "rb", R};
    case u'r':
      if (plus) return {DMT_AK_UPDATE, true, "r+b", R | W};
      return {DMT_AK_READ, true, "rb", R};
    case u's':
      if (m[1] == u'c') return {DMT_AK_LEARN_INPUT, false, nullptr, 0};
      return {DMT_AK_LEARN_INPUT, true, "rb", 0};
    case u'w':
      if (plus) return {DMT_AK_UPDATE, true, "w+b", R | W};
      return {DMT_AK_UPDATE, true, "wb", W};
    case u'x': return {DMT_AK_EXPLICIT, true, "rb", 0};
    default: return r;
  }
}

int32_t dmt_split_path(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* name,
                       char16_t* ext) {
  drive[0] = dir[0] = name[0] = ext[0] = 0;
  uint32_t n = Len16(path);
  uint32_t start = 0;
  if (n >= 2 && path[1] == u':') start = 2;
  uint32_t last_sep = start;  // one past the last separator
  for (uint32_t i = start; i < n; ++i)
    if (IsSeparator(path[i])) last_sep = i + 1;
  uint32_t dot = n;
  for (uint32_t i = last_sep; i < n; ++i)
    if (path[i] == u'.') dot = i;
  auto copy = [](char16_t* out, const char16_t* from, uint32_t count) {
    if (count >= kPathUnits) return false;
    std::memcpy(out, from, 2 * count);
    out[count] = 0;
    return true;
  };
  if (!copy(drive, path, start) || !copy(dir, path + start, last_sep - start) ||
      !copy(name, path + last_sep, dot - last_sep) || !copy(ext, path + dot, n - dot))
    return DMT_E_ARGUMENT;
  return DMT_OK;
}

extern "C" {

namespace {
dmt_file* OpenUncached(int32_t type, const char16_t* path, const char16_t* mode,
                       dmt_alloc_cb allocate, dmt_release_cb release, void* user,
                       int32_t* error);
}

dmt_file* dmt_fopen_m(int32_t type, const char16_t* path, const char16_t* mode,
                      dmt_alloc_cb allocate, dmt_release_cb release, void* user, int32_t* error) {
  int32_t local = 0;
  if (!error) error = &local;
  *error = DMT_OK;
  dmt_file* hit = nullptr;
  // The cache's lock is made on its first use.
  const DmtCacheLookup looked =
      dmt_host_guard(DMT_CACHE_BUSY, [&] { return dmt_cache_lookup(path, mode, &hit); });
  if (looked == DMT_CACHE_HIT) return hit;
  dmt_file* s = nullptr;
  try {
    s = OpenUncached(type, path, mode, allocate, release, user, error);
  } catch (const std::bad_alloc&) {
    // Every host call of the open is guarded where the open holds something; this only catches
    // what would otherwise leave the library.
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  // A stream drawing on the caller's allocator is not kept: the cache would outlive it. A stream
  // the cache cannot take is still the caller's.
  if (s && looked == DMT_CACHE_MISS && !allocate && (s->kind == 1 || s->kind == 2) && s->codec &&
      (s->access == DMT_AK_READ || s->access == DMT_AK_SEQUENTIAL))
    dmt_host_guard(0, [&] {
      dmt_cache_insert(s, path, mode);
      return 0;
    });
  return s;
}

}  // extern "C"

namespace {
dmt_file* OpenUncached(int32_t type, const char16_t* path, const char16_t* mode,
                       dmt_alloc_cb allocate, dmt_release_cb release, void* user,
                       int32_t* error) {
  uint32_t size = 0;
  if (!ProbeSize(path, &size)) {
    *error = DMT_E_SIZE;
    return nullptr;
  }
  dmt_mode m = dmt_parse_mode(mode);
  if (m.access < 0) {
    *error = DMT_E_NOT_FOUND;
    return nullptr;
  }
  dmt_rtfile* f = nullptr;
  if (m.opens_file) {
    f = path ? OpenRt(path, m.rt_mode) : nullptr;
    if (!f) {
      *error = DMT_E_OPEN;
      return nullptr;
    }
  }
  dmt_iocontext* io = dmt_io_create(f, f, dmt_rt_io_read, dmt_rt_io_write, dmt_rt_io_seek,
                                    dmt_rt_io_tell, allocate, release, user);
  dmt_file* s = io ? MakeStream(io, path) : nullptr;
  if (!s) {
    if (io) dmt_io_release(io);
    if (f) dmt_rt_close(f);
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  s->file = f;
  s->access = static_cast<uint8_t>(m.access);
  int32_t kind = type;
  if (m.access == DMT_AK_READ || m.access == DMT_AK_UPDATE || m.access == DMT_AK_CONVERT_SOURCE ||
      m.access == DMT_AK_SEQUENTIAL) {
    kind = dmt_header_test(io, nullptr);
    io->seek(f, 0, 0);
  }
  return FinishOpen(s, kind, size, error);
}
}  // namespace

extern "C" {

dmt_file* dmt_fopen_x(int32_t type, const char16_t* path, const char16_t* mode, int32_t* error) {
  return dmt_fopen_m(type, path, mode, nullptr, nullptr, nullptr, error);
}

dmt_file* dmt_fopen(int32_t type, const char16_t* path, const char16_t* mode) {
  return dmt_fopen_m(type, path, mode, nullptr, nullptr, nullptr, nullptr);
}

}  // extern "C"

namespace {
dmt_file* OpenMapped(int32_t type, const char16_t* path, const char16_t* mode, dmt_alloc_cb allocate,
                     dmt_release_cb release, void* user, int32_t* error) {
  uint32_t size = 0;
  if (!ProbeSize(path, &size)) {
    *error = DMT_E_SIZE;
    return nullptr;
  }
  dmt_mode m = dmt_parse_mode(mode);
  if (m.access < 0) {
    *error = DMT_E_NOT_FOUND;
    return nullptr;
  }
  // A mapping needs a file behind it.
  if (!m.opens_file || !path || !path[0]) {
    *error = DMT_E_ARGUMENT;
    return nullptr;
  }
  HANDLE h = dmt_host_guard(INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(reinterpret_cast<LPCWSTR>(path), m.os_access, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    *error = DMT_E_OPEN;
    return nullptr;
  }
  dmt_iocontext* io = dmt_io_create(nullptr, nullptr, dmt_memstream_read, dmt_memstream_write,
                                    dmt_memstream_seek, dmt_memstream_tell, allocate, release,
                                    user);
  dmt_file* s = io ? MakeStream(io, path) : nullptr;
  if (!s) {
    if (io) dmt_io_release(io);
    CloseHandle(h);
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  s->mapped = 1;
  s->os_file = h;
  // An empty file has nothing to map (and a memory stream of size 0 would own memory instead).
  HANDLE mapping = size ? dmt_host_guard<HANDLE>(nullptr, [&] {
    return CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  }) : nullptr;
  void* view = mapping ? dmt_host_guard<void*>(nullptr, [&] {
    return MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  }) : nullptr;
  dmt_memstream* ms = view ? dmt_memstream_open(io, view, size) : nullptr;
  if (!ms) {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    FreeStream(s);
    CloseHandle(h);
    *error = DMT_E_MAP;
    return nullptr;
  }
  s->mapping = mapping;
  s->view = view;
  s->file = ms;
  io->input = io->output = ms;
  s->access = static_cast<uint8_t>(m.access);
  int32_t kind = type;
  if (m.access == DMT_AK_READ || m.access == DMT_AK_UPDATE || m.access == DMT_AK_CONVERT_SOURCE ||
      m.access == DMT_AK_SEQUENTIAL)
    kind = 1;
  return FinishOpen(s, kind, size, error);
}
}  // namespace

extern "C" {

dmt_file* dmt_fmmopen_m(int32_t type, const char16_t* path, const char16_t* mode,
                        dmt_alloc_cb allocate, dmt_release_cb release, void* user,
                        int32_t* error) {
  int32_t local = 0;
  if (!error) error = &local;
  *error = DMT_OK;
  try {
    return OpenMapped(type, path, mode, allocate, release, user, error);
  } catch (const std::bad_alloc&) {
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
}

dmt_file* dmt_fmmopen_x(int32_t type, const char16_t* path, const char16_t* mode,
                        int32_t* error) {
  return dmt_fmmopen_m(type, path, mode, nullptr, nullptr, nullptr, error);
}

int32_t dmt_fclose_x(dmt_file* s, int32_t force) {
  if (!s) return DMT_OK;
  if (s->entry_index >= 0 && s->link) {
    // An entry of a container: counted off it; the container keeps the shared state.
    auto* container = reinterpret_cast<dmt_file*>(s->link);
    if (container->link > 0) --container->link;
    FreeStream(s);
    return DMT_OK;
  }
  // Entries opened through this stream (a container, or an "rb" stream of a container file) read
  // through its codec context and file: like a container it refuses to close while they are open
  // and gives their number, without counting a use off. Eviction and flush close through here
  // as well, so such a stream only leaves the cache and its holder's later close ends it.
  if (s->link > 0) return static_cast<int32_t>(s->link);
  if (force == 0 && dmt_cache_release(s)) return DMT_OK;
  dmt_cache_remove(s);
  if (s->codec) {
    // The result of a failed write-back is not reported here; writers call dmt_fflush first.
    dmt_codec_destroy(s->codec);
    s->codec = nullptr;
  }
  if (s->model_file && static_cast<void*>(s->model_file) != s->file) dmt_rt_close(s->model_file);
  s->model_file = nullptr;
  CloseFileOf(s);
  FreeStream(s);
  return DMT_OK;
}

int32_t dmt_fclose(dmt_file* s) { return dmt_fclose_x(s, 0); }

int32_t dmt_file_type(const char16_t* path, int32_t* version) {
  dmt_rtfile* f = path ? OpenRead(path) : nullptr;
  if (!f) return DMT_E_NOT_FOUND;
  dmt_iocontext* io = dmt_io_create(f, nullptr, dmt_rt_io_read, nullptr, dmt_rt_io_seek,
                                    dmt_rt_io_tell, nullptr, nullptr, nullptr);
  int32_t rc = DMT_E_NO_MEMORY;
  if (io) {
    dmt_io_addref(io);
    rc = dmt_header_test(io, version);
    dmt_io_release(io);
  }
  dmt_rt_close(f);
  return rc;
}

int32_t dmt_dict_type(const char16_t* path, int32_t* type) {
  dmt_rtfile* f = path ? OpenRead(path) : nullptr;
  if (!f) return DMT_E_NOT_FOUND;
  int32_t rc = dmt_dict_header_test(dmt_rt_io_read, f, type);
  dmt_rt_close(f);
  return rc;
}

}  // extern "C"
