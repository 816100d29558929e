// Any bytes as one of the map data set's files, read as the program reads it: the first byte picks
// the file (0: EXTDATA.KWI, its index loaded and attributes asked for at places inside and outside
// its area; 1: NET.KWI under a sound ALLDATA.KWI whose route network index names it, its file table
// loaded and every unit the table lists checked against the file at start; 2: ALLDATA.KWI itself,
// started as the program starts it: its header, the parts its directory names checked against their
// files, the management data and the level table, then the network and the tables). Each reader
// answers or fails with its code, never reading outside the file. One target for the three keeps the
// shared fuzzing time. Started with a corpus folder, it first writes the writer's own files
// there as seeds.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapdata/kwi_extdata.h"
#include "mapdata/kwi_header.h"
#include "mapdata/kwi_mgmt.h"
#include "mapdata/kwi_netindex.h"
#include "mapdata/kwi_startup.h"
#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_netwriter.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "mapwriter/kwi_writer.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {
std::string g_net;  // the writer's NET.KWI
std::string g_all;  // and its ALLDATA.KWI


void WriteSeed(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The extension data's area: 2 x 2 stage-1 cells with one record each, holding id 7.
constexpr int32_t kW = 32 * 4000, kS = 32 * 9000, kE = kW + 51200, kN = kS + 25600;

std::string ExtSeed() {
  KWW_ExtSet set;
  set.west = kW;
  set.south = kS;
  set.east = kE;
  set.north = kN;
  set.stages[0] = {2, 2};
  for (int c1 = 0; c1 < 4; ++c1) {
    KWW_ExtItem item;
    item.id = 7;
    item.hasExtension = true;
    item.attribute = static_cast<uint16_t>(0x100 + c1);
    KWW_ExtRecord record;
    record.entries = {{1, {item}}};
    set.cells[c1].resize(1);
    set.cells[c1][0].resize(1);
    set.cells[c1][0][0].kind = KWW_ExtCell::kRecord;
    set.cells[c1][0][0].record = record;
  }
  std::string bytes, error;
  if (!KWW_ExtDataFile(set, &bytes, &error)) abort();
  return bytes;
}

// A data set of grid square 5339 whose route network index names NET.KWI, with two levels of units.
void WriteNetworkSet() {
  KWW_NetSet n;
  n.tableFile = "NET.KWI";
  KWW_NetLevel a, b;
  a.code = 2;
  a.units = {std::string(40, '\x12'), std::string(3000, '\x11')};
  b.code = 4;
  b.units = {std::string(2000, '\x22')};
  n.levels = {a, b};
  KWW_NetOutput net;
  std::string error;
  if (!KWW_BuildNetwork(n, 512, 4096, 0, &net, &error)) abort();
  KWW_DataSet set = KWW_GridSquareDataSet(5339);
  set.unitS = 512;
  set.items.push_back({1, "", net.index});
  KWW_Output out;
  if (!KWW_Build(set, &out, &error)) abort();
  for (auto& [name, bytes] : net.files) out.files[name] = bytes;
  for (auto& [name, bytes] : out.files) RunDeviceRoot().Write("Storage Card/kiwi/" + name, bytes);
  g_net = out.files.at("NET.KWI");
  g_all = out.files.at("ALLDATA.KWI");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (RunDeviceRoot().root().empty()) abort();
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  AL_MemorySystem_Start();
  WriteNetworkSet();
  KWI_DataInit::Instance()->LoadAllData();
  if (!KWI_AllDataHeader().IsLoaded()) abort();
  for (int i = 1; i < *argc; ++i) {
    std::string dir = (*argv)[i];
    if (dir.empty() || dir[0] == '-' || !std::filesystem::is_directory(dir)) continue;
    WriteSeed(dir + "/seed_extdata", std::string(1, '\0') + ExtSeed());
    WriteSeed(dir + "/seed_net", std::string(1, '\1') + g_net);
    WriteSeed(dir + "/seed_alldata", std::string(1, '\2') + g_all);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Each input is a card of its own: its damage is told anew.
  AL_File_ForgetDamageForTest();
  KWI_ForgetDamageForTest();
  const int pick = data[0] % 3;
  if (pick == 2) {
    // The data set starts from these bytes, then from the sound file again, which the other picks
    // read under.
    for (const std::string* all : {&body, static_cast<const std::string*>(&g_all)}) {
      RunDeviceRoot().Write("Storage Card/kiwi/ALLDATA.KWI", *all);
      KWI_AllDataHeader::ResetLoaded();
      KWI_MgmtData::ResetLoaded();
      KWI_NetIndex::ResetLoaded();
      KWI_NetFileTable::ResetLoaded();
      KWI_ResetStartupTables();
      KWI_DataInit::Instance()->LoadAllData();
      AL_FileAccess::GetInstance()->Close();
    }
    if (!KWI_AllDataHeader().IsLoaded()) abort();
  } else if (pick == 0) {
    RunDeviceRoot().Write("Storage Card/kiwi/EXTDATA.KWI", body);
    EXTDATA_Token* token = EXTDATA_Init();
    const int32_t lons[] = {kW - 1, kW, kW + 100, kW + 25600, kE - 1, kE};
    const int32_t lats[] = {kS - 1, kS, kS + 100, kS + 12800, kN - 1, kN};
    for (int32_t lon : lons)
      for (int32_t lat : lats)
        for (uint32_t id : {0u, 7u, 8u}) (void)EXTDATA_Query(token, GEO_Pair{lon, lat}, id);
    EXTDATA_Term();
  } else {
    RunDeviceRoot().Write("Storage Card/kiwi/NET.KWI", body);
    KWI_NetIndex::ResetLoaded();
    KWI_NetFileTable::ResetLoaded();
    KWI_ResetStartupTables();
    KWI_DataInit::Instance()->LoadNetworkAndTables();
  }
  AL_FileAccess::GetInstance()->Close();
  return 0;
}
