// Test hooks of the overlay library (linked into its tests only).
#pragma once

// While set, CPathSpot::New and CIconSpot::New answer null.
void Overlan_SetNewFailsForTest(bool fail);
