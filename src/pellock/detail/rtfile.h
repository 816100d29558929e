// The buffered file that plain streams pass straight through to, standing where the device's C
// runtime file was: open by device path with a stdio-like mode, read, write, seek, tell,
// end-of-file and error indicators. Built on the host layer's file handles.
#pragma once

#include <cstdint>

struct dmt_rtfile;

// mode: "rb", "r+b", "wb" or "w+b". Null when the file cannot be opened.
dmt_rtfile* dmt_rt_open(const char16_t* path, const char* mode);
int32_t dmt_rt_close(dmt_rtfile* f);
uint32_t dmt_rt_read(void* buffer, uint32_t size, uint32_t count, dmt_rtfile* f);
uint32_t dmt_rt_write(const void* buffer, uint32_t size, uint32_t count, dmt_rtfile* f);
// 0 done, -1 failed (a position before the start, or the file refused it).
int32_t dmt_rt_seek(dmt_rtfile* f, int32_t offset, int32_t origin);
int32_t dmt_rt_tell(dmt_rtfile* f);
int32_t dmt_rt_eof(dmt_rtfile* f);
int32_t dmt_rt_error(dmt_rtfile* f);
int32_t dmt_rt_flush(dmt_rtfile* f);
// Size of the file behind it (low 32 bits).
uint32_t dmt_rt_size(dmt_rtfile* f);
// The size the authoring calls take for an input file before reading it: the file's own, unless
// a test has set a source that stands in (a file of 4 GiB cannot be made here); null restores it.
typedef uint32_t (*dmt_size_source)(dmt_rtfile* f);
void dmt_set_input_size_source(dmt_size_source source);
uint32_t dmt_rt_input_size(dmt_rtfile* f);
// Cuts or extends the file to size; 0 or -1.
int32_t dmt_rt_truncate(dmt_rtfile* f, uint32_t size);

// Byte-count wrappers in the shape an I/O context calls.
int32_t dmt_rt_io_read(void* handle, void* buffer, uint32_t count);
int32_t dmt_rt_io_write(void* handle, const void* buffer, uint32_t count);
int32_t dmt_rt_io_seek(void* handle, int32_t offset, int32_t origin);
int32_t dmt_rt_io_tell(void* handle);
