// The facility name search: the facilities of an area whose indexed reading contains the typed kana
// anywhere, through the per-character index "Genre%02ld.psi.mdf".
#pragma once

#include <cstdint>
#include <vector>

#include "searchdb/sch_files.h"

class SCH_PoiList;

// One character entry of the index.
struct SCH_NameIndexEntry {
  WORD character = 0;
  DWORD postings = 0;  // offset of its posting list
  DWORD count = 0;
};

// One occurrence: the facility reference and the character's position in its indexed text.
struct SCH_Posting {
  DWORD fileCode = 0;
  DWORD offset = 0;
  WORD position = 0;  // bits 0-14; bit 15 is a flag the search ignores
  bool SameFacility(const SCH_Posting& o) const { return fileCode == o.fileCode && offset == o.offset; }
};

// The survivors of the characters matched so far: for each occurrence of the characters at
// consecutive positions, the posting of its last character.
void SCH_MergePostings(const std::vector<SCH_Posting>& next, bool first, std::vector<SCH_Posting>* set);

constexpr size_t SCH_MAX_NAME_QUERY = 2047;

// The page [start, start + count) of the matches, sorted by reading. 0 when every character was
// found; SCH_FAIL with the list untouched when the query is longer than 2,047 characters or the
// index cannot be opened or read; SCH_FAIL with the page of what survived when a character is not in
// the index or nothing survives.
LONG SCH_SearchPoiByName(const WCHAR* poiFolder, const WCHAR* addressFolder, const WCHAR* query, LONG area,
                         DWORD start, DWORD count, SCH_PoiList* out);
