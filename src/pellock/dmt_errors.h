// The library's failure codes: one numbering for every stream, container and authoring call.
// 0 (or a count, a stream, a positive value) is success.
#pragma once

enum {
  DMT_OK = 0,
  DMT_E_NOT_FOUND = -1,          // not found or refused; unknown mode letter; type test cannot open
  DMT_E_NO_MEMORY = -3,          // the I/O context's budget or allocator refused
  DMT_E_NOT_STREAM = -4,         // the first bytes carry no known header tag
  DMT_E_DICT_OPEN = -5,          // dictionary or statistics file of an authoring call cannot be opened
  DMT_E_DICT_MAGIC = -6,         // unknown magic of a dictionary, statistics or learner file
  DMT_E_SHORT_READ = -7,         // the file ends before a structure is complete
  DMT_E_SYMBOL_MAGIC = -8,       // bad magic of a learner's symbol section
  DMT_E_FIRST_READ = -10,        // the first 9 bytes of a stream file cannot be read
  DMT_E_SHORT_WRITE = -11,
  DMT_E_BAD_CODE = -12,          // code beyond its section, or a checkpoint that cannot be restored
  DMT_E_ARGUMENT = -13,          // bad argument, null object, wrong key or kind, name too long
  DMT_E_ENCODER_EMPTY = -15,
  DMT_E_MODEL_KIND = -16,        // a learner file where a phrase dictionary is needed, or the reverse
  DMT_E_SIZE = -18,              // the size of a file cannot be obtained
  DMT_E_OPEN = -20,              // a file cannot be opened
  DMT_E_BEYOND_END = -22,        // a position beyond the decoded data
  DMT_E_CREATE = -23,            // an output or work file cannot be created
  DMT_E_VERSION = -24,           // stream version too new; directory footer not starting with 0
  DMT_E_DICT_VERSION = -25,
  DMT_E_HEADER_CRC = -27,
  DMT_E_DICT_HEADER_CRC = -28,
  DMT_E_TRAILER_CRC = -29,
  DMT_E_NO_BOUNDARY = -30,
  DMT_E_INDEX_CRC = -31,
  DMT_E_PHRASE_CRC = -32,
  DMT_E_NO_PIECE = -33,
  DMT_E_NO_DICT = -34,           // no dictionary attached
  DMT_E_STATISTICS = -38,        // a statistics work file where a dictionary is expected
  DMT_E_ACCESS = -39,            // operation not allowed for the stream's access kind
  DMT_E_TRAILER_MAGIC = -42,
  DMT_E_BLOCK_LONG = -43,
  DMT_E_MAP_CRC = -44,
  DMT_E_APPENDED_CRC = -45,
  DMT_E_MODEL_KIND2 = -47,
  DMT_E_DIR_UPDATED = -48,
  DMT_E_DIR_EXISTS = -49,
  DMT_E_NO_DIR = -50,
  DMT_E_DIR_NOT_LOADED = -51,
  DMT_E_DIR_SIZES = -52,
  DMT_E_FOOTER_CRC = -53,
  DMT_E_DIR_CRC = -54,
  DMT_E_DIR_ORDER = -56,
  DMT_E_OLD_UPDATE = -61,
  DMT_E_NO_SYMBOLS = -63,
  DMT_E_MULTI_RUN = -64,
  DMT_E_SECTION_CRC = -65,
  DMT_E_COUNT_CRC = -66,
  DMT_E_TARGET_VERSION = -68,
  DMT_E_NO_SECTION = -70,
  DMT_E_NO_TARGET = -71,
  DMT_E_MAP = -72,
  DMT_E_FIELD_WIDE = -73,
  DMT_E_INPUT_4G = -74,
  DMT_E_RUN_CRC = -77,
  DMT_E_WRITE_RANGE = -78,
};
