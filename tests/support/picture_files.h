// Reading back the picture files the program writes (PPM screenshots and
// dumps, 32-bit BMPs), for tests of the presenter and of the whole program.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
  uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

static inline std::vector<uint8_t> read_bytes(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// A binary PPM ("P6", maxval 255) as 0x00RRGGBB; false when malformed.
static inline bool read_ppm(const std::string &path, Picture *out) {
  std::vector<uint8_t> b = read_bytes(path);
  int w = 0, h = 0, maxval = 0, used = 0;
  b.push_back(0);
  if (sscanf((const char *)b.data(), "P6\n%d %d\n%d\n%n", &w, &h, &maxval, &used) != 3 ||
      maxval != 255 || w <= 0 || h <= 0)
    return false;
  b.pop_back();
  if (b.size() != (size_t)used + (size_t)w * h * 3) return false;
  out->width = w;
  out->height = h;
  out->pixels.resize((size_t)w * h);
  const uint8_t *p = b.data() + used;
  for (size_t i = 0; i < out->pixels.size(); i++, p += 3)
    out->pixels[i] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  return true;
}

static inline uint32_t le32(const uint8_t *p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static inline uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// A 32-bit BI_RGB BMP with the 54-byte header, as top-down 0xAARRGGBB.
static inline bool read_bmp32(const std::string &path, Picture *out) {
  std::vector<uint8_t> b = read_bytes(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  uint32_t offset = le32(&b[10]);
  int w = (int32_t)le32(&b[18]), h = (int32_t)le32(&b[22]);
  if (le32(&b[14]) != 40 || le16(&b[26]) != 1 || le16(&b[28]) != 32 || le32(&b[30]) != 0)
    return false;
  if (offset != 54 || w <= 0 || h == 0 || le32(&b[2]) != b.size()) return false;
  bool bottom_up = h > 0;
  if (h < 0) h = -h;
  if (b.size() != 54 + (size_t)w * h * 4) return false;
  out->width = w;
  out->height = h;
  out->pixels.resize((size_t)w * h);
  for (int y = 0; y < h; y++) {
    const uint8_t *row = b.data() + 54 + (size_t)(bottom_up ? h - 1 - y : y) * w * 4;
    for (int x = 0; x < w; x++) out->pixels[(size_t)y * w + x] = le32(row + x * 4);
  }
  return true;
}
