// Writing into an own-format stream in place ("a" and "r+"): one decoded block is held in the
// write buffer, re-encoded with the stream's dictionary when the writer leaves it, and written
// back where it was; a block that outgrows its place continues in a piece appended behind the
// data, and blocks beyond the former end live wholly in appended pieces.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

// n bytes of buf at decoded position pos: n, or a negative code (-39, -34, -3, -78, -15, -33, -11).
int32_t dmt_update_write(dmt_codec* c, const uint8_t* buf, uint32_t pos, uint32_t n);
// Cuts or extends the decoded content to size bytes.
int32_t dmt_update_set_size(dmt_codec* c, uint32_t size);
// Makes the changes permanent: the write block, the block index, the update tables and trailer,
// and the header. A failure leaves the changes pending.
int32_t dmt_update_write_back(dmt_codec* c, int32_t final_pass);
// Brings the held block back into the file, so that reads see it.
int32_t dmt_update_flush_block(dmt_codec* c);
// Frees the write side's structures (called when the codec context goes).
void dmt_update_release(dmt_codec* c);

// Appended pieces: a piece number, or -3.
int32_t dmt_update_take_piece(dmt_codec* c, uint32_t words);
int32_t dmt_update_free_piece(dmt_codec* c, uint32_t piece);
