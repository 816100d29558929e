/*
 * Builds bitmaps and the indexed resource file byte by byte in std::string buffers, so the result
 * does not depend on the host's byte order or struct padding. RSW_Bitmap turns one image into a
 * whole bitmap file; RSW_ResourceFile puts such files behind an index whose entries it patches as
 * it appends them. Bitmap fields go out little-endian, index offsets big-endian. The output string
 * counts only when the call returns true, as a late failure leaves a partial bitmap in it.
 */
#include "reswriter/res_writer.h"

namespace {

constexpr uint32_t kFileHeaderBytes = 14, kInfoHeaderBytes = 40;
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

void Le16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Le32(std::string* s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}
// Overwrites four bytes already in the string instead of appending, so s must reach at least to at
// + 4.
void Be32At(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

uint32_t RSW_RowBytes(int32_t width, uint16_t bitCount) {
  // Rounds the row's bits up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31)
  // / 32 = 8 words, 32 bytes.
  return static_cast<uint32_t>((static_cast<uint64_t>(bitCount) * static_cast<uint32_t>(width) + 31) / 32 * 4);
}

bool RSW_Bitmap(const RSW_Image& image, std::string* bitmap, std::string* error) {
  const uint16_t bits = image.bitCount;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, "bit count other than 1, 2, 4, 8, 16, 24 or 32");
  // At 32 bits these limits allow at most 65536 x 16384 = 2^30 bytes, so the 32-bit sizes below
  // cannot overflow.
  if (image.width <= 0 || image.height <= 0 || image.width > 16384 || image.height > 16384)
    return Fail(error, "width and height 1 to 16384");
  if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return Fail(error, "pixel count other than width x height");
  // Zero above 8 bits, so a palette given with such an image is refused.
  const uint32_t colours = bits <= 8 ? 1u << bits : 0;
  if (image.palette.size() > colours) return Fail(error, "more colours than the bit count holds");
  const uint32_t row = RSW_RowBytes(image.width, bits);
  const uint32_t pixelsAt = kFileHeaderBytes + kInfoHeaderBytes + 4 * colours;
  const uint32_t imageBytes = row * static_cast<uint32_t>(image.height);

  std::string& b = *bitmap;
  b.clear();
  b += "BM";
  Le32(&b, pixelsAt + imageBytes);
  Le32(&b, 0);  // reserved
  Le32(&b, pixelsAt);
  Le32(&b, kInfoHeaderBytes);
  Le32(&b, static_cast<uint32_t>(image.width));
  Le32(&b, static_cast<uint32_t>(image.height));  // positive: bottom-up
  Le16(&b, 1);
  Le16(&b, bits);
  Le32(&b, 0);  // uncompressed
  Le32(&b, imageBytes);
  Le32(&b, 2835);  // 72 dots per inch
  Le32(&b, 2835);
  Le32(&b, colours);
  Le32(&b, 0);
  // Every one of the 2^bits entries must be written, because pixelsAt already counts them.
  for (uint32_t i = 0; i < colours; ++i) Le32(&b, i < image.palette.size() ? image.palette[i] & 0xFFFFFF : 0);
  for (int32_t y = image.height - 1; y >= 0; --y) {
    std::string line(row, '\0');
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
      if (bits <= 8) {
        if (v >= colours) return Fail(error, "palette index beyond the colour table");
        const uint32_t bit = static_cast<uint32_t>(x) * bits;
        // At 4 bits pixel 0 gets shift 4 and pixel 1 shift 0 in the same byte.
        const int shift = 8 - bits - static_cast<int>(bit % 8);  // the leftmost pixel in the high bits
        line[bit / 8] = static_cast<char>(static_cast<uint8_t>(line[bit / 8]) | (v << shift));
      } else {
        const uint32_t at = static_cast<uint32_t>(x) * (bits / 8);
        for (uint32_t k = 0; k < bits / 8u; ++k) line[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
      }
    }
    b += line;
  }
  return true;
}

bool RSW_ResourceFile(const std::map<uint32_t, std::string>& bitmaps, std::string* file, std::string* error) {
  if (bitmaps.empty()) return Fail(error, "no images");
  if (bitmaps.begin()->first == 0) return Fail(error, "image id 0");
  const uint64_t lastId = bitmaps.rbegin()->first;
  // Summed in 64 bits so that the 4 GiB check sees the true size.
  uint64_t size = 8 * lastId + 2;
  for (const auto& [id, bytes] : bitmaps) size += bytes.size();
  if (size > 0xFFFFFFFFu) return Fail(error, "a resource file over 4 GiB");
  std::string& f = *file;
  f.assign(static_cast<size_t>(8 * lastId + 2), '\0');
  for (uint64_t id = 1; id <= lastId; ++id) Be32At(&f, 8 * id - 6 + 4, kAbsent);
  for (const auto& [id, bytes] : bitmaps) {
    // The size before the append is where this bitmap starts: 18 for the first one when the last
    // id is 2.
    Be32At(&f, 8 * static_cast<size_t>(id) - 6 + 4, static_cast<uint32_t>(f.size()));
    f += bytes;
  }
  return true;
}
