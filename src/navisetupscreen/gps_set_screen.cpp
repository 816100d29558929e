/*
 * Shows the state of the positioning receiver as texts and satellite pictures on a screen laid out
 * by GpsSetScreen.rsu. OnCreate builds the controls and then directs the position records to this
 * window; each record message makes OnGpsDataMsg fetch a record, OnGpsData turn it into texts and
 * pictures, and OnPaint draw the stored texts. Leave directs the records back to the main window
 * before it asks for another screen. SetAppContext must come before the window is created, because
 * OnCreate fails without a context.
 */
#include "navisetupscreen/gps_set_screen.h"

#include <cmath>
#include <new>

#include "navisetupscreen/navi_set.h"
#include "platform/log.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

// Indexed by the result of NAVISET_CompassSector, so the order is clockwise from north in steps of
// 22.5 degrees.
const WCHAR* const NAVISET_COMPASS_POINTS[16] = {u"北",   u"北北東", u"北東", u"東北東", u"東",   u"東南東",
                                                 u"南東", u"南南東", u"南",   u"南南西", u"南西", u"西南西",
                                                 u"西",   u"西北西", u"北西", u"北北西"};

namespace {

constexpr int kBackgroundItem = 14, kFirstTextItem = 15;
constexpr UINT kTextFormat = DT_WORDBREAK | DT_VCENTER | DT_NOCLIP;

}  // namespace

// One degree is 3600 * 256 = 921600 units and one minute 60 * 256 = 15360. For example, 32878080
// gives 35 degrees, 40 minutes and 30 seconds: "35.40.30". The value is widened before it is
// negated, since the lowest int32_t has no positive counterpart in 32 bits.
void NAVISET_DmsText(int32_t value, WCHAR* out) {
  const int64_t x = value < 0 ? -static_cast<int64_t>(value) : value;
  swprintf(out, NAVISET_GPS_TEXT, u"%lld.%lld.%lld", static_cast<long long>(x / 921600),
           static_cast<long long>((x / 15360) % 60), static_cast<long long>((x / 256) % 60));
}

// Each sector is 22.5 degrees wide, centred on its compass point, and includes its upper bound.
// North spans the wrap at 360, so it is tested first. A heading of 45 lies above 33.75 and not
// above 56.25, which is sector 2. A NaN fails every comparison and ends as 0.
int NAVISET_CompassSector(double heading) {
  if (heading > 348.75 || heading <= 11.25) return 0;
  for (int i = 1; i < 16; ++i)
    if (heading > 22.5 * (i - 1) + 11.25 && heading <= 22.5 * (i - 1) + 33.75) return i;
  return 0;
}

const WCHAR* NAVISET_FixText(int32_t mode) {
  switch (mode) {
    case 2: return u"2次元測位";
    case 3: return u"3次元測位";
    default: return u"測位不可";
  }
}

// The text is emptied again after a failed swprintf, which may have left part of the value in it.
void NAVISET_MeasureText(double value, const WCHAR* format, WCHAR* out) {
  out[0] = 0;
  if (!std::isfinite(value) || swprintf(out, NAVISET_GPS_TEXT, format, value) < 0) out[0] = 0;
}

CGpsSetScreen::CGpsSetScreen() {
  m_pScreenData = new (std::nothrow) CScreenData;
  if (m_pScreenData) m_pScreenData->LoadFile(u"GpsSetScreen.rsu", -1);
}

// Destroying the window comes first, while the members its handlers use still exist. OnDestroy
// nulls the layout pointer, so the delete here does not free it twice.
CGpsSetScreen::~CGpsSetScreen() {
  Destroy();
  delete m_pScreenData;
}

int CGpsSetScreen::SetAppContext(CAppContext* context) {
  if (!context) {
    WFC_TRACE("Nothing CScreenData Error.\n");
    return -1;
  }
  m_pAppContext = context;
  return 0;
}

// Callers check m_pAppContext first; it is used here without a test.
void CGpsSetScreen::RouteRecordsTo(HWND window) {
  CGpsConnection* connection = m_pAppContext->m_pGpsConnection;
  if (connection) connection->PauseEvent(true);
  m_pAppContext->m_GpsEvent.SetTargetWindow(window);
  if (connection) connection->PauseEvent(false);
}

// The window stays disabled until everything is ready. Records are asked for last, so that none is
// delivered here before the pictures exist. Returning -1 from WM_CREATE makes Windows give up the
// window.
int CGpsSetScreen::OnCreate() {
  EnableWindow(hwnd_, FALSE);
  if (!m_pAppContext || !m_pScreenData) return -1;
  // Items 0 to 11 are the pictures, 12 and 13 the buttons. Only the buttons take their image from
  // the layout; ShowSatellites picks those of the pictures.
  NAVISET_Control controls[14];
  for (int i = 0; i < 14; ++i)
    controls[i] = NAVISET_Control{i, i < 12 ? static_cast<CWnd*>(&m_Pictures[i]) : &m_Buttons[i - 12], i >= 12};
  if (!NAVISET_CreateControls(m_pScreenData, u"GpsSetScreen.rsu", hwnd_, controls, 14)) return -1;
  const int texts[kTexts] = {15, 16, 17, 18, 19, 20};
  NAVISET_LoadBackground(m_pScreenData, u"GpsSetScreen.rsu", kBackgroundItem, &m_Background, texts, kTexts);
  if (ShowSatellites() != 0) return -1;
  Redraw();
  RouteRecordsTo(hwnd_);
  EnableWindow(hwnd_, TRUE);
  return 0;
}

LRESULT CGpsSetScreen::OnCreateMsg(WPARAM, LPARAM) { return OnCreate(); }

// The count comes from the last record and is capped at the twelve pictures: 5 in use lights
// pictures 0 to 4, 15 lights all. A failure part way leaves the earlier pictures already changed.
int CGpsSetScreen::ShowSatellites() {
  int inUse = GPS_GetLe32(m_LastRecord.data(), GPS_OFF_SATELLITES);
  if (inUse < 0) return -1;
  if (inUse > NAVISET_SATELLITE_PICTURES) inUse = NAVISET_SATELLITE_PICTURES;
  for (int i = 0; i < NAVISET_SATELLITE_PICTURES; ++i) {
    if (!m_Pictures[i].GetSafeHwnd()) continue;  // reported at load
    const WORD image = i < inUse ? NAVISET_IMAGE_SATELLITE_ON : NAVISET_IMAGE_SATELLITE_OFF;
    if (!m_Pictures[i].SetBitmap(image)) {
      WFC_TRACE(image == NAVISET_IMAGE_SATELLITE_ON ? "SetBitmap ID[ IDB_SETUP04_02] Error.\n"
                                                    : "SetBitmap ID[ IDB_SETUP04_09] Error.\n");
      return -1;
    }
    m_anPictureImages[i] = image;
  }
  return 0;
}

// All texts are cleared first, so a value the new record lacks shows blank and not as the previous
// reading.
int CGpsSetScreen::OnGpsData(const uint8_t* record) {
  std::copy(record, record + GPS_RECORD_SIZE, m_LastRecord.begin());
  for (auto& text : m_szTexts) text[0] = 0;
  const uint8_t* r = m_LastRecord.data();
  const int32_t longitude = GPS_GetLe32(r, GPS_OFF_LONGITUDE), latitude = GPS_GetLe32(r, GPS_OFF_LATITUDE);
  // Only a fix ('A' with a position) is shown; anything else says that there is none.
  if (r[GPS_OFF_STATUS] != 'A' || longitude == 0 || latitude == 0) {
    wcscpy(m_szTexts[kFixState], u"測位不可");
    // No erase is needed because OnPaint redraws the whole background; UpdateWindow paints at once
    // without waiting for the queue to empty.
    InvalidateRect(hwnd_, nullptr, FALSE);
    UpdateWindow(hwnd_);
    return -1;
  }
  if (!m_pAppContext) return -1;
  NAVISET_DmsText(longitude, m_szTexts[kLongitude]);
  NAVISET_DmsText(latitude, m_szTexts[kLatitude]);
  NAVISET_MeasureText(GPS_GetLeDouble(r, GPS_OFF_SPEED), u"%.2fkm", m_szTexts[kSpeed]);
  NAVISET_MeasureText(GPS_GetLeDouble(r, GPS_OFF_ALTITUDE), u"%.2fm", m_szTexts[kAltitude]);
  // A heading no sentence of the fix gave (a car standing still) is not shown as north; an unknown
  // speed or altitude (NaN) is left blank by the formatting.
  if (static_cast<uint32_t>(GPS_GetLe32(r, GPS_OFF_KNOWN)) & GPS_KNOWN_HEADING)
    wcscpy(m_szTexts[kDirection],
           NAVISET_COMPASS_POINTS[NAVISET_CompassSector(static_cast<double>(GPS_GetLe32(r, GPS_OFF_HEADING)))]);
  wcscpy(m_szTexts[kFixState], NAVISET_FixText(GPS_GetLe32(r, GPS_OFF_MODE)));
  ShowSatellites();
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
  return 0;
}

LRESULT CGpsSetScreen::OnGpsDataMsg(WPARAM, LPARAM) {
  if (!m_pAppContext) return 0;
  std::array<uint8_t, GPS_RECORD_SIZE> record;
  if (!m_pAppContext->m_GpsEvent.TakeRecord(record.data())) return 0;
  return OnGpsData(record.data());
}

int CGpsSetScreen::Leave(int id) {
  if (!m_pAppContext) return -1;
  // The records go back to the main window before the change is asked for.
  RouteRecordsTo(m_pAppContext->m_hMainWnd);
  // The change message carries the context, not the id, so the id is stored before posting.
  m_pAppContext->m_nNextScreenId = id;
  NAVISET_PostChange(m_pAppContext, this, true);
  return 0;
}

int CGpsSetScreen::GoBack() { return Leave(29); }

int CGpsSetScreen::GoToMap() { return Leave(1); }

LRESULT CGpsSetScreen::OnCommand(WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case 1620: return GoBack();
    case 1621: return GoToMap();
  }
  return -1;
}

// Text i is drawn in the rectangle of item 15 + i, so the order of the Text enum must match the
// layout. All six take the colour of item 15, and without that record none is drawn. EndPaint runs
// on failure too, otherwise Windows would keep sending WM_PAINT.
LRESULT CGpsSetScreen::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const bool drawn = dc && NAVISET_PaintBackground(hwnd_, dc, &m_Background, client.right, client.bottom);
  const ScreenItem* first = m_pScreenData ? m_pScreenData->GetRecord(kFirstTextItem) : nullptr;
  if (drawn && first) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, first->colour);
    for (int i = 0; i < kTexts; ++i) {
      const ScreenItem* item = m_pScreenData->GetRecord(kFirstTextItem + i);
      if (!item || !item->valid) continue;
      RECT r = m_pScreenData->GetRect(kFirstTextItem + i);
      DrawTextW(dc, m_szTexts[i], -1, &r, kTextFormat);
    }
  }
  EndPaint(hwnd_, &ps);
  return drawn ? 0 : -1;
}

LRESULT CGpsSetScreen::OnDestroy(WPARAM, LPARAM) {
  delete m_pScreenData;
  m_pScreenData = nullptr;
  return 0;
}

// Messages not listed go on to the map of CWnd. The table is built on the first call, as the
// number of the record message is read at run time.
const WFC_MSGMAP* CGpsSetScreen::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_CREATE, CGpsSetScreen, OnCreateMsg),
      WFC_ON_MESSAGE(WM_COMMAND, CGpsSetScreen, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CGpsSetScreen, OnDestroy),
      WFC_ON_MESSAGE(WFC_Messages().gpsData, CGpsSetScreen, OnGpsDataMsg),
      WFC_ON_MESSAGE(WM_PAINT, CGpsSetScreen, OnPaint),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}
