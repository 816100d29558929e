// The built program started on the sample's device folder with one file damaged as a card can be:
// each run ends by its script's quit (no box waits for anyone headless), says what it found, by the
// file's name, once: a damaged user file in the file-restored notice after the caution (its text kept
// in the log), any other file in the error box the program writes to stderr headless; and it keeps
// every user record (in the repaired file or in the damaged one kept beside it as NAME.bad). The rows
// run side by side, each on its own copy of the device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// The registered points as the program writes them (form feeds between the fields, CR LF).
std::string Point(const std::string& name, int lon, int lat) {
  const std::string ff = "\f";
  return name + ff + ff + "5" + ff + std::to_string(lon) + ff + std::to_string(lat) + ff + std::to_string(lon) + ff +
         std::to_string(lat) + ff + "20261219120000\r\n";
}
const std::string kPoints = Point("port", 118000000, 40000000) + Point("palace", 118000100, 40000100) +
                            Point("casino", 118000200, 40000200);
const std::string kRoute = "118000000,40000000,0,start\r\n118000300,40000300,0,bay\r\n\r\n\r\n\r\n\r\n\r\n\r\n0,0,0,0\r\n";

// The lines of stderr that hold mark, each with the lines of its text that follow (a box's text may
// hold line ends; a log line "[CAT   : ..." or another box starts anew).
std::string LinesWith(const std::string& said, const std::string& mark) {
  std::string lines;
  bool inside = false;
  for (size_t at = 0; at < said.size();) {
    size_t end = said.find('\n', at);
    end = end == std::string::npos ? said.size() : end + 1;
    const std::string line = said.substr(at, end - at);
    if (line.find(mark) != std::string::npos) inside = true;
    else if (line.rfind("orvik: ", 0) == 0 || (line.size() > 9 && line[0] == '[' && line.compare(6, 3, " : ") == 0))
      inside = false;
    if (inside) lines += line;
    at = end;
  }
  return lines;
}
const std::string kBox = "orvik: message box: ", kNotice = "the file-restored notice: ";

enum Told { kByBox, kByNotice };

struct Row {
  const char* what;
  std::function<void(const fs::path& flash)> damage;
  Told told;
  std::vector<std::string> said;  // what the box or the notice must hold (UTF-8)
  std::function<void(const fs::path& flash)> check;  // the files afterwards
  const char* script = nullptr;  // the run's input; null: to the map and its end
};

TEST(DamagedFilesProcessTest, EachDamagedFileIsToldByNameTheRunEndsAndNoRecordIsLost) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/orvik-damaged-XXXXXX";
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const fs::path top = templ;
  ASSERT_TRUE(proctest::WriteProgramDevice(top / "sample", true));
  // The folders of a whole card that the test's sample leaves out (the checks at start ask for them).
  for (const char* folder : {"My Flash Disk/LOGOICON", "My Flash Disk/LOGOMARK", "My Flash Disk/ROAD", "My Flash Disk/VOICE",
                             "My Flash Disk/SEARCH", "My Flash Disk/LANDNAME", "Storage Card/kiwi"})
    fs::create_directories(top / "sample" / folder);
  // The land-name areas the map reads for the place name under the car: the search data the run reads
  // without a search.
  const std::string landName = "'" + std::string(ORVIK_BIN_DIR) + "/searchwrite' landname '" + ORVIK_SOURCE_DIR +
                               "/assets/map/sample.map' '" + ORVIK_BIN_DIR + "/../search/addresses.txt' '" +
                               (top / "sample/My Flash Disk/LANDNAME").string() + "' >/dev/null";
  ASSERT_EQ(std::system(landName.c_str()), 0);
  WriteFile(top / "sample/My Flash Disk/RegistPoint.dat", kPoints);
  WriteFile(top / "sample/My Flash Disk/RouteSetting.dat", kRoute);

  auto half = [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); };
  // The search data with the name index compressed as the card holds it, by a dictionary beside it.
  auto compressedSearchData = [](const fs::path& flash) {
    const std::string bin = ORVIK_BIN_DIR, folder = (flash / "SEARCH").string();
    const std::string make = "'" + bin + "/searchwrite' search '" + ORVIK_SOURCE_DIR + "/assets/map/sample.map' '" +
                             bin + "/../search/addresses.txt' '" + ORVIK_SOURCE_DIR + "/assets/search/genres.txt' '" +
                             folder + "' >/dev/null && cd '" + folder + "' && '" + bin +
                             "/pellock-pack' learn SEARCH.msd Genre*.psi.mdf && for f in Genre*.psi.mdf; do '" + bin +
                             "/pellock-pack' encode --dict SEARCH.msd --named \"$f\" \"$f.pack\" && mv -f \"$f.pack\" "
                             "\"$f\" || exit 1; done";
    ASSERT_EQ(std::system(make.c_str()), 0);
  };
  // Through the menu to a name search of "かし" in Hokkaido, whose list comes up.
  const char* kNameSearch =
      "wait 1500\ntouch 70 236\nscreen 1\nwait 1000\nshot map\ntouch 440 250\nscreen 5\ntouch 297 75\nscreen 25\n"
      "wait 500\ntouch 58 150\ntouch 98 176\ntouch 432 70\nwait 1500\ntouch 200 62\nwait 1500\ntouch 200 62\n"
      "wait 3000\nshot result\nquit\n";
  auto keptAsBad = [](const fs::path& file, const std::string& original) {
    EXPECT_EQ(ReadFile(file.string() + ".bad"), original) << file << ": the damaged file kept beside it";
  };
  const std::string cutPoints = kPoints.substr(0, kPoints.size() - 2) + "x\n";
  // A route setting of another owner, whole in size.
  const std::string otherStore = std::string("XSTG2.01\0\x10\0\0", 12) + std::string(4096, '\0');
  const Row rows[] = {
      {"OrvikResource.dat cut to half", [&](const fs::path& f) { half(f / "OrvikResource.dat"); }, kByBox,
       {"orvik: message box: Error: 画像 ", "\\My Flash Disk\\OrvikResource.dat の画像 ", "カードを確認してください"},
       nullptr},
      {"OrvikResource.dat of 0 bytes", [](const fs::path& f) { fs::resize_file(f / "OrvikResource.dat", 0); }, kByBox,
       {"\\My Flash Disk\\OrvikResource.dat の画像 ", "がファイルの外です (ファイルは 0 バイト)"}, nullptr},
      {"MAP/5339.pmm cut to half", [&](const fs::path& f) { half(f / "MAP/5339.pmm"); }, kByBox,
       {"地図データが壊れています (\\My Flash Disk\\MAP\\5339.pmm: the ", "地図データなしとして表示します"}, nullptr},
      {"MAP/5339.pmm of 0 bytes", [](const fs::path& f) { fs::resize_file(f / "MAP/5339.pmm", 0); }, kByBox,
       {"\\My Flash Disk\\MAP\\5339.pmm: the section offset of square ", "(the file has 0 bytes)"}, nullptr},
      {"Storage Card/kiwi/ALLDATA.KWI cut to half",
       [&](const fs::path& f) { half(f / "../Storage Card/kiwi/ALLDATA.KWI"); }, kByBox,
       {"地図データが壊れています (\\Storage Card\\kiwi\\ALLDATA.KWI: the part of directory entry ",
        "ルート探索はできません"},
       nullptr},
      {"Storage Card/kiwi/ALLDATA.KWI of 0 bytes",
       [](const fs::path& f) { fs::resize_file(f / "../Storage Card/kiwi/ALLDATA.KWI", 0); }, kByBox,
       {"\\Storage Card\\kiwi\\ALLDATA.KWI: the header (4096 bytes) cannot be read (the file has 0 bytes)"}, nullptr},
      {"Storage Card/kiwi/NET.KWI of 0 bytes",
       [](const fs::path& f) { fs::resize_file(f / "../Storage Card/kiwi/NET.KWI", 0); }, kByBox,
       {"\\Storage Card\\kiwi\\NET.KWI: the network file table at 0 "}, nullptr},
      {"Storage Card/kiwi/NET.KWI cut to half, past its file table",
       [&](const fs::path& f) { half(f / "../Storage Card/kiwi/NET.KWI"); }, kByBox,
       {"地図データが壊れています (\\Storage Card\\kiwi\\NET.KWI: network unit ", "ルート探索はできません"}, nullptr},
      {"LANDNAME/5339.pvp.mdf cut to half", [&](const fs::path& f) { half(f / "LANDNAME/5339.pvp.mdf"); }, kByBox,
       {"検索データが壊れています (\\My Flash Disk\\LANDNAME\\5339.pvp.mdf: ", ")。地図の地名は表示できません。カードを確認してください"},
       nullptr},
      {"SEARCH/SEARCH.msd cut to half, read by a name search",
       [&](const fs::path& f) {
         compressedSearchData(f);
         half(f / "SEARCH/SEARCH.msd");
       },
       kByBox,
       {"検索データが壊れています (\\My Flash Disk\\SEARCH\\Genre", "or the dictionary the file is compressed with",
        ")。このデータでは検索できません。カードを確認してください"},
       [](const fs::path& f) { EXPECT_TRUE(fs::exists(f / "../../shots/result.png")) << "the result list came up"; },
       kNameSearch},
      {"Orvik.ini naming a map folder that is not there",
       [](const fs::path& f) {
         std::string ini = ReadFile(f / "Orvik.ini");
         const size_t at = ini.find("MapFolder=\\My Flash Disk\\MAP");
         ASSERT_NE(at, std::string::npos);
         ini[at + 26] = 'Q';  // MAP becomes MQP
         WriteFile(f / "Orvik.ini", ini);
       },
       kByBox,
       {"の設定が指すフォルダーかファイルがありません", "[Map] MapFolder=\\My Flash Disk\\MQP"}, nullptr},
      {"Orvik.ini with a byte flipped outside its paths",
       [](const fs::path& f) {
         std::string ini = ReadFile(f / "Orvik.ini");
         const size_t at = ini.find("AnimDelayTime=");
         ASSERT_NE(at, std::string::npos);
         ini[at + 4] = '\x01';
         WriteFile(f / "Orvik.ini", ini);
       },
       kByBox,
       {"Orvik.ini の設定が壊れています。カードを確認してください。", " 行目が壊れています"},
       nullptr},
      {"Orvik.ini with a digit of a number flipped to a letter",
       [](const fs::path& f) {
         std::string ini = ReadFile(f / "Orvik.ini");
         const size_t at = ini.find("AveSpeedHighWay=60");
         ASSERT_NE(at, std::string::npos);
         ini[at + 17] = 'o';
         WriteFile(f / "Orvik.ini", ini);
       },
       kByBox,
       {"Orvik.ini の設定が壊れています。", " 行目 AveSpeedHighWay の値が壊れています (標準の値を使います)"},
       nullptr},
      {"RegistPoint.dat whose last two bytes are not CR LF",
       [&](const fs::path& f) { WriteFile(f / "RegistPoint.dat", cutPoints); }, kByNotice,
       {"\\My Flash Disk\\RegistPoint.dat が壊れていたため、読める 2 件を残して修復しました",
        "\\My Flash Disk\\RegistPoint.dat.bad に残しました"},
       [&](const fs::path& f) {
         EXPECT_EQ(ReadFile(f / "RegistPoint.dat"), Point("port", 118000000, 40000000) + Point("palace", 118000100, 40000100));
         keptAsBad(f / "RegistPoint.dat", cutPoints);
       }},
      {"RouteSetting.dat whose last two bytes are not CR LF",
       [&](const fs::path& f) { WriteFile(f / "RouteSetting.dat", kRoute.substr(0, kRoute.size() - 2)); }, kByNotice,
       {"\\My Flash Disk\\RouteSetting.dat が壊れていて読める記録がないため、初期状態に戻しました"},
       [&](const fs::path& f) {
         EXPECT_FALSE(fs::exists(f / "RouteSetting.dat"));
         keptAsBad(f / "RouteSetting.dat", kRoute.substr(0, kRoute.size() - 2));
       }},
      {"a digit of a registered point changed to a letter",
       [&](const fs::path& f) {
         std::string points = kPoints;
         points[points.find("40000100")] = 'A';
         WriteFile(f / "RegistPoint.dat", points);
       },
       kByNotice,
       {"\\My Flash Disk\\RegistPoint.dat が壊れていたため、読める 2 件を残して修復しました"},
       [&](const fs::path& f) {
         const std::string kept = ReadFile(f / "RegistPoint.dat");
         EXPECT_EQ(kept.find("palace"), std::string::npos) << "the damaged point is not shown";
         EXPECT_NE(kept.find("casino"), std::string::npos);
         EXPECT_NE(ReadFile(f / "RegistPoint.dat.bad").find("palace"), std::string::npos);
       }},
      // The route setting's store in the device root, read as the map starts: told in the box, since
      // no check at start reads it. (The learnt-speed file is read only when guidance first starts.)
      {"ROUTESTG.DAT of another owner",
       [&](const fs::path& f) { WriteFile(f / "../ROUTESTG.DAT", otherStore); }, kByBox,
       {"データが壊れています (\\ROUTESTG.DAT: its magic is not RSTG; its bytes are kept in "
        "\\ROUTESTG.DAT.bad)。保存したルートの設定は初期状態に戻します。"},
       [&](const fs::path& f) { keptAsBad(f / "../ROUTESTG.DAT", otherStore); }},
      {"Maintain.ini with DispDirection=7",
       [](const fs::path& f) {
         std::string ini = ReadFile(f / "Maintain.ini");
         const size_t at = ini.find("DispDirection=0");
         ASSERT_NE(at, std::string::npos);
         ini[at + 14] = '7';
         WriteFile(f / "Maintain.ini", ini);
       },
       kByNotice,
       {},
       [](const fs::path& f) {
         EXPECT_NE(ReadFile(f / "Maintain.ini").find("DispDirection=0\r\n"), std::string::npos) << "back to heading-up";
       }},
  };

  // Caution agreed, the map, its end.
  const std::string script = "wait 1500\ntouch 70 236\nwait 2500\nshot map\nquit\n";
  std::vector<pid_t> runs;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const fs::path run = top / std::to_string(i);
    fs::create_directories(run / "shots");
    fs::create_directories(run / "runtime");
    fs::permissions(run / "runtime", fs::perms::owner_all);
    fs::copy(top / "sample", run / "device", fs::copy_options::recursive);
    rows[i].damage(run / "device/My Flash Disk");
    WriteFile(run / "input.txt", rows[i].script ? rows[i].script : script);
    runs.push_back(proctest::StartProgram(run / "device", run / "runtime", (run / "shots").string(),
                                          (run / "input.txt").string(), "none", (run / "stderr.txt").string(),
                                          {"ORVIK_TRACE=UI"}));
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    const fs::path run = top / std::to_string(i);
    ASSERT_GT(runs[i], 0);
    EXPECT_EQ(proctest::WaitForExit(runs[i], 120), 0) << "ended by the script, not killed after the time";
    const std::string said = ReadFile(run / "stderr.txt");
    const std::string boxes = LinesWith(said, kBox), notices = LinesWith(said, kNotice);
    const std::string& told = rows[i].told == kByBox ? boxes : notices;
    for (const std::string& text : rows[i].said) EXPECT_NE(told.find(text), std::string::npos) << text << "\n" << said;
    if (rows[i].told == kByNotice) {
      EXPECT_EQ(boxes, "") << "a user file is told once, by the notice";
      if (rows[i].said.empty()) {
        EXPECT_EQ(notices, "");
      }
    }
    EXPECT_TRUE(fs::exists(run / "shots/map.png")) << "the map came up";
    if (rows[i].check) rows[i].check(run / "device/My Flash Disk");
  }
  std::error_code ec;
  fs::remove_all(top, ec);
}

}  // namespace
