// reswrite OUT.dat ID=FILE.bmp|FILE.png|@LIST...: the image resource file of the given images, each under
// its image id (from 1). A PNG (as the build rasterises the interface's SVG images) is stored as a
// 24-bit bitmap, any transparency laid over black.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"

namespace {

bool EndsWith(const std::string& s, const char* end) {
  const std::string e = end;
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// The 24-bit bitmap file of a PNG file; false when it cannot be read.
bool BitmapOfPng(const std::string& path, std::string* bitmap, std::string* error) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    *error = "cannot read the PNG " + path;
    return false;
  }
  // Drawn onto an opaque surface of its size, whatever the PNG's own format.
  RSW_Image image;
  image.width = cairo_image_surface_get_width(png);
  image.height = cairo_image_surface_get_height(png);
  cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_t* cr = cairo_create(flat);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(flat);
  const unsigned char* data = cairo_image_surface_get_data(flat);
  const int stride = cairo_image_surface_get_stride(flat);
  image.pixels.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) image.pixels.push_back(row[x] & 0xFFFFFF);
  }
  cairo_surface_destroy(flat);
  cairo_surface_destroy(png);
  return RSW_Bitmap(image, bitmap, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: reswrite OUT.dat ID=FILE.bmp...\n");
    return 2;
  }
  // "@LIST" stands for the ID=FILE lines of the file LIST.
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    if (argv[i][0] != '@') {
      args.emplace_back(argv[i]);
      continue;
    }
    std::ifstream list(argv[i] + 1);
    if (!list) {
      std::fprintf(stderr, "reswrite: cannot read %s\n", argv[i] + 1);
      return 1;
    }
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) args.push_back(line);
  }
  std::map<uint32_t, std::string> bitmaps;
  for (const std::string& arg : args) {
    const size_t eq = arg.find('=');
    char* end = nullptr;
    const unsigned long id = eq == std::string::npos ? 0 : std::strtoul(arg.c_str(), &end, 10);
    if (id == 0 || id > 0xFFFFFF || end != arg.c_str() + eq) {
      std::fprintf(stderr, "reswrite: %s: expected ID=FILE.bmp with an id from 1\n", arg.c_str());
      return 2;
    }
    if (EndsWith(arg, ".png")) {
      std::string error;
      if (!BitmapOfPng(arg.substr(eq + 1), &bitmaps[static_cast<uint32_t>(id)], &error)) {
        std::fprintf(stderr, "reswrite: %s\n", error.c_str());
        return 1;
      }
      continue;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "reswrite: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    bitmaps[static_cast<uint32_t>(id)] = bytes.str();
  }
  std::string file, error;
  if (!RSW_ResourceFile(bitmaps, &file, &error)) {
    std::fprintf(stderr, "reswrite: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << file;
  if (!out.flush()) {
    std::fprintf(stderr, "reswrite: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
