// PC sampler and opcode histogram of the 65816 interpreter. Both are cheap
// diagnostics: plain counters, no locking, cleared by their dumps.
#include "engine/interp816_profile.h"

#include "engine/interp816.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

enum { PC_BUCKETS = 4096, HIST_TOP = 24, PERF_TOP = 16 };

static uint32_t s_pc_bucket_count[PC_BUCKETS];
static uint32_t s_pc_bucket_last[PC_BUCKETS];
static uint32_t s_pc_sample_total;
static uint32_t s_pc_skip;

static uint32_t s_hist_count[256];
static uint32_t s_hist_ns[256];

bool interp816_profile_env_pc_sampler() {
  return getenv("VELLICOR_PHASE_MS") != nullptr;
}

bool interp816_profile_env_opcode_hist() {
  return platform_env_flag("VELLICOR_INTERP_OPCODE_HIST");
}

void interp816_profile_sample(uint32_t pc24) {
  if ((++s_pc_skip & 7) != 0)
    return;
  uint32_t bucket = (uint32_t)(pc24 * 0x9E3779B1u) >> 20;
  s_pc_bucket_count[bucket]++;
  s_pc_bucket_last[bucket] = pc24 & 0xFFFFFF;
  s_pc_sample_total++;
}

uint64_t interp816_profile_now_ns() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void interp816_profile_hist_add(uint8_t opcode, uint64_t ns) {
  uint64_t sum = (uint64_t)s_hist_ns[opcode] + ns;
  s_hist_ns[opcode] = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)sum;
  s_hist_count[opcode]++;
}

// Indices 0..n-1 ordered by key, largest first. Insertion sort keeps equal
// keys in index order, which makes the dumps stable.
static void sort_desc(uint16_t *idx, int n, const uint32_t *key) {
  for (int i = 0; i < n; i++)
    idx[i] = (uint16_t)i;
  for (int i = 1; i < n; i++) {
    uint16_t cur = idx[i];
    int j = i - 1;
    while (j >= 0 && key[idx[j]] < key[cur]) {
      idx[j + 1] = idx[j];
      j--;
    }
    idx[j + 1] = cur;
  }
}

void interp816_perf_dump() {
  static uint16_t order[PC_BUCKETS];
  sort_desc(order, PC_BUCKETS, s_pc_bucket_count);
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_sample_total);
  for (int i = 0, shown = 0; i < PC_BUCKETS && shown < PERF_TOP; i++) {
    uint32_t b = order[i];
    if (s_pc_bucket_count[b] == 0)
      break;
    double pct = s_pc_sample_total ? 100.0 * s_pc_bucket_count[b] / s_pc_sample_total : 0.0;
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc_bucket_last[b], s_pc_bucket_count[b], pct);
    shown++;
  }
  for (int i = 0; i < PC_BUCKETS; i++) {
    s_pc_bucket_count[i] = 0;
    s_pc_bucket_last[i] = 0;
  }
  s_pc_sample_total = 0;
}

void interp816_opcode_hist_dump() {
  uint16_t order[256];
  uint64_t total_ns = 0;
  uint32_t samples = 0;
  for (int i = 0; i < 256; i++) {
    total_ns += s_hist_ns[i];
    samples += s_hist_count[i];
  }
  sort_desc(order, 256, s_hist_ns);
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", (int)samples,
          (unsigned long long)total_ns);
  for (int i = 0; i < HIST_TOP; i++) {
    uint32_t op = order[i];
    if (s_hist_count[op] == 0)
      break;
    double pct = total_ns ? 100.0 * s_hist_ns[op] / (double)total_ns : 0.0;
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, s_hist_count[op],
            s_hist_ns[op], (unsigned long long)(s_hist_ns[op] / s_hist_count[op]), pct);
  }
  for (int i = 0; i < 256; i++) {
    s_hist_count[i] = 0;
    s_hist_ns[i] = 0;
  }
}
