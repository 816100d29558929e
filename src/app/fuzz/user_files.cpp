// Layout files and user files lie on the flash disk, where a cut-off write or anything else may have
// left any bytes: the layout parser and the readers of RouteSetting.dat, RegistPoint.dat,
// SearchHistory.dat, area.dat and the address level files take whatever they find without reading
// outside it, and so do the start-up check of the user files, Maintain.ini and the program's own
// Orvik.ini and the settings reader (Maintain.ini's values as text and numbers, the side settings of
// Orvik.bin, the values of Orvik.ini the check refused). The input is split at the first bytes 0xFF
// into the nine files, in that order.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data_file_check.h"
#include "app/route_setting.h"
#include "app/screen_data.h"
#include "app/user_places.h"
#include "platform/settings.h"
#include "searchdb/sch_records.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

std::string g_root;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void Put(const std::string& rel, const std::string& bytes) {
  std::ofstream out(g_root + "/" + rel, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    std::string templ = TempFolderBase() + "/orvik-fuzz-userfiles-XXXXXX";
    g_root = mkdtemp(templ.data());
    atexit(RemoveRoot);
    Host_SetDeviceRoot(g_root);
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    std::filesystem::create_directories(g_root + "/My Flash Disk/SEARCH");
    Put("My Flash Disk/Orvik.ini", "[Setting]\r\n");
  }
  std::vector<std::string> parts(9);
  size_t part = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && part + 1 < parts.size()) {
      ++part;
      continue;
    }
    parts[part].push_back(static_cast<char>(data[i]));
  }
  Put("My Flash Disk/Layout.rsu", parts[0]);
  Put("My Flash Disk/RouteSetting.dat", parts[1]);
  Put("My Flash Disk/RegistPoint.dat", parts[2]);
  Put("My Flash Disk/SearchHistory.dat", parts[3]);
  Put("My Flash Disk/SEARCH/area.dat", parts[4]);
  Put("My Flash Disk/level.txt", parts[5]);
  Put("My Flash Disk/Maintain.ini", parts[6]);
  Put("My Flash Disk/Orvik.bin", parts[7]);
  Put("My Flash Disk/Orvik.ini", parts[8]);

  WCHAR text[64];
  char bytes[64];
  SETTING_GetString("Map", "MapFolder", "\\My Flash Disk\\MAP", text, 64, u"Maintain.ini");
  SETTING_GetInt("NaviSetScreenValues", "DispDirection", 0, u"Maintain.ini");
  SETTING_ReadValue("Ini", "IniLineCount", "", bytes, sizeof bytes, u"Maintain.ini");
  SETTING_GetAppString("Setting", "WindowClass", "Orvik", text, 64, nullptr);

  for (const WCHAR* path : {u"\\My Flash Disk\\RouteSetting.dat", u"\\My Flash Disk\\RegistPoint.dat",
                            u"\\My Flash Disk\\SearchHistory.dat"})
    CheckDataFileQuietly(path, 0, nullptr);
  CheckDataFileQuietly(u"\\My Flash Disk\\Maintain.ini", 1, nullptr);
  // The program's own settings, checked at start: its values then read as the check left them.
  SETTING_ForgetRefusedForTest();
  std::u16string notice;
  APP_CheckSettingPathsQuietly(&notice);
  SETTING_GetInt("Route", "AveSpeedHighWay", 60, nullptr);
  SETTING_GetString("Setting", "EditBGColor", "0xFFFFFF", text, 64, nullptr);

  CScreenData layout;
  layout.LoadFile(u"Layout.rsu", 0);
  for (int i = 0; i < layout.GetCount(); ++i) {
    RECT r = layout.GetRect(i);
    LOGFONTW font;
    layout.GetFont(i, &font);
    (void)r;
  }
  int kind = 0;
  RouteSetting_CountViaPoints();
  RouteSetting_GetStartKind(&kind, 0);
  RouteSetting_DropPassedViaPoints(1, 2, 1);
  RegistPoint_Add(u"p", u"n", 5, 1, 2, 3, 4);
  SearchHistory_Add(u"p", u"n", 629, 1, 2, u"", u"", 2, 3, 4);
  SCH_AddressList areas;
  AreaList_Load(nullptr, &areas);
  SCH_AddressRecord* parent = SCH_AddressRecord::New();
  if (parent) {
    parent->SetCodePath(u"level.txt");
    SCH_AddressList level;
    AreaList_Load(parent, &level);
    SCH_AddressRecord::Delete(parent);
  }
  return 0;
}
