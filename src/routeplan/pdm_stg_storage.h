// The route setting of the route user-interface control: one 4,096-byte body (route status,
// guidance state, point count, one value per route section, eight 376-byte point records), kept in
// memory and saved as the memory image ROUTESTG.DAT.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "platform/file_access.h"

constexpr AL_Status PDM_STG_ERR_KEY = 0xF00A0700u;
constexpr AL_Status PDM_STG_ERR_INDEX = 0xF00A0701u;
constexpr AL_Status PDM_STG_ERR_SLOT_INDEX = 0xF00A0702u;
constexpr AL_Status PDM_STG_ERR_FILE_DAMAGED = 0xF00A0703u;
constexpr AL_Status PDM_STG_ERR_FILE_WRITE = 0xF00A0704u;

constexpr uint32_t PDM_STG_BODY_SIZE = 4096;
constexpr uint32_t PDM_STG_FILE_HEADER_SIZE = 12;
constexpr uint32_t PDM_STG_FILE_SIZE = PDM_STG_FILE_HEADER_SIZE + PDM_STG_BODY_SIZE;
constexpr uint32_t PDM_STG_POINTS = 108;  // body offset of point record 0
constexpr uint32_t PDM_STG_POINT_SIZE = 376;
constexpr uint32_t PDM_STG_POINT_RECORDS = 8;
constexpr uint32_t PDM_STG_ROUTE_HALVES = 76;  // one u16 per route section
constexpr uint32_t PDM_STG_ROUTE_HALF_COUNT = 6;
constexpr uint16_t PDM_STG_KEY_NONE = 0xFFFF;
constexpr uint32_t PDM_STG_TRACE_CATEGORY = 0x10000004u;
constexpr uint32_t PDM_STG_TRACE_CHARS = 199;

enum PDM_STG_RouteStatus : uint32_t {
  PDM_STG_ROUTE_STATUS_NONE = 0,
  PDM_STG_ROUTE_STATUS_COMP = 1,
  PDM_STG_ROUTE_STATUS_HALF = 2,
};
enum PDM_STG_CurrentGuide : uint32_t {
  PDM_STG_CURRENT_GUIDE_OFF = 0,
  PDM_STG_CURRENT_GUIDE_ON = 1,
  PDM_STG_CURRENT_GUIDE_STOP = 2,
};

// The accessor family, one row per field: body values {name, offset, type}, body blocks {name,
// offset, bytes}, point-record values and blocks likewise (offsets within a point record).
#define PDM_STG_BODY_VALUES(X)                                                                      \
  X(Word8, 8, uint32_t) X(Word12, 12, uint32_t) X(Half24, 24, uint16_t) X(Half26, 26, uint16_t)     \
  X(Word56, 56, uint32_t) X(Word60, 60, uint32_t) X(Half66, 66, int16_t) X(Half68, 68, int16_t)     \
  X(Half72, 72, uint16_t) X(Half74, 74, uint16_t) X(Word100, 100, uint32_t) X(Word104, 104, uint32_t)
// The 12-byte value at 88 has no accessor outside the storage; the others are forwarded.
#define PDM_STG_FORWARDED_BODY_BLOCKS(X) X(Block40, 40, 16) X(Block28, 28, 8)
#define PDM_STG_BODY_BLOCKS(X) PDM_STG_FORWARDED_BODY_BLOCKS(X) X(Block88, 88, 12)
#define PDM_STG_POINT_VALUES(X) \
  X(Word0, 0, uint32_t) X(Word4, 4, uint32_t) X(Word8, 8, uint32_t) X(Half12, 12, uint16_t) X(Word16, 16, uint32_t)
#define PDM_STG_POINT_BLOCKS(X)                                                                    \
  X(Block20, 20, 8) X(Block28, 28, 8) X(Block36, 36, 184) X(Block220, 220, 16) X(Block236, 236, 68) \
  X(Block304, 304, 72)

// The declarations of the accessor family, shared by the storage and the facade that forwards to it.
#define PDM_STG_DECLARE_VALUE(name, offset, type) \
  AL_Status Set##name(type value);                \
  AL_Status Get##name(type* value);
#define PDM_STG_DECLARE_BLOCK(name, offset, bytes) \
  AL_Status Set##name(const uint8_t* in);          \
  AL_Status Get##name(uint8_t* out);
#define PDM_STG_DECLARE_POINT_VALUE(name, offset, type)                \
  AL_Status SetPoint##name(uint16_t index, type value);                \
  AL_Status SetPoint##name##ByKey(uint16_t key, type value);           \
  AL_Status GetPoint##name(uint16_t index, type* value);               \
  AL_Status GetPoint##name##ByKey(uint16_t key, type* value);
#define PDM_STG_DECLARE_POINT_BLOCK(name, offset, bytes)               \
  AL_Status SetPoint##name(uint16_t index, const uint8_t* in);         \
  AL_Status SetPoint##name##ByKey(uint16_t key, const uint8_t* in);    \
  AL_Status GetPoint##name(uint16_t index, uint8_t* out);              \
  AL_Status GetPoint##name##ByKey(uint16_t key, uint8_t* out);

class PDM_STG_Storage {
 public:
  PDM_STG_Storage();
  virtual ~PDM_STG_Storage() = default;
  PDM_STG_Storage(const PDM_STG_Storage&) = delete;
  PDM_STG_Storage& operator=(const PDM_STG_Storage&) = delete;

  // Loads the body: from ROUTESTG.DAT when a sound one is there, else the defaults. A damaged one
  // (there, but not a whole file of this magic and version) is kept as ROUTESTG.DAT.bad before the
  // next save writes over it, and told once as damage; a missing one is not told.
  virtual void Init();
  virtual void Begin() {}
  virtual void End() {}

  void SetRouteStatus(uint32_t value);
  AL_Status GetRouteStatus(uint32_t* value);
  void SetCurrentGuide(uint32_t value);
  AL_Status GetCurrentGuide(uint32_t* value);

  // Whether the storage needs a check of its own; the derived storage answers.
  virtual int CheckStorage() = 0;

  // The accessor family. Setters compare first and write only a change, without loading; getters
  // load first. Point fields go by record index (0 .. point count) or by key (0 the start, 5 the
  // last route point, 1 the record after it).
  PDM_STG_BODY_VALUES(PDM_STG_DECLARE_VALUE)
  PDM_STG_BODY_BLOCKS(PDM_STG_DECLARE_BLOCK)
  PDM_STG_POINT_VALUES(PDM_STG_DECLARE_POINT_VALUE)
  PDM_STG_POINT_BLOCKS(PDM_STG_DECLARE_POINT_BLOCK)

  // The point count; a count above 7 is refused (0xF00A0701), since index 7 is the last record.
  AL_Status SetHalf70(uint16_t value);
  AL_Status GetHalf70(uint16_t* value);
  // One value per route section, index 0-5 (0xF00A0702 otherwise).
  AL_Status SetRouteHalf76(uint16_t index, uint16_t value);
  AL_Status GetRouteHalf76(uint16_t index, uint16_t* value);
  // Point records 1 .. count - 1 in state 3.
  uint32_t CountPointsInState3();

  void Load() { EnsureLoaded(); }
  // Writes ROUTESTG.DAT: a new file first, then put in place of the old one, so a failed write
  // leaves the previous file as it was.
  AL_Status Save() { return SaveStep(0); }

  static void SetDefaults(uint8_t* body);
  void EnsureLoaded();
  bool IsTraceOn() const;
  void Trace(const char16_t* text) const;
  uint16_t FindPointByKey(uint16_t key) const;
  AL_Status CheckPointIndex(uint16_t index) const;

  const uint8_t* GetBody() const { return body_; }
  bool IsLoaded() const { return loaded_ != 0; }
  const AL_MemImageHeader& GetImageHeader() const { return image_; }
  // What the last load found: 0, or 0xF00A0703 for a file that was refused.
  AL_Status GetLoadStatus() const { return loadStatus_; }

 protected:
  AL_Status LoadStep();
  AL_Status SaveStep(uint32_t mode);
  AL_Status ReadStep();
  virtual bool ImagePresent() const;
  virtual AL_Status WriteImage(const uint8_t* body);
  AL_Status DefaultsStep();

 private:
  template <typename T>
  AL_Status SetValue(uint32_t offset, T value);
  template <typename T>
  AL_Status GetValue(uint32_t offset, T* value);
  AL_Status SetBlock(uint32_t offset, const uint8_t* in, uint32_t bytes);
  AL_Status GetBlock(uint32_t offset, uint8_t* out, uint32_t bytes);
  // Body offset of a point field by index or key; the status says whether there is one.
  AL_Status PointOffset(uint16_t index, uint32_t field, uint32_t* offset) const;
  AL_Status KeyOffset(uint16_t key, uint32_t field, uint32_t* offset) const;
  void SetTracedWord(uint32_t offset, uint32_t value);

  uint8_t body_[PDM_STG_BODY_SIZE];
  uint8_t loaded_ = 0;
  AL_MemImageHeader image_;
  AL_Status loadStatus_ = 0;
};

// The route store facade's storage.
class PDM_STG_RouteStorage : public PDM_STG_Storage {
 public:
  int CheckStorage() override { return 0; }
};
