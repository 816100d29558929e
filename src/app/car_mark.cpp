#include "app/car_mark.h"

int CCarMark::SetPosition(LONG longitude, LONG latitude, int heading) {
  m_nLongitude = longitude;
  m_nLatitude = latitude;
  if (heading >= 0) m_nHeading = heading;
  return 1;
}

void CCarMark::SetScreenPos(int x, int y) {
  m_nScreenX = x;
  m_nScreenY = y;
}
