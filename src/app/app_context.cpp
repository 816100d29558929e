/*
 * Frees the context's malloc'd search text, at destruction or on a clear that also empties the
 * search results, and copies display flags.
 */
#include "app/app_context.h"

#include <cstdlib>

CAppContext::~CAppContext() { std::free(m_pszSearchText); }

CMapOverlay::~CMapOverlay() = default;

void CMapDisplayFlags::CopyFrom(const CMapDisplayFlags& other) {
  m_bNorthUp = other.m_bNorthUp;
  m_bAutoReroute = other.m_bAutoReroute;
  m_bAppDispFlag = other.m_bAppDispFlag;
}

void AppContext_ClearSearchData(CAppContext* context) {
  if (!context) return;
  context->m_AddressList.Clear();
  context->m_GenreList.Clear();
  context->m_PoiList.Clear();
  context->m_ChosenPoint.FreeStrings();
  std::free(context->m_pszSearchText);
  // Without the null, a second clear or the destructor would free the same block again.
  context->m_pszSearchText = nullptr;
  context->m_nSearchSaved1 = 0;
  context->m_nSearchSaved2 = 0;
  for (int& position : context->m_anListPosition) position = 0;
}
