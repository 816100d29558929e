// A throw-away device root for tests: a fresh host folder that device paths map into while the
// object lives, with helpers to lay files in it by their device path. Header-only, test use only.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "wincompat/host.h"

// The folder throw-away folders go in: TMPDIR (which scripts/test points at a folder of its own, so
// that nothing a test leaves behind outlives the run), else /tmp.
inline std::string TempFolderBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

class TempDeviceRoot {
 public:
  TempDeviceRoot() {
    std::string templ = TempFolderBase() + "/orvik-device-XXXXXX";
    char* made = mkdtemp(templ.data());
    root_ = made ? std::string(made) : std::string();
    previous_ = Host_GetDeviceRoot();
    Host_SetDeviceRoot(root_);
  }
  ~TempDeviceRoot() {
    Host_SetDeviceRoot(previous_);
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  TempDeviceRoot(const TempDeviceRoot&) = delete;
  TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

  const std::string& root() const { return root_; }

  // The host path of a device-relative path written with '/' ("Storage Card/kiwi/ALLDATA.KWI").
  std::string HostPath(const std::string& rel) const { return root_ + "/" + rel; }

  // Writes bytes at rel (folders made as needed) and returns the host path.
  std::string Write(const std::string& rel, const std::string& bytes) const {
    std::string path = HostPath(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string Read(const std::string& rel) const {
    std::ifstream in(HostPath(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool Exists(const std::string& rel) const { return std::filesystem::exists(HostPath(rel)); }

 private:
  std::string root_;
  std::string previous_;
};

// The device root of a fuzz target's whole run: made at its first use, removed when the process ends.
inline TempDeviceRoot& RunDeviceRoot() {
  static TempDeviceRoot device;
  return device;
}
