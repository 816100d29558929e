// Arbitrary bytes as every search file: the address index and record files, a grid facility file, a
// tagged-record file, the telephone index, the genre tree and names, and a land-name file, named
// "*.mdf" so that the stream open reads them as they stand. Whatever the bytes claim, the readers must never crash, overrun, leak or loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pellock/pellock.h"
#include "searchdb/sch_address.h"
#include "searchdb/sch_files.h"
#include "searchdb/sch_landname.h"
#include "searchdb/sch_poi.h"
#include "searchdb/sch_records.h"
#include "searchdb/sch_search.h"
#include "wincompat/testing/temp_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDeviceRoot* root = new TempDeviceRoot;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* names[] = {"Zenkoku.lid.mdf", "Tokyo.lid.mdf", "Tokyo.dat.mdf", "5339.ppc.mdf", "7.psc.mdf",
                         "Telephone.pti.mdf", "Genre.pli.mdf", "GenreCode.glc.mdf", "5339.pvp.mdf"};
  for (const char* n : names) root->Write(std::string("S/") + n, bytes);
  dmt_fcache_flush();

  SCH_AddressList top;
  SCH_ListAddressChildren(u"\\S", nullptr, &top);
  for (DWORD i = 0; i < top.GetCount() && i < 4; ++i) {
    SCH_AddressList children;
    SCH_ListAddressChildren(u"\\S", top.At(i), &children);
  }
  DWORD path[] = {13, 1, 2, 3, 4};
  WCHAR text[SCH_REGION_COUNT * 16];
  SCH_ComposeAddressText(u"\\S", path, 5, text, sizeof text / sizeof text[0]);

  SCH_PoiRecord a, b;
  SCH_ReadPoiRecord(u"\\S", u"\\S", 0x50000007, size > 8 ? data[0] : 0, &a);
  uint32_t entry = size >= 4 ? (data[1] | (uint32_t(data[2]) << 8)) : 0;
  SCH_ReadPoiRecord(u"\\S", u"\\S", 533946, entry, &b);
  SCH_CellReader reader;
  DWORD block = 0, cell = 0;
  for (LONG c = 0; c < 8; ++c) reader.Open(u"\\S", 533900 + c * 11, c, 7 - c, &block, &cell);
  reader.Close();

  SCH_PoiList phones, near, genres;
  SCH_SearchTelephone(u"\\S", u"\\S", u"0312345678", &phones);
  const LONG lon = (139 * 8 + 6) * 115200 + 5000, lat = (53 * 8 + 4) * 76800 + 3000;
  SCH_SearchPoiAround(u"\\S", u"\\S", lon, lat, 2000, 20, u"", &near);
  SCH_ListGenrePois(u"\\S", u"\\S", nullptr, &genres);
  if (genres.GetCount() > 0) {
    SCH_PoiList below;
    SCH_ListGenrePois(u"\\S", u"\\S", genres.At(0), &below);
  }
  SCH_GenreList codes, around;
  SCH_ReadGenreCodes(u"\\S", nullptr, &codes);
  SCH_ListGenresAround(u"\\S", lon, lat, 2000, nullptr, &around);
  WCHAR pref[10], area[129];
  SCH_GetAddressOfPoint(u"\\S", lon, lat, pref, area);
  dmt_fcache_flush();
  return 0;
}
