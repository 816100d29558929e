// The stdio-like calls: a plain file passes straight through to its runtime file; the library's
// own format goes through the codec context.
#include <new>

#include "pellock/detail/decode.h"
#include "pellock/detail/stream.h"
#include "pellock/detail/update.h"
#include "pellock/detail/wfs_container.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"

namespace {

// Kinds 1 and 2 go through the codec. Kind 0, the plain file, is handled before this test in the
// calls below.
bool IsOwn(const dmt_file* s) { return s->kind == 1 || s->kind == 2; }

// The same field holds a runtime file or a memory stream; for kind 0, mapped tells which, so it
// has to be tested before either cast.
dmt_rtfile* Rt(dmt_file* s) { return static_cast<dmt_rtfile*>(s->file); }
dmt_memstream* Mem(dmt_file* s) { return static_cast<dmt_memstream*>(s->file); }

// Decoded bytes at the stream's position: the sequential reader for streams opened without a
// block index, the ranged reader otherwise.
int32_t RangedRead(dmt_file* s, void* out, uint32_t n) {
  dmt_codec* c = s->codec;
  if (!c) return DMT_E_ARGUMENT;
  // Entries come first, since their reader works from the stream itself and not from the codec's
  // access kind.
  if (s->entry_index >= 0) return dmt_entry_read(s, out, n);
  // The sequential reader is not given s->position; it goes on from the codec's own place.
  if (c->access_kind == DMT_AK_SEQUENTIAL) return dmt_sequential_read(c, n, out);
  // Reads see what was written: the held block goes back into the file first.
  if (c->write_ready) {
    const int32_t rc = dmt_update_flush_block(c);
    if (rc != DMT_OK) return rc;
  }
  return dmt_ranged_read(c, s->position, n, out);
}

// The decoded size the stream sees: an entry's own size, or the whole file's.
uint32_t DecodedSize(dmt_file* s) {
  if (s->entry_index >= 0) {
    const int32_t size = dmt_entry_size(s);
    // A failed size query counts as an empty entry, so dmt_feof reports the end at once.
    return size > 0 ? static_cast<uint32_t>(size) : 0;
  }
  return s->codec->decoded_size;
}

}  // namespace

extern "C" {

}  // extern "C"

namespace {
// Returns whole items, but the position moves by bytes: 10 bytes read with size 4 give 2 items and
// move it by 10.
uint32_t Read(void* buffer, uint32_t size, uint32_t count, dmt_file* s) {
  if (s->kind == 0) {
    if (!s->mapped) return dmt_rt_read(buffer, size, count, Rt(s));
    uint64_t want = static_cast<uint64_t>(size) * count;
    if (want > 0x7FFFFFFFu) want = 0x7FFFFFFFu;
    int32_t got = dmt_memstream_read(Mem(s), buffer, static_cast<uint32_t>(want));
    return got > 0 ? static_cast<uint32_t>(got) / size : 0;
  }
  if (!IsOwn(s)) {
    s->last_error = DMT_E_ARGUMENT;
    return 0;
  }
  // Multiplied in 64 bits, because 0x10000 items of 0x10000 bytes would wrap to 0 in 32. The cap
  // keeps the byte count within the signed result, where negative values are error codes.
  uint64_t n = static_cast<uint64_t>(size) * count;
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  int32_t r = RangedRead(s, buffer, static_cast<uint32_t>(n));
  if (r < 0) {
    s->last_error = r;
    return 0;
  }
  s->position += static_cast<uint32_t>(r);
  return static_cast<uint32_t>(r) / size;
}
}  // namespace

extern "C" {

uint32_t dmt_fread(void* buffer, uint32_t size, uint32_t count, dmt_file* s) {
  // The zero test also protects the division by size in Read.
  if (size == 0 || count == 0 || !s) return 0;
  // The host calls beneath are guarded where they are made; nothing may leave the library anyway.
  try {
    return Read(buffer, size, count, s);
  } catch (const std::bad_alloc&) {
    s->last_error = DMT_E_NO_MEMORY;
    return 0;
  }
}

uint32_t dmt_fwrite(const void* buffer, uint32_t size, uint32_t count, dmt_file* s) {
  if (size == 0 || count == 0 || !s) return 0;
  if (s->kind == 0) {
    if (s->mapped) return 0;
    return dmt_rt_write(buffer, size, count, Rt(s));
  }
  if (!IsOwn(s) || !s->codec || s->entry_index >= 0) {
    // An own-format stream without a codec, or one that is a container entry, cannot be written
    // and gets DMT_E_ACCESS; an unknown kind gets DMT_E_ARGUMENT.
    s->last_error = IsOwn(s) ? DMT_E_ACCESS : DMT_E_ARGUMENT;
    return 0;
  }
  const uint64_t n = static_cast<uint64_t>(size) * count;
  // Unlike a read, which is shortened to the limit, a write that is too long is refused whole.
  if (n > 0x7FFFFFFFu) {
    s->last_error = DMT_E_WRITE_RANGE;
    return 0;
  }
  const int32_t r = dmt_update_write(s->codec, static_cast<const uint8_t*>(buffer), s->position,
                                     static_cast<uint32_t>(n));
  if (r < 0) {
    s->last_error = r;
    return 0;
  }
  s->position += static_cast<uint32_t>(r);
  return static_cast<uint32_t>(r) / size;
}

int32_t dmt_fseek(dmt_file* s, int32_t offset, int32_t origin) {
  if (!s) return DMT_E_ARGUMENT;
  if (s->kind == 0) {
    // Plain files report 0 or 1 here, not the new position or a library code.
    if (s->mapped) return dmt_memstream_seek(Mem(s), offset, origin) < 0 ? 1 : 0;
    return dmt_rt_seek(Rt(s), offset, origin) == -1 ? 1 : 0;
  }
  if (!IsOwn(s)) {
    s->last_error = DMT_E_ARGUMENT;
    return DMT_E_ARGUMENT;
  }
  // Unsigned arithmetic makes negative offsets work by wrapping: from position 100, -30 is added
  // as 0xFFFFFFE2 and gives 70.
  uint32_t off = static_cast<uint32_t>(offset);
  switch (origin) {
    case 0: s->position = off; break;
    case 1: s->position += off; break;
    // From the end, the offset counts backwards: with 1000 decoded bytes, an offset of 100 gives
    // position 900.
    case 2: s->position = DecodedSize(s) - off; break;
    default: break;
  }
  return DMT_OK;
}

int32_t dmt_ftell(dmt_file* s) {
  if (!s) return -1;
  if (s->kind == 0) return s->mapped ? dmt_memstream_tell(Mem(s)) : dmt_rt_tell(Rt(s));
  if (IsOwn(s)) return static_cast<int32_t>(s->position);
  return -1;
}

int32_t dmt_fflush(dmt_file* s) {
  if (!s) return -1;
  if (s->kind == 0) return s->mapped ? 0 : dmt_rt_flush(Rt(s));
  if (IsOwn(s)) {
    // Without pending changes there is nothing to write back, and the call succeeds.
    if (!s->codec || !(s->codec->flags & DMT_CF_CHANGES)) return DMT_OK;
    const int32_t rc = dmt_update_write_back(s->codec, 0);
    if (rc != DMT_OK) s->last_error = rc;
    return rc;
  }
  s->last_error = DMT_E_ARGUMENT;
  return DMT_E_ARGUMENT;
}

int32_t dmt_feof(dmt_file* s) {
  if (!s) return -1;
  if (s->kind == 0) {
    if (!s->mapped) return dmt_rt_eof(Rt(s));
    return Mem(s)->position >= Mem(s)->extent ? 1 : 0;
  }
  // True as soon as the position reaches the size, without a read having to fail first; an empty
  // stream is at its end from the start.
  if (IsOwn(s)) return s->position >= DecodedSize(s) ? 1 : 0;
  s->last_error = DMT_E_ARGUMENT;
  return DMT_E_ARGUMENT;
}

int32_t dmt_ferror(dmt_file* s) {
  if (!s) return -1;
  // Reading the error clears it, so a second call returns 0 unless something failed in between.
  int32_t e = s->last_error;
  s->last_error = 0;
  return e;
}

int32_t dmt_rewind(dmt_file* s) {
  if (!s) return 0;
  int32_t rc = dmt_fseek(s, 0, 0);
  // Clears an error left by earlier calls or by the seek itself; the seek's result is still
  // returned.
  s->last_error = 0;
  return rc;
}

int32_t dmt_fgetc(dmt_file* s) {
  uint8_t b = 0;
  if (dmt_fread(&b, 1, 1, s) != 1) return -1;
  // Widened as a signed byte: 0xFF reads as -1, like the end of the data.
  return static_cast<int8_t>(b);
}

int32_t dmt_fputc(int32_t, dmt_file*) { return 0; }

int32_t dmt_fget_file_type(dmt_file* s) { return s ? s->kind : -1; }

int32_t dmt_fget_file_size(dmt_file* s) {
  if (!s) return -1;
  if (s->kind == 0) {
    if (s->mapped) return static_cast<int32_t>(Mem(s)->base_size);
    return static_cast<int32_t>(dmt_rt_size(Rt(s)));
  }
  if (IsOwn(s) && s->entry_index >= 0) {
    const int32_t size = dmt_entry_size(s);
    if (size >= 0) return size;
    // The size comes back as 0 and the reason is left for dmt_ferror, so an empty entry and a
    // failed query differ only there.
    s->last_error = size;
    return 0;
  }
  if (IsOwn(s)) return static_cast<int32_t>(s->codec->decoded_size);
  return 0;
}

int32_t dmt_fset_file_size(dmt_file* s, uint32_t size) {
  if (!s) return -1;
  if (s->kind == 0) {
    if (s->mapped) return DMT_E_ACCESS;
    if (dmt_rt_truncate(Rt(s), size) != 0) return DMT_E_SHORT_WRITE;
    // Leaves the position at the new end, so the next write appends.
    dmt_rt_seek(Rt(s), static_cast<int32_t>(size), 0);
    return DMT_OK;
  }
  if (!IsOwn(s)) return DMT_E_ARGUMENT;
  if (!s->codec || s->entry_index >= 0) return DMT_E_ACCESS;
  const int32_t rc = dmt_update_set_size(s->codec, size);
  if (rc != DMT_OK) s->last_error = rc;
  return rc;
}

}  // extern "C"
