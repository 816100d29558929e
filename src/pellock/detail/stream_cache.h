// The process-wide cache of open read streams: a file opened again with the same path and mode
// reuses the stream whose header, block index and dictionary are already parsed.
#pragma once

#include <cstdint>

struct dmt_file;

enum { DMT_CACHE_SLOTS = 4 };

enum DmtCacheLookup { DMT_CACHE_MISS, DMT_CACHE_HIT, DMT_CACHE_BUSY };
// First step of an open: counts the tick; on a hit of a released stream returns it (use count 1,
// position and last error 0). A hit on a stream still in use gives BUSY: the caller opens a fresh
// stream that is not cached, so that two openers never share a position.
DmtCacheLookup dmt_cache_lookup(const char16_t* path, const char16_t* mode, dmt_file** out);
// Caches a freshly opened read stream (access kinds 5 and 11), evicting the oldest slot when all
// are taken: a released victim is closed for good, one still in use only leaves the cache.
void dmt_cache_insert(dmt_file* s, const char16_t* path, const char16_t* mode);
// A close without force: true when the stream is cached (its use count drops; at 0 it is
// released and stays open).
bool dmt_cache_release(dmt_file* s);
// Takes the stream out of the cache, if it is there (a close for good).
void dmt_cache_remove(dmt_file* s);
// The stream's slot stamp and the tick, for tests: false when the stream is not cached.
bool dmt_cache_contains(const dmt_file* s);
