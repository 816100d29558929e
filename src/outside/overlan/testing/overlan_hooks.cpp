/*
 * Stores the test's choice as 1 or 0 in g_overlanFailNew, where it stays until the next call.
 */
#include "outside/overlan/testing/overlan_testing.h"

#include "outside/overlan/detail/overlan_hooks.h"

void Overlan_SetNewFailsForTest(bool fail) { g_overlanFailNew = fail ? 1 : 0; }
