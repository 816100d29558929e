// Container authoring: a set of files merged in the order of their entry names into one work
// file, from which a dictionary is learned (wfs_fseed) or a container is encoded, its directory of
// names and sizes written behind the data (wfs_fencode). Work files never outlive the call.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pellock/detail/codec.h"
#include "pellock/detail/learn.h"
#include "pellock/detail/stream.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"
#include "wincompat/winbase.h"

namespace {

// Length in bytes of the single buffer MergeFiles reuses for its reads and writes, so its memory
// use does not grow with the size of the entries.
constexpr uint32_t kCopyPiece = 65528;

// The part behind the last separator of either kind: a\b/c.txt gives c.txt. A path without a
// separator is its own name, and a path that ends in one gives an empty name.
std::u16string EntryName(const char16_t* path) {
  std::u16string p(path);
  const size_t cut = p.find_last_of(u"\\/");
  return cut == std::u16string::npos ? p : p.substr(cut + 1);
}

// The name is an own copy, while the path only points at the caller's string, which must outlive
// the entry.
struct Entry {
  std::u16string name;
  const char16_t* path;
};

// The entries in ascending order of their names.
std::vector<Entry> Ordered(uint32_t n, const char16_t* const* paths) {
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < n; ++i) entries.push_back({EntryName(paths[i]), paths[i]});
  // Names compare by code unit, so B (0x42) comes before a (0x61) and a prefix comes before the
  // longer name. dmt_compare_names uses the same order, and the binary search in dmt_find_entry
  // depends on it. Entries with equal names keep the caller's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The entries together must stay below 4 GiB (-74), checked before anything is written; -20 for
// an entry that cannot be opened.
int32_t CheckTotal(const std::vector<Entry>& entries) {
  // A 32-bit sum would wrap: 3 GiB and 2 GiB would be held as 1 GiB and pass the limit.
  uint64_t total = 0;
  for (const Entry& e : entries) {
    dmt_rtfile* in = dmt_rt_open(e.path, "rb");
    if (!in) return DMT_E_OPEN;
    total += dmt_rt_input_size(in);
    dmt_rt_close(in);
    // Exactly 2^32 is refused too, because wfs_fencode has to fit the total into the 32-bit
    // decoded_size.
    if (total >= (uint64_t{1} << 32)) return DMT_E_INPUT_4G;
  }
  return DMT_OK;
}

// Copies the entries (checked by CheckTotal) into out, in name order; their sizes.
int32_t MergeFiles(dmt_rtfile* out, const std::vector<Entry>& entries, std::vector<uint32_t>* sizes) {
  // Callers pass the result of their open unchecked; a null work file becomes an error code here.
  if (!out) return DMT_E_CREATE;
  std::vector<uint8_t> buf(kCopyPiece);
  for (const Entry& e : entries) {
    dmt_rtfile* in = dmt_rt_open(e.path, "rb");
    if (!in) return DMT_E_OPEN;
    const uint32_t size = dmt_rt_size(in);
    uint32_t copied = 0;
    int32_t rc = DMT_OK;
    for (;;) {
      const int32_t got = dmt_rt_io_read(in, buf.data(), kCopyPiece);
      // End of file and a read error both end the loop. The comparison of copied with size below
      // turns an early end into DMT_E_SHORT_READ.
      if (got <= 0) break;
      if (dmt_rt_io_write(out, buf.data(), static_cast<uint32_t>(got)) != got) {
        rc = DMT_E_SHORT_WRITE;
        break;
      }
      copied += static_cast<uint32_t>(got);
    }
    // Closed before rc is looked at, so that a failed write does not leave the entry open.
    dmt_rt_close(in);
    if (rc != DMT_OK) return rc;
    if (copied != size) return DMT_E_SHORT_READ;
    // Pushed in the order of the entries, so sizes[i] belongs to entries[i]; the directory is
    // written from these pairs.
    if (sizes) sizes->push_back(size);
  }
  // The work file is read next through the same handle, so it has to stand at its first byte
  // again.
  return dmt_rt_io_seek(out, 0, 0) < 0 ? DMT_E_SHORT_READ : DMT_OK;
}

// The ending is added, not exchanged: a.dat with .mdf gives a.dat.mdf.
std::u16string Named(const char16_t* base, const char16_t* ending) {
  return std::u16string(base) + ending;
}

// The directory behind the data of a freshly encoded container, and the header that says so.
int32_t WriteContainerDirectory(dmt_iocontext* like, const char16_t* path,
                                const std::vector<const char16_t*>& names,
                                const std::vector<uint32_t>& sizes) {
  // This mode keeps the encoded data, which is needed both for reading the header back and for
  // writing behind the data.
  dmt_rtfile* f = dmt_rt_open(path, "r+b");
  if (!f) return DMT_E_OPEN;
  // The new context takes over the allocator callbacks and user pointer of the caller's context,
  // so its memory comes from the same source.
  dmt_iocontext* io = dmt_io_create(f, f, dmt_rt_io_read, dmt_rt_io_write, dmt_rt_io_seek,
                                    dmt_rt_io_tell, like->allocate, like->release, like->user);
  int32_t rc = io ? DMT_OK : DMT_E_NO_MEMORY;
  dmt_codec* c = nullptr;
  if (io) {
    // Paired with the dmt_io_release at the end, which comes after the codec is destroyed, so the
    // context is still there while dmt_codec_destroy uses it.
    dmt_io_addref(io);
    c = dmt_codec_create(1, DMT_AK_REOPENED_OUTPUT, io, &rc);
  }
  if (c) {
    if (c->access_kind != DMT_AK_REOPENED_OUTPUT) rc = DMT_E_ACCESS;
    else if (c->header_flags & DMT_HF_UPDATED) rc = DMT_E_DIR_UPDATED;
    else if (c->header_flags & DMT_HF_DIRECTORY) rc = DMT_E_DIR_EXISTS;
    else if (names.empty()) rc = DMT_E_ARGUMENT;
    // The directory begins where the encoded data ends.
    if (rc == DMT_OK && io->seek(f, static_cast<int32_t>(c->data_end), 0) < 0) rc = DMT_E_SHORT_WRITE;
    if (rc == DMT_OK)
      rc = dmt_write_directory(c, names.data(), sizes.data(), static_cast<uint32_t>(names.size()));
    if (rc == DMT_OK) {
      // The header is rewritten in the form its own flags name; with neither the tiny nor the
      // short flag it is the full form.
      const int form = (c->header_flags & DMT_HF_FORM_TINY)    ? DMT_FORM_TINY
                       : (c->header_flags & DMT_HF_FORM_SHORT) ? DMT_FORM_SHORT
                                                               : DMT_FORM_FULL;
      // The flag is set only once the directory is written, and the header goes out last. A
      // failure before that leaves a header on disk that does not claim a directory.
      c->header_flags |= DMT_HF_DIRECTORY;
      rc = io->seek(f, 0, 0) < 0 ? DMT_E_SHORT_WRITE : dmt_write_header(c, form, c->version);
    }
    dmt_codec_destroy(c);
  }
  if (io) dmt_io_release(io);
  dmt_rt_close(f);
  return rc;
}

}  // namespace

// Mode 0 learns from one merged work file in a single pass; other modes feed the files one by one
// into a statistics file and build the dictionary from that. Both lend their files to the stream's
// own context by swapping io->input. A count of 0 is accepted, even with null paths.
int32_t wfs_fseed(dmt_file* stream, const char16_t* name, int32_t mode, uint32_t count,
                  const char16_t* const* paths) {
  if (!stream || !stream->codec || !name || (count && !paths)) return DMT_E_ARGUMENT;
  dmt_codec* c = stream->codec;
  dmt_iocontext* io = c->io;
  void* const kept_input = io->input;
  // A model made here stays with the codec, even when a later step fails.
  if (!c->model) {
    c->model = dmt_model_make(io, c->file_kind);
    if (!c->model) return DMT_E_NO_MEMORY;
  }
  const std::vector<Entry> entries = Ordered(count, paths);
  int32_t rc = CheckTotal(entries);
  if (rc != DMT_OK) return rc;
  if (mode == 0) {
    const std::u16string merged_name = Named(name, u".mgf");
    dmt_rtfile* merged = dmt_rt_open(merged_name.c_str(), "w+b");
    rc = MergeFiles(merged, entries, nullptr);
    if (rc == DMT_OK) {
      io->input = merged;
      if (c->model->kind == 1) dmt_model_learning(c->model)->flags |= DMT_LF_USE_COUNTS;
      rc = dmt_fseed(stream, name, 0);
    }
    // The context gets its own input back before the work file is closed, so it never holds a
    // closed handle. The close precedes the deletion because Windows may refuse to delete an open
    // file.
    io->input = kept_input;
    if (merged) dmt_rt_close(merged);
    DeleteFileW(merged_name.c_str());
    return rc;
  }
  // Incremental: every file appended to the statistics in turn, then the dictionary from them.
  const std::u16string lrn = Named(name, u".lrn");
  // Statistics left over from an earlier run would otherwise be added to, and would count in the
  // new dictionary.
  DeleteFileW(lrn.c_str());
  // Start values that the first file's figures replace. Files with run_max and run_min of 40 and
  // 3, then 25 and 7, end as 40 and 3.
  uint32_t run_max = 0, run_min = 0xFFFFFFFFu;
  // This goes through paths in the caller's order; the sorted entries serve only the size check in
  // this mode.
  for (uint32_t i = 0; rc == DMT_OK && i < count; ++i) {
    dmt_rtfile* in = dmt_rt_open(paths[i], "rb");
    if (!in) {
      rc = DMT_E_OPEN;
      break;
    }
    io->input = in;
    rc = dmt_fseed(stream, lrn.c_str(), 1);
    dmt_learning* l = dmt_model_learning(c->model);
    run_max = std::max(run_max, l->run_max);
    run_min = std::min(run_min, l->run_min);
    l->flags |= DMT_LF_USE_COUNTS;
    io->input = kept_input;
    dmt_rt_close(in);
  }
  if (rc == DMT_OK) {
    dmt_rtfile* stats = dmt_rt_open(lrn.c_str(), "r+b");
    if (!stats) {
      rc = DMT_E_OPEN;
    } else {
      // Handle and read function are swapped and restored as a pair, since the function has to fit
      // the handle it is given.
      void* const kept_model_input = io->model_input;
      const dmt_read_fn kept_read = io->model_read;
      io->model_input = stats;
      io->model_read = dmt_rt_io_read;
      rc = dmt_ffinalize(stream, name);
      io->model_input = kept_model_input;
      io->model_read = kept_read;
      dmt_rt_close(stats);
    }
  }
  DeleteFileW(lrn.c_str());
  dmt_learning* l = dmt_model_learning(c->model);
  // The learning state ends with the range over all files, not that of the last one. If no file
  // was learned, run_min still has its start value and is stored as 0.
  l->run_max = run_max;
  l->run_min = run_min == 0xFFFFFFFFu ? 0 : run_min;
  return rc;
}

// Returns the positive result of dmt_fencode, or a code below 1. The entries are merged, encoded
// as one stream, and the file is then reopened for its directory.
int32_t wfs_fencode(dmt_file* stream, const char16_t* path, const char16_t* dictionary,
                    uint32_t count, const char16_t* const* paths) {
  if (!stream || !stream->codec || !path || (count && !paths)) return DMT_E_ARGUMENT;
  dmt_codec* c = stream->codec;
  dmt_iocontext* io = c->io;
  if (dictionary) {
    dmt_file* d = dmt_fopen(0, dictionary, u"rb");
    if (!d) return DMT_E_DICT_OPEN;
    const int32_t rc = dmt_fload_dict(stream, d);
    // The dictionary stream is closed whether or not loading worked.
    dmt_fclose(d);
    if (rc != DMT_OK) return rc;
  }
  const std::vector<Entry> entries = Ordered(count, paths);
  if (const int32_t rc = CheckTotal(entries); rc != DMT_OK) return rc;
  std::vector<uint32_t> sizes;
  const std::u16string merged_name = Named(path, u".mdf");
  dmt_rtfile* merged = dmt_rt_open(merged_name.c_str(), "w+b");
  int32_t rc = MergeFiles(merged, entries, &sizes);
  void* const kept_input = io->input;
  const uint32_t kept_size = c->decoded_size;
  if (rc == DMT_OK) {
    io->input = merged;
    uint64_t total = 0;
    for (uint32_t s : sizes) total += s;
    // Set to the merged length for this call only: entries of 100 and 250 bytes give 350. The old
    // value returns below on success and failure alike.
    c->decoded_size = static_cast<uint32_t>(total);
    rc = dmt_fencode(stream, path);
  }
  io->input = kept_input;
  c->decoded_size = kept_size;
  if (merged) dmt_rt_close(merged);
  DeleteFileW(merged_name.c_str());
  // Zero counts as failure too; no directory is written then.
  if (rc < 1) return rc;
  const int32_t encoded = rc;
  std::vector<const char16_t*> names;
  // These pointers lead into the strings of entries, which must stay unchanged until the directory
  // is written.
  for (const Entry& e : entries) names.push_back(e.name.c_str());
  rc = WriteContainerDirectory(io, path, names, sizes);
  if (rc != DMT_OK) {
    // A container whose directory could not be completed is not left behind.
    DeleteFileW(path);
    return rc;
  }
  return encoded;
}
