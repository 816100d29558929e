// Parameters by key: everything a caller can tell or ask a stream beyond the stdio-like calls.
// The key's top four bits name its family and value type; the 0x8 to 0xC families are read only.
// Setters handle the codec and I/O context keys first and then the attached model's, by kind.
#include <cstdlib>
#include <cstring>

#include "pellock/detail/codec.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/learner.h"
#include "pellock/detail/stream.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"

namespace {

// Switches on a 16-bit key to store or read fields of four linked objects: the stream's codec, its
// I/O context, the attached model and that model's learning block. The integer and 64-bit setters
// accept and ignore any key on a plain stream (kind 0), while the flag calls insist on a codec. A
// model has to be attached through pointer key 0x200B before its own keys can be set, except that
// integer key 2 reports success without one. The learning block receives its defaults on first
// access, so even a getter may write to it. The bits below share that block's flags word with the
// DMT_MF_ bits; the DMT_CF_ bits live in the codec.
enum : uint32_t {
  kMfAppend = 0x200, kMfLearner400 = 0x400, kMfLearner800 = 0x800, kMfStorageGain = 0x8,
  kMfMatchIndex = 0x10, kMfIndexPartial = 0x20, kMfExisting = 0x2000, kMfMergeRuns = 0x40000,
  kMfWideSections = 0x80000, kMfRewound = 0x100000, kMfFinalize = 0x800000,
};

// Kinds 1 and 2 carry a codec's parameters. Callers that give kind 0 an answer of its own must
// test for it before this, since it fails here just as a null stream does.
bool IsOwn(const dmt_file* s) { return s && (s->kind == 1 || s->kind == 2); }

// The model must not be null, because the block is a member of it; callers check that first.
dmt_learning* Learning(dmt_model* m) { return dmt_model_learning(m); }

// A model opened for decoding has no learning block; one made for authoring has.
bool HasLearningBlock(const dmt_model* m) { return m->dict == nullptr; }

// Gives null when there is no model or no dictionary, which the getters turn into a count or size
// of 0. The index is not checked; callers pass 0 or 1.
const dmt_section* Section(const dmt_model* m, int i) {
  return m && m->dict ? m->dict->sections[i] : nullptr;
}

// Bytes of a section in its file: phrases + the counts table in bits rounded up + 8.
uint32_t SectionBytes(const dmt_section* s) {
  if (!s) return 0;
  // With 10 groups of 3 bits the table takes (30 + 7) / 8 = 4 bytes, so the result is total_bytes
  // + 12.
  return s->total_bytes + (uint32_t{s->groups} * s->count_width + 7) / 8 + 8;
}

// Granule size: the nearest power of two of the value (value x 1.5, then its highest bit), at
// least 2.
uint32_t RoundGranule(uint32_t v) {
  // The product is formed in 64 bits because v * 3 could wrap in 32. An input of 5 becomes 7 and
  // yields 4, 6 becomes 9 and yields 8, and 3, halfway between 2 and 4, becomes 4 and goes up.
  uint64_t x = static_cast<uint64_t>(v) * 3 / 2;
  uint32_t p = 1;
  while (static_cast<uint64_t>(p) * 2 <= x) p *= 2;
  // Inputs 0 and 1 leave p at 1 and are lifted to 2 here.
  return p < 2 ? 2 : p;
}

// A copy of a text from the I/O context's allocator, outside its budget; the caller releases it.
char16_t* CopyOut(dmt_iocontext* io, const char16_t* text, uint32_t units) {
  // One unit more than the text is requested for the terminator, at two bytes a unit.
  auto* out = static_cast<char16_t*>(io->allocate(io->user, 2 * (units + 1)));
  if (!out) return nullptr;
  // An empty text skips the copy, so its pointer is not read; the result is then a lone
  // terminator.
  if (units) std::memcpy(out, text, 2 * units);
  out[units] = 0;
  return out;
}

// Puts a counted reference to m in the slot, which is either the codec's model or its
// convert_model. A null m just empties the slot.
int32_t AttachModel(dmt_codec* c, dmt_model* m, dmt_model** slot) {
  // Attaching the model already in the slot must not count it again, as the slot holds a single
  // reference.
  if (m == *slot) return DMT_OK;
  if (m) {
    // The new model is counted before the old one is released, so that the release cannot take
    // away something the new one still needs.
    ++m->references;
    // A model without an I/O context adopts the codec's and takes a reference on it, because the
    // model may outlive this codec. A model that has its own keeps it.
    if (!m->io) {
      m->io = c->io;
      dmt_io_addref(c->io);
    }
  }
  if (*slot) dmt_model_release(*slot);
  *slot = m;
  return DMT_OK;
}

}  // namespace

// Returns the block embedded in the model, filling in defaults the first time. Go through this
// function rather than the member, or the defaults would be missing, and a later first call would
// overwrite values stored directly. Fields not named here are left as they are.
dmt_learning* dmt_model_learning(dmt_model* m) {
  dmt_learning* l = &m->learning;
  if (!l->initialised) {
    l->initialised = 1;
    l->smallest_m1 = 2;
    l->margin = 1000;
    l->margin_step = 5;
    l->piece = 1024;
    l->memory_limit = 4194304;
    // Stored with 256 added, so this default reads back as 0 through integer key 8.
    l->pair_limit = 256;
    // Integer keys 10 to 13 return these as int32_t, so an unset one reads as -1.
    l->learner[0] = l->learner[1] = l->learner[2] = 0xFFFFFFFFu;  // not set
    l->seen_smallest = 255;
    l->seen_largest = 2;
    l->third_length = 255;
    l->block_size = 65528;
    l->header_length = 46;
  }
  return l;
}

extern "C" {

// Codec keys are handled first and return at once, so they work without a model. What is left goes
// to the model, where the accepted keys depend on its kind.
int32_t dmt_fset(dmt_file* s, uint16_t key, int32_t value) {
  if (!s) return DMT_E_ARGUMENT;
  if (s->kind == 0) return DMT_OK;
  if (!IsOwn(s) || !s->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = s->codec;
  // Range checks use this unsigned copy, so negatives fail the upper bound: -1 becomes 4294967295
  // and is refused for keys 7 and 16.
  const uint32_t v = static_cast<uint32_t>(value);
  switch (key) {
    case 7:
      if (v < 16 || v > 65528) return DMT_E_ARGUMENT;
      // A stream read from a file has the block size of its header: its index, its block
      // buffers and its decoder were laid out with it, and another size would read past them.
      if (c->header_length != 0 || c->decoder) return DMT_E_ARGUMENT;
      c->block_size = v;
      return DMT_OK;
    case 15: c->model_id = static_cast<uint16_t>(v); return DMT_OK;
    case 16:
      if (v > 15) return DMT_E_ARGUMENT;
      c->checkpoint_exp = static_cast<uint8_t>(v);
      return DMT_OK;
    case 18: {
      // Kept in 16 bits: values whose rounding does not fit are refused rather than wrapped.
      const uint32_t g = RoundGranule(v);
      // The largest accepted input is 43690, which becomes 65535 and rounds to 32768; 43691
      // becomes 65536 and is refused.
      if (g > 0x8000) return DMT_E_ARGUMENT;
      c->cache_granule_size = g;
      return DMT_OK;
    }
    case 19:
      // Compares the signed value, so negatives clamp to 2 as well. The stored count stays within
      // 2 to 32767.
      c->cache_granules = value < 3 ? 2 : value > 32767 ? 32767 : v;
      return DMT_OK;
    case 20:
      if (value) c->flags |= DMT_CF_READ_AHEAD;
      else c->flags &= ~DMT_CF_READ_AHEAD;
      return DMT_OK;
    default: break;
  }
  dmt_model* m = c->model;
  if (key == 2) {
    // Without a model there is nothing to set, and that is not an error.
    if (!m) return DMT_OK;
    // Clamped because the block keeps it in a byte. Negative inputs also end up as 255, and the
    // model and its block are kept equal.
    const uint32_t l = v > 255 ? 255 : v;
    m->largest_phrase = l;
    Learning(m)->block_largest = static_cast<uint8_t>(l);
    return DMT_OK;
  }
  if (!m) return DMT_E_ARGUMENT;
  dmt_learning* l = Learning(m);
  // Kind 1 takes its own key set and returns from this switch, so keys 8 and 10 to 13 are refused
  // for it. Keys 9 and 17 appear in both switches.
  if (m->kind == 1) {
    switch (key) {
      case 1:
        // The caller passes one less than the smallest length, and both forms are stored together:
        // 2 gives smallest_m1 2 and block_smallest 3.
        l->smallest_m1 = static_cast<uint8_t>(v);
        l->block_smallest = static_cast<uint8_t>(v + 1);
        return DMT_OK;
      case 3: l->margin = v; return DMT_OK;
      case 4: l->margin_step = v; return DMT_OK;
      case 5: l->piece = v; return DMT_OK;
      case 6: l->variant = v; return DMT_OK;
      case 9: l->field9 = v; return DMT_OK;
      case 17: l->selection = static_cast<uint8_t>(v); return DMT_OK;
      default: return DMT_E_ARGUMENT;
    }
  }
  switch (key) {
    // The caller's number excludes the first 256, so 1000 is stored as 1256; dmt_fget subtracts
    // them again.
    case 8: l->pair_limit = v + 256; return DMT_OK;
    case 9: l->field9 = v; return DMT_OK;
    case 10: case 11: case 12: case 13: l->learner[key - 10] = v; return DMT_OK;
    case 17: l->selection = static_cast<uint8_t>(v); return DMT_OK;
    default: return DMT_E_ARGUMENT;
  }
}

// Values and error codes share one return value. Codec keys are answered first, then keys that
// report DMT_E_NO_DICT without a model, then the rest, which read as 0 without one.
int32_t dmt_fget(dmt_file* s, uint16_t key) {
  if (!s) return DMT_E_ARGUMENT;
  if (s->kind == 0) return 0;
  if (!IsOwn(s) || !s->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = s->codec;
  dmt_model* m = c->model;
  switch (key) {
    case 7: return static_cast<int32_t>(c->block_size);
    case 15: return c->model_id;
    case 16: return c->checkpoint_exp;
    case 18: return static_cast<int32_t>(c->cache_granule_size);
    case 19: return static_cast<int32_t>(c->cache_granules);
    case 20: return (c->flags & DMT_CF_READ_AHEAD) ? 1 : 0;
    case 0x8007: return static_cast<int32_t>(c->block_count);
    case 0x8008: case 0x8009: return 0;
    case 0x800E: return c->directory ? static_cast<int32_t>(c->directory->count) : 0;
    case 0x800F: return c->version;
    case 0x801B: return static_cast<int32_t>(c->encoded_local);
    case 0x801C: return static_cast<int32_t>(c->encoded_chunks);
    case 0x801D: return static_cast<int32_t>(c->encoded_stored);
    // Tells whether the decoder currently holds a read-ahead buffer, whereas key 20 tells only
    // whether read-ahead was requested.
    case 0x801F: return c->decoder && c->decoder->ra_buffer ? 1 : 0;
    default: break;
  }
  const dmt_section* s0 = Section(m, 0);
  const dmt_section* s1 = Section(m, 1);
  const int32_t none = DMT_E_NO_DICT;
  switch (key) {
    case 0x8010: return m ? m->version : none;
    case 0x8013: return m ? static_cast<int32_t>(m->type_code) : none;
    case 0x8014: return m ? static_cast<int32_t>(m->largest_phrase) : none;
    // Two absences are kept apart: no model gives the error, while a model without a dictionary
    // gives 0.
    case 0x8017: return m ? static_cast<int32_t>(s0 ? s0->count : 0) : none;
    case 0x8018: return m ? static_cast<int32_t>(s1 ? s1->count : 0) : none;
    case 0x8019: return m ? static_cast<int32_t>(SectionBytes(s0)) : none;
    case 0x801A: return m ? static_cast<int32_t>(SectionBytes(s1)) : none;
    case 0x8015: case 0x8016:
      // These two answer only for a model without a dictionary; one opened for decoding gets the
      // same error as no model at all.
      if (!m || !HasLearningBlock(m)) return none;
      return key == 0x8015 ? static_cast<int32_t>(c->block_size) : Learning(m)->block_smallest;
    default: break;
  }
  if (!m) return 0;
  dmt_learning* l = Learning(m);
  const bool block = HasLearningBlock(m);
  switch (key) {
    // The authoring settings of kind 1 read as 0 once the model has a dictionary, since they then
    // describe nothing in use.
    case 1: return m->kind == 1 && block ? l->smallest_m1 : 0;
    case 2: return static_cast<int32_t>(m->largest_phrase);
    case 3: return m->kind == 1 && block ? static_cast<int32_t>(l->margin) : 0;
    case 4: return m->kind == 1 && block ? static_cast<int32_t>(l->margin_step) : 0;
    case 5: return m->kind == 1 && block ? static_cast<int32_t>(l->piece) : 0;
    case 6: return m->kind == 1 && block ? static_cast<int32_t>(l->variant) : 0;
    case 8: return m->kind == 2 ? static_cast<int32_t>(l->pair_limit - 256) : 0;
    case 9: return static_cast<int32_t>(l->field9);
    case 10: case 11: case 12: case 13:
      return m->kind == 2 ? static_cast<int32_t>(l->learner[key - 10]) : 0;
    case 17: return l->selection;
    case 0x8002:
      // Counts the symbols beyond the first 256, so 300 gives 44. The comparison keeps a smaller
      // count from wrapping below zero in unsigned arithmetic.
      if (m->kind == 2) return m->learner ? static_cast<int32_t>(m->learner->symbols > 256 ? m->learner->symbols - 256 : 0) : 0;
      return m->kind == 1 ? static_cast<int32_t>((s0 ? s0->count : 0) + (s1 ? s1->count : 0)) : 0;
    case 0x8001: case 0x800A: case 0x800B: case 0x800C: case 0x800D: {
      // These keys describe a running learner, so another model kind, or a kind 2 model whose
      // learner is not there, reads as 0.
      const dmt_learner* x = m->kind == 2 ? m->learner : nullptr;
      if (!x) return 0;
      switch (key) {
        case 0x8001: return static_cast<int32_t>(x->symbols);
        case 0x800A: return static_cast<int32_t>(x->list_fill - x->list_start);
        case 0x800B: return static_cast<int32_t>(x->capacity);
        case 0x800C: return static_cast<int32_t>(x->processed);
        default: return static_cast<int32_t>(x->pass_uses);
      }
    }
    case 0x8003:
      return block ? l->block_largest : static_cast<int32_t>(m->dict ? m->dict->largest : 0);
    case 0x8004:
      // The dictionary stores its smallest length less one, hence the added 1; block_smallest
      // already holds the full length.
      return block ? l->block_smallest : (m->dict ? m->dict->m1 + 1 : 0);
    case 0x8006: return static_cast<int32_t>(l->inputs);
    default: return 0;  // an unknown integer key reads as 0
  }
}

// Key 0x1003 goes to the codec and needs no model; the others need one of kind 1. Keys 0x9012 and
// 0x9013 can be set here too.
int32_t dmt_fset_64(dmt_file* s, uint16_t key, int64_t value) {
  if (!s) return DMT_E_ARGUMENT;
  if (s->kind == 0) return DMT_OK;
  if (!IsOwn(s) || !s->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = s->codec;
  // A value of 0x100000005 is therefore stored as 5, without an error.
  const uint32_t v = static_cast<uint32_t>(value);  // only 32 bits are significant
  if (key == 0x1003) {
    c->decoded_size = v;
    return DMT_OK;
  }
  dmt_model* m = c->model;
  if (!m || m->kind != 1) return DMT_E_ARGUMENT;
  dmt_learning* l = Learning(m);
  switch (key) {
    case 0x1001: l->memory_limit = v; return DMT_OK;
    case 0x1002: l->sample_bytes = v; return DMT_OK;
    case 0x9012: l->run_min = v; return DMT_OK;
    case 0x9013: l->run_max = v; return DMT_OK;
    default: return DMT_E_ARGUMENT;
  }
}

// Unlike the setter, this does not check the model's kind, so the block's fields can be read from
// any attached model.
int64_t dmt_fget_64(dmt_file* s, uint16_t key) {
  if (!s) return DMT_E_ARGUMENT;
  if (s->kind == 0) {
    // A plain stream knows only its size.
    return key == 0x1003 || key == 0x9001 ? static_cast<uint32_t>(dmt_fget_file_size(s)) : 0;
  }
  if (!IsOwn(s) || !s->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = s->codec;
  dmt_model* m = c->model;
  switch (key) {
    case 0x1003: return c->decoded_size;
    // Widened before adding, so the sum of the two parts is not cut to 32 bits.
    case 0x9001: return static_cast<int64_t>(c->data_end) + c->size_behind;
    // Only the low 32 bits of the running total are reported, so it starts again from 0 after
    // 4294967295.
    case 0x9011: return static_cast<int64_t>(c->encoded_literals & 0xFFFFFFFFu);
    case 0x9015: return static_cast<int64_t>(c->encoded_table_bits & 0xFFFFFFFFu);
    case 0x9003: return m && m->dict ? 9 : 0;
    case 0x9005: return m && m->dict ? m->dict->bytes : 0;
    default: break;
  }
  if (!m) return 0;
  dmt_learning* l = Learning(m);
  switch (key) {
    case 0x1001: return l->memory_limit;
    case 0x1002: return l->sample_bytes;
    case 0x9012: return l->run_min;
    case 0x9013: return l->run_max;
    case 0x9014: return l->elapsed_ms;
    default: return 0;
  }
}

// The first switch needs just the I/O context and so works on plain streams too. It writes to the
// context itself, so whatever else shares that context sees the change.
int32_t dmt_fset_ptr(dmt_file* s, uint16_t key, void* value) {
  if (!s || !s->io) return DMT_E_ARGUMENT;
  dmt_iocontext* io = s->io;
  dmt_codec* c = s->codec;
  switch (key) {
    case 0x2001: io->read = reinterpret_cast<dmt_read_fn>(value); return DMT_OK;
    case 0x2002: io->write = reinterpret_cast<dmt_write_fn>(value); return DMT_OK;
    case 0x2003: io->seek = reinterpret_cast<dmt_seek_fn>(value); return DMT_OK;
    case 0x2004: io->tell = reinterpret_cast<dmt_tell_fn>(value); return DMT_OK;
    case 0x2005: io->spare_callback = value; return DMT_OK;
    case 0x2006: io->progress = reinterpret_cast<dmt_progress_fn>(value); return DMT_OK;
    case 0x2007: io->input = value; return DMT_OK;
    case 0x2008: io->output = value; return DMT_OK;
    case 0x2009: io->model_input = value; return DMT_OK;
    case 0x200A: io->progress_value = value; return DMT_OK;
    // The budget is a number carried in the pointer argument, cut to its low 32 bits; it is not
    // dereferenced.
    case 0x200D: io->budget = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)); return DMT_OK;
    default: break;
  }
  if (!c) return DMT_E_ARGUMENT;
  switch (key) {
    case 0x200B: return AttachModel(c, static_cast<dmt_model*>(value), &c->model);
    case 0x200F: return AttachModel(c, static_cast<dmt_model*>(value), &c->convert_model);
    case 0x200E: {
      // A plain stream, as for dmt_fload_dict: the dictionary is read from its own file.
      auto* dict = static_cast<dmt_file*>(value);
      if (dict && (dict->codec || dict->mapped || !dict->file)) return DMT_E_ARGUMENT;
      // Only the file pointer is copied, with no reference to the stream taken, so the caller
      // still owns it. Passing null clears the setting.
      c->convert_dict_file = dict ? dict->file : nullptr;
      return DMT_OK;
    }
    case 0x200C:
      if (!c->model) return DMT_E_ARGUMENT;
      // Also a number in a pointer, but kept at full pointer width.
      Learning(c->model)->selection_budget = reinterpret_cast<uintptr_t>(value);
      return DMT_OK;
    default: return DMT_E_ARGUMENT;
  }
}

void* dmt_fget_ptr(dmt_file* s, uint16_t key) {
  if (!s || !s->io) return nullptr;
  dmt_iocontext* io = s->io;
  dmt_codec* c = s->codec;
  switch (key) {
    case 0x2001: return reinterpret_cast<void*>(io->read);
    case 0x2002: return reinterpret_cast<void*>(io->write);
    case 0x2003: return reinterpret_cast<void*>(io->seek);
    case 0x2004: return reinterpret_cast<void*>(io->tell);
    case 0x2005: return io->spare_callback;
    case 0x2006: return reinterpret_cast<void*>(io->progress);
    case 0x2007: return io->input;
    case 0x2008: return io->output;
    case 0x2009:
      // The attached model's context is asked first. It can differ from the stream's, since
      // AttachModel hands over the codec's context only to a model that had none.
      return c && c->model && c->model->io ? c->model->io->model_input : io->model_input;
    case 0x200A: return io->progress_value;
    // Handed out without adding a reference, so the caller must not release it on the strength of
    // this call.
    case 0x200B: return c ? c->model : nullptr;
    case 0x200F: return c ? c->convert_model : nullptr;
    case 0x200C:
      return c && c->model ? reinterpret_cast<void*>(Learning(c->model)->selection_budget)
                           : nullptr;
    case 0x200D: return reinterpret_cast<void*>(static_cast<uintptr_t>(io->budget));
    case 0xA001: case 0xA002: {
      if (!c || !c->model) return nullptr;
      const dmt_learning* l = dmt_model_learning(c->model);
      return reinterpret_cast<void*>(static_cast<uintptr_t>(key == 0xA001 ? l->learned : l->runs));
    }
    case 0xA003:
      // The peak is brought up to date when read: with 500 in use and a recorded peak of 300, it
      // becomes 500 and that is returned.
      if (io->in_use > io->peak) io->peak = io->in_use;
      return reinterpret_cast<void*>(static_cast<uintptr_t>(io->peak));
    default: return nullptr;
  }
}

int32_t dmt_fset_string(dmt_file* s, uint16_t key, const char16_t* value) {
  if (!s || !s->codec || key != 0x3001) return DMT_E_ARGUMENT;
  int32_t rc = dmt_codec_set_dict_name(s->codec, value);
  if (rc != DMT_OK) return rc;
  // The flag changes only after the codec has taken the name, so a failed call leaves it as it
  // was. A null name clears it.
  if (value) s->codec->flags |= DMT_CF_NAME_SET;
  else s->codec->flags &= ~DMT_CF_NAME_SET;
  return DMT_OK;
}

char16_t* dmt_fget_string(dmt_file* s, uint16_t key) {
  if (!s || !s->io) return nullptr;
  dmt_iocontext* io = s->io;
  dmt_codec* c = s->codec;
  switch (key) {
    case 0x3001: {
      if (!c || !c->dict_name) return nullptr;
      uint32_t n = 0;
      while (c->dict_name[n]) ++n;
      return CopyOut(io, c->dict_name, n);
    }
    case 0xB002: case 0xB003: case 0xB004: {
      static const char16_t kVersion[] = u"3.0.3.0 Release";
      // The array's 32 bytes make 16 units, and the terminator is left out because CopyOut adds
      // its own, leaving 15.
      return CopyOut(io, kVersion, sizeof(kVersion) / 2 - 1);
    }
    case 0xB005:
      if (!c || !c->directory) return nullptr;
      // Uses the stored length instead of scanning for a terminator, so zero units inside the
      // names are copied as well.
      return CopyOut(io, c->directory->names, c->directory->names_units);
    default: return nullptr;
  }
}

int32_t dmt_fset_flag(dmt_file* s, uint16_t key, int32_t value) {
  if (!s || !s->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = s->codec;
  // Any nonzero value sets the bit and zero clears it, leaving the word's other bits alone. It
  // returns DMT_OK so that each case can return its result directly.
  auto put = [value](uint32_t* word, uint32_t bit) {
    if (value) *word |= bit;
    else *word &= ~bit;
    return DMT_OK;
  };
  switch (key) {
    case 0x4002: return put(&c->flags, DMT_CF_EMBEDDED);
    case 0x4003: return put(&c->flags, DMT_CF_OUTPUT_FILE);
    case 0x4007: return put(&c->flags, DMT_CF_NAME_SET);
    default: break;
  }
  dmt_model* m = c->model;
  if (!m) return DMT_E_ARGUMENT;
  dmt_learning* l = Learning(m);
  // The three flags guarded by this are refused for other model kinds; the remaining model flags
  // are accepted for any kind.
  const bool learner = m->kind == 2;
  switch (key) {
    case 0x4001: return put(&l->flags, kMfAppend);
    case 0x4004: return learner ? put(&l->flags, kMfLearner400) : DMT_E_ARGUMENT;
    case 0x4005: return learner ? put(&l->flags, kMfLearner800) : DMT_E_ARGUMENT;
    case 0x4009: return put(&l->flags, kMfStorageGain);
    case 0x400B: return put(&l->flags, kMfMatchIndex);
    case 0x400C: return put(&l->flags, kMfIndexPartial);
    case 0x400D: return put(&l->flags, DMT_MF_PHRASES_GROUP);
    case 0x400E: return put(&l->flags, DMT_MF_PHRASES_ONE);
    case 0x400F: return put(&l->flags, DMT_MF_NO_LENGTHS);
    case 0x4010: return learner ? put(&l->flags, kMfExisting) : DMT_E_ARGUMENT;
    case 0x4011: return put(&l->flags, kMfMergeRuns);
    case 0x4012: return put(&l->flags, kMfWideSections);
    case 0x4013: return put(&l->flags, kMfRewound);
    case 0x4014: return put(&l->flags, kMfFinalize);
    default: return DMT_E_ARGUMENT;
  }
}

int32_t dmt_fget_flag(dmt_file* s, uint16_t key) {
  if (!s || !s->codec) return DMT_E_ARGUMENT;
  dmt_codec* c = s->codec;
  const uint16_t hf = c->header_flags;
  switch (key) {
    case 0x4002: return (c->flags & DMT_CF_EMBEDDED) ? 1 : 0;
    case 0x4003: return (c->flags & DMT_CF_OUTPUT_FILE) ? 1 : 0;
    case 0x4007: return (c->flags & DMT_CF_NAME_SET) ? 1 : 0;
    // True if the header already carries the mark or the codec has a change pending, so an update
    // shows before the header does.
    case 0xC001: return (hf & DMT_HF_UPDATED) || (c->flags & DMT_CF_PENDING) ? 1 : 0;
    case 0xC002: return (hf & DMT_HF_EMBEDDED) ? 1 : 0;
    case 0xC003: return (hf & DMT_HF_NAMED) ? 1 : 0;
    case 0xC004: return (hf & DMT_HF_FORM_SHORT) ? 1 : 0;
    case 0xC005: return (hf & DMT_HF_FORM_TINY) ? 1 : 0;
    default: break;
  }
  // The key is turned into a bit before the model is looked at, so an unknown key is an error even
  // without a model, while a known one then reads as 0.
  uint32_t bit;
  switch (key) {
    case 0x4001: bit = kMfAppend; break;
    case 0x4004: bit = kMfLearner400; break;
    case 0x4005: bit = kMfLearner800; break;
    case 0x4009: bit = kMfStorageGain; break;
    case 0x400B: bit = kMfMatchIndex; break;
    case 0x400C: bit = kMfIndexPartial; break;
    case 0x400D: bit = DMT_MF_PHRASES_GROUP; break;
    case 0x400E: bit = DMT_MF_PHRASES_ONE; break;
    case 0x400F: bit = DMT_MF_NO_LENGTHS; break;
    case 0x4010: bit = kMfExisting; break;
    case 0x4011: bit = kMfMergeRuns; break;
    case 0x4012: bit = kMfWideSections; break;
    case 0x4013: bit = kMfRewound; break;
    case 0x4014: bit = kMfFinalize; break;
    default: return DMT_E_ARGUMENT;  // 0x4006, 0x4008, 0x400A and others are no flag keys
  }
  dmt_model* m = c->model;
  if (!m) return 0;
  // Merges the caller's settings with the flags of the loaded dictionary. A bit the dictionary has
  // therefore still reads as 1 after dmt_fset_flag cleared it in the block.
  uint32_t word = Learning(m)->flags | (m->dict ? m->dict->flags : 0);
  return (word & bit) ? 1 : 0;
}

int32_t dmt_setvbuf(dmt_file* s, char* buffer, int32_t mode, uint32_t size) {
  (void)buffer;
  (void)size;
  // Refuses a stream with no runtime file behind it or a mapped one, as neither has a stdio buffer
  // to speak of.
  if (!s || !s->file || s->mapped) return -1;
  // The runtime file keeps its own buffer; the modes it accepts are full, line and none.
  return mode >= 0 && mode <= 2 ? 0 : -1;
}

}  // extern "C"
