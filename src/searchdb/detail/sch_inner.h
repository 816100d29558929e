// The query bodies that other queries call from inside: they take no lock, the exported call that
// reached them holding it already.
#pragma once

#include <cstddef>

#include "searchdb/sch_files.h"

// The longest composed address text, in characters with the terminator: five levels of at most 127
// characters each.
constexpr size_t SCH_ADDRESS_TEXT_CHARS = 5 * 127 + 1;

LONG SCH_ComposeAddressTextInner(const WCHAR* addressFolder, const DWORD* codes, int count, WCHAR* out,
                                    size_t outCount);

class SCH_PoiRecord;
LONG SCH_ReadPoiRecordInner(const WCHAR* poiFolder, const WCHAR* addressFolder, DWORD fileCode, DWORD offset,
                            SCH_PoiRecord* record);
LONG SCH_ReadPoiRecordAtInner(const WCHAR* poiFolder, const WCHAR* addressFolder, LONG longitude, LONG latitude,
                              DWORD recordOffset, SCH_PoiRecord* record);
