// The learning drivers of the stream interface: dmt_fseed turns a stream's sample into statistics
// (and, learning in one shot, into the finished dictionary), dmt_ffinalize turns statistics
// gathered over several samples into a dictionary. Between their passes the model is made anew,
// and the settings the caller gave survive because the drivers carry them over; every work file is
// named in a buffer of its own, and none is left behind after a success.
#include <algorithm>
#include <cstring>

#include "pellock/detail/construct.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/learn.h"
#include "pellock/detail/learner.h"
#include "pellock/detail/stream.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"
#include "wincompat/winbase.h"

namespace {

const char16_t kAppendBase[] = u"\\learn_w.msd.msd";  // "learn_w.msd" through "%s.msd"
// dmt_ffinalize writes the final ending over this one in place, so the two must have the same
// length: each is 11 UTF-16 units.
const char16_t kLearnEnding[] = u"_learnw.msd";
const char16_t kFinalEnding[] = u"_finalw.msd";
const char16_t kFinalDefault[] = u"\\finalw.msd";

// Counts UTF-16 units, not bytes. A null text counts as empty, which lets Join make a plain copy
// when its second text is null.
uint32_t Len(const char16_t* s) {
  uint32_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

// a followed by b in a new buffer from the context's pool.
char16_t* Join(dmt_iocontext* io, const char16_t* a, const char16_t* b) {
  const uint32_t na = Len(a), nb = Len(b);
  // Two bytes for each unit and for the terminator: "a.msd" and ".tmp" are 5 + 4 units and take 20
  // bytes. The caller gives the buffer back with dmt_pool_free.
  auto* out = static_cast<char16_t*>(dmt_pool_alloc(io, 2 * (na + nb + 1)));
  if (!out) return nullptr;
  if (na) std::memcpy(out, a, 2 * na);
  if (nb) std::memcpy(out + na, b, 2 * nb);
  out[na + nb] = 0;
  return out;
}

// The settings a caller gives for learning, carried over every new model.
struct Settings {
  // Held by value, because Reset releases the model these settings were read from before it
  // applies them to the next one.
  dmt_learning l;
  uint32_t largest;
  uint32_t block_size;
  static Settings Of(dmt_codec* c) {
    return {*dmt_model_learning(c->model), c->model->largest_phrase, c->block_size};
  }
  // Copies settings, not results: runs, learned, run_max and run_min stay those of the target
  // model, so a result that must outlive a Reset has to be saved separately.
  void ApplyTo(dmt_codec* c) const {
    dmt_model* m = c->model;
    dmt_learning* t = dmt_model_learning(m);
    const uint32_t carried = DMT_LF_STORAGE_GAIN | DMT_LF_CLASS_PUNCT | DMT_LF_CLASS_AGREE |
                             DMT_LF_USE_COUNTS;
    t->smallest_m1 = l.smallest_m1;
    t->margin = l.margin;
    t->margin_step = l.margin_step;
    t->piece = l.piece;
    t->variant = l.variant;
    t->field9 = l.field9;
    t->pair_limit = l.pair_limit;
    std::memcpy(t->learner, l.learner, sizeof t->learner);
    t->selection = l.selection;
    t->memory_limit = l.memory_limit;
    t->selection_budget = l.selection_budget;
    t->third_length = l.third_length;
    // Four bits come from the saved flags and the rest stay the new model's. Pass flags such as
    // DMT_LF_APPEND and DMT_LF_FINALIZE therefore have to be set after a Reset, not before it.
    t->flags = (t->flags & ~carried) | (l.flags & carried);
    m->largest_phrase = largest;
    c->block_size = block_size;
    t->block_size = block_size;
  }
};

void SetFlag(dmt_model* m, uint32_t bit, bool on) {
  dmt_learning* l = dmt_model_learning(m);
  if (on) l->flags |= bit;
  else l->flags &= ~bit;
}

// A fresh model for the next pass, with the caller's settings.
int32_t Reset(dmt_codec* c, uint8_t kind, const Settings& s) {
  // Pointers to the old model or its learning state are dead from here on, and c->model stays null
  // when no new model can be made.
  if (c->model) dmt_model_release(c->model);
  c->model = dmt_model_make(c->io, kind);
  if (!c->model) return DMT_E_NO_MEMORY;
  s.ApplyTo(c);
  return DMT_OK;
}

// Replaces the context's files without closing or saving the earlier ones, so the drivers keep
// those values and put them back at their end. Null statistics clear the read function as well.
void Attach(dmt_codec* c, dmt_rtfile* statistics, dmt_rtfile* output) {
  dmt_iocontext* io = c->io;
  io->model_input = statistics;
  io->model_read = statistics ? dmt_rt_io_read : nullptr;
  io->output = output;
  io->write = dmt_rt_io_write;
}

bool Stopped(dmt_iocontext* io) {
  // Without a progress function a pass is never stopped; with one, a result of 0 stops it.
  return io->progress && io->progress(io->progress_value, 0, 0, io) == 0;
}

// The output behind the one run of the statistics there when appending (-64 for more runs),
// else behind a gap for the statistics header.
int32_t PlaceOutput(dmt_codec* c, bool append) {
  dmt_model* m = c->model;
  dmt_iocontext* io = c->io;
  dmt_learning* l = dmt_model_learning(m);
  void* out = io->output;
  if (append) {
    io->seek(out, 0, 0);
    // A file whose statistics header cannot be read, such as one just created, falls through to
    // the fresh start below. After a good read the runs and learned totals stay in l, and the new
    // runs are added to them.
    if (dmt_read_statistics_header(m, io->read, out) == DMT_OK) {
      if (l->runs != 1) return DMT_E_MULTI_RUN;
      return io->seek(out, 0, 2) < 0 ? DMT_E_SHORT_WRITE : DMT_OK;
    }
  }
  l->runs = 0;
  l->learned = 0;
  // The header's place is left free because its totals are known only once the runs have been
  // written.
  return io->seek(out, DMT_STATISTICS_HEADER, 0) < 0 ? DMT_E_SHORT_WRITE : DMT_OK;
}

// Kind 1: learning runs behind the statistics header (or behind the one run of existing
// statistics when appending), the header written last.
int32_t SeedCounting(dmt_codec* c, bool append) {
  dmt_model* m = c->model;
  dmt_iocontext* io = c->io;
  dmt_learning* l = dmt_model_learning(m);
  const uint32_t start = dmt_elapsed_ticks();
  l->flags |= DMT_LF_COLLECTING;
  // smallest_m1 has to lie between 1 and third_length - 1; this is tested before the output is
  // touched.
  if (l->smallest_m1 == 0 || l->smallest_m1 >= l->third_length) return DMT_E_ARGUMENT;
  l->block_size = c->block_size;
  l->header_length = DMT_STATISTICS_HEADER;
  void* out = io->output;
  const int32_t placed = PlaceOutput(c, append);
  if (placed != DMT_OK) return placed;
  l->flags |= DMT_LF_RUN_INDEX;
  uint32_t largest = 0, smallest = l->memory_limit, before_last = smallest, runs = 0;
  for (;;) {
    const int32_t n = dmt_learn_run(c);
    if (n < 0) return n;
    if (n == 0) break;
    // Holds the minimum without the latest run, since the last run may just be the short rest of
    // the sample. With a limit of 1000 and runs of 900, 800 and 100, before_last ends at 800 and
    // smallest at 100, so run_min becomes 800. A single run has no predecessor and counts itself.
    before_last = smallest;
    largest = std::max<uint32_t>(largest, static_cast<uint32_t>(n));
    smallest = std::min<uint32_t>(smallest, static_cast<uint32_t>(n));
    l->learned += static_cast<uint32_t>(n);
    ++runs;
  }
  l->run_max = largest;
  l->run_min = runs > 1 ? before_last : smallest;
  l->runs += runs;
  l->elapsed_ms = static_cast<int32_t>(dmt_elapsed_ticks() - start);
  if (io->seek(out, 0, 0) < 0) return DMT_E_SHORT_WRITE;
  return dmt_write_statistics_header(m, io->write, out);
}

// Kind 2: merge rounds over the sample, each exported as a learned run (or, appending to a
// learner that never filled its table, the learner file), the statistics header last.
int32_t SeedMerging(dmt_codec* c, bool append) {
  dmt_model* m = c->model;
  dmt_iocontext* io = c->io;
  dmt_learning* l = dmt_model_learning(m);
  const uint32_t start = dmt_elapsed_ticks();
  l->block_size = c->block_size;
  void* out = io->output;
  // Appending without existing statistics keeps a learner file. It has no statistics header, so no
  // place is reserved for one.
  const bool learner_file = append && !(l->flags & DMT_LF_EXISTING);
  if (!learner_file) {
    const int32_t placed = PlaceOutput(c, append);
    if (placed != DMT_OK) return placed;
  }
  const int32_t input_at = io->tell(io->input);
  int32_t rc = dmt_begin_merging(m);
  // Puts the input back where it stood before dmt_begin_merging, so the rounds start from that
  // position even if the call moved it.
  if (rc == DMT_OK && io->seek(io->input, input_at, 0) < 0) rc = DMT_E_SHORT_READ;
  uint32_t runs = 0;
  while (rc == DMT_OK) {
    const int32_t round = dmt_end_merging_round(m);
    if (round < 0) return round;
    l->learned += m->learner->processed;
    // The flag is read again in each round: while it is clear the learner file is rewritten from
    // offset 0, and once it is set the rounds export runs instead.
    if (learner_file && !(l->flags & DMT_LF_EXISTING)) {
      io->seek(out, 0, 0);
      rc = dmt_write_learner_file(m);
    } else {
      rc = dmt_export_symbols(m, false);
      ++runs;
    }
    // Round 0 is the last one. It leaves only after its symbols are written, and skips the cut
    // that comes before a further round.
    if (rc != DMT_OK || round == 0) break;
    rc = dmt_cut_symbols(m);
  }
  // When only a learner file was written the function ends here, because a statistics header at
  // offset 0 would overwrite its beginning.
  if (rc != DMT_OK || (learner_file && runs == 0)) return rc;
  l->runs += runs;
  l->elapsed_ms = static_cast<int32_t>(dmt_elapsed_ticks() - start);
  if (io->seek(out, 0, 0) < 0) return DMT_E_SHORT_WRITE;
  return dmt_write_statistics_header(m, io->write, out);
}

int32_t SeedPass(dmt_codec* c, bool append) {
  if (c->model->kind == 1) return SeedCounting(c, append);
  if (c->model->kind == 2) return SeedMerging(c, append);
  return DMT_E_MODEL_KIND2;
}

// Statistics to merged statistics (finalizing or appending) or to a dictionary; recount says
// whether the counts are counted again from the sample, whatever the header says.
int32_t BuildPass(dmt_codec* c, bool recount) {
  dmt_model* m = c->model;
  dmt_iocontext* io = c->io;
  dmt_learning* l = dmt_model_learning(m);
  io->seek(io->model_input, 0, 0);
  int32_t rc = dmt_read_statistics_header(m, io->model_read, io->model_input);
  if (rc != DMT_OK) return rc;
  // Has to follow the header read, which may set the model's flags itself; the same holds for the
  // block size below.
  SetFlag(m, DMT_LF_USE_COUNTS, recount);
  l->block_size = c->block_size;
  if (Stopped(io)) return DMT_E_NOT_FOUND;
  rc = dmt_build_dictionary(m, false);
  if (rc != DMT_OK) return rc;
  if (io->seek(io->output, 0, 0) < 0) return DMT_E_SHORT_WRITE;
  // The header length tells what the build produced: merged statistics get their own header,
  // anything else a dictionary header. Either is written last, over the start of the output.
  if (l->header_length == DMT_STATISTICS_HEADER)
    return dmt_write_statistics_header(m, io->write, io->output);
  return dmt_write_dict_file_header(io->write, io->output, 1);
}

// Merged statistics to the finished dictionary: two sections, the counts recounted when the
// sample can be read again.
int32_t FinalPass(dmt_codec* c) {
  dmt_model* m = c->model;
  dmt_iocontext* io = c->io;
  dmt_learning* l = dmt_model_learning(m);
  io->seek(io->model_input, 0, 0);
  int32_t rc = dmt_read_statistics_header(m, io->model_read, io->model_input);
  if (rc != DMT_OK) return rc;
  // dmt_fseed sets DMT_LF_REWOUND after rewinding the sample; dmt_ffinalize clears it because it
  // has no sample to read.
  SetFlag(m, DMT_LF_USE_COUNTS, (l->flags & DMT_LF_REWOUND) != 0);
  SetFlag(m, DMT_LF_FINALIZE, false);
  SetFlag(m, DMT_LF_APPEND, false);
  l->block_size = c->block_size;
  l->selection = 4;
  c->decoded_size = l->learned;
  rc = dmt_build_dictionary(m, false);
  if (rc != DMT_OK) return rc;
  if (io->seek(io->output, 0, 0) < 0) return DMT_E_SHORT_WRITE;
  return dmt_write_dict_file_header(io->write, io->output, 1);
}

// 4 for statistics, 129 or 130 for a learner file, 0 for anything else; the file rewound.
uint32_t Probe(dmt_rtfile* f) {
  dmt_rt_io_seek(f, 0, 0);
  int32_t type = 0;
  const int32_t rc = dmt_dict_header_test(dmt_rt_io_read, f, &type);
  dmt_rt_io_seek(f, 0, 0);
  // The kind of file is in the bits above the low byte: a type of 0x0400 gives 4, 0x8100 gives 129
  // and 0x8200 gives 130.
  if (rc == DMT_E_STATISTICS || rc == 2) return static_cast<uint32_t>(type) >> 8;
  return 0;
}

// Clears the caller's pointer, so the drivers can close all their files at the end, whichever were
// closed on the way.
void CloseFile(dmt_rtfile** f) {
  if (*f) dmt_rt_close(*f);
  *f = nullptr;
}

void Remove(dmt_rtfile** f, const char16_t* name) {
  // Closed before deletion, because Windows can refuse to delete a file that is still open.
  CloseFile(f);
  if (name) DeleteFileW(name);
}

}  // namespace

// Runs up to three passes. SeedPass writes runs into the work file, BuildPass merges them into
// tmp, and one-shot learning ends with FinalPass, which reads tmp and writes the dictionary under
// the work name. Appending stops after the second pass, or after the first when a learner file is
// kept.
int32_t dmt_fseed(dmt_file* stream, const char16_t* path, int32_t append_flag) {
  if (!stream || !stream->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = stream->codec;
  dmt_iocontext* io = c->io;
  if (!c->model) {
    c->model = dmt_model_make(io, c->file_kind);
    if (!c->model) return DMT_E_NO_MEMORY;
  }
  // Remembered here because the later passes replace the model with one of kind 1.
  const uint8_t kind = c->model->kind;
  if (kind != 1 && kind != 2) return DMT_E_MODEL_KIND2;
  const bool append = append_flag != 0;
  const Settings saved = Settings::Of(c);
  // Kind 2 appending to a learner file needs no second pass; appending to existing statistics
  // does, through the test of existing below.
  const bool rebuild = kind == 1 || !append;
  void* const kept_output = io->output;
  void* const kept_model_input = io->model_input;
  const dmt_read_fn kept_model_read = io->model_read;
  const dmt_write_fn kept_write = io->write;

  // One-shot learning from "sample.txt" without a path works in "sample.txt.msd" and
  // "sample.txt.msd.tmp".
  char16_t* work = path ? Join(io, path, nullptr)
                        : append ? Join(io, kAppendBase, nullptr) : Join(io, stream->path, u".msd");
  char16_t* tmp = work ? Join(io, work, u".tmp") : nullptr;
  if (!work || !tmp) {
    dmt_pool_free(io, work);
    dmt_pool_free(io, tmp);
    return DMT_E_CREATE;
  }
  dmt_rtfile* stats = nullptr;
  dmt_rtfile* merged = nullptr;
  bool existing = false;
  int32_t rc = DMT_OK;
  if (append) {
    // The read-only open tells a missing file, which is created below, from one that is there but
    // cannot be updated, which ends in DMT_E_DICT_OPEN.
    if (dmt_rtfile* probe = dmt_rt_open(work, "rb")) {
      dmt_rt_close(probe);
      stats = dmt_rt_open(work, "r+b");
      if (!stats) rc = DMT_E_DICT_OPEN;
    }
    if (stats) {
      const uint32_t type = Probe(stats);
      existing = type == 4;
      if (type == 129 || type == 130) {
        // The learner of earlier samples goes on learning.
        rc = Reset(c, 2, saved);
        Attach(c, stats, stats);
        if (rc == DMT_OK) rc = dmt_load_learner(c->model);
        saved.ApplyTo(c);
        dmt_rt_io_seek(stats, 0, 0);
      } else if (existing && kind == 1) {
        rc = Reset(c, 1, saved);
      }
      // SeedMerging chooses by this flag between adding runs behind the statistics and writing a
      // learner file.
      if (rc == DMT_OK && kind == 2) SetFlag(c->model, DMT_LF_EXISTING, existing);
    }
    if (rc == DMT_OK) SetFlag(c->model, DMT_LF_APPEND, true);
  }
  if (rc == DMT_OK && !stats) {
    stats = dmt_rt_open(work, "w+b");
    if (!stats) rc = DMT_E_CREATE;
  }
  if (rc == DMT_OK) {
    Attach(c, nullptr, stats);
    rc = SeedPass(c, append);
    // A failed one-shot run deletes its work file; when appending, the file may hold what earlier
    // samples taught and is kept.
    if (rc < 0 && !append) Remove(&stats, work);
  }
  // Read now, because the next Reset discards the model that holds them.
  const uint32_t run_max = dmt_model_learning(c->model)->run_max;
  const uint32_t run_min = dmt_model_learning(c->model)->run_min;
  const bool was_counted = (saved.l.flags & DMT_LF_USE_COUNTS) != 0;
  if (rc >= 0 && (rebuild || existing)) {
    CloseFile(&stats);
    stats = dmt_rt_open(work, "r+b");
    merged = stats ? dmt_rt_open(tmp, "w+b") : nullptr;
    rc = !stats ? DMT_E_DICT_OPEN : !merged ? DMT_E_CREATE : Reset(c, 1, saved);
    if (rc == DMT_OK) {
      // The learning pass has consumed the sample, so it is rewound in case the counts are taken
      // from it again.
      io->seek(io->input, 0, 0);
      Attach(c, stats, merged);
      dmt_model* m = c->model;
      // Appending merges the old and new runs and keeps statistics; one-shot learning finalizes
      // them for the last pass.
      SetFlag(m, DMT_LF_APPEND, append);
      SetFlag(m, DMT_LF_MERGE_RUNS, append);
      SetFlag(m, DMT_LF_FINALIZE, !append);
      rc = BuildPass(c, !was_counted && !append && kind == 1);
      dmt_model_learning(m)->run_max = run_max;
      dmt_model_learning(m)->run_min = run_min;
    }
    if (rc == DMT_OK) {
      // The result is now in tmp. Deleting the work file frees its name, since MoveFileW does not
      // replace an existing file.
      Remove(&stats, work);
      if (append) {
        CloseFile(&merged);
        if (!MoveFileW(tmp, work)) rc = DMT_E_CREATE;
      } else {
        // The work name is used again, now for the dictionary, and the files change roles: merged
        // becomes the input and stats the output.
        stats = dmt_rt_open(work, "w+b");
        rc = stats ? Reset(c, 1, saved) : DMT_E_CREATE;
        if (rc == DMT_OK) {
          io->seek(io->input, 0, 0);
          Attach(c, merged, stats);
          SetFlag(c->model, DMT_LF_REWOUND, true);
          rc = FinalPass(c);
          dmt_model_learning(c->model)->run_max = run_max;
          dmt_model_learning(c->model)->run_min = run_min;
        }
        // A success leaves just the dictionary; a failure deletes the partly written one.
        if (rc == DMT_OK) Remove(&merged, tmp);
        else Remove(&stats, work);
      }
    }
  }
  CloseFile(&stats);
  CloseFile(&merged);
  // The context must not go on pointing at files that have just been closed.
  io->output = kept_output;
  io->model_input = kept_model_input;
  io->model_read = kept_model_read;
  io->write = kept_write;
  dmt_pool_free(io, work);
  dmt_pool_free(io, tmp);
  return rc < 0 ? rc : DMT_OK;
}

// Statistics take two steps, merging into ".tmp" and then FinalPass into the output. A learner
// file takes three: its symbols are exported to ".tmp" as one run, merged into ".tmp2" and then
// finished. The input stays open, as it belongs to the caller.
int32_t dmt_ffinalize(dmt_file* stream, const char16_t* path) {
  if (!stream || !stream->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = stream->codec;
  dmt_iocontext* io = c->io;
  auto* input = static_cast<dmt_rtfile*>(io->model_input);
  if (!input) return DMT_E_ARGUMENT;
  if (!c->model) return DMT_E_NO_DICT;
  const uint8_t kind = c->model->kind;
  const uint32_t type = Probe(input);
  const bool statistics = type == 4;
  const bool second = kind == 2 && !statistics;
  // The output name is built anew: the stream's own name stays as it was.
  char16_t* out = nullptr;
  if (path) {
    out = Join(io, path, nullptr);
  } else {
    const uint32_t n = Len(stream->path), e = Len(kLearnEnding);
    // The length test keeps n - e from wrapping. For "a_learnw.msd" n is 12 and e is 11, so the
    // ending starts at unit 1 and the name becomes "a_finalw.msd".
    if (n >= e && std::memcmp(stream->path + n - e, kLearnEnding, 2 * e) == 0) {
      out = Join(io, stream->path, nullptr);
      if (out) std::memcpy(out + n - e, kFinalEnding, 2 * e);
    } else {
      out = Join(io, kFinalDefault, nullptr);
    }
  }
  char16_t* tmp = out ? Join(io, out, u".tmp") : nullptr;
  char16_t* tmp2 = out && second ? Join(io, out, u".tmp2") : nullptr;
  void* const kept_output = io->output;
  const dmt_write_fn kept_write = io->write;
  int32_t rc = !out || !tmp || (second && !tmp2) ? DMT_E_CREATE : DMT_OK;
  dmt_rtfile* first = rc == DMT_OK ? dmt_rt_open(tmp, "w+b") : nullptr;
  if (rc == DMT_OK && !first) rc = DMT_E_CREATE;
  dmt_rtfile* middle = nullptr;
  dmt_rtfile* final_out = nullptr;
  const Settings saved = Settings::Of(c);
  if (rc == DMT_OK) {
    Attach(c, input, first);
    SetFlag(c->model, DMT_LF_REWOUND, false);
    if (kind == 1 || (dmt_model_learning(c->model)->flags & DMT_LF_EXISTING)) {
      // The statistics carry their counts: there is no sample here to count them again from.
      SetFlag(c->model, DMT_LF_FINALIZE, true);
      rc = BuildPass(c, false);
    } else {
      // A learner's symbols, with their counts, as the one run of new statistics.
      dmt_model* m = c->model;
      // A learner already in memory is used as it is; otherwise it is loaded from the attached
      // file.
      rc = m->learner ? DMT_OK : dmt_load_learner(m);
      saved.ApplyTo(c);
      dmt_learning* l = dmt_model_learning(m);
      if (rc == DMT_OK && io->seek(first, DMT_STATISTICS_HEADER, 0) < 0) rc = DMT_E_SHORT_WRITE;
      if (rc == DMT_OK) rc = dmt_export_symbols(m, true);
      if (rc == DMT_OK) {
        l->runs = 1;
        l->learned = m->learner->learned;
        io->seek(first, 0, 0);
        rc = dmt_write_statistics_header(m, io->write, first);
      }
    }
  }
  // Follows the file that holds the statistics for the last step: first, or middle after the extra
  // merge.
  dmt_rtfile* intermediate = first;
  const char16_t* intermediate_name = tmp;
  if (rc == DMT_OK && second) {
    middle = dmt_rt_open(tmp2, "w+b");
    rc = middle ? Reset(c, 1, saved) : DMT_E_CREATE;
    if (rc == DMT_OK) {
      Attach(c, first, middle);
      SetFlag(c->model, DMT_LF_FINALIZE, true);
      SetFlag(c->model, DMT_LF_APPEND, true);
      rc = BuildPass(c, false);
    }
    if (rc == DMT_OK) {
      Remove(&first, tmp);
      intermediate = middle;
      intermediate_name = tmp2;
    }
  }
  if (rc == DMT_OK) {
    // Opening truncates, so it waits until the statistics are complete; an earlier failure leaves
    // a file already at this path untouched.
    final_out = dmt_rt_open(out, "w+b");
    rc = final_out ? Reset(c, 1, saved) : DMT_E_CREATE;
    if (rc == DMT_OK) {
      Attach(c, intermediate, final_out);
      SetFlag(c->model, DMT_LF_REWOUND, false);
      rc = FinalPass(c);
    }
    if (rc == DMT_OK) {
      if (intermediate == first) Remove(&first, intermediate_name);
      else Remove(&middle, intermediate_name);
    } else {
      Remove(&final_out, out);
    }
  }
  CloseFile(&first);
  CloseFile(&middle);
  CloseFile(&final_out);
  io->model_input = input;
  io->output = kept_output;
  io->write = kept_write;
  dmt_pool_free(io, out);
  dmt_pool_free(io, tmp);
  dmt_pool_free(io, tmp2);
  return rc < 0 ? rc : DMT_OK;
}
