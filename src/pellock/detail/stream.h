// The stream object behind every dmt_file handle.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"
#include "pellock/detail/iocontext.h"
#include "pellock/detail/rtfile.h"
#include "pellock/pellock.h"

struct dmt_file {
  dmt_iocontext* io;
  dmt_codec* codec;     // null for a plain file
  char16_t* path;       // copy of the open's path, in the same allocation behind the object
  void* file;           // dmt_rtfile*, or the dmt_memstream* over the view of a mapped open
  dmt_rtfile* model_file;
  uintptr_t link;
  uint8_t mapped;
  uint8_t kind;         // 0 plain, 1 phrase dictionary, 2 learner model
  uint8_t access;
  int32_t entry_index;
  int32_t last_error;
  uint32_t position;
  // Mapped open only.
  void* os_file;
  void* mapping;
  void* view;
};

// What a mode string asks for.
struct dmt_mode {
  int32_t access;       // access kind, or -1 for an unknown first letter
  bool opens_file;
  const char* rt_mode;  // runtime file mode
  uint32_t os_access;   // GENERIC_READ / GENERIC_WRITE for a mapped open
};
dmt_mode dmt_parse_mode(const char16_t* mode);

// Splits a device path into drive ("X:"), directory (through the last separator), file name and
// extension (from the last '.' of the file name). Each part is at most 255 code units; -13 when
// one is longer.
int32_t dmt_split_path(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* name,
                       char16_t* ext);
