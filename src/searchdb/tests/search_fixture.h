// Shared by the search database's tests: a device root whose search folder "\SEARCH" is written by
// the search data writer from small map and address texts, as plain files or as stream files of
// stored blocks (the two paths of the stream open), and the device paths of its folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "pellock/pellock.h"
#include "searchdata/search_writer.h"
#include "wincompat/testing/temp_device.h"

namespace sw = search_writer;

inline const char16_t* kFolder = u"\\SEARCH";

// Every query's test runs over both forms of the files; the sample's also over files that the
// compressed-file library encoded with a dictionary it learned from the folder (as make-device does).
enum class FileForm { kPlain, kStored, kLearned };

inline std::string FormName(const ::testing::TestParamInfo<FileForm>& info) {
  return info.param == FileForm::kPlain ? "Plain" : info.param == FileForm::kStored ? "Stored" : "Learned";
}

class SearchFolder {
 public:
  explicit SearchFolder(FileForm form) : form_(form) {}
  // The stream cache must not carry a stream of one test's folder into the next test's.
  ~SearchFolder() { dmt_fcache_flush(); }
  const TempDeviceRoot& root() const { return root_; }

  void Put(const std::string& name, const sw::Bytes& plain) const {
    sw::Bytes b = form_ == FileForm::kStored ? sw::WrapStored(plain) : plain;
    root_.Write("SEARCH/" + name, std::string(b.begin(), b.end()));
    if (form_ == FileForm::kLearned && name.size() > 4 && name.substr(name.size() - 4) == ".mdf")
      learned_.push_back(name);
  }

  // With the learned form: one dictionary "SEARCH.msd" learned from the ".mdf" files put (the first
  // of them up to 1 MB, to keep the tests quick), and each encoded with it, naming it in its header.
  // A folder of the same files as the last one takes that one's result.
  void Compress() const {
    if (form_ != FileForm::kLearned || learned_.empty()) return;
    static std::map<std::string, std::string> last_plain, last_packed;
    std::map<std::string, std::string> plain;
    for (const std::string& n : learned_) plain[n] = root_.Read("SEARCH/" + n);
    plain["SEARCH.msd"] = "";
    if (plain == last_plain) {
      for (const auto& [n, bytes] : last_packed) root_.Write("SEARCH/" + n, bytes);
      return;
    }
    std::vector<std::u16string> paths;
    for (const std::string& n : learned_) {
      std::u16string p = u"\\SEARCH\\";
      for (char c : n) p.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
      paths.push_back(p);
    }
    std::vector<const char16_t*> list;
    size_t share = 0;
    for (size_t i = 0; i < paths.size() && share < (1u << 20); ++i) {
      list.push_back(paths[i].c_str());
      share += plain[learned_[i]].size();
    }
    dmt_file* s = dmt_fopen(1, nullptr, u"cs");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dmt_fload_dict(s, nullptr), 0);
    ASSERT_EQ(wfs_fseed(s, u"\\SEARCH\\SEARCH.msd", 0, static_cast<uint32_t>(list.size()), list.data()), 0);
    dmt_fclose_x(s, 1);
    for (size_t i = 0; i < paths.size(); ++i) {
      dmt_file* e = dmt_fopen(1, paths[i].c_str(), u"e");
      ASSERT_NE(e, nullptr);
      dmt_file* d = dmt_fopen(0, u"\\SEARCH\\SEARCH.msd", u"rb");
      ASSERT_EQ(dmt_fload_dict(e, d), 0);
      dmt_fclose(d);
      ASSERT_EQ(dmt_fset_string(e, 0x3001, u"SEARCH.msd"), 0);
      ASSERT_EQ(dmt_fset_flag(e, 0x4007, 1), 0);
      const std::u16string packed = paths[i] + u".pack";
      ASSERT_GE(dmt_fencode(e, packed.c_str()), 0);
      dmt_fclose_x(e, 1);
      const std::string host = root_.HostPath("SEARCH/" + learned_[i]);
      std::filesystem::rename(host + ".pack", host);
    }
    dmt_fcache_flush();
    last_plain = plain;
    last_packed.clear();
    for (const std::string& n : learned_) last_packed[n] = root_.Read("SEARCH/" + n);
    last_packed["SEARCH.msd"] = root_.Read("SEARCH/SEARCH.msd");
  }

  // The address files of an address text.
  void PutAddresses(const std::string& text, sw::AddressText* parsed = nullptr) const {
    sw::AddressText t;
    std::string error;
    ASSERT_TRUE(sw::ParseAddressText(text, &t, &error)) << error;
    std::map<std::string, sw::Bytes> files;
    std::map<uint32_t, uint32_t> offsets;
    ASSERT_TRUE(sw::BuildAddressFiles(t, &files, &offsets, &error)) << error;
    for (const auto& [name, bytes] : files) Put(name, bytes);
    if (parsed) *parsed = t;
  }

  // The grid files of facilities; their placements in order.
  std::vector<sw::GridPlacement> PutGrid(const std::vector<sw::GridFacility>& facilities) const {
    std::vector<sw::GridPlacement> placed;
    for (const auto& [first, bytes] : sw::BuildGridFiles(facilities, &placed)) Put(sw::GridFileName(first), bytes);
    return placed;
  }

 private:
  FileForm form_;
  TempDeviceRoot root_;
  mutable std::vector<std::string> learned_;
};

class SearchTest : public ::testing::TestWithParam<FileForm> {
 protected:
  SearchFolder folder_{GetParam()};
};

inline std::string U8(const char16_t* s) { return s ? sw::Utf8(s) : std::string("(null)"); }
