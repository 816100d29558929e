/*
 * Finds the facilities whose indexed text contains the query's characters in a row and returns one
 * page of them as full records. SCH_SearchPoiByName loads the character index, folds the query,
 * then fetches the posting list of one character after another and lets SCH_MergePostings narrow
 * the running set. The survivors are reduced to one per facility, cut to the page, read through
 * SCH_ReadPoiRecordInner and inserted by reading. The merge relies on posting lists being in order
 * of file code, offset and position.
 */
#include "searchdb/sch_name.h"

#include <string>

#include "searchdb/detail/sch_inner.h"
#include "searchdb/sch_records.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

constexpr uint32_t kEntryBytes = 10;
constexpr uint32_t kPostingBytes = 10;
constexpr int kFoldedChars = 2048;

WORD Position(const SCH_Posting& p) { return p.position & 0x7FFF; }

bool Before(const SCH_Posting& a, const SCH_Posting& b) {
  return a.fileCode < b.fileCode || (a.fileCode == b.fileCode && a.offset < b.offset);
}

// Bisection as the index was sorted for: the ends are tested first; mid = lo means absent.
int FindCharacter(const std::vector<SCH_NameIndexEntry>& index, WORD c) {
  // The empty test must come first, since front and back need an element.
  if (index.empty() || c < index.front().character || c > index.back().character) return -1;
  size_t lo = 0, hi = index.size() - 1;
  if (index[lo].character == c) return static_cast<int>(lo);
  if (index[hi].character == c) return static_cast<int>(hi);
  for (;;) {
    // The character can now only lie strictly between lo and hi. Once they are neighbours mid
    // falls on lo, which was already ruled out, so the search ends.
    size_t mid = (lo + hi) / 2;
    if (mid == lo) return -1;
    if (index[mid].character == c) return static_cast<int>(mid);
    if (index[mid].character > c) hi = mid;
    else lo = mid;
  }
}

}  // namespace

void SCH_MergePostings(const std::vector<SCH_Posting>& next, bool first, std::vector<SCH_Posting>* set) {
  if (first) {
    *set = next;
    return;
  }
  // Rewritten in place: w counts survivors and cannot overtake the read position, because each
  // write uses up at least one old entry. If the set has a facility at positions 2 and 5 and next
  // has it at 3 and 9, only the posting at 3 survives.
  std::vector<SCH_Posting>& s = *set;
  size_t w = 0, j = 0;
  for (const SCH_Posting& p : next) {
    size_t k = j;
    for (; k < s.size(); ++k) {
      const SCH_Posting& e = s[k];
      if (e.SameFacility(p)) {
        if (Position(p) == Position(e) + 1) {
          s[w++] = p;
          j = k + 1;
          break;
        }
        // This posting comes too early for the entry, but a later one may still fit, so the entry
        // is kept for the next round.
        if (Position(p) < Position(e) + 1) {
          j = k;
          break;
        }
      } else if (Before(p, e)) {
        j = k;
        break;
      }
    }
    // The old entries are used up, so no later posting can continue a match.
    if (j >= s.size()) break;
  }
  s.resize(w);
}

LONG SCH_SearchPoiByName(const WCHAR* poiFolder, const WCHAR* addressFolder, const WCHAR* query, LONG area,
                         DWORD start, DWORD count, SCH_PoiList* out) {
  SCH_QueryLock lock;
  size_t typed = query ? wcslen(query) : 0;
  if (typed > SCH_MAX_NAME_QUERY) return SCH_FAIL;
  WCHAR path[MAX_PATH];
  SCH_File f;
  if (swprintf(path, MAX_PATH, u"%s\\%s%02ld.psi.mdf", poiFolder, u"Genre", area) < 0 || !f.Open(path)) {
    return SCH_FAIL;
  }
  uint8_t b[kEntryBytes];
  if (!f.Read(0, b, 2)) return SCH_FAIL;
  uint32_t n = SCH_Le16(b);
  // An area without facilities has an index of no characters: nothing to find is an empty result,
  // not a failed search.
  if (n == 0) {
    out->Clear();
    return SCH_OK;
  }
  std::vector<uint8_t> raw(size_t(n) * kEntryBytes);
  if (!f.Read(2, raw.data(), static_cast<uint32_t>(raw.size()))) return SCH_FAIL;
  std::vector<SCH_NameIndexEntry> index(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = raw.data() + size_t(i) * kEntryBytes;
    index[i] = {SCH_Le16(e), SCH_Le32(e + 2), SCH_Le32(e + 6)};
  }
  WCHAR folded[kFoldedChars];
  // Folding lets hiragana and half-width input meet the same index characters. The length includes
  // the terminator, so the result is terminated too; 2,047 characters plus one just fill the
  // buffer.
  int foldedLength = LCMapStringW(GetUserDefaultLCID(), LCMAP_KATAKANA | LCMAP_FULLWIDTH, query ? query : u"",
                                  static_cast<int>(typed + 1), folded, kFoldedChars);
  if (foldedLength <= 0) foldedLength = 1, folded[0] = 0;
  size_t foldedChars = wcslen(folded);

  LONG result = SCH_OK;
  std::vector<SCH_Posting> set;
  // The loop runs over the query as typed and stops where the folded text ends.
  for (size_t i = 0; i < typed && i < foldedChars; ++i) {
    int at = FindCharacter(index, folded[i]);
    if (at < 0) {
      // Leaves the loop rather than the function: the set still holds the matches of the earlier
      // characters, and the page is built from them.
      result = SCH_FAIL;
      break;
    }
    const SCH_NameIndexEntry& e = index[static_cast<size_t>(at)];
    uint64_t bytes = uint64_t(e.count) * kPostingBytes;
    // Checked before allocating, so that a damaged count cannot ask for gigabytes.
    if (!f.Holds(e.postings, bytes)) return SCH_FAIL;
    std::vector<uint8_t> list(bytes);
    if (!f.Read(e.postings, list.data(), static_cast<uint32_t>(bytes))) return SCH_FAIL;
    std::vector<SCH_Posting> next(e.count);
    for (uint32_t k = 0; k < e.count; ++k) {
      const uint8_t* p = list.data() + size_t(k) * kPostingBytes;
      next[k] = {SCH_Le32(p), SCH_Le32(p + 4), SCH_Le16(p + 8)};
    }
    SCH_MergePostings(next, i == 0, &set);
    if (set.empty()) {
      result = SCH_FAIL;
      break;
    }
  }
  if (typed == 0 || foldedChars == 0) result = SCH_FAIL;
  f.Close();

  std::vector<SCH_Posting> unique;
  // A facility that contains the text twice survives twice. Its postings are neighbours, so
  // comparing with the last one kept is enough.
  for (const SCH_Posting& p : set)
    if (unique.empty() || !unique.back().SameFacility(p)) unique.push_back(p);
  out->Clear();
  if (start >= unique.size()) return result;
  // With 25 facilities, start 20 and count 10 the page is 5. Records that cannot be created or
  // read are left out, so the list may end up shorter.
  size_t pageSize = std::min<size_t>(count, unique.size() - start);
  out->Reserve(static_cast<DWORD>(pageSize));
  for (size_t i = start; i < start + pageSize; ++i) {
    SCH_PoiRecord* r = SCH_PoiRecord::New();
    if (!r) continue;
    // The Inner form takes no lock of its own; this function already holds it.
    if (SCH_ReadPoiRecordInner(poiFolder, addressFolder, unique[i].fileCode, unique[i].offset, r) != SCH_OK) {
      SCH_PoiRecord::Delete(r);
      continue;
    }
    // Stable by reading: before the first record whose reading compares greater.
    const WCHAR* reading = r->GetReading() ? r->GetReading() : u"";
    // Sorting covers this page only: the page was cut in index order beforehand, so readings do
    // not ascend from one page to the next.
    DWORD at = 0;
    while (at < out->GetCount()) {
      const WCHAR* other = out->At(at)->GetReading() ? out->At(at)->GetReading() : u"";
      if (_wcsicmp(other, reading) > 0) break;
      ++at;
    }
    // The list owns the record once it is inserted; after a refusal it must be deleted here.
    if (out->InsertAt(at, r) < 0) SCH_PoiRecord::Delete(r);
  }
  return result;
}
