// The map drawing engine as the program sees it: the facade CVistrel over the map canvas, and
// CMapEvent, the base of the listeners told about redraws, repaints and centre changes.
#pragma once

#include <stdint.h>

#include <vector>

#include "vistrel/vistrel_export.h"
#include "wincompat/wingdi.h"

class CMapCanvas;
class CMapDrag;

class VISTREL_API CMapEvent {
 public:
  CMapEvent() = default;
  CMapEvent(const CMapEvent&) = default;
  CMapEvent& operator=(const CMapEvent&) { return *this; }
  virtual ~CMapEvent() = default;
  virtual long OnRedraw(void* sender);
  virtual long OnRepaint(void* sender);
  virtual long OnCenterPosition(long longitude, long latitude);
  virtual long OnChangedRealScale(long scale);
  virtual long OnChangedAngle(long angle);
};

class VISTREL_API CVistrel {
 public:
  CVistrel();
  ~CVistrel();
  // The facade owns its canvas: a copy would delete it twice.
  CVistrel(const CVistrel&) = delete;
  CVistrel& operator=(const CVistrel&) = delete;

  long Create(HDC hdc, long width, long height);
  long Destroy();

  long SetEventClass(CMapEvent* listener);
  void DeleteEventClass(CMapEvent* listener);
  void DeleteEventClass(long index);
  void ClearEventClass();

  long Refresh();
  long Redraw();
  long Repaint();
  long Blt(HDC hdc, RECT* rect);
  void SetCompulsionRedraw();
  void SetCompulsionRepaint();
  int GetMapRefresh();
  int GetMapRepaint();
  HDC GetMapDC();
  HDC GetSrcDC();
  void GetRect(RECT* rect);

  void SetLongitude(long v);
  long GetLongitude();
  void SetLatitude(long v);
  long GetLatitude();
  void SetCenter(long longitude, long latitude);
  void SetRealScale(long v);
  long GetRealScale();
  void SetAngle(long v);
  long GetAngle();
  void SetFrontWide(long v);
  long GetFrontWide();
  void SetBlance(long v);
  long GetBlance();
  void SetExtMark(int v);
  int GetExtMark();
  void SetLogo(int v);
  int GetLogo();
  void SetLogoVisibility(unsigned short kind, int on);
  int GetLogoVisibility(unsigned short kind);
  void SetMapFolder(const WCHAR* folder);
  const WCHAR* GetMapFolder();
  void SetLogoMarkFolder(const WCHAR* folder);
  const WCHAR* GetLogoMarkFolder();
  void SetLogoFolder(const WCHAR* folder);
  const WCHAR* GetLogoFolder();
  long ImportPalette(const WCHAR* path);
  HICON GetLogoIcon(unsigned short code);
  void ClearLogoIcon();

  long GetMapPoint(RECT* rect, long x, long y, long scale, long* longitude, long* latitude);
  long GetViewPoint(RECT* rect, long longitude, long latitude, long scale, long* x, long* y);

  long OnMouseDown(RECT* rect, POINT* point);
  long OnMouseMove(RECT* rect, POINT* point);
  long OnMouseUp(RECT* rect, POINT* point);

  CMapCanvas* canvas() { return canvas_; }

 private:
  void NotifyCentre();

  CMapCanvas* canvas_ = nullptr;
  std::vector<CMapEvent*> listeners_;
  int32_t busy_ = 0;
  CMapDrag* drag_ = nullptr;
};

VISTREL_API int fnVistrel();
extern VISTREL_API int nVistrel;

// A map tile file found damaged (cut short: its index or a block beyond its end; a block that does not
// decode) is drawn as the absent tile, a logo mark tile (".plm") or a logo library (".pli") whose index
// or block lies beyond its end draws no marks, and a palette (".plx") that holds no colour or whose
// last colour is cut keeps the colours it had; each is told, once per file and run, to the function set here
// (null: nobody), with a text naming the file and what is wrong ("\My Flash Disk\MAP\5339.pmm:
// block of cell 12 at 4096 (300 bytes) beyond the file's end"). It is called on the thread that
// draws, inside the drawing: it must not draw, show a window or wait.
typedef void (*VistrelDamageListener)(const WCHAR* text);
VISTREL_API void fnVistrelSetDamageListener(VistrelDamageListener listener);
