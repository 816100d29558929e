// The authoring calls of the stream interface that write the library's own files: loading a
// dictionary into a stream and encoding the stream's file with it.
#include "pellock/detail/block_encoder.h"
#include "pellock/detail/stream.h"
#include "pellock/dmt_errors.h"
#include "pellock/pellock.h"
#include "wincompat/winbase.h"

int32_t dmt_fload_dict(dmt_file* stream, dmt_file* dictionary) {
  if (!stream || !stream->codec) return DMT_E_ARGUMENT;
  // The dictionary is read as a runtime file: a plain stream's own file.
  if (dictionary && (dictionary->codec || dictionary->mapped || !dictionary->file))
    return DMT_E_ARGUMENT;
  return dmt_codec_attach_model(stream->codec, dictionary ? dictionary->file : nullptr, 0);
}

int32_t dmt_fencode(dmt_file* stream, const char16_t* path) {
  if (!stream || !stream->codec || !path) return DMT_E_ARGUMENT;
  dmt_codec* c = stream->codec;
  // Input and output share the context's seek and tell: both must be runtime files.
  if (c->access_kind != DMT_AK_ENCODE_INPUT || stream->mapped) return DMT_E_ACCESS;
  dmt_rtfile* out = dmt_rt_open(path, "w+b");
  if (!out) return DMT_E_CREATE;
  dmt_iocontext* io = c->io;
  void* const kept_output = io->output;
  const dmt_write_fn kept_write = io->write;
  io->output = out;
  io->write = dmt_rt_io_write;
  const int32_t rc = dmt_encode_pass(c);
  io->output = kept_output;
  io->write = kept_write;
  const bool closed = dmt_rt_close(out) == 0;
  if (rc < 0 || !closed) {
    DeleteFileW(path);
    return rc < 0 ? rc : DMT_E_SHORT_WRITE;
  }
  return rc;
}
