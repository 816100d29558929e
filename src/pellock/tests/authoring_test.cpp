// The learning drivers through the stream interface: dmt_fseed in one shot and in append mode,
// dmt_ffinalize, the work files they name and leave behind, and the dictionaries they write read
// back by dmt_fload_dict, dmt_fencode and dmt_fread.
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "learn_fixture.h"
#include "pellock/detail/rtfile.h"
#include "pellock/detail/stream.h"
#include "pellock/pellock.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winbase.h"

namespace {

std::string Text(uint32_t n, uint32_t seed) {
  static const char* words[] = {"station ", "east exit ", "hotel ", "park ", "bank ", "school ",
                                "north ", "crossing ", "parking ", "library "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 10];
  s.resize(n);
  return s;
}

std::set<std::string> Folder(const TempDeviceRoot& dev) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dev.root()))
    names.insert(e.path().filename().string());
  return names;
}

// A stream over a sample, with an empty model of the kind and the smallest length 2.
dmt_file* Sample(const char16_t* path, int32_t kind) {
  dmt_file* s = dmt_fopen(kind, path, u"s");
  EXPECT_NE(s, nullptr);
  if (!s) return nullptr;
  EXPECT_EQ(dmt_fload_dict(s, nullptr), DMT_OK);
  if (kind == 1) EXPECT_EQ(dmt_fset(s, 1, 1), DMT_OK);
  else EXPECT_EQ(dmt_fset(s, 8, 2000), DMT_OK);
  return s;
}

// Encodes a device file with a dictionary file and answers the encoded size, the read back checked.
size_t EncodeWith(const TempDeviceRoot& dev, const std::string& name, const char16_t* dict_path) {
  const std::string input = dev.Read(name);
  const std::u16string path = u"\\" + std::u16string(name.begin(), name.end());
  // The reader finds the dictionary of model 0 beside the file.
  const std::string dict(dict_path + 1, dict_path + std::char_traits<char16_t>::length(dict_path));
  dev.Write("0x0000.msd", dev.Read(dict));
  dmt_file* s = dmt_fopen(1, path.c_str(), u"e");
  dmt_file* d = dmt_fopen(0, dict_path, u"rb");
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(dmt_fload_dict(s, d), DMT_OK);
  if (d) dmt_fclose(d);
  EXPECT_EQ(dmt_fencode(s, u"\\coded.mdf"), static_cast<int32_t>(input.size()));
  dmt_fclose_x(s, 1);
  dmt_file* r = dmt_fopen(1, u"\\coded.mdf", u"rb");
  std::string back(input.size() + 1, '\0');
  back.resize(r ? dmt_fread(back.data(), 1, static_cast<uint32_t>(back.size()), r) : 0);
  if (r) dmt_fclose_x(r, 1);
  EXPECT_TRUE(back == input) << back.size() << " of " << input.size();
  const size_t size = dev.Read("coded.mdf").size();
  std::filesystem::remove(dev.HostPath("coded.mdf"));
  std::filesystem::remove(dev.HostPath("0x0000.msd"));
  return size;
}

}  // namespace

TEST(PellockAuthoring, OneShotLearningWritesADictionaryThatCompresses) {
  for (int32_t kind : {1, 2}) {
    TempDeviceRoot dev;
    dev.Write("sample.dat", Text(50000, 1));
    dmt_file* s = Sample(u"\\sample.dat", kind);
    ASSERT_EQ(dmt_fseed(s, u"\\dict.msd", 0), DMT_OK) << kind;
    EXPECT_GE(dmt_fget_64(s, 0x9014), 0);
    dmt_fclose_x(s, 1);
    EXPECT_EQ(Folder(dev), (std::set<std::string>{"sample.dat", "dict.msd"})) << "no work file";
    int32_t type = 0;
    EXPECT_EQ(dmt_dict_type(u"\\dict.msd", &type), 1);
    EXPECT_LT(EncodeWith(dev, "sample.dat", u"\\dict.msd"), 50000u / 3) << kind;
    // Without a path the dictionary takes the stream's name.
    s = Sample(u"\\sample.dat", kind);
    ASSERT_EQ(dmt_fseed(s, nullptr, 0), DMT_OK);
    dmt_fclose_x(s, 1);
    EXPECT_TRUE(dev.Read("sample.dat.msd") == dev.Read("dict.msd")) << "the same sample, the same bytes";
  }
}

TEST(PellockAuthoring, AppendingTwoSamplesThenFinalizing) {
  TempDeviceRoot dev;
  dev.Write("one.dat", Text(30000, 2));
  dev.Write("two_learnw.msd", Text(30000, 3));
  for (const char16_t* sample : {u"\\one.dat", u"\\two_learnw.msd"}) {
    dmt_file* s = Sample(sample, 1);
    ASSERT_EQ(dmt_fseed(s, nullptr, 1), DMT_OK);
    dmt_fclose_x(s, 1);
    EXPECT_EQ(Folder(dev), (std::set<std::string>{"one.dat", "two_learnw.msd", "learn_w.msd.msd"}));
  }
  // The statistics hold one merged run of both samples.
  const std::string stats = dev.Read("learn_w.msd.msd");
  ASSERT_GE(stats.size(), 46u);
  MemBuild header(Bytes(stats.begin(), stats.end()), 0);
  EXPECT_EQ(header.L()->runs, 1u);
  EXPECT_EQ(header.L()->learned, 60000u);

  dmt_file* s = Sample(u"\\two_learnw.msd", 1);
  // Construction sorts in the statistics file's scratch space: it is opened for writing too.
  dmt_file* st = dmt_fopen(0, u"\\learn_w.msd.msd", u"r+");
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(dmt_fset_ptr(s, 0x2009, dmt_fget_ptr(st, 0x2007)), DMT_OK);
  const std::u16string own(s->path);
  ASSERT_EQ(dmt_ffinalize(s, nullptr), DMT_OK);
  EXPECT_EQ(std::u16string(s->path), own) << "the stream's own name stays";
  dmt_fclose_x(s, 1);
  dmt_fclose_x(st, 1);
  EXPECT_EQ(Folder(dev), (std::set<std::string>{"one.dat", "two_learnw.msd", "learn_w.msd.msd",
                                                "two_finalw.msd"}));
  EXPECT_LT(EncodeWith(dev, "one.dat", u"\\two_finalw.msd"), 30000u / 3);
  EXPECT_LT(EncodeWith(dev, "two_learnw.msd", u"\\two_finalw.msd"), 30000u / 3);
}

TEST(PellockAuthoring, RefusalsAndStopsLeaveNoOutput) {
  TempDeviceRoot dev;
  dev.Write("sample.dat", Text(40000, 4));
  // Statistics of three runs cannot take an append.
  LearnSetup setup;
  setup.run_limit = 8192;
  setup.seed = 1;
  MemLearning g(B(Text(20000, 5)), setup);
  ASSERT_EQ(g.Seed(), DMT_OK);
  ASSERT_EQ(g.L()->runs, 3u);
  dev.Write("three.msd", std::string(g.stats.bytes.begin(), g.stats.bytes.end()));
  dmt_file* s = Sample(u"\\sample.dat", 1);
  EXPECT_EQ(dmt_fseed(s, u"\\three.msd", 1), DMT_E_MULTI_RUN);
  dmt_fclose_x(s, 1);
  EXPECT_EQ(dev.Read("three.msd").size(), g.stats.bytes.size()) << "kept as it was";

  // A stop through the progress callback at any of the passes: -1, and no dictionary.
  int calls = 0;
  auto count = [](void* v, int32_t, int32_t, dmt_iocontext*) -> int32_t {
    ++*static_cast<int*>(v);
    return 1;
  };
  s = Sample(u"\\sample.dat", 1);
  dmt_fset_ptr(s, 0x2006, reinterpret_cast<void*>(+count));
  dmt_fset_ptr(s, 0x200A, &calls);
  ASSERT_EQ(dmt_fseed(s, u"\\dict.msd", 0), DMT_OK);
  dmt_fclose_x(s, 1);
  std::filesystem::remove(dev.HostPath("dict.msd"));
  ASSERT_GT(calls, 3);
  for (int stop : {0, calls / 3, calls / 2, calls - 1}) {
    StopAt at{0, stop};
    s = Sample(u"\\sample.dat", 1);
    dmt_fset_ptr(s, 0x2006, reinterpret_cast<void*>(StopAt::Progress));
    dmt_fset_ptr(s, 0x200A, &at);
    EXPECT_EQ(dmt_fseed(s, u"\\dict.msd", 0), DMT_E_NOT_FOUND) << stop;
    dmt_fclose_x(s, 1);
    // A stopped seed pass deletes its output; a later pass leaves its input (the statistics)
    // and its work file as they were. Either way no dictionary is written.
    int32_t type = 0;
    EXPECT_NE(dmt_dict_type(u"\\dict.msd", &type), 1) << stop;
    if (stop == 0) {
      EXPECT_EQ(Folder(dev), (std::set<std::string>{"sample.dat", "three.msd"}));
    } else {
      // Kept after a failure: the construction's work file.
      EXPECT_EQ(Folder(dev).count("dict.msd.tmp"), 1u) << stop;
    }
    std::filesystem::remove(dev.HostPath("dict.msd"));
    std::filesystem::remove(dev.HostPath("dict.msd.tmp"));
  }
  EXPECT_EQ(dmt_fseed(nullptr, u"\\x.msd", 0), DMT_E_ARGUMENT);
  EXPECT_EQ(dmt_ffinalize(nullptr, nullptr), DMT_E_ARGUMENT);
}

TEST(PellockAuthoring, ContainersOfFilesFromSeveralFolders) {
  TempDeviceRoot dev;
  dev.Write("b/zeta.txt", Text(9000, 7));
  dev.Write("a/mid.txt", Text(7000, 8));
  dev.Write("c/alpha.txt", Text(5000, 9));
  dev.Write("c/none.txt", "");
  const char16_t* files[] = {u"\\b\\zeta.txt", u"\\a\\mid.txt", u"\\c\\alpha.txt", u"\\c\\none.txt"};
  for (int32_t mode : {0, 1}) {
    dmt_file* s = Sample(u"\\c\\alpha.txt", 1);
    ASSERT_EQ(wfs_fseed(s, u"\\box.msd", mode, 3, files), DMT_OK) << mode;
    dmt_fclose_x(s, 1);
    EXPECT_EQ(Folder(dev), (std::set<std::string>{"a", "b", "c", "box.msd"})) << mode;
    int32_t type = 0;
    EXPECT_EQ(dmt_dict_type(u"\\box.msd", &type), 1) << mode;
  }
  dmt_file* s = dmt_fopen(1, nullptr, u"ce");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(wfs_fencode(s, u"\\box.mdf", u"\\box.msd", 4, files), 21000);
  dmt_fclose_x(s, 1);
  EXPECT_EQ(Folder(dev), (std::set<std::string>{"a", "b", "c", "box.msd", "box.mdf"}));
  EXPECT_LT(dev.Read("box.mdf").size(), 21000u / 2);

  dev.Write("0x0000.msd", dev.Read("box.msd"));
  int32_t error = 0;
  wfs_container* box = wfs_container_open(u"\\box.mdf", &error);
  ASSERT_NE(box, nullptr) << error;
  char16_t** names = nullptr;
  ASSERT_EQ(wfs_fdiry(box, &names), 4);
  std::vector<std::u16string> listed;
  for (int i = 0; names[i]; ++i) listed.push_back(names[i]);
  free(names);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"alpha.txt", u"mid.txt", u"none.txt", u"zeta.txt"}));
  for (const char* name : {"c/alpha.txt", "a/mid.txt", "c/none.txt", "b/zeta.txt"}) {
    const std::string want = dev.Read(name);
    const std::string base = std::string(name).substr(2);
    dmt_file* e = wfs_fopen(box, std::u16string(base.begin(), base.end()).c_str(), &error);
    ASSERT_NE(e, nullptr) << name;
    std::string got(want.size() + 1, '\0');
    got.resize(dmt_fread(got.data(), 1, static_cast<uint32_t>(got.size()), e));
    EXPECT_TRUE(got == want) << name;
    dmt_fclose(e);
  }
  EXPECT_EQ(wfs_container_close(box), 0);
  dmt_fcache_flush();
  // Laid out again, the container keeps its directory: the same bytes.
  dmt_file* r = dmt_fopen(1, u"\\box.mdf", u"rb");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dmt_fdefrag(r, u"\\again.mdf"), DMT_OK);
  dmt_fclose_x(r, 1);
  EXPECT_TRUE(dev.Read("again.mdf") == dev.Read("box.mdf"));

  // Files that are all empty: an empty stream without a directory.
  dev.Write("e/one", "");
  dev.Write("e/two", "");
  const char16_t* empty[] = {u"\\e\\one", u"\\e\\two"};
  s = dmt_fopen(1, nullptr, u"ce");
  EXPECT_EQ(wfs_fencode(s, u"\\empty.mdf", u"\\box.msd", 2, empty), 0);
  dmt_fclose_x(s, 1);
  box = wfs_container_open(u"\\empty.mdf", &error);
  if (box) {
    EXPECT_LE(wfs_fdiry(box, &names), 0);
    wfs_container_close(box);
  }
  EXPECT_FALSE(Folder(dev).count("empty.mdf.mdf"));
}

TEST(PellockAuthoring, ALearnerGoesOnOverSamplesAndFinalizes) {
  TempDeviceRoot dev;
  dev.Write("one.dat", Text(30000, 10));
  dev.Write("two.dat", Text(30000, 11));
  for (const char16_t* sample : {u"\\one.dat", u"\\two.dat"}) {
    dmt_file* s = Sample(sample, 2);
    ASSERT_EQ(dmt_fseed(s, u"\\learner.lrn", 1), DMT_OK);
    dmt_fclose_x(s, 1);
  }
  // Appending, a learner that kept room writes its learner file.
  int32_t type = 0;
  EXPECT_EQ(dmt_dict_type(u"\\learner.lrn", &type), 2);
  dmt_file* s = Sample(u"\\one.dat", 2);
  dmt_file* st = dmt_fopen(0, u"\\learner.lrn", u"r+");
  ASSERT_EQ(dmt_fset_ptr(s, 0x2009, dmt_fget_ptr(st, 0x2007)), DMT_OK);
  ASSERT_EQ(dmt_ffinalize(s, u"\\learned.msd"), DMT_OK);
  dmt_fclose_x(s, 1);
  dmt_fclose_x(st, 1);
  EXPECT_EQ(Folder(dev), (std::set<std::string>{"one.dat", "two.dat", "learner.lrn", "learned.msd"}));
  EXPECT_LT(EncodeWith(dev, "one.dat", u"\\learned.msd"), 30000u / 2);
  EXPECT_LT(EncodeWith(dev, "two.dat", u"\\learned.msd"), 30000u / 2);
}

// The entries' sizes as the authoring calls see them: a stand-in answers in turn from the table,
// since no file of gigabytes is made here.
static std::vector<uint32_t> g_fake_sizes;
static size_t g_fake_next = 0;

TEST(PellockAuthoring, EntriesOfFourGibibytesTogetherAreRefusedBeforeAnythingIsWritten) {
  TempDeviceRoot dev;
  dev.Write("a/one.txt", Text(3000, 1));
  dev.Write("b/two.txt", Text(3000, 2));
  const char16_t* files[] = {u"\\b\\two.txt", u"\\a\\one.txt"};
  dmt_set_input_size_source(
      [](dmt_rtfile*) { return g_fake_sizes[g_fake_next++ % g_fake_sizes.size()]; });
  struct Case {
    std::vector<uint32_t> sizes;
    bool refused;
  };
  const Case cases[] = {{{0x80000000u, 0x80000000u}, true},
                        {{0xFFFFFFFFu, 1}, true},
                        {{0x7FFFFFFFu, 0x80000000u}, false}};
  for (const Case& k : cases) {
    g_fake_sizes = k.sizes;
    g_fake_next = 0;
    dmt_file* s = dmt_fopen(1, nullptr, u"ce");
    ASSERT_NE(s, nullptr);
    // Without a dictionary: every block stored behind an empty embedded one.
    ASSERT_EQ(dmt_fload_dict(s, nullptr), DMT_OK);
    ASSERT_EQ(dmt_fset_flag(s, 0x4002, 1), DMT_OK);
    const int32_t rc = wfs_fencode(s, u"\\box.mdf", nullptr, 2, files);
    dmt_fclose_x(s, 1);
    EXPECT_EQ(rc, k.refused ? DMT_E_INPUT_4G : 6000) << k.sizes[0];
    EXPECT_EQ(Folder(dev).count("box.mdf"), k.refused ? 0u : 1u) << k.sizes[0];
    DeleteFileW(u"\\box.mdf");
    if (!k.refused) continue;
    for (int32_t mode : {0, 1}) {
      g_fake_next = 0;
      s = Sample(u"\\a\\one.txt", 1);
      EXPECT_EQ(wfs_fseed(s, u"\\box.msd", mode, 2, files), DMT_E_INPUT_4G) << mode;
      dmt_fclose_x(s, 1);
      EXPECT_EQ(Folder(dev), (std::set<std::string>{"a", "b"})) << mode;
    }
  }
  dmt_set_input_size_source(nullptr);
}
