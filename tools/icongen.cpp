// icongen: turns a pixel-art icon source (res/icons/*.txt) into a .ico file.
//
// Usage: icongen SOURCE.txt OUTPUT.ico
//
// Source format, one line at a time:
//   # ...                     comment (also blank lines)
//   legend C COLOUR           pixel character C stands for COLOUR: one of the
//                             standard 16-colour palette's names below, or
//                             "transparent"
//   size N                    starts an image of N x N pixels (16, 24, 32 or 48)
//   anything else             a row of pixels, one character each
// Each image has exactly N rows of exactly N characters; the legend comes first
// and serves every image.
//
// Output: an icon file holding every image, in the source's order, with 4 bits
// per pixel: the BITMAPINFOHEADER (height doubled: colour bits plus mask), the
// 16-entry palette, the colour (XOR) bits and the transparency (AND) mask, rows
// bottom-up. A transparent pixel has colour index 0 and mask bit 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PaletteColour {
  const char* name;
  uint8_t r, g, b;
};

// The standard 16-colour palette, in the order of its indices.
constexpr PaletteColour kPalette[16] = {
    {"black", 0x00, 0x00, 0x00}, {"maroon", 0x80, 0x00, 0x00},  {"green", 0x00, 0x80, 0x00},
    {"olive", 0x80, 0x80, 0x00}, {"navy", 0x00, 0x00, 0x80},    {"purple", 0x80, 0x00, 0x80},
    {"teal", 0x00, 0x80, 0x80},  {"silver", 0xC0, 0xC0, 0xC0},  {"gray", 0x80, 0x80, 0x80},
    {"red", 0xFF, 0x00, 0x00},   {"lime", 0x00, 0xFF, 0x00},    {"yellow", 0xFF, 0xFF, 0x00},
    {"blue", 0x00, 0x00, 0xFF},  {"fuchsia", 0xFF, 0x00, 0xFF}, {"aqua", 0x00, 0xFF, 0xFF},
    {"white", 0xFF, 0xFF, 0xFF},
};
constexpr int kTransparent = -1;

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  std::fprintf(stderr, "%s: error: %s\n", where.c_str(), message.c_str());
  std::exit(1);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

struct Image {
  int size = 0;
  std::vector<int> pixels;  // size x size palette indices, kTransparent for clear pixels
};

void CheckComplete(const std::string& where, const Image& image) {
  const int rows = static_cast<int>(image.pixels.size()) / image.size;
  if (rows != image.size)
    Fail(where, "the " + std::to_string(image.size) + " px image has " + std::to_string(rows) + " pixel rows");
}

std::vector<Image> ReadSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot open the icon source");
  std::map<char, int> legend;
  std::vector<Image> images;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string where = path + ":" + std::to_string(lineNo);
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    if (text.rfind("legend", 0) == 0 && (text.size() == 6 || text[6] == ' ' || text[6] == '\t')) {
      std::istringstream fields(text.substr(6));
      std::string ch, colour, extra;
      fields >> ch >> colour >> extra;
      if (ch.size() != 1 || colour.empty() || !extra.empty()) Fail(where, "expected 'legend <character> <colour>'");
      if (ch[0] == '#') Fail(where, "'#' cannot be a pixel character (it starts a comment)");
      if (legend.count(ch[0])) Fail(where, std::string("character '") + ch + "' is already in the legend");
      if (!images.empty()) Fail(where, "the legend must come before the images");
      int index = -2;
      if (colour == "transparent") index = kTransparent;
      for (int i = 0; i < 16; ++i)
        if (colour == kPalette[i].name) index = i;
      if (index == -2) Fail(where, "unknown colour '" + colour + "' (not in the standard 16-colour palette)");
      legend[ch[0]] = index;
      continue;
    }
    if (text.rfind("size ", 0) == 0) {
      const int size = std::atoi(text.c_str() + 5);
      if (size != 16 && size != 24 && size != 32 && size != 48) Fail(where, "an image is 16, 24, 32 or 48 px");
      for (const Image& image : images)
        if (image.size == size) Fail(where, "a second " + std::to_string(size) + " px image");
      if (!images.empty()) CheckComplete(where, images.back());
      images.push_back({size, {}});
      continue;
    }
    if (images.empty()) Fail(where, "a pixel row before the first 'size' line");
    Image& image = images.back();
    if (static_cast<int>(text.size()) != image.size)
      Fail(where, "a pixel row must have " + std::to_string(image.size) + " characters, this one has " +
                      std::to_string(text.size()));
    if (static_cast<int>(image.pixels.size()) == image.size * image.size)
      Fail(where, "more than " + std::to_string(image.size) + " pixel rows");
    for (int x = 0; x < image.size; ++x) {
      auto it = legend.find(text[x]);
      if (it == legend.end())
        Fail(where, std::string("pixel character '") + text[x] + "' (column " + std::to_string(x + 1) +
                        ") is not in the legend");
      image.pixels.push_back(it->second);
    }
  }
  if (images.empty()) Fail(path, "no image");
  CheckComplete(path, images.back());
  return images;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kPaletteSize = 16 * 4;

// Rows are padded to 4 bytes: 4 bits a pixel for the colours, 1 bit for the mask.
uint32_t XorRow(int size) { return (static_cast<uint32_t>(size) * 4 + 31) / 32 * 4; }
uint32_t AndRow(int size) { return (static_cast<uint32_t>(size) + 31) / 32 * 4; }
uint32_t ImageBytes(int size) { return kHeaderSize + kPaletteSize + (XorRow(size) + AndRow(size)) * size; }

void PutImage(std::vector<uint8_t>& out, const Image& image) {
  const int n = image.size;
  // BITMAPINFOHEADER
  Put32(out, kHeaderSize);
  Put32(out, n);
  Put32(out, n * 2);  // colour bits and mask
  Put16(out, 1);      // planes
  Put16(out, 4);      // bits per pixel
  Put32(out, 0);      // BI_RGB
  Put32(out, (XorRow(n) + AndRow(n)) * n);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 16);  // colours used
  Put32(out, 0);
  // Palette: RGBQUAD is blue, green, red, reserved.
  for (const PaletteColour& c : kPalette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  // XOR bits, bottom row first; two pixels a byte, the left one in the high nibble.
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(XorRow(n), 0);
    for (int x = 0; x < n; ++x) {
      const int index = std::max(image.pixels[y * n + x], 0);
      row[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  // AND mask, bottom row first; bit set = transparent, leftmost pixel in the high bit.
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(AndRow(n), 0);
    for (int x = 0; x < n; ++x)
      if (image.pixels[y * n + x] == kTransparent) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
}

std::vector<uint8_t> BuildIco(const std::vector<Image>& images) {
  std::vector<uint8_t> out;
  // ICONDIR
  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, static_cast<uint16_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const Image& image : images) {
    // ICONDIRENTRY
    out.push_back(static_cast<uint8_t>(image.size));  // width
    out.push_back(static_cast<uint8_t>(image.size));  // height
    out.push_back(16);                                // colours
    out.push_back(0);                                 // reserved
    Put16(out, 1);                                    // planes
    Put16(out, 4);                                    // bits per pixel
    Put32(out, ImageBytes(image.size));
    Put32(out, offset);
    offset += ImageBytes(image.size);
  }
  for (const Image& image : images) PutImage(out, image);
  if (out.size() != offset) Fail("icongen", "internal error: wrong file size");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icongen SOURCE.txt OUTPUT.ico\n");
    return 2;
  }
  std::vector<uint8_t> ico = BuildIco(ReadSource(argv[1]));
  const std::string output = argv[2];
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Fail(temp, "cannot write");
    out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
    if (!out) Fail(temp, "cannot write");
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) Fail(output, "cannot write");
  return 0;
}
