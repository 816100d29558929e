#include "mapdata/kwi_startup.h"

#include <new>
#include <string>

#include "mapdata/kwi_tables.h"
#include "platform/file_access.h"

namespace {
// Paths are built in buffers of 128 characters; a longer one is not used.
bool FitsPath(const std::u16string& path) { return !path.empty() && path.size() < KWI_PATH_CHARS; }

std::u16string RootPath(const WCHAR* name) { return DataRoot_Get() + name; }
}  // namespace

KWI_DataInit* KWI_DataInit::s_instance = nullptr;

KWI_DataInit* KWI_DataInit::Instance() {
  if (!s_instance) s_instance = new (std::nothrow) KWI_DataInit();
  return s_instance;
}

void KWI_DataInit::Destroy() {
  delete s_instance;
  s_instance = nullptr;
}

bool KWI_DataInit::LoadAllData() {
  std::u16string path = RootPath(u"ALLDATA.KWI");
  KWI_AllDataHeaderFront header;
  if (FitsPath(path) && header.Load(path.c_str())) {
    KWI_DirEntry entry;
    // An empty name in the directory already comes back as the header's own file name.
    if (header.GetDirEntry(&entry, 0)) {
      std::u16string mgmtPath = RootPath(entry.name[0] ? entry.name : u"ALLDATA.KWI");
      KWI_MgmtDataFront mgmt;
      if (FitsPath(mgmtPath) && entry.size > 0 && entry.size <= 0xFFFFFFFFll &&
          mgmt.Load(mgmtPath.c_str(), static_cast<uint32_t>(entry.size), entry.offset)) {
        KWI_BuildLevelTable(mgmt.GetData(), mgmt.GetSize(), header.GetSizeUnit(), header.GetAddrUnit());
      }
    }
  }
  Run();
  return true;
}

void KWI_DataInit::LoadNetworkAndTables() {
  {
    KWI_AllDataHeaderFront header;
    KWI_DirEntry entry;
    if (header.IsLoaded() && header.GetDirEntry(&entry, 1)) {
      std::u16string path = RootPath(entry.name[0] ? entry.name : u"ALLDATA.KWI");
      KWI_NetIndexFront index;
      if (FitsPath(path) && entry.size > 0 && entry.size <= 0xFFFFFFFFll &&
          index.Load(path.c_str(), static_cast<uint32_t>(entry.size), entry.offset)) {
        KWI_NetFileEntry table;
        if (index.GetFileTableEntry(&table) && table.size > 0 && table.size <= 0xFFFFFFFFll) {
          // A plain name lies in the map root; a name left empty in the index is the index's own path.
          std::u16string tablePath = KWI_IsPlainFileName(table.path) ? RootPath(table.path)
                                                                     : std::u16string(table.path);
          KWI_NetFileTableFront files;
          if (FitsPath(tablePath)) files.Load(tablePath.c_str(), static_cast<uint32_t>(table.size), table.offset);
        }
      }
    }
  }
  std::u16string facility = RootPath(u"FACIL.TBL");
  if (FitsPath(facility)) KWI_FacilityFront().Load(facility.c_str());
  std::u16string road = RootPath(u"ROAD.TBL");
  if (FitsPath(road)) KWI_RoadTable().Load(road.c_str());
  KWI_HwyIdTable().Load(KWI_HWYID_PATH);
}
