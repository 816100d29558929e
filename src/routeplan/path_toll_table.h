// Toll tables: the head of TOLL.TBL (header, gate index, lists, group records) held in its memory
// block, the fee of one journey between two gates read from the file on demand, and the toll of a
// route's gate sequence. The toll control is the process-wide way in; behind it the table data
// manager owns the head loader, and each caller owns the table object it reads fees through.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "platform/root_object.h"
#include "wincompat/wintypes.h"

class AL_MemBlockHandle;
class KWI_FileReader;

constexpr AL_Status TOLL_ERR_HEAD_NOT_LOADED = 0xF0248001u;
constexpr AL_Status TOLL_ERR_NO_HEAD_LOADER = 0xF0248002u;
constexpr AL_Status TOLL_ERR_DATA_AREA_SMALL = 0xF0248003u;
constexpr AL_Status TOLL_ERR_NO_GATES = 0xF0248004u;
constexpr AL_Status TOLL_ERR_CANNOT_OPEN = 0xF0248005u;
constexpr AL_Status TOLL_ERR_FILE_MISSING = 0xF0248006u;

// Fee codes, answered in place of a fee.
constexpr int16_t TOLL_FEE_UNKNOWN_GATE = -20;
constexpr int16_t TOLL_FEE_OTHER_GROUP = -22;
constexpr int16_t TOLL_FEE_SAME_GATE = -23;
constexpr int16_t TOLL_FEE_NOT_LOADED = -32;
constexpr int16_t TOLL_FEE_SEEK_FAILED = -33;
constexpr int16_t TOLL_FEE_READ_FAILED = -34;
// Codes of the route toll calculation.
constexpr int16_t TOLL_CODE_INCONSISTENT = -8;
constexpr int16_t TOLL_CODE_UNPAIRED = -9;
constexpr int16_t TOLL_CODE_OPEN_AT_END = -24;
constexpr int16_t TOLL_CODE_GATE_ONLY = -25;
constexpr int16_t TOLL_CODE_OVERFLOW = -30;

// The head's memory block: the kind word at its start, the head from 1,024 bytes in.
constexpr uint32_t TOLL_HEAD_BLOCK_ID = 0x1102001Fu;
constexpr uint32_t TOLL_HEAD_BLOCK_OFFSET = 1024;
constexpr uint32_t TOLL_HEAD_SIZE = 14336;
constexpr uint32_t TOLL_HEADER_SIZE = 20;
constexpr uint32_t TOLL_GATE_ENTRY_SIZE = 8;
constexpr uint32_t TOLL_GROUP_RECORD_SIZE = 6;
constexpr uint32_t TOLL_TABLE_ENTRY_SIZE = 4;
// A table object's work area: the route toll result first, the fee data area behind it.
constexpr uint32_t TOLL_WORK_AREA_SIZE = 35784;
constexpr uint32_t TOLL_RESULT_AREA_SIZE = 1020;
constexpr uint32_t TOLL_MIN_DATA_AREA = 528;

// Header words (offsets in the head).
constexpr uint32_t TOLL_H_GATE_COUNT = 0;
constexpr uint32_t TOLL_H_GATES = 2;
constexpr uint32_t TOLL_H_LIST_COUNT = 4;
constexpr uint32_t TOLL_H_LISTS = 6;
constexpr uint32_t TOLL_H_GROUP_COUNT = 8;
constexpr uint32_t TOLL_H_GROUPS = 10;
constexpr uint32_t TOLL_H_TABLE_A_COUNT = 12;
constexpr uint32_t TOLL_H_TABLE_A = 14;
constexpr uint32_t TOLL_H_TABLE_B_COUNT = 16;
constexpr uint32_t TOLL_H_TABLE_B = 18;
// Gate index entry.
constexpr uint32_t TOLL_G_NUMBER = 0;
constexpr uint32_t TOLL_G_FLAGS = 2;
constexpr uint32_t TOLL_G_GROUP = 3;
constexpr uint32_t TOLL_G_POSITION = 4;
constexpr uint32_t TOLL_G_VALUE = 6;
constexpr uint8_t TOLL_GATE_FLAG_B = 0x80;
constexpr uint8_t TOLL_GATE_FLAG_A = 0x40;
// Group record.
constexpr uint32_t TOLL_R_GATES = 0;
constexpr uint32_t TOLL_R_BLOCK = 2;
constexpr uint32_t TOLL_R_OFFSET = 4;

// The route toll result (little-endian, copied raw into the route's toll list).
constexpr uint32_t TOLL_RESULT_SIZE = 516;
constexpr uint32_t TOLL_RESULT_RECORDS = 64;
constexpr uint32_t TOLL_RESULT_RECORD_SIZE = 8;
constexpr uint32_t TOLL_X_COUNT = 0;
constexpr uint32_t TOLL_X_TOTAL = 2;
constexpr uint32_t TOLL_X_RECORDS = 4;
constexpr uint32_t TOLL_X_ENTRY = 0;  // record fields
constexpr uint32_t TOLL_X_EXIT = 2;
constexpr uint32_t TOLL_X_VALUE = 4;
constexpr uint32_t TOLL_X_FLAG_B = 6;
constexpr uint32_t TOLL_X_FLAG_A = 7;

// A gate of a route's sequence: the flag word (only its high byte counts) and the gate number.
struct TollGate {
  uint16_t flags;
  uint16_t number;
};

// The file block of a table object: the table file opened for fee reads.
class CTollControlBlock {
 public:
  struct State {
    uint32_t workAreaSize = 0;
    uint8_t* workArea = nullptr;
    uint32_t callerWord = 0;
    uint8_t tableLoaded = 0;
    uint32_t furtherWord = 0;
    uint8_t* resultArea = nullptr;
    uint32_t dataSize = 0;
    uint8_t* dataStart = nullptr;
    // The loaded head, converted, and how many of its bytes are in memory.
    const uint8_t* head = nullptr;
    uint32_t headSize = 0;
    void* listHead = nullptr;
  };

  CTollControlBlock();
  ~CTollControlBlock();
  CTollControlBlock(const CTollControlBlock&) = delete;
  CTollControlBlock& operator=(const CTollControlBlock&) = delete;

  // The caller's work area (35,784 bytes as the route writer gives it) and its word.
  void SetWorkArea(uint8_t* area, uint32_t size, uint32_t callerWord);

  // 1 when the file can be read: an existing file object is closed and deleted first.
  int Open(const WCHAR* path);
  void Close();
  // Origin 0 the file start, 1 the current position, 2 the end; 1, or 0 outside the file.
  int Seek(int64_t offset, uint32_t origin);
  // Reads count items of size bytes at the position; 1 only when all of them were read.
  int Read(void* buffer, uint32_t size, uint32_t count);
  bool IsOpen() const { return file_ != nullptr; }
  State* GetState() { return &state_; }

 private:
  KWI_FileReader* file_ = nullptr;
  WCHAR path_[260] = {};
  uint32_t fileSize_ = 0;
  uint64_t position_ = 0;
  State state_;
};

// Reads the head of a table into the head memory block.
class LoadTollHeadBase {
 public:
  LoadTollHeadBase() = default;
  virtual ~LoadTollHeadBase();
  LoadTollHeadBase(const LoadTollHeadBase&) = delete;
  LoadTollHeadBase& operator=(const LoadTollHeadBase&) = delete;

  // Takes the head memory block (once): 1 with the block, 0 without it.
  int AttachArea();
  // Loads the head of the kind set before: 1, or 0 with the failure reported.
  virtual int Load();
  virtual uint16_t GetKind() const;
  // Also forgets the loaded head, so that the next Load reads it again.
  virtual void SetKind(uint16_t kind);
  // The file of a kind: false, with path emptied, when it does not fit 260 characters.
  virtual bool GetFileName(uint16_t kind, WCHAR* path) const;

  const WCHAR* GetPath() const { return path_; }
  const uint8_t* GetHead() const { return head_; }
  uint32_t GetHeadSize() const { return headSize_; }
  bool IsLoaded() const { return loaded_ != 0; }

 protected:
  int LoadKind(uint16_t kind);

 private:
  const uint8_t* head_ = nullptr;
  uint8_t* kindWord_ = nullptr;
  WCHAR path_[260] = {};
  uint8_t loaded_ = 0;
  uint8_t* headBuffer_ = nullptr;
  uint32_t blockSize_ = 0;
  uint32_t headSize_ = 0;  // bytes of the head read into memory
  AL_MemBlockHandle* block_ = nullptr;
};

// The loader the manager makes: table files live in the map data folder, and every load reads
// TOLL.TBL again, so that a table replaced on the card is seen at the next route.
class TollHeadLoader : public LoadTollHeadBase {
 public:
  int Load() override;
  bool GetFileName(uint16_t kind, WCHAR* path) const override;
};

class TollTableDataManagerBase : public RootObject {
 public:
  TollTableDataManagerBase() = default;
  ~TollTableDataManagerBase() override;

  virtual void CreateHeadLoader();
  virtual void AttachHeadArea();
  virtual void Reserved() {}
  virtual int LoadTable(CTollControlBlock* table);
  virtual CTollControlBlock::State* UnloadTable(CTollControlBlock* table);
  // The toll list of a gate sequence in the table's result area; null without a gate list.
  virtual uint8_t* CalcRouteToll(CTollControlBlock* table, int16_t gateCount, const TollGate* gates);
  // Converts a head read from the file into machine order in place, as far as it lies within the
  // bytes read; 1 when at least the header was there.
  virtual int SwapHeader(uint8_t* head, uint32_t size);
  virtual uint16_t GetHeadKind();

  // The gate index entry of a number (bit 15 tried again without it only where said), or null.
  static const uint8_t* FindGate(const CTollControlBlock::State* state, uint16_t gate);
  static int IsGateKnown(const CTollControlBlock::State* state, uint16_t gate);
  // Fee from the entry gate to the exit gate (exit 0: the entry gate's flat fee), or a fee code.
  // flagB is only ever set; flagA takes the journey's flags once the entry gate is found.
  static int16_t GetFee(CTollControlBlock* table, uint16_t entryGate, uint16_t exitGate, uint8_t* flagB,
                        uint8_t* flagA);
  static int IsGateListed(const CTollControlBlock::State* state, uint16_t gate, uint16_t otherGate);
  // File offset of the fee from position e to position x in a group of n gates.
  static uint64_t FeeOffset(uint16_t block, uint16_t offset, uint32_t n, uint32_t e, uint32_t x);

  LoadTollHeadBase* GetHeadLoader() const { return loader_; }
  bool IsAttached() const { return attached_ != 0; }

 private:
  LoadTollHeadBase* loader_ = nullptr;
  uint8_t attached_ = 0;
};

class TollTableDataManager : public TollTableDataManagerBase {};

// The process-wide way to the toll table data manager.
class TollControl : public RootObject {
 public:
  TollControl() = default;
  ~TollControl() override = default;

  virtual void CreateHeadLoader();
  virtual void AttachHeadArea();
  virtual void Reserved();
  virtual int LoadTable(CTollControlBlock* table);
  virtual void UnloadTable(CTollControlBlock* table);
  virtual uint8_t* CalcRouteToll(CTollControlBlock* table, int16_t gateCount, const TollGate* gates);
  virtual int SwapHeader(uint8_t* head, uint32_t size);
  virtual uint16_t GetHeadKind();

  void SetManager(TollTableDataManagerBase* manager) { manager_ = manager; }
  TollTableDataManagerBase* GetManager() const { return manager_; }

 private:
  TollTableDataManagerBase* manager_ = nullptr;
};

// The getter pair through which the singleton is made and released; the default getter makes the
// control and its manager through the manager factory.
using TollControl_Getter = TollControl* (*)();
using TollControl_Release = void (*)();
void TollControl_SetGetterPair(TollControl_Getter get, TollControl_Release release);
using TollManager_Factory = TollTableDataManagerBase* (*)();
using TollLoader_Factory = LoadTollHeadBase* (*)();
void TollControl_SetFactories(TollManager_Factory manager, TollLoader_Factory loader);

TollControl* TollControl_GetInstance();
void TollControl_Destroy();
