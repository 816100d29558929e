// The compressed-file library's exported stream interface: plain files and the library's own
// block-compressed files behind one stdio-like set of calls. Paths and modes are UTF-16; every
// failure is a negative code of dmt_errors.h.
#pragma once

#include <stdint.h>

#include "pellock/dmt_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dmt_file dmt_file;

// The caller's allocator: (user value, size in bytes) -> memory or null; release (user value,
// memory), whose result is ignored.
typedef void* (*dmt_alloc_cb)(void* user, uint32_t size);
typedef int (*dmt_release_cb)(void* user, void* memory);

// ---- Opening and closing ----
dmt_file* dmt_fopen(int32_t type, const char16_t* path, const char16_t* mode);
dmt_file* dmt_fopen_x(int32_t type, const char16_t* path, const char16_t* mode, int32_t* error);
dmt_file* dmt_fopen_m(int32_t type, const char16_t* path, const char16_t* mode,
                      dmt_alloc_cb allocate, dmt_release_cb release, void* user, int32_t* error);
dmt_file* dmt_fmmopen_x(int32_t type, const char16_t* path, const char16_t* mode, int32_t* error);
dmt_file* dmt_fmmopen_m(int32_t type, const char16_t* path, const char16_t* mode,
                        dmt_alloc_cb allocate, dmt_release_cb release, void* user, int32_t* error);
int32_t dmt_fclose(dmt_file* stream);
int32_t dmt_fclose_x(dmt_file* stream, int32_t force);
// Closes every released stream the open-stream cache holds and frees the cache; streams still in
// use leave it and end with their own close.
void dmt_fcache_flush(void);

// 1 own-format file, 0 any other file, -24 version too new, -3 no memory, -1 cannot be opened.
int32_t dmt_file_type(const char16_t* path, int32_t* version);
// The dictionary header test: 1 dictionary, 2 learner file, -38 statistics work file, a negative
// code otherwise; -1 when the path cannot be opened.
int32_t dmt_dict_type(const char16_t* path, int32_t* type);

// ---- Stdio-like calls ----
uint32_t dmt_fread(void* buffer, uint32_t size, uint32_t count, dmt_file* stream);
uint32_t dmt_fwrite(const void* buffer, uint32_t size, uint32_t count, dmt_file* stream);
int32_t dmt_fseek(dmt_file* stream, int32_t offset, int32_t origin);
int32_t dmt_ftell(dmt_file* stream);
int32_t dmt_fflush(dmt_file* stream);
int32_t dmt_feof(dmt_file* stream);
int32_t dmt_ferror(dmt_file* stream);
int32_t dmt_rewind(dmt_file* stream);
int32_t dmt_fgetc(dmt_file* stream);
int32_t dmt_fputc(int32_t c, dmt_file* stream);

// ---- Size and type ----
int32_t dmt_fget_file_type(dmt_file* stream);
int32_t dmt_fget_file_size(dmt_file* stream);
int32_t dmt_fset_file_size(dmt_file* stream, uint32_t size);

#ifdef __cplusplus
}
#endif
