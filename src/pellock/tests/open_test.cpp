// Opening streams from files on the device: mode letters, format recognition, plain files passing
// through, the dictionary search and the mapped open.
#include <gtest/gtest.h>

#include "pellock/detail/stream.h"
#include "pellock/pellock.h"
#include "pellock_test_util.h"
#include "wincompat/testing/temp_device.h"

namespace pw = pellock_writer;

namespace {

// Copies by range, so zero bytes in the binary files are kept when they go through the std::string
// that dev.Write takes.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds a small stream file. The full and short forms hold two blocks of 16 decoded bytes, 32 in
// all; the tiny form holds one 4096-byte block of which 40 bytes are used. The default model_id
// 0x0012 pairs with the dictionary file 0x0012.msd.
Bytes StreamFile(uint16_t model_id = 0x0012, uint8_t version = 2, pw::Form form = pw::kFull,
                 std::u16string name = u"") {
  pw::Stream s;
  s.header.form = form;
  s.header.version = version;
  s.header.model_id = model_id;
  s.header.block_size = form == pw::kTiny ? 4096 : 16;
  s.header.decoded_size = form == pw::kTiny ? 40 : 32;
  // The flag and the name are set together, so a stream without a name does not announce one.
  if (!name.empty()) s.header.flags = pw::kNamed, s.header.name = name;
  if (form == pw::kTiny) {
    s.blocks = {{4, Bytes(12, 9)}};
  } else {
    s.blocks = {{3, Bytes(8, 1)}, {3, Bytes(8, 2)}};
  }
  return pw::BuildStream(s);
}

// Appends a CRC-8 over all the bytes given, which is how the file headers in these tests end.
Bytes WithCrc(Bytes b) {
  b.push_back(pw::Crc8(b.data(), b.size()));
  return b;
}

// A dictionary file header (sections are not needed to be found and attached).
// A dictionary file whose one section is empty: header, magic, and an 8-byte section header.
Bytes Dictionary() {
  Bytes b = WithCrc({0xAC, 0x7F, 0x44, 0x54, 0x01, 0, 0, 0});
  Bytes section = {0, 0, 0, 0, 2, 0, 0};
  // Computed before the section is placed behind its magic, because the section's CRC covers its
  // own 7 bytes and not the 4 magic bytes.
  section.push_back(pw::Crc8(section.data(), section.size()));
  b.insert(b.end(), {0xAC, 0x7F, 0x44, 0x54});
  b.insert(b.end(), section.begin(), section.end());
  return b;
}
// Nine bytes, as long as a real dictionary header, so reading it fails on the magic and not with a
// short read.
Bytes NotADictionary() { return {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0}; }

}  // namespace

// Checks what each mode string is parsed into. A refused combination can still report an access
// kind: "cs" and "sc" both give 0 but open nothing, while "b" and the empty string give -1.
TEST(PellockModes, EveryRowOfTheModeTable) {
  struct Row {
    const char16_t* mode;
    int32_t access;
    bool opens;
    // Null where no file is opened; the runtime mode is then not compared.
    const char* rt;
  };
  const Row rows[] = {
      {u"a", 6, true, "r+b"},  {u"cs", 0, false, nullptr}, {u"ce", 4, false, nullptr},
      {u"c", 10, true, "rb"},  {u"d", 7, true, "rb"},       {u"ec", 4, false, nullptr},
      {u"e", 4, true, "rb"},   {u"f", 3, true, "rb"},       {u"g", 11, true, "rb"},
      {u"r+", 6, true, "r+b"}, {u"rb+", 6, true, "r+b"},    {u"rb", 5, true, "rb"},
      {u"r", 5, true, "rb"},   {u"sc", 0, false, nullptr},  {u"s", 0, true, "rb"},
      {u"w+", 6, true, "w+b"}, {u"wb+", 6, true, "w+b"},    {u"w", 6, true, "wb"},
      {u"x", 1, true, "rb"},   {u"b", -1, false, nullptr},  {u"", -1, false, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.mode, r.mode + std::char_traits<char16_t>::length(r.mode)));
    dmt_mode m = dmt_parse_mode(r.mode);
    EXPECT_EQ(m.access, r.access);
    EXPECT_EQ(m.opens_file, r.opens);
    if (r.rt) {
      EXPECT_STREQ(m.rt_mode, r.rt);
    }
  }
}

// Checks both recognition functions on one set of files: the return value says what the file is or
// why it is refused, and the output word describes it where the header could be read.
TEST(PellockOpen, FileTypeAndDictType) {
  TempDeviceRoot dev;
  Bytes bad_crc = StreamFile();
  // One flipped bit is enough to make the header CRC fail, and the file then counts as plain (0),
  // not as a broken stream.
  bad_crc[28] ^= 0x40;
  dev.Write("plain.txt", "just some text\n");
  dev.Write("full.mdf", Str(StreamFile()));
  dev.Write("short.mdf", Str(StreamFile(1, 1, pw::kShort)));
  dev.Write("tiny.mdf", Str(StreamFile(1, 2, pw::kTiny)));
  Bytes v3 = StreamFile(1, 3);
  dev.Write("v3.mdf", Str(v3));
  dev.Write("badcrc.mdf", Str(bad_crc));
  dev.Write("named.mdf", Str(StreamFile(0, 2, pw::kFull, u"d.msd")));
  struct Row {
    const char16_t* path;
    int32_t result;
    // Expected output word. -7 marks rows where the function must leave the caller's variable
    // alone.
    int32_t word;
  };
  // The low byte of the word is the version and the high byte tells the forms apart: 0x101 is a
  // short stream of version 1, 0x202 a tiny one of version 2. Version 3 is refused, yet its number
  // is still reported.
  const Row rows[] = {{u"\\plain.txt", 0, -7},     {u"\\full.mdf", 1, 2},
                      {u"\\short.mdf", 1, 0x101},  {u"\\tiny.mdf", 1, 0x202},
                      {u"\\v3.mdf", DMT_E_VERSION, 3}, {u"\\badcrc.mdf", 0, -7},
                      {u"\\named.mdf", 1, 2},      {u"\\missing.mdf", DMT_E_NOT_FOUND, -7}};
  for (const Row& r : rows) {
    // Set again for each row, so a value left by the previous file cannot pass for this one's.
    int32_t word = -7;
    EXPECT_EQ(dmt_file_type(r.path, &word), r.result);
    EXPECT_EQ(word, r.word);
  }

  Bytes stats = {0xAC, 0x7F, 0x53, 0x45, 0x01};
  stats.resize(45, 0);
  Bytes learner_a = {0xAC, 0x7F, 0x43, 0x41, 0x00};
  learner_a.resize(24, 3);
  Bytes learner_c = {0xAC, 0x7F, 0x43, 0x4C, 0x00};
  learner_c.resize(24, 3);
  Bytes too_new = {0xAC, 0x7F, 0x44, 0x51, 0x02, 0, 0, 0};
  Bytes bad_crc_dict = Dictionary();
  // Index 8 is the CRC byte itself, right behind the 8 header bytes it covers.
  bad_crc_dict[8] ^= 1;
  dev.Write("stats.wrk", Str(WithCrc(stats)));
  dev.Write("a.lrn", Str(WithCrc(learner_a)));
  dev.Write("c.lrn", Str(WithCrc(learner_c)));
  dev.Write("d.msd", Str(Dictionary()));
  dev.Write("new.msd", Str(WithCrc(too_new)));
  dev.Write("crc.msd", Str(bad_crc_dict));
  dev.Write("short.msd", "\xAC\x7F\x44\x54\x01");
  // The low byte of the type repeats the file's fifth byte: 0x201 for d.msd with 01, 0x102 for
  // new.msd with 02. A statistics file and a too-new dictionary return errors but still fill in
  // the type; a failed CRC, magic or read does not.
  const Row dicts[] = {{u"\\stats.wrk", DMT_E_STATISTICS, 0x401},
                       {u"\\a.lrn", 2, 0x8100},
                       {u"\\c.lrn", 2, 0x8200},
                       {u"\\d.msd", 1, 0x201},
                       {u"\\new.msd", DMT_E_DICT_VERSION, 0x102},
                       {u"\\crc.msd", DMT_E_DICT_HEADER_CRC, -7},
                       {u"\\short.msd", DMT_E_SHORT_READ, -7},
                       {u"\\plain.txt", DMT_E_DICT_MAGIC, -7},
                       {u"\\missing.msd", DMT_E_NOT_FOUND, -7}};
  for (const Row& r : dicts) {
    int32_t type = -7;
    EXPECT_EQ(dmt_dict_type(r.path, &type), r.result);
    EXPECT_EQ(type, r.word);
  }
}

TEST(PellockOpen, PlainFilesPassStraightThrough) {
  TempDeviceRoot dev;
  // The 0xFF byte sits at offset 12, right behind "plain bytes ", where the seek below lands.
  std::string text = "plain bytes \xFF and more";
  dev.Write("Data/plain.dat", text);
  Bytes bad_crc = StreamFile();
  bad_crc[28] ^= 0x40;
  dev.Write("Data/damaged.mdf", Str(bad_crc));
  // The second path differs from the stored name only in case and must reach the same file.
  for (const char16_t* path : {u"\\Data\\plain.dat", u"\\data\\PLAIN.DAT"}) {
    // Starts at 1 so that the 0 expected below proves the open wrote it.
    int32_t err = 1;
    dmt_file* f = dmt_fopen_x(1, path, u"rb", &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(dmt_fget_file_type(f), 0);
    EXPECT_EQ(dmt_fget_file_size(f), static_cast<int32_t>(text.size()));
    char buf[6] = {};
    EXPECT_EQ(dmt_fread(buf, 1, 5, f), 5u);
    EXPECT_EQ(std::string(buf, 5), "plain");
    // An item size of 0 reads nothing and must not move the position, which stays at 5.
    EXPECT_EQ(dmt_fread(buf, 0, 5, f), 0u);
    EXPECT_EQ(dmt_ftell(f), 5);
    EXPECT_EQ(dmt_fseek(f, 12, 0), 0);
    EXPECT_EQ(dmt_fgetc(f), -1);  // the byte 0xFF reads like the end
    // In a plain file a position before the end is given as a negative offset, as in the C
    // library. In a stream, origin 2 takes a positive offset that counts back.
    EXPECT_EQ(dmt_fseek(f, -3, 2), 0);
    // Three bytes are left for items of two, so one item is complete, and the attempt to read on
    // sets end-of-file.
    EXPECT_EQ(dmt_fread(buf, 2, 3, f), 1u);  // a partial last item is not counted
    EXPECT_EQ(dmt_feof(f), 1);
    EXPECT_EQ(dmt_fputc('x', f), 0);
    EXPECT_EQ(dmt_fclose(f), 0);
  }
  // A header whose CRC fails is read as a plain file.
  dmt_file* d = dmt_fopen(1, u"\\Data\\damaged.mdf", u"rb");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dmt_fget_file_type(d), 0);
  dmt_fclose(d);
}

// Each failed open must return null, give its own code and hand back every allocation it made on
// the way.
TEST(PellockOpen, FailuresLeaveNothingOpen) {
  TempDeviceRoot dev;
  dev.Write("v3.mdf", Str(StreamFile(1, 3)));
  dev.Write("plain.txt", "x");
  struct Row {
    const char* what;
    const char16_t* path;
    const char16_t* mode;
    int32_t code;
  };
  const Row rows[] = {{"version 3", u"\\v3.mdf", u"rb", DMT_E_ARGUMENT},
                      {"missing file for w", u"\\new.mdf", u"w", DMT_E_SIZE},
                      {"missing file for rb", u"\\none.mdf", u"rb", DMT_E_SIZE},
                      {"unknown mode", u"\\plain.txt", u"b", DMT_E_NOT_FOUND}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CountingAllocator a;
    int32_t err = 0;
    EXPECT_EQ(dmt_fopen_m(1, r.path, r.mode, CountingAllocator::Alloc, CountingAllocator::Release,
                          &a, &err),
              nullptr);
    EXPECT_EQ(err, r.code);
    EXPECT_EQ(a.outstanding, 0);
  }
  // Mode "w" needs an existing file: the failed open above did not create one.
  EXPECT_FALSE(dev.Exists("new.mdf"));
  int32_t err = 0;
  // An allocation callback without its release partner is refused, and reported as lack of memory.
  EXPECT_EQ(dmt_fopen_m(1, u"\\plain.txt", u"rb", CountingAllocator::Alloc, nullptr, nullptr, &err),
            nullptr);
  EXPECT_EQ(err, DMT_E_NO_MEMORY);
}

TEST(PellockOpen, DictionarySearchOrder) {
  TempDeviceRoot dev;
  dev.Write("Data/Genre01.psi.mdf", Str(StreamFile(0x0012)));
  // Opens a stream and returns the error code. A dictionary that cannot be read does not stop the
  // open and shows only in the code, so putting a good file in one place and a bad one in another
  // reveals which of them was chosen.
  auto open = [](const char16_t* path) {
    int32_t err = 1;
    dmt_file* f = dmt_fopen_x(1, path, u"rb", &err);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(dmt_fget_file_type(f), 1);
    dmt_fclose(f);
    return err;
  };
  // Only the neighbour: the one with the data file's name is found (an unreadable one here).
  dev.Write("Data/Genre01.psi.msd", Str(NotADictionary()));
  EXPECT_EQ(open(u"\\Data\\Genre01.psi.mdf"), DMT_E_DICT_MAGIC);
  // The numbered dictionary in the device root comes first.
  dev.Write("0x0012.msd", Str(Dictionary()));
  // The unreadable neighbour is still there, so DMT_OK means that it was passed over.
  EXPECT_EQ(open(u"\\Data\\Genre01.psi.mdf"), DMT_OK);
  // No extension of its own: the last '.' of the whole path, even inside a folder name.
  dev.Write("a.b/c", Str(StreamFile(0x0777)));
  dev.Write("a.msd", Str(NotADictionary()));
  EXPECT_EQ(open(u"\\a.b\\c"), DMT_E_DICT_MAGIC);
  // A name from the header is resolved beside the data file.
  dev.Write("Data/named.mdf", Str(StreamFile(0, 2, pw::kFull, u"Genre.msd")));
  dev.Write("Data/Genre.msd", Str(Dictionary()));
  // A decoy under the data file's own name. DMT_OK shows that the name in the header was used
  // instead.
  dev.Write("Data/named.msd", Str(NotADictionary()));
  EXPECT_EQ(open(u"\\Data\\named.mdf"), DMT_OK);
}

// Names with a separator, a drive or ".." are refused, even "a..b", which would stay in the
// folder. Unlike a missing or unreadable dictionary, such a name makes the whole open fail.
TEST(PellockOpen, HeaderNamesMayOnlyNameAFileBesideTheData) {
  TempDeviceRoot dev;
  // A valid dictionary at the place some of the names point to, so the refusal comes from the name
  // and not from a missing file.
  dev.Write("secret.msd", Str(Dictionary()));
  for (const char16_t* name : {u"..\\secret.msd", u"\\secret.msd", u"sub/secret.msd", u"C:x.msd",
                               u"..", u"a..b"}) {
    dev.Write("Data/evil.mdf", Str(StreamFile(0, 2, pw::kFull, name)));
    CountingAllocator a;
    int32_t err = 0;
    EXPECT_EQ(dmt_fopen_m(1, u"\\Data\\evil.mdf", u"rb", CountingAllocator::Alloc,
                          CountingAllocator::Release, &a, &err),
              nullptr);
    EXPECT_EQ(err, DMT_E_ARGUMENT);
    EXPECT_EQ(a.outstanding, 0);
  }
}

TEST(PellockOpen, MissingDictionaryStillOpensAndReadsFail) {
  TempDeviceRoot dev;
  dev.Write("Data/x.mdf", Str(StreamFile(0x0042)));
  int32_t err = 0;
  dmt_file* f = dmt_fopen_x(1, u"\\Data\\x.mdf", u"rb", &err);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(err, DMT_E_NO_DICT);
  // The size comes from the stream's header, so it is known without a dictionary.
  EXPECT_EQ(dmt_fget_file_size(f), 32);
  uint8_t buf[4];
  EXPECT_EQ(dmt_fread(buf, 1, 4, f), 0u);
  EXPECT_EQ(dmt_ferror(f), DMT_E_NO_DICT);
  // dmt_ferror clears the error as it reports it, so the second call answers 0.
  EXPECT_EQ(dmt_ferror(f), 0);
  // The failed read left the position where it was.
  EXPECT_EQ(dmt_ftell(f), 0);
  // Seeking counts from the end with origin 2, and the end is end-of-file.
  EXPECT_EQ(dmt_fseek(f, 10, 2), 0);
  // 32 - 10 = 22.
  EXPECT_EQ(dmt_ftell(f), 22);
  EXPECT_EQ(dmt_feof(f), 0);
  EXPECT_EQ(dmt_fseek(f, 10, 1), 0);
  // 22 + 10 reaches the end at 32, and the seek alone sets end-of-file; no read has to fail first.
  EXPECT_EQ(dmt_feof(f), 1);
  EXPECT_EQ(dmt_rewind(f), 0);
  EXPECT_EQ(dmt_ftell(f), 0);
  EXPECT_EQ(dmt_fclose(f), 0);
  EXPECT_EQ(dmt_fclose(nullptr), 0);
}

// Opens each file both ways and compares the results. full.mdf finds its numbered dictionary,
// tiny.mdf has none, and v3.mdf is refused, so the comparison covers opens with a model, without
// one, and failures.
TEST(PellockOpen, MappedOpenMatchesNormalOpen) {
  TempDeviceRoot dev;
  dev.Write("0x0012.msd", Str(Dictionary()));
  dev.Write("Data/full.mdf", Str(StreamFile(0x0012)));
  dev.Write("Data/tiny.mdf", Str(StreamFile(0x0099, 2, pw::kTiny)));
  Bytes v3 = StreamFile(1, 3);
  dev.Write("Data/v3.mdf", Str(v3));
  dev.Write("Data/empty.mdf", "");
  for (const char16_t* path : {u"\\Data\\full.mdf", u"\\Data\\tiny.mdf", u"\\Data\\v3.mdf"}) {
    // One allocator for each way of opening, so a leak can be traced to the open that caused it.
    CountingAllocator a, b;
    int32_t e1 = 0, e2 = 0;
    dmt_file* n = dmt_fopen_m(1, path, u"rb", CountingAllocator::Alloc, CountingAllocator::Release,
                              &a, &e1);
    dmt_file* m = dmt_fmmopen_m(1, path, u"rb", CountingAllocator::Alloc,
                                CountingAllocator::Release, &b, &e2);
    ASSERT_EQ(n == nullptr, m == nullptr);
    if (n) {
      EXPECT_EQ(e1, e2);
      EXPECT_EQ(dmt_fget_file_type(n), dmt_fget_file_type(m));
      EXPECT_EQ(dmt_fget_file_size(n), dmt_fget_file_size(m));
      EXPECT_EQ(n->codec->block_count, m->codec->block_count);
      // The two opens build separate models, so only their presence can be compared, not the
      // pointers.
      EXPECT_EQ(n->codec->model != nullptr, m->codec->model != nullptr);
      dmt_fclose(n);
      dmt_fclose(m);
    } else {
      // The normal open's header test turns a too-new version into -13; the mapped open leaves the
      // header to the section reader, which names it.
      EXPECT_EQ(e1, DMT_E_ARGUMENT);
      EXPECT_EQ(e2, DMT_E_VERSION);
    }
    EXPECT_EQ(a.outstanding, 0);
    EXPECT_EQ(b.outstanding, 0);
  }
  int32_t err = 0;
  // An empty file has no bytes to map, so the mapped open reports the mapping itself as failed.
  EXPECT_EQ(dmt_fmmopen_x(1, u"\\Data\\empty.mdf", u"rb", &err), nullptr);
  EXPECT_EQ(err, DMT_E_MAP);
}

// Any one allocation of an open may fail: the open then fails with -3 and leaves nothing behind.
TEST(PellockOpen, InjectedAllocationFailuresLeakNothing) {
  TempDeviceRoot dev;
  dev.Write("Data/x.mdf", Str(StreamFile(0x0012)));
  dev.Write("0x0012.msd", Str(Dictionary()));
  // Counts the allocations of an undisturbed open. The loop below then repeats the open once for
  // each of them, with that one failing.
  CountingAllocator whole;
  dmt_file* f = dmt_fopen_m(1, u"\\Data\\x.mdf", u"rb", CountingAllocator::Alloc,
                            CountingAllocator::Release, &whole, nullptr);
  ASSERT_NE(f, nullptr);
  dmt_fclose(f);
  EXPECT_EQ(whole.outstanding, 0);
  for (int k = 0; k < whole.calls; ++k) {
    CountingAllocator a;
    a.fail_at = k;
    int32_t err = 0;
    dmt_file* g = dmt_fopen_m(1, u"\\Data\\x.mdf", u"rb", CountingAllocator::Alloc,
                              CountingAllocator::Release, &a, &err);
    // Some failures may still leave a usable file. Both outcomes are accepted, as long as nothing
    // is outstanding once the file is closed or the open has failed.
    if (g) {
      dmt_fclose(g);
    } else {
      // The header test's own buffer failing makes the open's kind check answer -13.
      EXPECT_TRUE(err == DMT_E_NO_MEMORY || err == DMT_E_ARGUMENT) << "failing allocation " << k;
    }
    EXPECT_EQ(a.outstanding, 0) << "failing allocation " << k;
  }
}
