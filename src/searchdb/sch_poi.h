// Facility records: the tagged-record reader that turns a reference (file code, offset) or a grid
// point into an SCH_PoiRecord, with packed telephone digits and the address composed from the
// record's address codes.
#pragma once

#include "searchdb/sch_files.h"

class SCH_PoiRecord;

// A reference from an index file: the record, or for a grid file code the 14-byte point entry of
// the record within its second-level block. 0, or SCH_FAIL when the file cannot be opened or the
// reference names no point entry (an absent block, an entry outside the file).
LONG SCH_ReadPoiRecord(const WCHAR* poiFolder, const WCHAR* addressFolder, DWORD fileCode, DWORD offset,
                          SCH_PoiRecord* record);
// The record at an absolute offset of the grid file of the position's first-level square (the
// nearby search, which has set position and class code from the point entry); the sub-name is
// shown behind the name in full-width parentheses. 0, or SCH_FAIL when the file cannot be opened.
LONG SCH_ReadPoiRecordAt(const WCHAR* poiFolder, const WCHAR* addressFolder, LONG longitude, LONG latitude,
                            DWORD recordOffset, SCH_PoiRecord* record);

// Two characters per byte, high nibble first (0-9 digits, 10-14 '-', 15 NUL), then a terminator;
// returns 2 per byte. out holds 2 * count + 1 characters.
int SCH_UnpackBcdDigits(const uint8_t* bytes, int count, WCHAR* out);

// The longest packed telephone number kept, in characters.
constexpr int SCH_MAX_BCD_CHARS = 64;
// The longest text value kept, in bytes.
constexpr uint32_t SCH_MAX_TEXT_BYTES = 2048;
