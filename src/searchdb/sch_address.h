// The address hierarchy: prefecture, municipality, town area, district number and block number,
// each level listed as the children of the element chosen last, and a path of codes composed into
// an address text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "searchdb/sch_files.h"

class SCH_AddressRecord;
class SCH_AddressList;

struct SCH_AddressIndexEntry {
  DWORD code = SCH_ABSENT;
  DWORD recordOffset = SCH_ABSENT;
  DWORD childOffset = SCH_ABSENT;
  DWORD region = SCH_ABSENT;  // not stored: the region the block was read from (top block: the code)
};

// The file kinds of SCH_MakeAddressFileName.
constexpr int SCH_ADDRESS_RECORDS = 1;
constexpr int SCH_ADDRESS_INDEX = 21;

// "%s\%s.dat.mdf" (kind 1) or "%s\%s.lid.mdf" (kind 21) into path (MAX_PATH characters): 1; 0 when
// the region has no name or the name does not fit (the path is then empty).
int SCH_MakeAddressFileName(const WCHAR* folder, int64_t region, int kind, WCHAR* path);

// The number in full-width digits; out holds at least 11 characters.
void SCH_FormatFullWidthNumber(DWORD number, WCHAR* out);

// One element of an open record file at its offset, read as the given level (1-5). 0, or SCH_FAIL
// when there is no file, the level is not 1-5, or the body does not hold the level's fields.
LONG SCH_ReadAddressRecord(SCH_File* recordFile, LONG level, DWORD offset, SCH_AddressRecord* record);

// The index of one query: the open index file and its region, and the last block a walk read.
class SCH_AddressIndex {
 public:
  using FileNameBuilder = int (*)(const WCHAR* folder, int64_t region, int kind, WCHAR* path);

  explicit SCH_AddressIndex(const WCHAR* addressFolder);
  SCH_AddressIndex(const SCH_AddressIndex&) = delete;
  SCH_AddressIndex& operator=(const SCH_AddressIndex&) = delete;

  // 0, or SCH_FAIL when the region's index file cannot be opened, the offset is absent or the
  // block does not lie in the file.
  LONG ReadBlock(int64_t region, DWORD blockOffset, std::vector<SCH_AddressIndexEntry>* out);
  // The entries of the path's levels found, appended to out; their number (0 to count).
  int WalkPath(const DWORD* codes, int count, std::vector<SCH_AddressIndexEntry>* out);
  void Close();

 private:
  SCH_File file_;
  int64_t region_ = -1;
  std::u16string folder_;
  FileNameBuilder makeName_;
  std::vector<SCH_AddressIndexEntry> block_;
};

// The children of parent (the prefectures for null) in block order; the list is cleared first.
// 0, or SCH_FAIL when the child block cannot be read (a leaf among them).
LONG SCH_ListAddressChildren(const WCHAR* addressFolder, const SCH_AddressRecord* parent, SCH_AddressList* out);

// The names of the path's levels joined into out (outCount characters with the terminator, the
// text cut to fit); an empty text when nothing is found. 0, or SCH_FAIL for an empty path.
LONG SCH_ComposeAddressText(const WCHAR* addressFolder, const DWORD* codes, int count, WCHAR* out,
                               size_t outCount);
