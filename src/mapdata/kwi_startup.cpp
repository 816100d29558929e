#include "mapdata/kwi_startup.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include "mapdata/kwi_tables.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {
std::atomic<KWI_DamageListener> gDamageListener{nullptr};

// The size of a file that is there; false when there is none (no damage: the card lacks it).
bool SizeOf(const std::u16string& path, uint64_t* size) { return AL_File_SizeOf(path, size); }

// Told as damage of the data the route search reads, to the map data's own listener.
void Damaged(const std::u16string& path, const std::u16string& what) {
  AL_File_TellDamageTo(gDamageListener, LOG_CAT_MAP, path, what);
}

std::u16string Number(uint64_t value) { return WStr_FromUtf8(std::to_string(value)); }

// Whether the part at offset of size bytes lies inside the file at path (told when it does not).
void CheckPart(const std::u16string& path, const std::u16string& part, int64_t offset, int64_t size) {
  uint64_t fileSize = 0;
  if (!SizeOf(path, &fileSize) || offset < 0 || size <= 0) return;
  if (static_cast<uint64_t>(offset) <= fileSize && static_cast<uint64_t>(size) <= fileSize - offset) return;
  Damaged(path, part + u" at " + Number(static_cast<uint64_t>(offset)) + u" (" + Number(static_cast<uint64_t>(size)) +
                    u" bytes) lies beyond the file's end (the file has " + Number(fileSize) + u" bytes)");
}

// Paths are built in buffers of 128 characters; a longer one is not used.
bool FitsPath(const std::u16string& path) { return !path.empty() && path.size() < KWI_PATH_CHARS; }

// Every network data unit the table names must start inside its file and end with it; a unit's size
// is kept in whole size units, so the last one of a file may pass its end by less than one unit. A
// network file cut past its table is told here, once, rather than found as "no route" by each search.
void CheckNetworkUnits(KWI_NetIndexBase& index, KWI_NetFileTableBase& files, int64_t sizeUnit) {
  const int32_t mode = index.GetFileMode();
  const int32_t levels = index.GetLevelEntryCount();
  const int64_t tableSize = files.GetSize();
  std::u16string sizedPath;
  uint64_t fileSize = 0;
  bool sized = false;
  int64_t position = 0;
  for (int32_t i = 0; i < levels && position < tableSize; ++i) {
    const int32_t count = index.GetFileEntryCount(i);
    const int32_t entrySize = index.GetFileEntrySize(i);
    if (count < 0 || entrySize <= 0) return;
    for (int32_t unit = 0; unit < count && position < tableSize; ++unit, position += entrySize) {
      KWI_NetFileEntry entry;
      if (!files.GetEntry(position, mode, &entry) || entry.size < 1) continue;
      const std::u16string path = entry.path;
      if (path != sizedPath) {
        sizedPath = path;
        sized = FitsPath(path) && SizeOf(path, &fileSize);
      }
      if (!sized) continue;
      const bool inside = entry.offset >= 0 && static_cast<uint64_t>(entry.offset) < fileSize &&
                          static_cast<uint64_t>(entry.size) < fileSize - static_cast<uint64_t>(entry.offset) + sizeUnit;
      if (inside) continue;
      Damaged(path, u"network unit " + Number(static_cast<uint32_t>(unit)) + u" of level " +
                        Number(static_cast<uint32_t>(index.GetLevelCodeAt(i))) + u" at " +
                        Number(static_cast<uint64_t>(entry.offset)) + u" (" + Number(static_cast<uint64_t>(entry.size)) +
                        u" bytes) lies beyond the file's end (the file has " + Number(fileSize) + u" bytes)");
    }
  }
}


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

void KWI_SetDamageListener(KWI_DamageListener listener) { gDamageListener = listener; }

void KWI_ForgetDamageForTest() { AL_File_ForgetDamageForTest(); }

bool KWI_DataInit::LoadAllData() {
  std::u16string path = RootPath(u"ALLDATA.KWI");
  KWI_AllDataHeaderFront header;
  const bool loaded = FitsPath(path) && header.Load(path.c_str());
  uint64_t size = 0;
  if (!loaded && FitsPath(path) && SizeOf(path, &size))
    Damaged(path, u"the header (" + Number(KWI_HEADER_SIZE) + u" bytes) cannot be read (the file has " + Number(size) +
                      u" bytes)");
  if (loaded) {
    // Every part the directory names must lie inside its file: a card cut short is told here, once,
    // rather than found as "no route" by each search.
    for (int32_t kind = 0; kind < KWI_DIR_KINDS; ++kind) {
      KWI_DirEntry part;
      if (!header.GetDirEntry(&part, kind)) continue;
      const std::u16string file = RootPath(part.name[0] ? part.name : u"ALLDATA.KWI");
      if (FitsPath(file))
        CheckPart(file, u"the part of directory entry " + Number(static_cast<uint32_t>(kind)), part.offset, part.size);
    }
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
          if (FitsPath(tablePath)) {
            CheckPart(tablePath, u"the network file table", table.offset, table.size);
            if (files.Load(tablePath.c_str(), static_cast<uint32_t>(table.size), table.offset))
              CheckNetworkUnits(index, files, std::max<int64_t>(header.SizeToBytes(1), 1));
          }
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
