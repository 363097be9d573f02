// Draws the program's icon and writes it, as an .ico file, to standard
// output: one image of 32 by 32 pixels in 16 colours. A film strip, an arrow
// and a page of rows: a capture list going into a batch list. With --png,
// writes the same picture as a PNG file for the Linux desktop, each pixel
// drawn as a square of SIZE / 32 pixels (SIZE a multiple of 32).
//
//   draw_icon > resources/cap2batch.ico
//   draw_icon --png SIZE OUTPUT

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kSize = 32;

// One letter per pixel, top row first; '.' is transparent.
constexpr std::array<std::string_view, kSize> kPicture = {
    "................................",  //
    "................................",  //
    "KKKKKKKKK....KKKKKKKKKKKKKK.....",  //
    "KWKAAAKWK....KWWWWWWWWWWWWKK....",  //
    "KKKAAAKKK....KWWWWWWWWWWWWKSK...",  //
    "KKKTTTKKK....KWWWWWWWWWWWWKSSK..",  //
    "KWKTTTKWK....KWWWWWWWWWWWWKSSSK.",  //
    "KKKKKKKKK....KWWWWWWWWWWWWKSSSSK",  //
    "KKKAAAKKK....KWWWWWWWWWWWWKKKKKK",  //
    "KWKAAAKWK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKTTTKKK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKTTTKKK....KWWNNNNWGGGGWGGGGWK",  //
    "KWKKKKKWK...RKWWWWWWWWWWWWWWWWWK",  //
    "KKKAAAKKK...RRWWWWWWWWWWWWWWWWWK",  //
    "KKKAAAKKK...RRRWNNNNWGGGGWGGGGWK",  //
    "KWKTTTKWKRRRRRRRWWWWWWWWWWWWWWWK",  //
    "KKKTTTKKKRRRRRRRWWWWWWWWWWWWWWWK",  //
    "KKKKKKKKK...RRRWNNNNWGGGGWGGGGWK",  //
    "KWKAAAKWK...RRWWWWWWWWWWWWWWWWWK",  //
    "KKKAAAKKK...RKWWWWWWWWWWWWWWWWWK",  //
    "KKKTTTKKK....KWWNNNNWGGGGWGGGGWK",  //
    "KWKTTTKWK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKKKKKKK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKAAAKKK....KWWNNNNWGGGGWGGGGWK",  //
    "KWKAAAKWK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKTTTKKK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKTTTKKK....KWWNNNNWGGGGWGGGGWK",  //
    "KWKKKKKWK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKAAAKKK....KWWWWWWWWWWWWWWWWWK",  //
    "KKKKKKKKK....KKKKKKKKKKKKKKKKKKK",  //
    "................................",  //
    "................................",  //
};

// The 16 colours of the classic Windows palette, as red, green, blue, with the
// letter that stands for each in the picture.
struct PaletteEntry {
  char letter;
  std::uint8_t red, green, blue;
};
constexpr std::array<PaletteEntry, 16> kPalette = {{
    {'K', 0x00, 0x00, 0x00},  // black
    {'M', 0x80, 0x00, 0x00},  // maroon
    {'E', 0x00, 0x80, 0x00},  // green
    {'O', 0x80, 0x80, 0x00},  // olive
    {'N', 0x00, 0x00, 0x80},  // navy
    {'P', 0x80, 0x00, 0x80},  // purple
    {'T', 0x00, 0x80, 0x80},  // teal
    {'S', 0xC0, 0xC0, 0xC0},  // silver
    {'G', 0x80, 0x80, 0x80},  // gray
    {'R', 0xFF, 0x00, 0x00},  // red
    {'L', 0x00, 0xFF, 0x00},  // lime
    {'Y', 0xFF, 0xFF, 0x00},  // yellow
    {'B', 0x00, 0x00, 0xFF},  // blue
    {'F', 0xFF, 0x00, 0xFF},  // fuchsia
    {'A', 0x00, 0xFF, 0xFF},  // aqua
    {'W', 0xFF, 0xFF, 0xFF},  // white
}};

// Palette index of a picture letter; transparent pixels take index 0 under
// a set mask bit. Returns -1 for a letter not in the palette.
int colourIndex(char letter) {
  if (letter == '.') return 0;
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    if (kPalette[i].letter == letter) return static_cast<int>(i);
  }
  return -1;
}

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Deflate's bit stream: values go in least significant bit first, Huffman
// codes most significant bit first.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void put(std::uint32_t value, int count) {
    bits_ |= value << count_;
    count_ += count;
    for (; count_ >= 8; count_ -= 8, bits_ >>= 8) out_ += static_cast<char>(bits_ & 0xFF);
  }
  void putCode(std::uint32_t code, int count) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((code >> i) & 1u) << (count - 1 - i);
    put(reversed, count);
  }
  void flush() {
    if (count_ > 0) put(0, 8 - count_);
  }

 private:
  std::string& out_;
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

// A literal/length symbol in deflate's fixed Huffman code.
void putSymbol(BitWriter& bits, std::uint32_t symbol) {
  if (symbol < 144) {
    bits.putCode(0x30 + symbol, 8);
  } else if (symbol < 256) {
    bits.putCode(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    bits.putCode(symbol - 256, 7);
  } else {
    bits.putCode(0xC0 + symbol - 280, 8);
  }
}

// A zlib stream of one deflate block with the fixed code, whose only
// matches repeat the previous byte: the scaled picture is made of runs.
std::string zlibCompress(const std::string& data) {
  constexpr std::array<std::uint32_t, 29> kLengthBase = {
      3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr std::array<int, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::string out = "\x78\x01";
  BitWriter bits(out);
  bits.put(1, 1);  // the last block
  bits.put(1, 2);  // fixed Huffman code
  for (std::size_t i = 0; i < data.size();) {
    std::size_t run = 0;
    while (i > 0 && run < 258 && i + run < data.size() && data[i + run] == data[i - 1]) ++run;
    if (run < 3) {
      putSymbol(bits, static_cast<unsigned char>(data[i]));
      ++i;
      continue;
    }
    std::size_t code = kLengthBase.size() - 1;
    while (kLengthBase[code] > run) --code;
    putSymbol(bits, static_cast<std::uint32_t>(257 + code));
    bits.put(static_cast<std::uint32_t>(run) - kLengthBase[code], kLengthExtraBits[code]);
    bits.putCode(0, 5);  // distance 1
    i += run;
  }
  putSymbol(bits, 256);  // end of block
  bits.flush();
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char byte : data) {
    a = (a + static_cast<unsigned char>(byte)) % 65521;
    b = (b + a) % 65521;
  }
  putBigEndian(out, b << 16 | a);
  return out;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putChunk(std::string& png, std::string_view type, const std::string& data) {
  putBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + data;
  png += typed;
  putBigEndian(png, crc32(typed));
}

// The picture as a PNG of SIZE by SIZE pixels with 8-bit palette indices:
// the 16 colours, then one fully transparent entry.
std::string drawPng(std::size_t size) {
  const std::size_t scale = size / kSize;
  constexpr std::uint32_t kTransparent = kPalette.size();
  std::string header;
  putBigEndian(header, static_cast<std::uint32_t>(size));
  putBigEndian(header, static_cast<std::uint32_t>(size));
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette, no interlace
  std::string palette;
  std::string opacity;
  for (const PaletteEntry& entry : kPalette) {
    palette += static_cast<char>(entry.red);
    palette += static_cast<char>(entry.green);
    palette += static_cast<char>(entry.blue);
    opacity += '\xFF';
  }
  palette += std::string(3, '\0');
  opacity += '\0';

  // Each row starts with its filter: none for a row of new pixels, "up"
  // (all zeros) for a row that repeats the one above.
  std::string rows;
  for (std::size_t y = 0; y < size; ++y) {
    if (y % scale != 0) {
      rows += '\x02';
      rows += std::string(size, '\0');
      continue;
    }
    rows += '\0';
    for (const char letter : kPicture[y / scale]) {
      const int index = letter == '.' ? static_cast<int>(kTransparent) : colourIndex(letter);
      if (index < 0) return {};
      rows += std::string(scale, static_cast<char>(index));
    }
  }

  std::string png = "\x89PNG\r\n\x1A\n";
  putChunk(png, "IHDR", header);
  putChunk(png, "PLTE", palette);
  putChunk(png, "tRNS", opacity);
  putChunk(png, "IDAT", zlibCompress(rows));
  putChunk(png, "IEND", "");
  return png;
}

int writePng(const char* sizeText, const char* path) {
  char* end = nullptr;
  const unsigned long size = std::strtoul(sizeText, &end, 10);
  if (*end != '\0' || size == 0 || size % kSize != 0 || size > 1024) {
    std::fprintf(stderr, "draw_icon: the size must be a multiple of %zu up to 1024\n", kSize);
    return 2;
  }
  const std::string png = drawPng(size);
  if (png.empty()) return 1;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && std::strcmp(argv[1], "--png") == 0) return writePng(argv[2], argv[3]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: draw_icon > FILE.ico\n       draw_icon --png SIZE FILE.png\n");
    return 2;
  }

  constexpr std::uint32_t kColourRowBytes = kSize / 2;  // 4 bits a pixel
  constexpr std::uint32_t kMaskRowBytes = kSize / 8;    // 1 bit a pixel, rows of 4 bytes
  constexpr std::uint32_t kHeaderBytes = 40;
  constexpr std::uint32_t kImageBytes =
      kHeaderBytes + 4 * kPalette.size() + (kColourRowBytes + kMaskRowBytes) * kSize;

  std::string ico;
  // Icon directory: one image.
  putLittleEndian(ico, 0, 2);
  putLittleEndian(ico, 1, 2);
  putLittleEndian(ico, 1, 2);
  ico += static_cast<char>(kSize);
  ico += static_cast<char>(kSize);
  ico += static_cast<char>(kPalette.size());
  ico += '\0';
  putLittleEndian(ico, 1, 2);  // colour planes
  putLittleEndian(ico, 4, 2);  // bits a pixel
  putLittleEndian(ico, kImageBytes, 4);
  putLittleEndian(ico, 6 + 16, 4);  // where the image starts

  // Bitmap header; the height counts the colour image and the mask together.
  putLittleEndian(ico, kHeaderBytes, 4);
  putLittleEndian(ico, kSize, 4);
  putLittleEndian(ico, 2 * kSize, 4);
  putLittleEndian(ico, 1, 2);
  putLittleEndian(ico, 4, 2);
  putLittleEndian(ico, 0, 4);  // uncompressed
  putLittleEndian(ico, (kColourRowBytes + kMaskRowBytes) * kSize, 4);
  putLittleEndian(ico, 0, 4);
  putLittleEndian(ico, 0, 4);
  putLittleEndian(ico, kPalette.size(), 4);
  putLittleEndian(ico, 0, 4);
  for (const PaletteEntry& entry : kPalette) {
    ico += static_cast<char>(entry.blue);
    ico += static_cast<char>(entry.green);
    ico += static_cast<char>(entry.red);
    ico += '\0';
  }

  // Rows are stored bottom row first; every picture letter must be known.
  std::string colours;
  std::string mask;
  for (std::size_t row = kSize; row-- > 0;) {
    const std::string_view pixels = kPicture[row];
    if (pixels.size() != kSize) return 1;
    for (std::size_t x = 0; x < kSize; x += 2) {
      const int left = colourIndex(pixels[x]);
      const int right = colourIndex(pixels[x + 1]);
      if (left < 0 || right < 0) return 1;
      colours += static_cast<char>(left << 4 | right);
    }
    for (std::size_t x = 0; x < kSize; x += 8) {
      unsigned bits = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) {
        if (pixels[x + bit] == '.') bits |= 0x80u >> bit;  // a set bit is transparent
      }
      mask += static_cast<char>(bits);
    }
  }
  ico += colours;
  ico += mask;

  return std::fwrite(ico.data(), 1, ico.size(), stdout) == ico.size() ? 0 : 1;
}
