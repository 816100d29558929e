// Status codes of the map data access. Every map-data object keeps its last code in its status word;
// an operation first sets KWI_ST_BUSY and ends with 0 or one of the failure codes below.
#pragma once

#include "platform/al_status.h"

constexpr AL_Status KWI_ST_OK = 0;
constexpr AL_Status KWI_ST_OUTSIDE = 0xF0580001u;       // point outside the data set
constexpr AL_Status KWI_ST_BAD_ARGUMENT = 0xF0580004u;  // bad argument, level not found
constexpr AL_Status KWI_ST_NO_MEMORY = 0xF0580005u;     // no or too small memory block, negative value
constexpr AL_Status KWI_ST_BUSY = 0xF0580006u;          // no data; the value every operation starts with
constexpr AL_Status KWI_ST_POOL_FULL = 0xF0580007u;     // no buffer for a block
constexpr AL_Status KWI_ST_FILE = 0xF0580008u;          // open, seek or read failed; not loaded
constexpr AL_Status KWI_ST_EMPTY_ENTRY = 0xF0580009u;   // empty, short or unusable entry
constexpr AL_Status KWI_ST_NO_READER = 0xF058000Bu;     // the file reader could not be made
constexpr AL_Status KWI_ST_NO_FILE = 0xF058000Cu;       // a separate data file could not be opened
