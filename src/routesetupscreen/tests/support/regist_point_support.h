// What the registered point screens' tests share: their layouts written into the device as the
// sample's, the real edit screen in the table in place of the stand-in, a chosen point, and the
// registered points file read back.
#pragma once

#include <string>
#include <vector>

#include "app/user_text.h"
#include "routesetupscreen/regist_point_screens.h"
#include "routesetupscreen/tests/support/route_setup_fixture.h"

namespace rsstest {

inline void WriteRegistLayouts(TempDeviceRoot& device) {
  const std::string source = std::string(ORVIK_SOURCE_DIR) + "/assets/device/My Flash Disk/";
  for (const char* name : {"RegistPointEdit.rsu", "RegistPoint.rsu", "NowPointUpdConfirm.rsu"}) {
    const std::string command = "'" + std::string(ORVIK_BIN_DIR) + "/cp932write' '" + source + name + "' '" +
                                device.HostPath(std::string("My Flash Disk/") + name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
}

// The edit screen itself where the table holds a stand-in for it.
inline void RegisterRealEdit(CScreenManager& manager) {
  manager.RegisterScreen(13, APP_ScreenClass{[](CAppContext*) -> CWnd* { return new CRegistPointEdit; },
                                             [](CWnd* screen, CAppContext* context, int) {
                                               static_cast<CRegistPointEdit*>(screen)->Init(context);
                                             }});
}

// The point a search chose: origin (the search screen's id, or 2 for the map) in
// m_nPrevReturnScreenId, the screen that asks for the edit screen in m_nReturnScreenId.
struct ChosenPoint {
  const char16_t* name = u"駅前カフェ";
  const char16_t* address = u"長崎県長崎市尾上町";
  const char16_t* note = u"朝七時から";
  SHORT classCode = 629;
  LONG lon = 128812032 + 3000, lat = 32810240 + 1500;
  std::vector<std::pair<LONG, LONG>> points = {{128812032 + 3100, 32810240 + 1400}};
  LONG tag = -1;
};
inline void Choose(CAppContext& c, const ChosenPoint& p, int origin, int returnScreen) {
  SCH_PoiRecord& r = c.m_ChosenPoint;
  r.FreeStrings();
  r.SetName(p.name);
  r.SetAddress(p.address);
  r.SetNote(p.note);
  r.SetClassCode(p.classCode);
  r.SetLongitude(p.lon);
  r.SetLatitude(p.lat);
  r.SetTag(p.tag);
  for (auto [lon, lat] : p.points) {
    SCH_PoiPoint* point = SCH_PoiPoint::New();
    point->SetLongitude(lon);
    point->SetLatitude(lat);
    r.GetPointList()->Add(point);
  }
  c.m_nPrevReturnScreenId = origin;
  c.m_nReturnScreenId = returnScreen;
}

inline std::vector<std::u16string> RegistLines() {
  std::vector<std::u16string> lines;
  LoadTextLines(u"\\My Flash Disk\\RegistPoint.dat", &lines);
  return lines;
}
// The eight fields of a record line (its line break dropped).
inline std::vector<std::u16string> Fields(std::u16string line) {
  while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
  std::vector<std::u16string> fields(1);
  for (char16_t ch : line)
    if (ch == u'\f')
      fields.emplace_back();
    else
      fields.back().push_back(ch);
  return fields;
}
inline void FillRegistFile(TempDeviceRoot& device, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "x\f\f621\f1\f1\f1\f1\f20261220000000\r\n";
  device.Write("My Flash Disk/RegistPoint.dat", text);
}

}  // namespace rsstest
