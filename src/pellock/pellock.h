// The compressed-file library's exported stream interface: plain files and the library's own
// block-compressed files behind one stdio-like set of calls. Paths and modes are UTF-16; every
// failure is a negative code of dmt_errors.h.
#pragma once

#include <stdint.h>

#include "pellock/dmt_errors.h"
#include "pellock/pellock_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dmt_file dmt_file;

// The caller's allocator: (user value, size in bytes) -> memory or null; release (user value,
// memory), whose result is ignored.
typedef void* (*dmt_alloc_cb)(void* user, uint32_t size);
typedef int (*dmt_release_cb)(void* user, void* memory);

// ---- Opening and closing ----
PELLOCK_API dmt_file* dmt_fopen(int32_t type, const char16_t* path, const char16_t* mode);
PELLOCK_API dmt_file* dmt_fopen_x(int32_t type, const char16_t* path, const char16_t* mode, int32_t* error);
PELLOCK_API dmt_file* dmt_fopen_m(int32_t type, const char16_t* path, const char16_t* mode,
                                  dmt_alloc_cb allocate, dmt_release_cb release, void* user, int32_t* error);
PELLOCK_API dmt_file* dmt_fmmopen_x(int32_t type, const char16_t* path, const char16_t* mode, int32_t* error);
PELLOCK_API dmt_file* dmt_fmmopen_m(int32_t type, const char16_t* path, const char16_t* mode,
                                    dmt_alloc_cb allocate, dmt_release_cb release, void* user,
                                    int32_t* error);
// 0; a stream with entries still open through wfs_fopen gives their number and stays open.
PELLOCK_API int32_t dmt_fclose(dmt_file* stream);
PELLOCK_API int32_t dmt_fclose_x(dmt_file* stream, int32_t force);
// Closes every released stream the open-stream cache holds and frees the cache; streams still in
// use leave it and end with their own close.
PELLOCK_API void dmt_fcache_flush(void);

// 1 own-format file, 0 any other file, -24 version too new, -3 no memory, -1 cannot be opened.
PELLOCK_API int32_t dmt_file_type(const char16_t* path, int32_t* version);
// The dictionary header test: 1 dictionary, 2 learner file, -38 statistics work file, a negative
// code otherwise; -1 when the path cannot be opened.
PELLOCK_API int32_t dmt_dict_type(const char16_t* path, int32_t* type);

// ---- Stdio-like calls ----
PELLOCK_API uint32_t dmt_fread(void* buffer, uint32_t size, uint32_t count, dmt_file* stream);
PELLOCK_API uint32_t dmt_fwrite(const void* buffer, uint32_t size, uint32_t count, dmt_file* stream);
PELLOCK_API int32_t dmt_fseek(dmt_file* stream, int32_t offset, int32_t origin);
PELLOCK_API int32_t dmt_ftell(dmt_file* stream);
PELLOCK_API int32_t dmt_fflush(dmt_file* stream);
PELLOCK_API int32_t dmt_feof(dmt_file* stream);
PELLOCK_API int32_t dmt_ferror(dmt_file* stream);
PELLOCK_API int32_t dmt_rewind(dmt_file* stream);
PELLOCK_API int32_t dmt_fgetc(dmt_file* stream);
PELLOCK_API int32_t dmt_fputc(int32_t c, dmt_file* stream);

// ---- Size and type ----
PELLOCK_API int32_t dmt_fget_file_type(dmt_file* stream);
PELLOCK_API int32_t dmt_fget_file_size(dmt_file* stream);
PELLOCK_API int32_t dmt_fset_file_size(dmt_file* stream, uint32_t size);

PELLOCK_API int32_t dmt_setvbuf(dmt_file* stream, char* buffer, int32_t mode, uint32_t size);

// ---- Parameters by key ----
// 0x0001-0x0014 and read-only 0x8001-0x801F: 32-bit values.
PELLOCK_API int32_t dmt_fset(dmt_file* stream, uint16_t key, int32_t value);
PELLOCK_API int32_t dmt_fget(dmt_file* stream, uint16_t key);
// 0x1001-0x1003 and read-only 0x9001-0x9015: 64-bit values of which 32 bits are significant.
PELLOCK_API int32_t dmt_fset_64(dmt_file* stream, uint16_t key, int64_t value);
PELLOCK_API int64_t dmt_fget_64(dmt_file* stream, uint16_t key);
// 0x2001-0x200F and read-only 0xA001-0xA003: pointers and pointer-sized numbers.
PELLOCK_API int32_t dmt_fset_ptr(dmt_file* stream, uint16_t key, void* value);
PELLOCK_API void* dmt_fget_ptr(dmt_file* stream, uint16_t key);
// 0x3001 and read-only 0xB002-0xB005. A returned text comes from the stream's allocator and is
// released by the caller with the matching release function.
PELLOCK_API int32_t dmt_fset_string(dmt_file* stream, uint16_t key, const char16_t* value);
PELLOCK_API char16_t* dmt_fget_string(dmt_file* stream, uint16_t key);
// 0x4001-0x4014 and read-only 0xC001-0xC005: 1 or 0, -13 for a key that is no flag.
PELLOCK_API int32_t dmt_fset_flag(dmt_file* stream, uint16_t key, int32_t value);
PELLOCK_API int32_t dmt_fget_flag(dmt_file* stream, uint16_t key);

// ---- Authoring ----
// Loads the dictionary file behind dictionary (a plain stream opened with type 0 and "rb") into
// the stream's codec context; null makes an empty model, with which every block is stored. 0 or
// the load's code.
PELLOCK_API int32_t dmt_fload_dict(dmt_file* stream, dmt_file* dictionary);
// Encodes the file of a stream opened with "e" into path ("wb+") with the loaded dictionary: the
// number of input bytes, or a negative code after which path is deleted.
PELLOCK_API int32_t dmt_fencode(dmt_file* stream, const char16_t* path);
// Learns from the sample of a stream opened with "s" (its file, or pointer parameter 0x2007): into
// statistics at path (appending: to those already there, or "learn_w.msd.msd" without a path) or,
// learning in one shot, into the finished dictionary at path (the stream's name + ".msd" without
// one). 0 or a negative code; no work file is left after a success.
PELLOCK_API int32_t dmt_fseed(dmt_file* stream, const char16_t* path, int32_t append);
// Turns the statistics (or learner file) attached as pointer parameter 0x2009 into the dictionary
// at path; without a path the stream's name with "_learnw.msd" replaced by "_finalw.msd", else
// "finalw.msd". 0 or a negative code.
PELLOCK_API int32_t dmt_ffinalize(dmt_file* stream, const char16_t* path);
// Writes the version 2 file of a stream opened for reading (or updating: its changes are flushed
// first) again at path with every block in order and its encoded data unchanged, without the
// update material; the header form, the embedded dictionary and the directory stay. 0 or a
// negative code after which path is deleted (-68 for another version).
PELLOCK_API int32_t dmt_fdefrag(dmt_file* stream, const char16_t* path);
// Writes the file of a stream opened for reading again at path in format version 0, 1 or 2 (-1:
// 2). Between versions of one block coding (0 and 1; 2 and 2) the blocks are copied as encoded;
// across codings each block is decoded and encoded again with the target dictionary: the model of
// pointer parameter 0x200F, else the dictionary read from the plain stream of parameter 0x200E (-71
// when neither is given; -68 when it is not a plain dictionary for a version 0 or 1 target or a
// two-section one for version 2). 0 or a negative code after which path is deleted.
PELLOCK_API int32_t dmt_fconvert(dmt_file* stream, const char16_t* path, int32_t version);

// ---- Containers of named entries ----
typedef struct dmt_file wfs_container;
PELLOCK_API wfs_container* wfs_container_open(const char16_t* path, int32_t* error);
PELLOCK_API wfs_container* wfs_container_open_m(const char16_t* path, dmt_alloc_cb allocate,
                                                dmt_release_cb release, void* user, int32_t* error);
// 0 closed; the number of entries still open (nothing is closed); -13 for null.
PELLOCK_API int32_t wfs_container_close(wfs_container* container);
// An entry as a stream read with dmt_fread and closed with dmt_fclose; null with -1 when no
// entry has that name.
PELLOCK_API dmt_file* wfs_fopen(wfs_container* container, const char16_t* name, int32_t* error);
// The number of entries; *list gets one allocation of N + 1 pointers (the last null) followed by
// the names, released by the caller with the container's release function.
PELLOCK_API int32_t wfs_fdiry(wfs_container* container, char16_t*** list);
// Learns the dictionary name from the files, merged in the order of their entry names (mode 0),
// or one file after the other into the statistics name + ".lrn" (other modes). 0 or a code.
PELLOCK_API int32_t wfs_fseed(dmt_file* stream, const char16_t* name, int32_t mode, uint32_t count,
                              const char16_t* const* paths);
// Encodes the files, in the order of their entry names, into the container path with the
// dictionary file (null: the stream's model), its directory behind the data. 0 for no bytes at
// all (an empty stream, no directory), the bytes encoded, or a negative code.
PELLOCK_API int32_t wfs_fencode(dmt_file* stream, const char16_t* path, const char16_t* dictionary,
                                uint32_t count, const char16_t* const* paths);

#ifdef __cplusplus
}
#endif
