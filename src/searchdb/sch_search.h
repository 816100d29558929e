// The facility searches: by telephone number, around a position (with the genres found there), and
// down the genre tree.
#pragma once

#include <cstdint>
#include <vector>

#include "searchdb/sch_files.h"

class SCH_PoiList;
class SCH_PoiRecord;
class SCH_GenreEntry;
class SCH_GenreList;

// ---- Telephone ----

struct SCH_PhoneIndexEntry {
  uint64_t number = 0;  // the number without its leading zero
  DWORD fileCode = 0;
  DWORD offset = 0;
};

// The sorted index "Telephone.pti": a 64-bit count N, then N records of 16 bytes, read one record
// per probe.
class SCH_PhoneIndex {
 public:
  // 0, or SCH_FAIL when the file cannot be opened or its count read or does not fit the file.
  LONG Open(const WCHAR* path);
  // 0 with the hits set to the run of records of the number, or SCH_FAIL.
  LONG Find(uint64_t number);
  void Close() { file_.Close(); }
  const std::vector<SCH_PhoneIndexEntry>& Hits() const { return hits_; }

 private:
  bool Number(uint64_t index, uint64_t* number);
  SCH_File file_;
  uint64_t count_ = 0;
  std::vector<SCH_PhoneIndexEntry> hits_;
};

// The facilities of the number, or of its longest listed prefix. 0 (an empty list when nothing is
// found); SCH_FAIL, the list untouched, for more than 11 characters or a first character other
// than "0", or when the index cannot be opened.
LONG SCH_SearchTelephone(const WCHAR* poiFolder, const WCHAR* addressFolder, const WCHAR* number, SCH_PoiList* out);

// ---- Nearby ----

// Metres on the ground between two positions (1/256 arc-second), on the Bessel ellipsoid. The
// distance the nearby screen shows.
LONG SCH_Distance(LONG lon1, LONG lat1, LONG lon2, LONG lat2);

constexpr int SCH_MAX_CLASS_FILTER = 400;
// The codes of a class filter text ("60", "60FF", "60,10,20", "60&cl=61"); at most
// SCH_MAX_CLASS_FILTER are kept. Returns their number.
int SCH_ParseClassFilter(const WCHAR* text, DWORD* codes);

// The nearest facilities within radius metres, at most maxCount, nearest first. 0 (a maximum below
// 1 gives an empty list without a walk); SCH_FAIL, the list untouched, when the point buffer cannot
// be had.
LONG SCH_SearchPoiAround(const WCHAR* poiFolder, const WCHAR* addressFolder, LONG longitude, LONG latitude,
                         LONG radius, LONG maxCount, const WCHAR* classFilter, SCH_PoiList* out);

// One candidate of the nearby search.
struct SCH_NearPoint {
  LONG longitude = 0;
  LONG latitude = 0;
  DWORD recordOffset = 0;  // absolute
  LONG distance = 0;
  uint8_t classHigh = 0;
  uint8_t classLow = 0;
};

// The candidates sorted by distance, at most their capacity.
class SCH_NearPointList {
 public:
  explicit SCH_NearPointList(size_t capacity) : capacity_(capacity) {}
  // Places the candidate as the bisection over the distances says; false when it lands beyond the
  // capacity (the farthest goes when the list is full).
  bool Offer(const SCH_NearPoint& p);
  bool Full() const { return points_.size() >= capacity_; }
  const std::vector<SCH_NearPoint>& Points() const { return points_; }

 private:
  size_t capacity_;
  std::vector<SCH_NearPoint> points_;
};

// ---- Genres ----

struct SCH_GenreNodeEntry {
  DWORD key = SCH_ABSENT;
  DWORD fileCode = SCH_ABSENT;
  DWORD offset = SCH_ABSENT;
  DWORD node = SCH_ABSENT;
};

// The rows of a genre node (the node below the top node's key-40 entry for a null parent), each
// with tag 0 and the node below it. 0, or SCH_FAIL when the tree cannot be opened, a node cannot be
// read or the top node has no key 40.
LONG SCH_ListGenrePois(const WCHAR* poiFolder, const WCHAR* addressFolder, const SCH_PoiRecord* parent,
                       SCH_PoiList* out);
// The genre names of a list of "GenreCode.glc" (the major classes for a null parent). 0, or SCH_FAIL
// when the file cannot be opened.
LONG SCH_ReadGenreCodes(const WCHAR* poiFolder, const SCH_GenreEntry* parent, SCH_GenreList* out);
// The genres of the list that have a facility within radius metres, in the list's order. 0, or
// SCH_FAIL when the point buffer cannot be had.
LONG SCH_ListGenresAround(const WCHAR* poiFolder, LONG longitude, LONG latitude, LONG radius,
                          const SCH_GenreEntry* parent, SCH_GenreList* out);
