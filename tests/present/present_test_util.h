// Helpers of the presentation tests: the picture readers and a descriptor
// to hang hooks on.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_game.h"
#include "support/picture_files.h"

// A recognisable guest picture: every pixel says where it is.
static inline uint32_t pattern_pixel(int x, int y) {
  return (uint32_t)((x * 7) & 255) << 16 | (uint32_t)((y * 5) & 255) << 8 |
         (uint32_t)(((x >> 5) * 31 + (y >> 5) * 17) & 255);
}
