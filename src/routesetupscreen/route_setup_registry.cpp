// The route setup screens of this module in the screen manager's table.
#include <new>

#include "app/screen_manager.h"
#include "routesetupscreen/route_confirmation.h"
#include "routesetupscreen/route_notices.h"
#include "routesetupscreen/point_confirmation.h"
#include "routesetupscreen/point_setting_dialogs.h"
#include "routesetupscreen/road_choice_dialogs.h"
#include "routesetupscreen/route_condition_dialog.h"
#include "routesetupscreen/regist_point_screens.h"

namespace {

// Pairs a maker with a starter for one screen class. The maker gives null when memory runs out.
// The starter's static_cast is valid only for an object made by the maker of the same Screen, and
// the result of Init is dropped.
template <class Screen>
APP_ScreenClass ClassOf() {
  return APP_ScreenClass{[](CAppContext*) -> CWnd* { return new (std::nothrow) Screen; },
                         [](CWnd* screen, CAppContext* context, int) { static_cast<Screen*>(screen)->Init(context); }};
}

}  // namespace

// The number is what a caller puts in m_nNextScreenId to open the class, as the edit screen (13)
// does with 14 for its confirmation. Changing a number here therefore means changing every place
// that asks for it.
void RSS_RegisterScreens(CScreenManager* manager) {
  manager->RegisterScreen(9, ClassOf<CPassGroundLimitOver>());
  manager->RegisterScreen(12, ClassOf<CNowPointUpdConfirm>());
  manager->RegisterScreen(13, ClassOf<CRegistPointEdit>());
  manager->RegisterScreen(14, ClassOf<CRegistPoint>());
  manager->RegisterScreen(15, ClassOf<CRegistPointLimitOver>());
  manager->RegisterScreen(16, ClassOf<CRouteConfirmation>());
  manager->RegisterScreen(17, ClassOf<CSearching>());
  manager->RegisterScreen(18, ClassOf<CRouteSearchError>());
  manager->RegisterScreen(19, ClassOf<CRouteSettingDelete>());
  manager->RegisterScreen(6, ClassOf<CPointConfirmation>());
  manager->RegisterScreen(7, ClassOf<CDestinationSetting>());
  manager->RegisterScreen(8, ClassOf<CPassedGroundSetting>());
  manager->RegisterScreen(10, ClassOf<CRoadSelection>());
  manager->RegisterScreen(11, ClassOf<CStartRoadSetting>());
  manager->RegisterScreen(20, ClassOf<CInducementSetting>());
}
