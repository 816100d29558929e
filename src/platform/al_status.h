// Status codes of the engine modules. A failure code is 0xF0MMRRRR: module number MM, reason RRRR.
// Callers test for zero; only the defining module compares reasons.
#pragma once

#include <cstdint>

typedef uint32_t AL_Status;

constexpr AL_Status AL_OK = 0;

constexpr AL_Status AL_MakeStatus(uint32_t module, uint32_t reason) {
  return 0xF0000000u | ((module & 0xFFu) << 16) | (reason & 0xFFFFu);
}
constexpr bool AL_IsFailure(AL_Status s) { return s != 0; }
constexpr uint32_t AL_StatusModule(AL_Status s) { return (s >> 16) & 0xFFu; }

// Module numbers.
constexpr uint32_t AL_MODULE_GENERAL = 0x00;
constexpr uint32_t AL_MODULE_ROUTE_SHAPE = 0x07;
constexpr uint32_t AL_MODULE_ROUTE = 0x0A;
constexpr uint32_t AL_MODULE_GUIDE = 0x0B;
constexpr uint32_t AL_MODULE_TOLL = 0x24;
constexpr uint32_t AL_MODULE_MEMORY = 0x47;
constexpr uint32_t AL_MODULE_FILE = 0x48;
constexpr uint32_t AL_MODULE_MAPDATA = 0x58;

// General codes (route planning, guidance).
constexpr AL_Status AL_ERR_GENERAL = 0xF0000000u;
constexpr AL_Status AL_ERR_GENERAL_NO_MEMORY = 0xF0000080u;

// Memory: memory plan, block objects, local heap.
constexpr AL_Status AL_MEM_ERR_NOT_IN_PLAN = 0xF0470001u;    // id in no table, or block size 0
constexpr AL_Status AL_MEM_ERR_NO_MEMORY = 0xF0470003u;      // arena or on-demand block not obtained
constexpr AL_Status AL_MEM_ERR_NO_ADDRESS = 0xF0470005u;     // descriptor gave no address
constexpr AL_Status AL_MEM_ERR_CHECK_REFUSED = 0xF0470006u;  // availability check said no
constexpr AL_Status AL_MEM_ERR_WRONG_STATE = 0xF0470008u;    // address of a free block, or double alloc
constexpr AL_Status AL_MEM_ERR_HEAP_DAMAGED = 0xF0470013u;   // local heap damaged (sticky)
constexpr AL_Status AL_MEM_ERR_HEAP_ZERO_SIZE = 0xF0470014u;
constexpr AL_Status AL_MEM_ERR_HEAP_NO_ROOM = 0xF0470015u;
constexpr AL_Status AL_MEM_ERR_HEAP_NOT_AREA = 0xF0470016u;
constexpr AL_Status AL_MEM_ERR_HEAP_NONE = 0xF0470017u;

// Files.
constexpr AL_Status AL_FILE_OK = 0xF0480000u;                // initial value of every file object
constexpr AL_Status AL_FILE_ERR_UNSUPPORTED = 0xF0480001u;   // the class does not provide the operation
constexpr AL_Status AL_FILE_ERR_BAD_ARGUMENT = 0xF0480002u;  // no name/buffer/descriptor, bad mode
constexpr AL_Status AL_FILE_ERR_PATH_TOO_LONG = 0xF0480003u; // base folder + name >= 260 characters
constexpr AL_Status AL_FILE_ERR_SHORT_READ = 0xF0480004u;    // fewer bytes than requested
constexpr AL_Status AL_FILE_ERR_MAP_FILE_OPEN = 0xF0482001u; // a map data file could not be opened
// Translations of file-layer error codes.
constexpr AL_Status AL_FILE_ERR_LAYER_4000 = 0xF0484000u;
constexpr AL_Status AL_FILE_ERR_LAYER_4002 = 0xF0484002u;
constexpr AL_Status AL_FILE_ERR_LAYER_4003 = 0xF0484003u;
constexpr AL_Status AL_FILE_ERR_LAYER_4004 = 0xF0484004u;
constexpr AL_Status AL_FILE_ERR_LAYER_4005 = 0xF0484005u;
constexpr AL_Status AL_FILE_ERR_LAYER_4100 = 0xF0484100u;
constexpr AL_Status AL_FILE_ERR_LAYER_4101 = 0xF0484101u;
constexpr AL_Status AL_FILE_ERR_LAYER_4102 = 0xF0484102u;
constexpr AL_Status AL_FILE_ERR_LAYER_OTHER = 0xF0484103u;
constexpr AL_Status AL_FILE_ERR_LAYER_4104 = 0xF0484104u;
constexpr AL_Status AL_FILE_ERR_LAYER_4105 = 0xF0484105u;
constexpr AL_Status AL_FILE_ERR_LAYER_4106 = 0xF0484106u;

// Map data access (first and last code of the module's range; the module names the others).
constexpr AL_Status AL_MAPDATA_ERR_FIRST = 0xF0580001u;
constexpr AL_Status AL_MAPDATA_ERR_LAST = 0xF058000Cu;

// Toll tables.
constexpr AL_Status AL_TOLL_ERR_FIRST = 0xF0248001u;
constexpr AL_Status AL_TOLL_ERR_LAST = 0xF0248007u;

// The "no detail" option of a report.
constexpr uint32_t AL_NO_OPTION = 0xFFFFFFFFu;
