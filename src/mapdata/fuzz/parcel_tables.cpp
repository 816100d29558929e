// Any bytes given to the parcel directory and division-table reader and to the three file tables'
// loaders and readers: each must answer a result or a failure code, never read or write outside.
// The first byte picks the reader. Started with a corpus folder, it first writes the writer's own
// directory blocks and tables there as seeds.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapdata/kwi_parcelserver.h"
#include "mapdata/kwi_startup.h"
#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "mapwriter/kwi_writer.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {
std::string g_root;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string SeedDirectory(uint8_t type, bool divided) {
  KWW_DirectoryBlock dir;
  dir.type = type;
  for (int n = 0; n < 4; ++n) {
    KWW_ParcelEntry e;
    e.file = "PD010.KWI";
    if (n == 1 && divided) {
      e.kind = KWW_ParcelEntry::kDivided;
      e.tableType = type == 100 ? 100 : 0;
      e.subBlocks.assign(4, std::string(64, 'x'));
    } else if (n != 3) {
      e.kind = KWW_ParcelEntry::kSingle;
      e.data = std::string(100, 'y');
    }
    dir.parcels.push_back(e);
  }
  KWW_NamedFiles named;
  KWW_CellBlock out;
  std::string error;
  KWW_DirectoryBlockBytes(dir, 0, 512, 4096, &named, &out, &error);
  return out.block;
}

void Setup() {
  std::string templ = TempFolderBase() + "/orvik-fuzz-mapdata-XXXXXX";
  const char* made = mkdtemp(templ.data());
  if (!made) abort();
  g_root = made;
  Host_SetDeviceRoot(g_root);
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  AL_MemorySystem_Start();
  // A data set of one level with 2 x 2 parcels, so that the directory reader has a level to divide.
  KWW_DataSet set;
  set.west = 139 * 921600;
  set.south = 35 * 921600;
  set.east = set.west + 57600;
  set.north = set.south + 38400;
  KWW_Level l;
  l.grid3 = {2, 2};
  set.levels = {l};
  KWW_Output out;
  std::string error;
  if (!KWW_Build(set, &out, &error)) abort();
  for (auto& [name, bytes] : out.files) WriteFile(g_root + "/Storage Card/kiwi/" + name, bytes);
  KWI_DataInit::Instance()->LoadAllData();
  if (!KWI_MgmtData().IsLoaded()) abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Setup();
  for (int i = 1; i < *argc; ++i) {
    std::string dir = (*argv)[i];
    if (dir.empty() || dir[0] == '-' || !std::filesystem::is_directory(dir)) continue;
    std::vector<std::pair<std::string, std::string>> seeds = {
        {"dir0", std::string(1, '\0') + SeedDirectory(0, true)},
        {"dir1", std::string(1, '\0') + SeedDirectory(1, false)},
        {"dir100", std::string(1, '\0') + SeedDirectory(100, true)},
        {"facil", std::string(1, '\1') + KWW_FacilityTable({{1, "A"}, {5, "Hakone"}, {0x7FFF, "Z"}})},
        {"road", std::string(1, '\2') + KWW_RoadTable({"Route 1", "Bayshore", ""})},
        {"hwyid", std::string(1, '\3') + KWW_HwyIdTable({{1, 2}, {7, 9}, {0xFFFFFFFFu, 3}})},
    };
    for (auto& [name, bytes] : seeds) WriteFile(dir + "/seed_" + name, bytes);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  uint8_t pick = data[0] & 3;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (pick == 0) {
    // The directory block as the server holds it: whole, in host word order, in memory of its own.
    std::vector<uint8_t> block(body.begin(), body.end());
    KWI_SwapWords(block.data(), static_cast<int32_t>(block.size() / 2));
    KWI_ParcelServer* s = KWI_ParcelServer::Instance();
    KWI_BlockDivision d;
    for (int32_t mode = 0; mode < 2; ++mode)
      for (int32_t n = 0; n < 5; ++n)
        s->ParseDirectory(block.data(), static_cast<uint32_t>(block.size()), n, 0, mode, &d,
                          u"\\Storage Card\\kiwi\\ALLDATA.KWI");
    return 0;
  }
  KWI_TableData::ResetLoaded();
  KWI_RoadTableData::ResetLoaded();
  KWI_HwyIdTableData::ResetLoaded();
  WCHAR text[40];
  if (pick == 1) {
    WriteFile(g_root + "/Storage Card/kiwi/FACIL.TBL", body);
    KWI_FacilityFront f;
    if (f.Load(u"\\Storage Card\\kiwi\\FACIL.TBL"))
      for (uint32_t k : {0u, 1u, 5u, 0x8005u, 0x7FFFu}) f.Read(k, text, 40);
  } else if (pick == 2) {
    WriteFile(g_root + "/Storage Card/kiwi/ROAD.TBL", body);
    KWI_RoadTable r;
    if (r.Load(u"\\Storage Card\\kiwi\\ROAD.TBL"))
      for (uint32_t k : {0u, 1u, 2u, 3u, 0x3FFFu}) r.Read(k, text, 40);
  } else {
    WriteFile(g_root + "/00/MAP/HWYID.TBL", body);
    KWI_HwyIdTable h;
    uint32_t v;
    if (h.Load(KWI_HWYID_PATH))
      for (uint32_t k : {0u, 1u, 7u, 0xFFFFFFFFu}) h.Lookup(k, &v);
  }
  AL_FileAccess::GetInstance()->Close();
  return 0;
}
