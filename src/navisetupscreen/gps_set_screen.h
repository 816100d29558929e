// The GPS settings screen (screen 31): while it is shown the position records come here instead of
// the map, and it shows the receiver's state: longitude and latitude in degrees, minutes and
// seconds, the heading as a compass point, speed, altitude, the kind of fix, and twelve pictures for
// the satellites in use.
#pragma once

#include <array>
#include <cstdint>

#include "app/app_context.h"
#include "app/screen_data.h"
#include "outside/fixtar/gps_record.h"
#include "wfc/bitmap_controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

constexpr int NAVISET_GPS_TEXT = 16;  // wide characters of each text, its terminator included
constexpr int NAVISET_SATELLITE_PICTURES = 12;
constexpr WORD NAVISET_IMAGE_SATELLITE_ON = 842, NAVISET_IMAGE_SATELLITE_OFF = 843;

// "degrees.minutes.seconds" of the absolute value of a coordinate in 1/256 arc-second.
void NAVISET_DmsText(int32_t value, WCHAR* out);
// The compass point of a heading in degrees (sector 0 "北" ... 15 "北北西").
int NAVISET_CompassSector(double heading);
extern const WCHAR* const NAVISET_COMPASS_POINTS[16];
const WCHAR* NAVISET_FixText(int32_t mode);
// value formatted with format ("%.2fkm", "%.2fm") into out; empty when it is not finite or does not
// fit.
void NAVISET_MeasureText(double value, const WCHAR* format, WCHAR* out);

class CGpsSetScreen : public CWnd {
 public:
  CGpsSetScreen();
  ~CGpsSetScreen() override;

  enum Text { kLongitude, kLatitude, kDirection, kSpeed, kAltitude, kFixState, kTexts };

  int SetAppContext(CAppContext* context);
  int OnCreate();
  LRESULT OnCreateMsg(WPARAM wParam, LPARAM lParam);
  // 0 after a valid record; -1 for one without a valid fix or without a context.
  virtual int OnGpsData(const uint8_t* record);
  // WM_OR_GPSDATA: the listener's newest record, never anything the message carries.
  LRESULT OnGpsDataMsg(WPARAM wParam, LPARAM lParam);
  // 0, or -1 for a negative count (pictures unchanged) or a picture that cannot be set.
  int ShowSatellites();
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;
  int GoBack();
  int GoToMap();

  const WCHAR* GetText(int text) const { return text >= 0 && text < kTexts ? m_szTexts[text] : u""; }
  // The image id each picture shows (0 before its first).
  int PictureImage(int picture) const { return picture >= 0 && picture < 12 ? m_anPictureImages[picture] : 0; }

 private:
  // Positioning delivery to window, switched while paused (a connection that failed leaves only
  // the switch).
  void RouteRecordsTo(HWND window);
  int Leave(int id);

  std::array<uint8_t, GPS_RECORD_SIZE> m_LastRecord{};
  WCHAR m_szTexts[kTexts][NAVISET_GPS_TEXT] = {};
  CScreenData* m_pScreenData = nullptr;  // "GpsSetScreen.rsu"
  CResImage m_Background;
  CPicture m_Pictures[NAVISET_SATELLITE_PICTURES];  // items 0 to 11
  CBmpBtn m_Buttons[2];  // items 12 and 13
  CAppContext* m_pAppContext = nullptr;
  int m_anPictureImages[NAVISET_SATELLITE_PICTURES] = {};
};
