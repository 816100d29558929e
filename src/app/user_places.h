// The user's places: registered points ("RegistPoint.dat", at most 200, ordered by class code),
// the search history ("SearchHistory.dat", the last 50 confirmed results, newest first, no
// duplicates), and the loaders of the address search's area and level lists.
//
// RegistPoint.dat, one record a line, eight fields separated by a form feed:
//   name, note (line breaks escaped), class code, longitude, latitude, access point longitude and
//   latitude, time stored (YYYYMMDDhhmmss, local time).
// SearchHistory.dat, one record a line, ten fields separated by ",":
//   name, note, class code, longitude, latitude, address, telephone, search kind (screen id - 21),
//   access point longitude and latitude.
// Texts are written so that they cannot split their record: line breaks become \r\n, a form feed in
// a registered point becomes a space, a "," in a history text becomes U+FF0C. Files are rewritten
// whole and put in place in one step (WriteTextLines).
#pragma once

#include <cstdint>
#include <string>

#include "wincompat/wintypes.h"

class SCH_AddressList;
class SCH_AddressRecord;
class SCH_PoiRecord;

constexpr int REGISTPOINT_MAX_RECORDS = 200;
constexpr int SEARCHHISTORY_MAX_LINES = 50;
// The failure code of the list loaders.
constexpr LONG USERPLACES_E_FAIL = static_cast<LONG>(0x80004005);

// The number of records before the addition (with 200 or more nothing is added), or -1 when the
// path cannot be read or the file cannot be written.
int RegistPoint_Add(const WCHAR* name, const WCHAR* note, SHORT classCode, LONG lon, LONG lat, LONG pointLon,
                    LONG pointLat);
// Replaces the record at index by the new one (new time stamp) at its class-code place; 1 or 0.
int RegistPoint_Update(const WCHAR* name, const WCHAR* note, SHORT classCode, LONG lon, LONG lat, int index,
                       LONG pointLon, LONG pointLat);
// Removes the record at index (the only record: the file goes); 1 or 0.
int RegistPoint_Delete(int index);

int SearchHistory_Add(const WCHAR* name, const WCHAR* note, SHORT classCode, LONG lon, LONG lat, const WCHAR* address,
                      const WCHAR* phone, SHORT searchKind, LONG pointLon, LONG pointLat);
// Removes the first line of that name and position, if any; 1, or 0 when memory runs out.
int SearchHistory_RemoveDuplicate(const WCHAR* path, const WCHAR* name, LONG lon, LONG lat);
int SearchHistory_DeleteLine(int index);

// A copy with every "," as U+FF0C; null gives an empty text.
std::u16string ReplaceCommasFullWidth(const WCHAR* text);

// Clears list, then loads the areas of "area.dat" (parent null) or the children of parent from the
// level file its code path names; 0, or USERPLACES_E_FAIL. A code path that is not a plain file
// name (empty, or with "\", "/", ":" or "..") is refused: level files lie in the address folder.
LONG AreaList_Load(const SCH_AddressRecord* parent, SCH_AddressList* list);

// The numbers of a date ("2026/12/19") and a time ("14:05:09") as six values: at most three of the
// date, then at most three of the time; six zeros when either text is empty. Each text is read up to
// 15 characters.
void ParseDateTimeText(const char* dateText, const char* timeText, int16_t values[6]);

// Gives a facility without an access point one at its own position; 1 when added, 0 otherwise.
int EnsurePoiPoint(SCH_PoiRecord* poi);
