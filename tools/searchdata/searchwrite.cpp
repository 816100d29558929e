// searchwrite: the search data of the sample device folder and of test folders.
//   searchwrite search MAP ADDRESSES GENRES OUT [--stored]
//       the grid facility files of the map's facilities, the address index and record files, the
//       area file and the address level files, into the folder OUT
//   searchwrite landname MAP ADDRESSES OUT [--stored]
//       the land-name area files of the ward laid over the map, into the folder OUT
//   searchwrite convert ZIPCODE GEO PLACES NAIST PREFECTURES READINGS MAP OUT
//       the country's address text from the dictionaries, the ward of the map laid over it
//   searchwrite address-text ADDRESSES OUT
//       every element as one code page 932 line: postal code, full name, full reading
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "searchdata/address_convert.h"
#include "searchdata/search_writer.h"

namespace sw = search_writer;

namespace {

bool ReadText(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

bool WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteData(const std::filesystem::path& path, const sw::Bytes& plain, bool stored) {
  sw::Bytes b = stored ? sw::WrapStored(plain) : plain;
  return WriteBytes(path, std::string(b.begin(), b.end()));
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "searchwrite: %s\n", what.c_str());
  return 1;
}

// The map text and the address text every search file is made from.
bool LoadSources(const std::string& mapPath, const std::string& addressPath, MapText* map, sw::AddressText* addresses,
                 std::string* error) {
  std::string text;
  if (!MapText_ParseFile(mapPath, map, error)) return *error = mapPath + ": " + *error, false;
  if (!ReadText(addressPath, &text) || !sw::ParseAddressText(text, addresses, error)) {
    *error = addressPath + ": " + (error->empty() ? "cannot read" : *error);
    return false;
  }
  return true;
}

int Search(const std::string& mapPath, const std::string& addressPath, const std::string& genrePath,
           const std::filesystem::path& out, bool stored) {
  std::string text, error;
  MapText map;
  sw::AddressText addresses;
  if (!LoadSources(mapPath, addressPath, &map, &addresses, &error)) return Fail(error);
  sw::GenreTable genres;
  if (!ReadText(genrePath, &text) || !sw::ParseGenreTable(text, &genres, &error)) {
    return Fail(genrePath + ": " + (error.empty() ? "cannot read" : error));
  }
  sw::AddressOverlay overlay;
  if (!overlay.Build(map, addresses, &error)) return Fail(error);
  std::vector<sw::GridFacility> facilities;
  if (!sw::FacilitiesFromMap(map, genres, &overlay, &facilities, &error)) return Fail(error);
  sw::SearchFolderFiles files;
  if (!sw::BuildSearchFolder(map, addresses, genres, overlay, facilities, &files, &error)) return Fail(error);
  std::filesystem::create_directories(out);
  size_t bytes = 0;
  for (const auto& [name, file] : files.data) {
    if (!WriteData(out / name, file, stored)) return Fail("cannot write " + name);
    bytes += file.size();
  }
  for (const auto& [name, file] : files.text) {
    if (!WriteBytes(out / name, file)) return Fail("cannot write " + name);
  }
  std::printf("%zu facilities, %zu address elements, %zu bytes of search data\n", facilities.size(),
              addresses.elements.size(), bytes);
  return 0;
}

int LandNames(const std::string& mapPath, const std::string& addressPath, const std::filesystem::path& out,
              bool stored) {
  std::string text, error;
  MapText map;
  sw::AddressText addresses;
  if (!LoadSources(mapPath, addressPath, &map, &addresses, &error)) return Fail(error);
  sw::AddressOverlay overlay;
  std::map<uint32_t, sw::Bytes> files;
  if (!overlay.Build(map, addresses, &error) || !sw::BuildLandNameFiles(addresses, overlay, &files, &error)) {
    return Fail(error);
  }
  std::filesystem::create_directories(out);
  for (const auto& [first, file] : files) {
    if (!WriteData(out / sw::LandNameFileName(first), file, stored)) return Fail("cannot write a land-name file");
  }
  return 0;
}

int Convert(char** a) {
  sw::ConvertSources src{a[0], a[1], a[2], a[3], a[4], a[5], u"東京都目黒区"};
  std::string error;
  MapText map;
  if (!MapText_ParseFile(a[6], &map, &error)) return Fail(std::string(a[6]) + ": " + error);
  sw::AddressText out;
  sw::ConvertCounts counts;
  if (!sw::ConvertAddresses(src, map, &out, &counts, &error)) return Fail(error);
  if (!WriteBytes(a[7], sw::WriteAddressText(out))) return Fail(std::string("cannot write ") + a[7]);
  std::printf("read %zu addresses; wrote %zu elements (%zu municipalities, %zu of them designated cities above "
              "their wards; %zu town areas); left out %zu; %zu without any reading, kept under their text\n",
              counts.read, counts.written, counts.municipalities, counts.designatedCities, counts.towns,
              counts.leftOut, counts.unread);
  for (size_t s = 0; s < static_cast<size_t>(sw::ReadingSource::kCount); ++s) {
    std::printf("  readings from %s: %zu municipalities, %zu town areas\n",
                sw::ReadingSourceName(static_cast<sw::ReadingSource>(s)), counts.municipalitySources[s],
                counts.townSources[s]);
  }
  return 0;
}

int AddressListing(const std::string& addressPath, const std::string& outPath) {
  std::string text, error, listing;
  sw::AddressText addresses;
  if (!ReadText(addressPath, &text) || !sw::ParseAddressText(text, &addresses, &error)) {
    return Fail(addressPath + ": " + (error.empty() ? "cannot read" : error));
  }
  if (!sw::BuildAddressListing(addresses, &listing, &error)) return Fail(error);
  return WriteBytes(outPath, listing) ? 0 : Fail("cannot write " + outPath);
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "search" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "--stored"))) {
    return Search(argv[2], argv[3], argv[4], argv[5], argc == 7);
  }
  if (cmd == "landname" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "--stored"))) {
    return LandNames(argv[2], argv[3], argv[4], argc == 6);
  }
  if (cmd == "convert" && argc == 10) return Convert(argv + 2);
  if (cmd == "address-text" && argc == 4) return AddressListing(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: searchwrite search MAP ADDRESSES GENRES OUT [--stored]\n"
               "       searchwrite landname MAP ADDRESSES OUT [--stored]\n"
               "       searchwrite convert ZIPCODE GEO PLACES NAIST PREFECTURES READINGS MAP OUT\n"
               "       searchwrite address-text ADDRESSES OUT\n");
  return 2;
}
