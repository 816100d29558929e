// The test hook's state inside the library: non-zero makes CPathSpot::New and CIconSpot::New fail.
#pragma once

extern int g_overlanFailNew;
