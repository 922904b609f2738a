#include "engine/cpu_wlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cpu_state.h"
#include "engine/interp816.h"
#include "engine/recomp_stack.h"
#include "platform/platform.h"

extern uint32_t snes_frame_counter;

bool g_cpu_wlog_on;
bool g_cpu_pacelog_on;

namespace {

enum { kMaxDepth = 64 };

struct WriteLog {
  bool loaded;
  bool state;  // registers on every line
  // Per-call log.
  FILE *calls;
  long max_calls;  // <= 0: no limit
  long call_count;
  std::string prefix;  // routines whose names begin with it open a scope
  int depth;           // call-stack pushes seen
  bool opened[kMaxDepth];  // whether the push at that depth opened a scope
  int scopes;              // open scopes
  int ids[kMaxDepth];      // their call numbers; 0 = past the limit, not logged
  // Address-range log.
  FILE *range;
  uint32_t lo, hi;
  long range_cap, range_lines;
  // Halt.
  bool halt;
  uint32_t halt_at;
  uint32_t halt_min;
  void (*postmortem)(void);
};

WriteLog s_log;

void append_state(FILE *f) {
  const CpuState &c = g_cpu;
  fprintf(f, " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X P=%02X", c.A, c.X, c.Y, c.S, c.D, c.DB, c.P);
}

void read_switches() {
  s_log.loaded = true;
  s_log.state = platform_env_flag("VELLICOR_WLOG_STATE");
  if (const char *path = getenv("VELLICOR_WLOG"); path && path[0]) {
    s_log.calls = fopen(path, "w");
    if (!s_log.calls) fprintf(stderr, "[wlog] cannot open %s\n", path);
  }
  const char *prefix = getenv("VELLICOR_WLOG_FUNC_PREFIX");
  s_log.prefix = prefix ? prefix : "vram_payload_handler_M";
  if (const char *v = getenv("VELLICOR_WLOG_MAXCALLS")) s_log.max_calls = strtol(v, nullptr, 10);
  s_log.range_cap = 100000;
  if (const char *v = getenv("VELLICOR_WLOG_ADDR_CAP")) s_log.range_cap = strtol(v, nullptr, 10);
  if (const char *v = getenv("VELLICOR_WLOG_ADDR")) {
    unsigned lo, hi;
    char path[512];
    if (sscanf(v, "%x:%x:%511[^\n]", &lo, &hi, path) == 3 && lo <= hi) {
      s_log.lo = lo;
      s_log.hi = hi;
      s_log.range = fopen(path, "w");
      if (!s_log.range) fprintf(stderr, "[wlog_addr] cannot open %s\n", path);
    } else {
      fprintf(stderr, "[wlog_addr] ignored: expected lo:hi:path, got '%s'\n", v);
    }
  }
  if (const char *v = getenv("VELLICOR_WLOG_ADDR_HALT")) {
    unsigned at, min;
    if (sscanf(v, "%x:%x", &at, &min) == 2) {
      s_log.halt = true;
      s_log.halt_at = at;
      s_log.halt_min = min;
    }
  }
  g_cpu_wlog_on = s_log.calls || s_log.range || s_log.halt;
  g_cpu_pacelog_on = platform_env_flag("VELLICOR_PACELOG");
}

void log_call_write(uint32_t at, uint32_t value, int width) {
  if (!s_log.calls || s_log.scopes <= 0 || !s_log.ids[s_log.scopes - 1]) return;
  fprintf(s_log.calls, "%02X:%04X=%0*X w%d", 0x7E + (at >> 16), at & 0xFFFF, width * 2, value, width);
  if (s_log.state) append_state(s_log.calls);
  fputc('\n', s_log.calls);
}

void log_range_write(uint32_t at, uint32_t value, int width) {
  if (!s_log.range || at + (uint32_t)width - 1 < s_log.lo || at > s_log.hi) return;
  if (s_log.range_cap > 0 && s_log.range_lines >= s_log.range_cap) return;
  s_log.range_lines++;
  fprintf(s_log.range, "f=%u g_ram[%05X]=%0*X w%d func=%s pc=%06X", snes_frame_counter, at, width * 2, value,
          width, g_last_recomp_func, g_interp816_cur_pc);
  if (s_log.state) append_state(s_log.range);
  fputc('\n', s_log.range);
  fflush(s_log.range);
}

void check_halt(uint32_t at, uint32_t value, int width) {
  if (at > s_log.halt_at || at + (uint32_t)width <= s_log.halt_at) return;
  uint32_t byte = (value >> (8 * (s_log.halt_at - at))) & 0xFF;
  if (byte < s_log.halt_min) return;
  fprintf(stderr,
          "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for "
          "post-mortem\n",
          byte, (unsigned long)s_log.halt_at, (int)snes_frame_counter, g_last_recomp_func, g_interp816_cur_pc);
  if (s_log.calls) fflush(s_log.calls);
  if (s_log.range) fflush(s_log.range);
  if (s_log.postmortem) s_log.postmortem();
  fflush(stderr);
  exit(42);
}

}  // namespace

void cpu_wlog_init() {
  if (!s_log.loaded) read_switches();
}

void cpu_wlog_reload() {
  if (s_log.calls) fclose(s_log.calls);
  if (s_log.range) fclose(s_log.range);
  void (*hook)(void) = s_log.postmortem;
  s_log = WriteLog{};
  s_log.postmortem = hook;
  read_switches();
}

void cpu_wlog_note_write(uint32_t at, uint32_t value, int width) {
  log_call_write(at, value, width);
  log_range_write(at, value, width);
  if (s_log.halt) check_halt(at, value, width);
}

void cpu_wlog_call_begin(const char *name) {
  if (!s_log.calls) return;
  name = name ? name : "(none)";
  bool scope = strncmp(name, s_log.prefix.c_str(), s_log.prefix.size()) == 0 && s_log.scopes < kMaxDepth;
  if (s_log.depth < kMaxDepth) s_log.opened[s_log.depth] = scope;
  s_log.depth++;
  if (!scope) return;
  int id = 0;
  if (s_log.max_calls <= 0 || s_log.call_count < s_log.max_calls) id = (int)++s_log.call_count;
  s_log.ids[s_log.scopes++] = id;
  if (!id) return;
  const CpuState &c = g_cpu;
  fprintf(s_log.calls, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", id, name, c.A, c.X,
          c.Y, c.m_flag, c.x_flag, c.DB, c.PB);
}

void cpu_wlog_call_end() {
  if (!s_log.calls || s_log.depth <= 0) return;
  s_log.depth--;
  if (s_log.depth >= kMaxDepth || !s_log.opened[s_log.depth] || s_log.scopes <= 0) return;
  int id = s_log.ids[--s_log.scopes];
  if (!id) return;
  const CpuState &c = g_cpu;
  fprintf(s_log.calls, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", id, c.A, c.X, c.Y, c.m_flag,
          c.x_flag, c.DB);
  fflush(s_log.calls);
}

void cpu_wlog_set_postmortem_hook(void (*fn)(void)) { s_log.postmortem = fn; }

void cpu_pacelog(const char *kind, uint8_t bank, uint16_t offset, unsigned speed) {
  fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", (int)snes_frame_counter, kind, bank, offset, speed);
}
