// Dumps of presented pictures switched on from the environment, for checking
// what the player saw without a screen: one screenshot at a frame, a series
// of numbered PPMs with a CSV log, the first frame of each overlay, and BMPs
// of the guest picture as captured after its frame.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/crc32.h"
#include "host/host_paths.h"
#include "host/present_internal.h"
#include "host/presenter.h"
#include "host/screenshot.h"
#include "platform/platform.h"

struct DumpEnv {
  bool loaded;
  const char *screenshot;
  uint32_t screenshot_frame;
  bool screenshot_done;
  const char *dir;
  const char *log_path;
  uint32_t from, to;
  FILE *log;
  bool log_failed;
  uint32_t presents;
  bool overlay_done[2];
  // BMPs of the captured guest picture: one file at a frame, and/or a series
  // in a folder from `bmp_start` to `bmp_end` every `bmp_step` frames.
  const char *bmp_file;
  uint32_t bmp_frame;
  bool bmp_file_done;
  const char *bmp_dir;
  uint32_t bmp_start, bmp_end, bmp_step;
};
// The --framedump folder; outlives present_dumps_reset (set once at start-up).
static std::string s_framedump_dir;
static DumpEnv s_env;

static uint32_t parse_u32(const char *v, uint32_t fallback) {
  if (!v) return fallback;
  char *end;
  unsigned long long n = strtoull(v, &end, 0);
  if (end == v || n > UINT32_MAX) return fallback;
  return (uint32_t)n;
}

static uint32_t env_u32(const char *name, uint32_t fallback) { return parse_u32(HostGetenv(name), fallback); }

static void load_env() {
  if (s_env.loaded) return;
  s_env.loaded = true;
  s_env.screenshot = HostGetenv("SCREENSHOT");
  s_env.screenshot_frame = env_u32("SCREENSHOT_FRAME", 1);
  s_env.dir = HostGetenv("SCREENSHOT_DIR");
  s_env.log_path = HostGetenv("PRESENT_LOG");
  s_env.from = env_u32("SCREENSHOT_FROM", 0);
  s_env.to = env_u32("SCREENSHOT_TO", UINT32_MAX);
  // Read as written, without the game prefix.
  s_env.bmp_file = getenv("VELLICOR_FRAME_BMP");
  s_env.bmp_frame = parse_u32(getenv("VELLICOR_FRAME_BMP_FRAME"), 1);
  s_env.bmp_dir = getenv("VELLICOR_FRAME_BMP_DIR");
  s_env.bmp_start = parse_u32(getenv("VELLICOR_FRAME_BMP_START"), 1);
  s_env.bmp_end = parse_u32(getenv("VELLICOR_FRAME_BMP_END"), UINT32_MAX);
  s_env.bmp_step = parse_u32(getenv("VELLICOR_FRAME_BMP_STEP"), 60);
  if (s_env.bmp_step == 0) s_env.bmp_step = 60;
}

void present_dumps_reset() {
  if (s_env.log) fclose(s_env.log);
  s_env = DumpEnv{};
}

// Mean of ITU-R 601 luma over the picture, 0..255.
static double picture_luma(const uint32_t *pixels, int pitch, int width, int height) {
  uint64_t sum = 0;
  for (int y = 0; y < height; y++) {
    const uint32_t *row = (const uint32_t *)((const uint8_t *)pixels + (size_t)y * pitch);
    for (int x = 0; x < width; x++) {
      uint32_t p = row[x];
      sum += ((p >> 16) & 255) * 299 + ((p >> 8) & 255) * 587 + (p & 255) * 114;
    }
  }
  return (double)sum / 1000.0 / ((double)width * height);
}

static uint32_t picture_crc(const uint32_t *pixels, int pitch, int width, int height) {
  uint32_t c = 0xFFFFFFFFu;
  for (int y = 0; y < height; y++)
    c = crc32_update(c, (const uint8_t *)pixels + (size_t)y * pitch, (size_t)width * 4);
  return ~c;
}

static void log_present(const uint32_t *pixels, int pitch, int width, int height) {
  if (!s_env.log && !s_env.log_failed) {
    char path[1024];
    if (s_env.log_path) snprintf(path, sizeof path, "%s", s_env.log_path);
    else snprintf(path, sizeof path, "%s/presents.csv", s_env.dir);
    s_env.log = fopen(path, "w");
    if (!s_env.log) {
      s_env.log_failed = true;
      return;
    }
    fputs("present,frame,alpha,crc32,luma\n", s_env.log);
  }
  if (!s_env.log) return;
  fprintf(s_env.log, "%u,%u,%.4f,%08x,%.3f\n", s_env.presents, g_present_frame, g_present_alpha,
          picture_crc(pixels, pitch, width, height), picture_luma(pixels, pitch, width, height));
  fflush(s_env.log);
}

void present_dumps_composed(const uint32_t *pixels, int pitch, int width, int height) {
  load_env();
  s_env.presents++;
  if (!pixels || width <= 0 || height <= 0) return;
  if (s_env.screenshot && !s_env.screenshot_done && g_present_frame >= s_env.screenshot_frame) {
    s_env.screenshot_done = true;
    WritePpm(s_env.screenshot, pixels, pitch, width, height, g_present_frame, true);
  }
  if (s_env.dir && g_present_frame >= s_env.from && g_present_frame <= s_env.to) {
    char path[1024];
    snprintf(path, sizeof path, "%s/present_%06u.ppm", s_env.dir, s_env.presents);
    WritePpm(path, pixels, pitch, width, height, g_present_frame, false);
    log_present(pixels, pitch, width, height);
  }
}

void present_dumps_overlay(int kind, const uint32_t *pixels, int pitch, int width, int height) {
  load_env();
  if (kind < 0 || kind > 1 || s_env.overlay_done[kind]) return;
  // Either switch turns the dump on; each kind prefers its own file.
  const char *overlay = HostGetenv("OVERLAY_DUMP"), *rewind = HostGetenv("REWIND_DUMP");
  const char *path = kind == 0 ? (overlay ? overlay : rewind) : (rewind ? rewind : overlay);
  if (!path) return;
  s_env.overlay_done[kind] = true;
  if (WritePpm(path, pixels, pitch, width, height, g_present_frame, false))
    printf("[overlay_dump] wrote %s (%dx%d, %s)\n", path, width, height,
           kind == 0 ? "save-state browser" : "rewind filmstrip");
}

// The guest picture as BMP rows: bottom row first, B, G, R, A bytes.
static bool write_picture_bmp(const char *path, const uint32_t *pixels, int width, int height) {
  std::vector<uint8_t> rows((size_t)width * height * 4);
  for (int y = 0; y < height; y++) {
    const uint32_t *src = pixels + (size_t)(height - 1 - y) * width;
    uint8_t *dst = rows.data() + (size_t)y * width * 4;
    for (int x = 0; x < width; x++) {
      uint32_t p = src[x];
      dst[x * 4 + 0] = (uint8_t)p;
      dst[x * 4 + 1] = (uint8_t)(p >> 8);
      dst[x * 4 + 2] = (uint8_t)(p >> 16);
      dst[x * 4 + 3] = 255;
    }
  }
  bool ok = WriteBmp32(path, rows.data(), width, height);
  if (!ok) fprintf(stderr, "frame bmp: could not write %s\n", path);
  return ok;
}

// One frame of a numbered series: "<dir>/frame_%06u.bmp".
static void write_series_bmp(const char *dir, uint32_t frame, const uint32_t *pixels, int width, int height) {
  char path[1024];
  snprintf(path, sizeof path, "%s/frame_%06u.bmp", dir, frame);
  write_picture_bmp(path, pixels, width, height);
}

void present_dumps_captured(uint32_t frame, const uint32_t *pixels, int width, int height) {
  load_env();
  if (!pixels || width <= 0 || height <= 0) return;
  if (s_env.bmp_file && !s_env.bmp_file_done && frame >= s_env.bmp_frame) {
    s_env.bmp_file_done = true;
    write_picture_bmp(s_env.bmp_file, pixels, width, height);
  }
  if (!s_framedump_dir.empty()) write_series_bmp(s_framedump_dir.c_str(), frame, pixels, width, height);
  if (s_env.bmp_dir && frame >= s_env.bmp_start && frame <= s_env.bmp_end &&
      (frame - s_env.bmp_start) % s_env.bmp_step == 0)
    write_series_bmp(s_env.bmp_dir, frame, pixels, width, height);
}

bool present_framedump_start(const char *dir) {
  if (!dir || !dir[0] || !platform_mkdirs(dir)) return false;
  s_framedump_dir = dir;
  return true;
}
