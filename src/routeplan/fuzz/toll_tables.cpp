// Any bytes as the toll table TOLL.TBL: the head is loaded and converted, then fees, gate checks and
// gate lists are asked for between gates the head names and some it does not. Each answer is a fee or
// a failure code, never a read or write outside the head, the file or the work area. Started with a
// corpus folder, it first writes the writer's own tables there as seeds.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapwriter/kwi_tollwriter.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/path_toll_table.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {
TollControl* g_control = nullptr;
std::vector<uint8_t> g_work(TOLL_WORK_AREA_SIZE);


void WriteSeed(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

KWW_TollGate Gate(uint16_t number, uint8_t group, int16_t position, int list = -1) {
  KWW_TollGate g;
  g.number = number;
  g.group = group;
  g.position = position;
  g.list = list;
  return g;
}

std::string Seed(uint16_t matrixBlock) {
  KWW_TollTable t;
  t.gates = {Gate(100, 1, 0), Gate(101, 1, 1), Gate(102, 1, 2, 0), Gate(200, 2, 0), Gate(201, 2, 1)};
  t.lists = {{100, 201}};
  for (size_t n : {3u, 2u}) {
    KWW_TollGroup g;
    g.fees.assign(n, std::vector<int16_t>(n, 120));
    t.groups.push_back(g);
  }
  t.tableA = {{1, 2}};
  t.tableB = {{3, 4}};
  t.matrixBlock = matrixBlock;
  std::string bytes, error;
  if (!KWW_TollTableFile(t, &bytes, &error)) abort();
  return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (RunDeviceRoot().root().empty()) abort();
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  AL_MemorySystem_Start();
  g_control = TollControl_GetInstance();
  if (!g_control) abort();
  g_control->CreateHeadLoader();
  g_control->AttachHeadArea();
  for (int i = 1; i < *argc; ++i) {
    std::string dir = (*argv)[i];
    if (dir.empty() || dir[0] == '-' || !std::filesystem::is_directory(dir)) continue;
    WriteSeed(dir + "/seed_toll", Seed(0));
    WriteSeed(dir + "/seed_toll_block1", Seed(1));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  RunDeviceRoot().Write("Storage Card/kiwi/TOLL.TBL", std::string(reinterpret_cast<const char*>(data), size));
  CTollControlBlock table;
  table.SetWorkArea(g_work.data(), TOLL_WORK_AREA_SIZE, 1);
  if (g_control->LoadTable(&table) == 1) {
    const uint16_t gates[] = {0, 100, 101, 102, 200, 201, 0x8000 | 100, 0xFFFF};
    const CTollControlBlock::State* s = table.GetState();
    for (uint16_t entry : gates) {
      (void)TollTableDataManagerBase::IsGateKnown(s, entry);
      for (uint16_t exit : gates) {
        uint8_t flagB = 0, flagA = 0;
        (void)TollTableDataManagerBase::GetFee(&table, entry, exit, &flagB, &flagA);
        (void)TollTableDataManagerBase::IsGateListed(s, entry, exit);
      }
    }
    g_control->UnloadTable(&table);
  }
  table.Close();
  // A damaged table is told once per run; each input is a card of its own.
  AL_File_ForgetDamageForTest();
  AL_FileAccess::GetInstance()->Close();
  return 0;
}
