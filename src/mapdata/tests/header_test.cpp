/*
 * Checks how KWI_AllDataHeader reads ALLDATA.KWI: its units, directory entries, version text,
 * keys, region, flags and id block. A test puts a header on the temporary device, loads it and
 * compares what the getters return. The bytes come either from HandHeader and PutEntry, which fix
 * the layout by hand, or from the writer through Build. Loaded data sits in one block shared by
 * the header objects, so a test that loads several files in turn calls ResetTables before each.
 */
#include <cstring>
#include <iterator>

#include "kwi_fixture.h"
#include "mapwriter/be_bytes.h"
#include "wincompat/host.h"

namespace {
// A header written field by field from the byte table, independent of the writer.
std::string HandHeader(uint16_t s, uint16_t a, const std::string& version) {
  std::string h(4096, '\0');
  std::memcpy(&h[64], "DATAID000001", 12);
  // Only the characters are copied; the zero fill ends the text.
  std::memcpy(&h[224], version.data(), version.size());
  // Both units are big-endian 16-bit values, the size unit first: 2048 is stored as 08 00.
  h[472] = static_cast<char>(s >> 8);
  h[473] = static_cast<char>(s);
  h[474] = static_cast<char>(a >> 8);
  h[475] = static_cast<char>(a);
  return h;
}

void PutEntry(std::string* h, int kind, uint32_t address, uint16_t size, const std::u16string& name) {
  // Entries are 18 bytes each: a 4-byte address, a 2-byte size and a 12-byte name. Kind 5 starts
  // at 2048 + 90 = 2138.
  size_t e = 2048 + 18 * kind;
  for (int i = 0; i < 4; ++i) (*h)[e + i] = static_cast<char>(address >> (24 - 8 * i));
  (*h)[e + 4] = static_cast<char>(size >> 8);
  (*h)[e + 5] = static_cast<char>(size);
  // The field holds six UTF-16 units. A shorter name ends in the zero fill; a six-unit name such
  // as MG0AB1 fills the field and has no terminator in the file.
  for (size_t i = 0; i < name.size() && i < 6; ++i) {
    (*h)[e + 6 + 2 * i] = static_cast<char>(name[i] & 0xFF);  // little-endian units
    (*h)[e + 7 + 2 * i] = static_cast<char>(name[i] >> 8);
  }
}

// Reads up to the first zero unit, so GetDirEntry has to terminate even a name that filled its
// field.
std::u16string Name(const KWI_DirEntry& e) { return std::u16string(e.name); }
}  // namespace

class HeaderTest : public KwiTest {};

// The value for "not loaded" differs by getter: the month-like 255 of DMNT and TMNT and the 2 of
// DKNM stand beside -1 and 0. Results are widened to int64_t so that one table can hold them.
TEST_F(HeaderTest, ReadersBeforeLoadGiveTheirNotLoadedValues) {
  KWI_AllDataHeader h;
  KWI_DirEntry e;
  KWI_IdBlock id;
  uint8_t buf[128];
  KWI_DataVersion v;
  int32_t region;
  struct Case {
    const char* what;
    int64_t got;
    int64_t expected;
  } cases[] = {
      {"extra area", h.GetExtraArea() != nullptr, 0},
      {"key area", h.GetKeyArea() != nullptr, 0},
      {"AddrToOffset", h.AddrToOffset(0x100), -1},
      {"SizeToBytes", h.SizeToBytes(1), -1},
      {"GetDirEntry", h.GetDirEntry(&e, 0), 0},
      {"size unit", h.GetSizeUnit(), -1},
      {"address unit", h.GetAddrUnit(), -1},
      {"id block 1", h.GetIdBlock1(&id), 0},
      {"info text", h.GetInfoText(buf), 0},
      {"version text", h.GetVersionText(buf), 0},
      {"region text", h.GetRegionText(buf), 0},
      {"region", h.GetRegion(&region), 0},
      {"data version", h.GetDataVersion(&v), 0},
      {"option flag 7", h.GetOptionFlag7(), -1},
      {"DYER", h.GetKeyDYER(), -1},
      {"DMNT", h.GetKeyDMNT(), 255},
      {"TYER", h.GetKeyTYER(), -1},
      {"TMNT", h.GetKeyTMNT(), 255},
      {"VDID", h.GetKeyVDID(), -1},
      {"DKNM", h.GetKeyDKNM(), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.what;
  }
  // Load was not called, yet the status already reports a file error.
  EXPECT_EQ(h.GetStatus(), KWI_ST_FILE);
  EXPECT_EQ(h.GetData(), nullptr);
}

// A failed load leaves the object unloaded and does not stop a later one. After a has loaded, b
// reads the units without a Load of its own.
TEST_F(HeaderTest, LoadsOnceIntoItsBlockForEveryObject) {
  WriteFiles(Build(SampleSet()));
  KWI_AllDataHeader missing;
  EXPECT_EQ(missing.Load(u"\\Storage Card\\kiwi\\NOSUCH.KWI"), 0);
  EXPECT_EQ(missing.GetStatus(), KWI_ST_FILE);
  EXPECT_FALSE(missing.IsLoaded());

  KWI_AllDataHeader a;
  ASSERT_EQ(a.Load(kAllDataPath), 1);
  EXPECT_EQ(a.GetData(), KWI_HeaderBlockAddr());
  EXPECT_EQ(a.GetSize(), 4096u);
  KWI_AllDataHeader b;  // a view on the same block
  EXPECT_EQ(b.GetSizeUnit(), 2048);
  EXPECT_EQ(b.GetAddrUnit(), 4096);

  Host_ResetFileStats();
  EXPECT_EQ(b.Load(u"\\Storage Card\\kiwi\\NOSUCH.KWI"), 1);
  EXPECT_EQ(b.GetStatus(), 0u);
  EXPECT_EQ(Host_GetFileStats().reads, 0u);
  // Failed opens are counted too, so a zero sum shows that the missing path was not even tried.
  EXPECT_EQ(Host_GetFileStats().opens + Host_GetFileStats().openFails, 0u);
}

TEST_F(HeaderTest, AddressRuleAndDirectoryNames) {
  std::string h = HandHeader(2048, 4096, "DATA VERSION 07/10/05/12");
  PutEntry(&h, 0, 0x12345, 3, u"MG0AB1");  // 0x123 blocks, sub-step 0x45 & 63 = 5
  PutEntry(&h, 1, 0x100, 1, u"NW0AB1");
  PutEntry(&h, 5, 0x200, 2, u"GD0AB1");
  PutEntry(&h, 7, 0x300, 1, u"");
  device_.Write("Storage Card/kiwi/ALLDATA.KWI", h);
  KWI_AllDataHeader hdr;
  ASSERT_EQ(hdr.Load(kAllDataPath), 1);
  EXPECT_EQ(hdr.AddrToOffset(0x123C5), 0x123 * 4096 + 5 * 2048);  // bits 6 and 7 do not count
  // All ones is refused with a bad-argument status instead of being put through the address rule.
  EXPECT_EQ(hdr.AddrToOffset(0xFFFFFFFFu), -1);
  EXPECT_EQ(hdr.GetStatus(), KWI_ST_BAD_ARGUMENT);
  KWI_DirEntry e;
  ASSERT_EQ(hdr.GetDirEntry(&e, 0), 1);
  EXPECT_EQ(e.offset, 0x123 * 4096 + 5 * 2048);
  // Sizes count in size units, not address units: 3 x 2048 = 6144 bytes.
  EXPECT_EQ(e.size, 3 * 2048);
  EXPECT_EQ(Name(e), u"MG0AB1");
  ASSERT_EQ(hdr.GetDirEntry(&e, 1), 1);
  EXPECT_EQ(Name(e), u"NW0AB1");
  ASSERT_EQ(hdr.GetDirEntry(&e, 5), 1);
  EXPECT_EQ(Name(e), u"GD0AB1");
  ASSERT_EQ(hdr.GetDirEntry(&e, 5), 1);  // reading does not disturb the block
  EXPECT_EQ(Name(e), u"GD0AB1");
  ASSERT_EQ(hdr.GetDirEntry(&e, 7), 1);
  // An entry without a name refers to the header's own file.
  EXPECT_EQ(Name(e), u"ALLDATA.KWI");
  // Kinds 0 and 1 were swapped back at load: the block holds the file's bytes there.
  EXPECT_EQ(std::memcmp(hdr.GetData() + 2048 + 6, h.data() + 2048 + 6, 12), 0);
  // Kind 112 is the last entry that fits: it ends at 2048 + 113 x 18 = 4082, while kind 113 would
  // end at 4100, past the 4096 bytes.
  EXPECT_EQ(hdr.GetDirEntry(&e, 112), 1);
  EXPECT_EQ(hdr.GetDirEntry(&e, 113), 0);
  EXPECT_EQ(hdr.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(hdr.GetDirEntry(&e, -1), 0);
}

// Separators, a drive colon and the dot names are refused entry by entry: the header still loads,
// and the plain name at kind 6 is still served.
TEST_F(HeaderTest, DirectoryNamesThatLeaveTheMapRootAreRefused) {
  const std::u16string names[] = {u"..\\X", u"\\ETC", u"A/B", u"C:X", u"..", u"."};
  std::string h = HandHeader(2048, 4096, "DATA VERSION 07/10/05/12");
  for (size_t k = 0; k < std::size(names); ++k) PutEntry(&h, static_cast<int>(k), 0x100, 1, names[k]);
  PutEntry(&h, 6, 0x100, 1, u"OK.KWI");
  device_.Write("Storage Card/kiwi/ALLDATA.KWI", h);
  KWI_AllDataHeader hdr;
  ASSERT_EQ(hdr.Load(kAllDataPath), 1);
  KWI_DirEntry e;
  for (size_t k = 0; k < std::size(names); ++k) {
    EXPECT_EQ(hdr.GetDirEntry(&e, static_cast<int32_t>(k)), 0) << k;
    EXPECT_EQ(hdr.GetStatus(), KWI_ST_EMPTY_ENTRY) << k;
    EXPECT_EQ(e.name[0], 0) << k;
  }
  ASSERT_EQ(hdr.GetDirEntry(&e, 6), 1);
  EXPECT_EQ(Name(e), u"OK.KWI");
}

// The digit pairs are packed as hex digits, so 07/10/05/12 gives 0x07100512. A wrong separator, an
// extra character, a missing prefix or a cut text gives 0xFFFFFFFF, while the call itself still
// returns 1.
TEST_F(HeaderTest, VersionTexts) {
  struct Case {
    const char* text;
    uint32_t version;
  } cases[] = {
      {"DATA VERSION 07/10/05/12", 0x07100512u},
      {"DATA VERSION 07-10-05-12", 0xFFFFFFFFu},
      {"DATA VERSION 07/10/05/12X", 0xFFFFFFFFu},
      {"07/10/05/12", 0xFFFFFFFFu},
      {"DATA VERSION 07/10/0", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    // Without this, Load would keep the block of the previous case and the new file would go
    // unread.
    ResetTables();
    device_.Write("Storage Card/kiwi/ALLDATA.KWI", HandHeader(2048, 4096, c.text));
    KWI_AllDataHeader h;
    ASSERT_EQ(h.Load(kAllDataPath), 1);
    KWI_DataVersion v;
    EXPECT_EQ(h.GetDataVersion(&v), 1) << c.text;
    EXPECT_EQ(v.version, c.version) << c.text;
    EXPECT_EQ(std::memcmp(v.dataId, "DATAID000001", 12), 0) << c.text;
    EXPECT_EQ(h.IsSameDataVersion(&v), 1);
    // One changed byte of the data id is enough to make the versions differ, even with the version
    // number equal.
    v.dataId[0] = 'X';
    EXPECT_EQ(h.IsSameDataVersion(&v), 0);
  }
}

// Year and month digits are packed as hex digits, "2007" to 0x2007, and a hex letter there spoils
// the value. A missing key and a malformed one differ: DMNT gives 255 when absent and 0 for "1x";
// DKNM gives -1 when absent and 2 for "7".
TEST_F(HeaderTest, KeysRegionsAndFlags) {
  struct Case {
    std::vector<KWW_Key> keys;
    const char* region;
    int32_t dyer, dmnt;
    int64_t vdid;
    int32_t dknm, regionId;
  } cases[] = {
      {{{"DYER", "2007"}, {"DMNT", "12"}, {"VDID", "1a2B3c4D"}, {"DKNM", "1"}}, "EU", 0x2007, 0x12,
       0x1A2B3C4D, 1, 1},
      {{{"DYER", "20"}, {"DKNM", "0"}}, "US/Canada", 0x20, 255, -1, 0, 2},
      {{{"DYER", "2a07"}, {"DMNT", "1x"}, {"VDID", "12G4"}, {"DKNM", "7"}}, "JP", 0, 0, 0, 2, -1},
      {{}, "", -1, 255, -1, -1, -1},
  };
  for (const Case& c : cases) {
    ResetTables();
    KWW_DataSet set = SampleSet();
    set.header.keys = c.keys;
    set.header.region = c.region;
    // 0xA0 is binary 1010 0000: its top three bits give the flags 1, 0, 1.
    set.header.attributeFlags = 0xA0;
    set.header.optionFlags = 0x40;
    WriteFiles(Build(set));
    KWI_AllDataHeader h;
    ASSERT_EQ(h.Load(kAllDataPath), 1);
    EXPECT_EQ(h.GetKeyDYER(), c.dyer) << c.region;
    EXPECT_EQ(h.GetKeyDMNT(), c.dmnt) << c.region;
    EXPECT_EQ(h.GetKeyVDID(), c.vdid) << c.region;
    EXPECT_EQ(h.GetKeyDKNM(), c.dknm) << c.region;
    // Starts at 0, which no case expects, so an id left unwritten would show.
    int32_t id = 0;
    EXPECT_EQ(h.GetRegion(&id), 1);
    EXPECT_EQ(id, c.regionId) << c.region;
    uint8_t flags[3];
    ASSERT_EQ(h.GetAttributeFlags(flags), 1);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(h.GetOptionFlag7(), 0);
    EXPECT_EQ(h.GetOptionFlag6(), 1);
  }
}

// The bytes within each multi-byte value differ, so a swapped order shows, and the high bits set
// in the second value would expose sign extension.
TEST_F(HeaderTest, IdBlocksReadByteByByte) {
  KWW_DataSet set = SampleSet();
  set.header.id[0] = {0x01020304u, 0xA0B0C0D0u, 0x7F, 0xBEEF, "FIRST"};
  WriteFiles(Build(set));
  KWI_AllDataHeader h;
  ASSERT_EQ(h.Load(kAllDataPath), 1);
  KWI_IdBlock id;
  ASSERT_EQ(h.GetIdBlock1(&id), 1);
  EXPECT_EQ(id.values[0], 0x01020304u);
  EXPECT_EQ(id.values[1], 0xA0B0C0D0u);
  EXPECT_EQ(id.values[2], 0x7Fu);
  EXPECT_EQ(id.values[3], 0xBEEFu);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id.text)), "FIRST");
}
