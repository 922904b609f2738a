// The run core: the step loop, the timing model, the bus bridge between the
// interpreter and the guest bus, audio catch-up, and the rings that record
// where runs yielded and which control-flow edges they took.
#include "engine/interp_bridge.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/cpu_state.h"
#include "engine/interp_bridge_internal.h"
#include "engine/recomp_stack.h"
#include "platform/platform.h"
#include "runtime/rtl_audio.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/snes.h"

// Runtime-core services (frame counter, guest scope).
extern uint32_t snes_frame_counter;
void RtlGuestScopeCheckpoint(void);

// ---- Module state ------------------------------------------------------------
uint64_t s_lle_master_deadline;
static uint32_t s_lle_resume_pc24;
static bool s_lle_wai_yield;
bool s_lle_quiescent_yield;
int s_interp_bridge_depth;
int s_lle_sched_depth;
static uint16_t s_interp_owner_exit_s;
static bool s_interp_owner_exit_valid, s_interp_owner_is_scheduler;
bool g_interp_apu_driving;
uint64_t s_apu_pending_master;
static bool s_interp_bus_timing_active;
static uint32_t s_interp_bus_cycles;
static uint64_t s_interp_bus_master;
uint64_t g_interp_bridge_write_epoch;
uint64_t s_interp_volatile_read_epoch;
uint64_t s_interp_continuous_read_epoch;
uint64_t s_interp_idle_live_epoch;
uint64_t s_interp_dynamic_progress_epoch;
uint64_t g_interp_bridge_steps;
InterpBridgePcHook *g_interp_bridge_pc_hook;
static uint32_t s_last_return_pc;
static uint8_t s_cur_opcode;

struct DynamicValue {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
};
static DynamicValue s_bridge_dynamic_values[64];

// ---- Environment switches (read once) ----------------------------------------
static uint64_t s_step_cap;
static int64_t s_flush_thresh = -2;  // -2: not read yet
static int s_noapu = -1;

// A negative or tiny cap would end every run at once; 1,000 steps is the
// least that still lets a frame make progress.
uint64_t bridge_step_cap() {
  if (!s_step_cap) {
    const char *v = getenv("VELLICOR_INTERP_STEP_CAP");
    long long cap = 2000000;
    if (v && *v) {
      cap = strtoll(v, nullptr, 10);
      if (cap < 1000) cap = 1000;
    }
    s_step_cap = (uint64_t)cap;
  }
  return s_step_cap;
}

static int64_t flush_threshold() {
  if (s_flush_thresh == -2) {
    const char *v = getenv("VELLICOR_LLE_APU_FLUSH_THRESH");
    int64_t t = 1024;
    if (v && *v) {
      t = strtoll(v, nullptr, 0);
      if (t < 0) t = 0;
    }
    s_flush_thresh = t;
  }
  return s_flush_thresh;
}

// ---- Diagnostic switches (read once; they print, never steer the guest) ------
// A switch whose value does not parse is off. The step loop tests only
// s_diag_any, so a run with every switch off pays one predictable branch per
// instruction; the bus switches swap the run's bus callbacks instead.
struct DiagSwitches {
  bool trace;               // VELLICOR_INTERP_TRACE: fuller step-cap reports
  bool dtrace;              // VELLICOR_INTERP_DTRACE: instructions that change D
  uint64_t pctrace;         // VELLICOR_INTERP_PCTRACE: every n-th step, 0 = off
  bool ibr;                 // VELLICOR_IBRWATCH: runs entered in [ibr_lo, ibr_hi]
  uint32_t ibr_lo, ibr_hi;
  long ibr_frame;           // VELLICOR_IBRWATCH_FRAME, -1 = every frame
  bool cyc;                 // VELLICOR_CYC_WATCH: costs of PCs in [cyc_lo, cyc_hi]
  uint32_t cyc_lo, cyc_hi;
  bool regwrite;            // VELLICOR_REGWRITE_DIAG
  bool apu_port;            // VELLICOR_APU_PORT_DIAG
  bool trap_badpb;          // VELLICOR_TRAP_BADPB
};
static DiagSwitches s_diag;
static bool s_diag_read, s_diag_any, s_diag_bus;
static uint32_t s_apu_port_lines;
static int32_t s_apu_last_read = -1;  // last word read at $2140; -1: none yet
static int s_cap_reports;

// "lo-hi" in hexadecimal, both within 24 bits, lo <= hi.
static bool parse_hex_range(const char *v, uint32_t *lo, uint32_t *hi) {
  if (!v || !isxdigit((unsigned char)v[0])) return false;
  char *end;
  unsigned long a = strtoul(v, &end, 16);
  if (*end != '-' || !isxdigit((unsigned char)end[1])) return false;
  unsigned long b = strtoul(end + 1, &end, 16);
  if (*end || a > b || b > 0xFFFFFF) return false;
  *lo = (uint32_t)a;
  *hi = (uint32_t)b;
  return true;
}

// A plain non-negative decimal, or -1.
static long parse_decimal(const char *v) {
  if (!v || !isdigit((unsigned char)v[0])) return -1;
  char *end;
  long n = strtol(v, &end, 10);
  return *end ? -1 : n;
}

static void diag_read_switches() {
  DiagSwitches &d = s_diag;
  d = DiagSwitches{};
  d.trace = platform_env_flag("VELLICOR_INTERP_TRACE");
  d.dtrace = platform_env_flag("VELLICOR_INTERP_DTRACE");
  long every = parse_decimal(getenv("VELLICOR_INTERP_PCTRACE"));
  d.pctrace = every > 0 ? (uint64_t)every : 0;
  d.ibr = parse_hex_range(getenv("VELLICOR_IBRWATCH"), &d.ibr_lo, &d.ibr_hi);
  const char *frame = getenv("VELLICOR_IBRWATCH_FRAME");
  d.ibr_frame = frame && *frame ? parse_decimal(frame) : -1;
  if (frame && *frame && d.ibr_frame < 0) d.ibr = false;  // a bad filter must not flood
  d.cyc = parse_hex_range(getenv("VELLICOR_CYC_WATCH"), &d.cyc_lo, &d.cyc_hi);
  d.regwrite = platform_env_flag("VELLICOR_REGWRITE_DIAG");
  d.apu_port = platform_env_flag("VELLICOR_APU_PORT_DIAG");
  d.trap_badpb = platform_env_flag("VELLICOR_TRAP_BADPB");
  s_diag_bus = d.regwrite || d.apu_port;
  s_diag_any = s_diag_bus || d.dtrace || d.pctrace || d.ibr || d.cyc || d.trap_badpb;
  s_diag_read = true;
}

void interp_bridge_reset_switches_for_tests() {
  s_step_cap = 0;
  s_flush_thresh = -2;
  s_noapu = -1;
  s_diag_read = s_diag_any = s_diag_bus = false;
  s_apu_port_lines = 0;
  s_apu_last_read = -1;
  s_cap_reports = 0;
  idle_reset_switches_for_tests();
}

// ---- Rings ---------------------------------------------------------------------
enum { RESUME_RING = 1024, EDGE_RING = 16384, SCOPE_SLOTS = 4096 };
static ResumeRecord g_resume_ring[RESUME_RING];
static uint64_t g_resume_ring_n;
static EdgeRecord g_interp_edges[EDGE_RING];
static uint64_t g_interp_edges_n;

static const char *const k_resume_site_names[RS_COUNT] = {
    "irq_pending",   "deadline",       "d9_irq",        "d9_deadline",     "quiescent",
    "stable_poll",   "joypad_wait",    "nested_handoff", "yield_flag",     "wai",
    "deadline_unwind", "yield_unwind", "yield_primitive", "step_cap",      "external",
    "rollback"};
static const char *const k_resume_kind_names[RK_COUNT] = {"set", "unwind_arm", "unwind_consume",
                                                         "restore"};
static const char *const k_edge_kind_names[EK_COUNT] = {"?",        "branch",   "jump",
                                                       "call",     "return",   "vector",
                                                       "external", "aot_call", "entry"};

const char *interp_bridge_resume_site_name(int site) {
  return (site >= 0 && site < RS_COUNT) ? k_resume_site_names[site] : "?";
}
const char *interp_bridge_resume_kind_name(int kind) {
  return (kind >= 0 && kind < RK_COUNT) ? k_resume_kind_names[kind] : "?";
}
const char *interp_bridge_edge_kind_name(int kind) {
  return (kind >= 0 && kind < EK_COUNT) ? k_edge_kind_names[kind] : "?";
}

static void record_resume(uint32_t prev, uint32_t next, int site, int kind, uint16_t sp) {
  ResumeRecord &r = g_resume_ring[g_resume_ring_n % RESUME_RING];
  r.prev_pc = prev & 0xFFFFFF;
  r.new_pc = next & 0xFFFFFF;
  r.frame = snes_frame_counter;
  r.sp = sp;
  r.site = (uint8_t)site;
  r.kind = (uint8_t)kind;
  r.depth = (uint8_t)s_interp_bridge_depth;
  r.sched_depth = (uint8_t)s_lle_sched_depth;
  g_resume_ring_n++;
}

static void set_resume_pc(uint32_t pc24, int site, int kind, uint16_t sp) {
  record_resume(s_lle_resume_pc24, pc24, site, kind, sp);
  s_lle_resume_pc24 = pc24 & 0xFFFFFF;
}

uint64_t interp_bridge_resume_total() { return g_resume_ring_n; }
uint32_t interp_bridge_resume_capacity() { return RESUME_RING; }

bool interp_bridge_resume_get(uint64_t index, ResumeRecord *out) {
  if (index >= g_resume_ring_n || g_resume_ring_n - index > RESUME_RING || !out) return false;
  *out = g_resume_ring[index % RESUME_RING];
  return true;
}

void interp_bridge_dump_resume_ring(int n, FILE *f) {
  if (n > RESUME_RING) n = RESUME_RING;
  uint64_t total = g_resume_ring_n;
  if ((uint64_t)n > total) n = (int)total;
  fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", n,
          (unsigned long long)total);
  for (uint64_t i = total - (uint64_t)n; i < total; i++) {
    const ResumeRecord &r = g_resume_ring[i % RESUME_RING];
    fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", (int)r.frame,
            interp_bridge_resume_site_name(r.site), interp_bridge_resume_kind_name(r.kind),
            r.prev_pc, r.new_pc, r.sp, r.depth, r.sched_depth);
  }
}

static void record_edge(uint32_t from, uint32_t to, int kind, uint8_t opcode, uint16_t sp) {
  uint64_t n = g_interp_edges_n;
  for (uint64_t back = 1; back <= 8 && back <= n; back++) {
    EdgeRecord &e = g_interp_edges[(n - back) % EDGE_RING];
    if (e.from == from && e.to == to && e.kind == kind) {
      e.hits++;
      e.last_frame = snes_frame_counter;
      return;
    }
  }
  EdgeRecord &e = g_interp_edges[n % EDGE_RING];
  e.from = from;
  e.to = to;
  e.first_frame = e.last_frame = snes_frame_counter;
  e.hits = 1;
  e.sp = sp;
  e.kind = (uint8_t)kind;
  e.opcode = opcode;
  g_interp_edges_n++;
}

uint64_t interp_bridge_edge_total() { return g_interp_edges_n; }
uint32_t interp_bridge_edge_capacity() { return EDGE_RING; }

bool interp_bridge_edge_get(uint64_t index, EdgeRecord *out) {
  if (index >= g_interp_edges_n || g_interp_edges_n - index > EDGE_RING || !out) return false;
  *out = g_interp_edges[index % EDGE_RING];
  return true;
}

void interp_bridge_dump_recent_edges(int n, FILE *f) {
  uint64_t total = g_interp_edges_n;
  if (n > EDGE_RING) n = EDGE_RING;
  if ((uint64_t)n > total) n = (int)total;
  for (uint64_t i = total - (uint64_t)n; i < total; i++) {
    const EdgeRecord &e = g_interp_edges[i % EDGE_RING];
    fprintf(f, "  $%06X>$%06X(%s x%u) op=%02X sp=%04X f%u-%u\n", e.from, e.to,
            interp_bridge_edge_kind_name(e.kind), e.hits, e.opcode, e.sp, e.first_frame,
            e.last_frame);
  }
}

// Classifies the control-flow effect of the opcode just executed.
static int edge_kind_of(uint8_t op) {
  switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82:
    case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return EK_BRANCH;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
      return EK_JUMP;
    case 0x20: case 0x22: case 0xFC:
      return EK_CALL;
    case 0x60: case 0x6B: case 0x40:
      return EK_RETURN;
    case 0x00: case 0x02:
      return EK_VECTOR;
    default:
      return EK_NONE;
  }
}

// ---- Run labels ------------------------------------------------------------------
static char s_interp_scope_names[SCOPE_SLOTS][20];
static bool s_interp_scope_used[SCOPE_SLOTS];
static uint32_t s_interp_scope_pc[SCOPE_SLOTS];

static const char *run_label(uint32_t pc24) {
  uint32_t h = (pc24 * 0x9E3779B1u) & (SCOPE_SLOTS - 1);
  for (uint32_t probe = 0; probe < SCOPE_SLOTS; probe++) {
    uint32_t i = (h + probe) & (SCOPE_SLOTS - 1);
    if (!s_interp_scope_used[i]) {
      s_interp_scope_used[i] = true;
      s_interp_scope_pc[i] = pc24;
      snprintf(s_interp_scope_names[i], sizeof s_interp_scope_names[i], "interp@$%06X", pc24);
      return s_interp_scope_names[i];
    }
    if (s_interp_scope_pc[i] == pc24) return s_interp_scope_names[i];
  }
  return "interp@(table full)";
}

// ---- Registers -------------------------------------------------------------------
uint32_t bridge_pc24(const Interp816 *ic) { return ((uint32_t)ic->k << 16) | ic->pc; }

void bridge_regs_to_cpu(const Interp816 *ic, CpuState *cpu) {
  cpu->A = ic->a;
  cpu->X = ic->x;
  cpu->Y = ic->y;
  cpu->S = ic->sp;
  cpu->D = ic->dp;
  cpu->DB = ic->db;
  cpu->PB = ic->k;
  cpu->c_flag = ic->c;
  cpu->z_flag = ic->z;
  cpu->v_flag = ic->v;
  cpu->n_flag = ic->n;
  cpu->i_flag = ic->i;
  cpu->d_flag = ic->d;
  cpu->x_flag = ic->xf;
  cpu->m_flag = ic->mf;
  cpu->e_flag = ic->e;
  cpu->P = interp816_getFlags(ic);
}

void bridge_regs_from_cpu(Interp816 *ic, const CpuState *cpu) {
  ic->a = cpu->A;
  ic->x = cpu->X;
  ic->y = cpu->Y;
  ic->sp = cpu->S;
  ic->dp = cpu->D;
  ic->db = cpu->DB;
  ic->c = cpu->c_flag;
  ic->z = cpu->z_flag;
  ic->v = cpu->v_flag;
  ic->n = cpu->n_flag;
  ic->i = cpu->i_flag;
  ic->d = cpu->d_flag;
  ic->xf = cpu->x_flag;
  ic->mf = cpu->m_flag;
  ic->e = cpu->e_flag;
}

// ---- Audio catch-up ----------------------------------------------------------------
void bridge_apu_flush() {
  if (s_apu_pending_master == 0) return;
  if (s_noapu < 0) s_noapu = getenv("VELLICOR_INTERP_NOAPU") != nullptr;
  if (s_noapu || !g_snes || !g_snes->apu) {
    s_apu_pending_master = 0;
    return;
  }
  RtlApuLock();
  bool timeline = rtl_apu_frame_timeline_active() &&
                  rtl_apu_extended_frame_timing() && g_snes->apu->anchorValid;
  if (!timeline) {
    g_snes->apuCatchupCycles += (double)s_apu_pending_master * 1025280.0 / 21442080.0;
    g_apu_last_sync_master = g_cpu.master_clock;
    snes_catchupApu(g_snes);
  } else {
    g_apu_last_sync_master = g_cpu.master_clock;
  }
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
  s_apu_pending_master = 0;
}

void bridge_add_pending_audio(uint64_t master) {
  s_apu_pending_master += master;
  if ((int64_t)s_apu_pending_master >= flush_threshold()) bridge_apu_flush();
}

bool bridge_irq_waiting() { return g_snes && g_snes->irqFlag; }

void bridge_sync_console() {
  if (!g_snes) return;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, g_cpu.master_clock);
}

// ---- Bus bridge ----------------------------------------------------------------------
static inline void count_byte(uint32_t addr24) {
  if (s_interp_bus_timing_active) {
    s_interp_bus_cycles++;
    s_interp_bus_master += cpu_region_speed(addr24);
  }
}

static inline bool is_apu_port(uint32_t addr24) {
  uint16_t off = (uint16_t)addr24;
  return !(addr24 & 0x400000) && off >= 0x2140 && off <= 0x217F;
}

// Polled locations: status registers and RAM that wait loops read.
static bool is_polled(uint32_t addr24) {
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t off = (uint16_t)addr24;
  if (bank & 0x40) return false;
  if (off < 0x2000) return true;
  if (off >= 0x2134 && off <= 0x217F) return true;
  if (off >= 0x3000 && off <= 0x32FF) return true;
  return off == 0x4016 || off == 0x4017 || off == 0x4212;
}

static void note_dynamic(uint32_t addr24, uint8_t value) {
  uint32_t idx = (addr24 ^ (addr24 >> 8) ^ (addr24 >> 16)) & 63;
  DynamicValue &d = s_bridge_dynamic_values[idx];
  if (!d.valid || d.address != addr24 || d.value != value) {
    s_interp_dynamic_progress_epoch++;
    d.address = addr24;
    d.value = value;
    d.valid = 1;
  }
}

static uint8_t polled_read(CpuState *cpu, uint32_t addr24) {
  s_interp_continuous_read_epoch++;
  if (!s_idle_poll_now) s_interp_idle_live_epoch++;
  uint8_t v = cpu_read8(cpu, (uint8_t)(addr24 >> 16), (uint16_t)addr24);
  note_dynamic(addr24, v);
  return v;
}

// Classifies one byte read; the opcode fetch is classified like any other
// read (code running from low RAM is made of polled reads).
static uint8_t classified_read(CpuState *cpu, uint32_t addr24) {
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t off = (uint16_t)addr24;
  // The S-DD1 decompresses into what the upper banks read, so every read
  // there can change between two passes of a loop.
  bool sdd1 = g_snes && g_snes->cart && g_snes->cart->type == CART_TYPE_SDD1;
  if (bank == 0x7E || bank == 0x7F)
    return sdd1 ? polled_read(cpu, addr24) : cpu_read8(cpu, bank, off);
  if (off >= 0x2000 || (bank & 0x40)) {
    // The bus's ROM page table answers for plain boards without a call; the
    // cartridge's own lookup covers the rest (and a table not rebuilt yet).
    Cart *cart = g_snes ? g_snes->cart : nullptr;
    bool rom_backed = (off >= 0x8000 || (bank & 0x40)) && cart &&
                      (cpu_bus_rom_page(cart, addr24) || cart_getRomPtr(cart, bank, off));
    if (!rom_backed) s_interp_volatile_read_epoch++;
    if (bank & 0x40) return sdd1 ? polled_read(cpu, addr24) : cpu_read8(cpu, bank, off);
    if (is_polled(addr24)) {
      if (is_apu_port(addr24)) bridge_apu_flush();
      return polled_read(cpu, addr24);
    }
    return cpu_read8(cpu, bank, off);
  }
  return polled_read(cpu, addr24);  // low RAM
}

static uint8_t bridge_bus_read(void *mem, uint32_t addr24) {
  CpuState *cpu = (CpuState *)mem;
  addr24 &= 0xFFFFFF;
  // The first byte an instruction moves is its opcode.
  bool opcode = s_interp_bus_timing_active && s_interp_bus_cycles == 0;
  count_byte(addr24);
  uint8_t v = classified_read(cpu, addr24);
  if (opcode) s_cur_opcode = v;
  return v;
}

static void apu_port_written() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

static void bridge_bus_write(void *mem, uint32_t addr24, uint8_t value) {
  CpuState *cpu = (CpuState *)mem;
  addr24 &= 0xFFFFFF;
  count_byte(addr24);
  g_interp_bridge_write_epoch++;
  if (is_apu_port(addr24)) {
    bridge_apu_flush();
    cpu_write8(cpu, (uint8_t)(addr24 >> 16), (uint16_t)addr24, value);
    apu_port_written();
    return;
  }
  cpu_write8(cpu, (uint8_t)(addr24 >> 16), (uint16_t)addr24, value);
}

// Word accesses to registers go out as one word (some registers, VRAM data
// among them, behave differently for a word than for two bytes).
static bool word_path(uint32_t lo, uint32_t hi) {
  uint16_t off = (uint16_t)lo;
  return hi == lo + 1 && off >= 0x2000 && off <= 0x5FFE && !(lo & 0x400000);
}

static bool bridge_bus_write_word(void *mem, uint32_t lo, uint32_t hi, uint16_t value,
                                  bool reversed) {
  if (reversed || !word_path(lo, hi)) return false;
  CpuState *cpu = (CpuState *)mem;
  count_byte(lo);
  count_byte(hi);
  g_interp_bridge_write_epoch++;
  bool apu = is_apu_port(lo) || is_apu_port(hi);
  if (apu) bridge_apu_flush();
  cpu_write16(cpu, (uint8_t)(lo >> 16), (uint16_t)lo, value);
  if (apu) apu_port_written();
  return true;
}

static bool bridge_bus_read_word(void *mem, uint32_t lo, uint32_t hi, uint16_t *out) {
  if (!word_path(lo, hi)) return false;
  CpuState *cpu = (CpuState *)mem;
  count_byte(lo);
  count_byte(hi);
  s_interp_volatile_read_epoch++;
  if (is_polled(lo) || is_polled(hi)) {
    s_interp_continuous_read_epoch++;
    if (!s_idle_poll_now) s_interp_idle_live_epoch++;
    if (is_apu_port(lo) || is_apu_port(hi)) bridge_apu_flush();
  }
  uint16_t v = cpu_read16(cpu, (uint8_t)(lo >> 16), (uint16_t)lo);
  note_dynamic(lo, (uint8_t)v);
  note_dynamic(hi, (uint8_t)(v >> 8));
  *out = v;
  return true;
}

// ---- Bus diagnostics (a run installs these only while a bus switch is on) ------
enum { APU_PORT_LINE_LIMIT = 131072 };

static bool take_apu_port_line() {
  if (s_apu_port_lines >= APU_PORT_LINE_LIMIT) return false;
  s_apu_port_lines++;
  return true;
}

static void diag_note_write(const CpuState *cpu, uint32_t addr24, uint8_t value) {
  if (addr24 & 0x400000) return;  // registers live in banks $00-$3F and $80-$BF only
  uint16_t off = (uint16_t)addr24;
  if (s_diag.regwrite && off >= 0x2100 && off <= 0x43FF)
    fprintf(stderr, "[regwrite] -> $%04X = %02X\n", off, value);
  if (s_diag.apu_port && off >= 0x2140 && off <= 0x2143 && take_apu_port_line())
    fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", off, value,
            (unsigned long long)cpu->master_clock);
}

static void diag_bus_write(void *mem, uint32_t addr24, uint8_t value) {
  bridge_bus_write(mem, addr24, value);
  diag_note_write((CpuState *)mem, addr24 & 0xFFFFFF, value);
}

// A word served whole is noted byte by byte in the order the registers take
// it: the sound ports get the high byte first (see WriteRegWord).
static bool diag_bus_write_word(void *mem, uint32_t lo, uint32_t hi, uint16_t value,
                                bool reversed) {
  if (!bridge_bus_write_word(mem, lo, hi, value, reversed)) return false;
  CpuState *cpu = (CpuState *)mem;
  uint8_t low = (uint8_t)value, high = (uint8_t)(value >> 8);
  if (is_apu_port(lo)) {
    diag_note_write(cpu, hi & 0xFFFFFF, high);
    diag_note_write(cpu, lo & 0xFFFFFF, low);
  } else {
    diag_note_write(cpu, lo & 0xFFFFFF, low);
    diag_note_write(cpu, hi & 0xFFFFFF, high);
  }
  return true;
}

// Sound-driver handshakes poll port 0 as a word; only a new value is news.
static bool diag_bus_read_word(void *mem, uint32_t lo, uint32_t hi, uint16_t *out) {
  if (!bridge_bus_read_word(mem, lo, hi, out)) return false;
  if (s_diag.apu_port && (lo & 0xFFFF) == 0x2140 && *out != s_apu_last_read) {
    s_apu_last_read = *out;
    if (take_apu_port_line())
      fprintf(stderr, "[apu_port] read $2140=%04X master=%llu\n", *out,
              (unsigned long long)((CpuState *)mem)->master_clock);
  }
  return true;
}

// ---- Deadline, resume and scope queries --------------------------------------------
void interp_bridge_set_master_deadline(uint64_t deadline) { s_lle_master_deadline = deadline; }
uint64_t interp_bridge_master_deadline() { return s_lle_master_deadline; }
uint32_t interp_bridge_lle_resume_pc() { return s_lle_resume_pc24; }

void interp_bridge_set_lle_resume_pc(uint32_t pc24) {
  set_resume_pc(pc24, RS_EXTERNAL, RK_SET, g_cpu.S);
}

bool interp_bridge_lle_took_wai() {
  bool v = s_lle_wai_yield;
  s_lle_wai_yield = false;
  return v;
}

bool interp_bridge_lle_took_quiescent() {
  bool v = s_lle_quiescent_yield;
  s_lle_quiescent_yield = false;
  return v;
}

bool interp_bridge_in_lle_scheduler() { return s_lle_sched_depth > 0; }

bool interp_bridge_guest_scope_idle() {
  return s_interp_bridge_depth == 0 && s_lle_sched_depth == 0;
}

void interp_bridge_guest_scope_unwind() {
  s_interp_bridge_depth = 0;
  s_lle_sched_depth = 0;
  s_interp_owner_exit_s = 0;
  s_interp_owner_exit_valid = false;
  s_interp_owner_is_scheduler = false;
  g_interp_apu_driving = false;
  s_interp_bus_timing_active = false;
  idle_set_scheduler(0, 0, 0);
}

void interp_bridge_reset_dynamic_cache() {
  g_interp_bridge_write_epoch = 0;
  s_interp_volatile_read_epoch = 0;
  s_interp_continuous_read_epoch = 0;
  s_interp_idle_live_epoch = 0;
  s_interp_dynamic_progress_epoch = 0;
  memset(s_bridge_dynamic_values, 0, sizeof s_bridge_dynamic_values);
}

uint32_t interp_bridge_last_return_pc() { return s_last_return_pc; }

// ---- Rollback residue ---------------------------------------------------------------
uint32_t interp_bridge_rb_state_size() { return 584; }

static void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}
static uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= (uint64_t)p[i] << (8 * i);
  return v;
}

void interp_bridge_rb_state_save(uint8_t *b) {
  memset(b, 0, 584);
  memcpy(b, "SRBI", 4);
  put64(b + 8, s_apu_pending_master);
  put64(b + 16, g_interp_bridge_write_epoch);
  put64(b + 24, s_interp_continuous_read_epoch);
  put64(b + 32, s_interp_dynamic_progress_epoch);
  put64(b + 40, s_interp_bus_master);
  put32(b + 48, s_interp_bus_cycles);
  put32(b + 52, s_interp_bus_timing_active);
  put32(b + 56, s_lle_resume_pc24);
  put32(b + 60, s_lle_wai_yield);
  put64(b + 64, s_lle_master_deadline);
  for (int i = 0; i < 64; i++) {
    uint8_t *e = b + 72 + i * 8;
    put32(e, s_bridge_dynamic_values[i].address);
    e[4] = s_bridge_dynamic_values[i].value;
    e[5] = s_bridge_dynamic_values[i].valid;
  }
}

void interp_bridge_rb_state_load(const uint8_t *b) {
  if (memcmp(b, "SRBI", 4) != 0) return;
  s_apu_pending_master = get64(b + 8);
  g_interp_bridge_write_epoch = get64(b + 16);
  s_interp_continuous_read_epoch = get64(b + 24);
  s_interp_dynamic_progress_epoch = get64(b + 32);
  s_interp_bus_master = get64(b + 40);
  s_interp_bus_cycles = get32(b + 48);
  s_interp_bus_timing_active = get32(b + 52) != 0;
  uint32_t resume = get32(b + 56);
  if (resume != s_lle_resume_pc24) record_resume(s_lle_resume_pc24, resume, RS_ROLLBACK, RK_RESTORE, g_cpu.S);
  s_lle_resume_pc24 = resume;
  s_lle_wai_yield = get32(b + 60) != 0;
  s_lle_master_deadline = get64(b + 64);
  for (int i = 0; i < 64; i++) {
    const uint8_t *e = b + 72 + i * 8;
    s_bridge_dynamic_values[i].address = get32(e);
    s_bridge_dynamic_values[i].value = e[4];
    s_bridge_dynamic_values[i].valid = e[5];
  }
}

// ---- One instruction ------------------------------------------------------------------
// Executes one instruction and charges its time. Returns its master cost.
static uint32_t charge_instruction(RunCtx *r) {
  CpuState *cpu = r->cpu;
  s_interp_bus_cycles = 0;
  s_interp_bus_master = 0;
  s_interp_bus_timing_active = true;
  cpu->insn_master = cpu->master_clock;
  uint32_t n = interp816_runOpcode(&r->ic);
  s_interp_bus_timing_active = false;
  if (n < 1) n = 1;
  uint64_t cost = s_interp_bus_master;
  if (n > s_interp_bus_cycles) cost += 6ull * (n - s_interp_bus_cycles);
  cpu->cpu_cycles += n;
  cpu->master_clock += cost;
  g_interp_bridge_steps++;
  snes_refresh_charge();
  cpu->insn_master = cpu->master_clock;
  bridge_sync_console();
  StepCost &c = r->costs[r->executed & 63];
  c.master = (uint32_t)cost;
  c.cycles = (uint8_t)n;
  c.open_bus = cpu->open_bus;
  bridge_add_pending_audio(cost);
  return (uint32_t)cost;
}

// ---- Run endings ------------------------------------------------------------------------
int bridge_yield(RunCtx *r, int site) {
  uint32_t pc = bridge_pc24(&r->ic);
  set_resume_pc(pc, site, RK_SET, r->ic.sp);
  bridge_regs_to_cpu(&r->ic, r->cpu);
  bridge_apu_flush();
  return 1;
}

static int finish(RunCtx *r) {
  bridge_regs_to_cpu(&r->ic, r->cpu);
  bridge_apu_flush();
  return 1;
}

// The run's first instructions and the last control-flow edges taken.
static void print_run_path(const RunCtx *r, const char *tag) {
  fprintf(stderr, "%s head:", tag);
  for (uint64_t i = 0; i < 8 && i < r->executed; i++)
    fprintf(stderr, " $%06X/%02X", r->head_pc[i], r->head_op[i]);
  fprintf(stderr, "\n%s edges:", tag);
  uint64_t n = g_interp_edges_n;
  for (uint64_t i = n > 8 ? n - 8 : 0; i < n; i++) {
    const EdgeRecord &e = g_interp_edges[i % EDGE_RING];
    fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_bridge_edge_kind_name(e.kind),
            e.hits);
  }
  fprintf(stderr, "\n");
}

// The labels of the runs (and bodies) nested down to this one, outermost first.
static void print_entry_path() {
  fprintf(stderr, "[interp_cap] entry path:");
  for (int i = 0; RecompStackName(i); i++) fprintf(stderr, " %s", RecompStackName(i));
  fprintf(stderr, "\n");
}

// A byte for a report, read without touching the machine: work RAM and
// plain ROM only (a register read can clear a flag the guest is about to
// look at), and the bus's open-bus byte is left as it was. -1 elsewhere.
static int peek_byte(const CpuState *cpu, uint8_t bank, uint16_t offset) {
  int32_t at = cpu_bus_wram_offset(bank, offset);
  if (at >= 0) return cpu->ram[at];
  const uint8_t *page = cpu_bus_rom_page(cpu_bus_cart(), (uint32_t)bank << 16 | offset);
  return page ? page[offset & (CPU_BUS_PAGE_SIZE - 1)] : -1;
}

static void print_cap_report(RunCtx *r) {
  uint32_t pc = bridge_pc24(&r->ic);
  int op_byte = peek_byte(r->cpu, r->ic.k, r->ic.pc);
  uint8_t op = op_byte < 0 ? 0 : (uint8_t)op_byte;
  int flag = r->mode == RUN_SCHEDULER ? peek_byte(r->cpu, 0x7E, idle_scheduler_flag_addr()) : 0;
  if (s_cap_reports < 32) {
    s_cap_reports++;
    fprintf(stderr,
            "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
            "flag=$%02X\n",
            r->entry_pc, pc, op, r->ic.mf, r->ic.xf, r->ic.db, r->ic.sp, r->ic.a, flag < 0 ? 0 : flag);
    print_run_path(r, "[interp_cap]");
    if (s_diag.trace) {
      print_entry_path();
      interp_bridge_dump_recent_edges(32, stderr);
      interp_bridge_dump_resume_ring(32, stderr);
    }
  }
  // Once per distinct PC, the state there.
  static uint32_t s_seen[64];
  static int s_seen_n;
  for (int i = 0; i < s_seen_n; i++)
    if (s_seen[i] == pc) return;
  if (s_seen_n < 64) s_seen[s_seen_n++] = pc;
  fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
          pc, op, r->ic.mf, r->ic.xf, r->ic.db, r->ic.a, r->ic.x, r->ic.y, r->ic.sp);
  if (op_byte != 0xCD) return;
  int lo = peek_byte(r->cpu, r->ic.k, (uint16_t)(r->ic.pc + 1));
  int hi = peek_byte(r->cpu, r->ic.k, (uint16_t)(r->ic.pc + 2));
  if (lo < 0 || hi < 0) return;
  uint16_t abs = (uint16_t)(lo | hi << 8);
  int mem = peek_byte(r->cpu, r->ic.db, abs);
  if (mem >= 0) fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", abs, mem);
  else fprintf(stderr, "  -> CMP $%04X mem=(register, not read)\n", abs);
}

int bridge_bail(RunCtx *r) {
  print_cap_report(r);
  if (r->mode != RUN_INTERRUPT) set_resume_pc(bridge_pc24(&r->ic), RS_STEP_CAP, RK_SET, r->ic.sp);
  bridge_regs_to_cpu(&r->ic, r->cpu);
  bridge_apu_flush();
  return 0;
}

// ---- Per-instruction diagnostics ------------------------------------------------
static const char *run_mode_name(RunMode mode) {
  static const char *const k_names[] = {"plain", "interrupt", "until_quiescent", "scheduler",
                                        "task"};
  return k_names[mode];
}

static bool ibr_frame_ok() {
  return s_diag.ibr_frame < 0 || (long)snes_frame_counter == s_diag.ibr_frame;
}

// Whether the run just set up is watched; announces it when it is.
static bool ibr_enter(const RunCtx *r) {
  if (!s_diag.ibr || r->entry_pc < s_diag.ibr_lo || r->entry_pc > s_diag.ibr_hi) return false;
  if (!ibr_frame_ok()) return false;
  fprintf(stderr, "[ibrwatch] enter f=%d pc=$%06X mode=%s s=$%04X depth=%d\n",
          (int)snes_frame_counter, r->entry_pc, run_mode_name(r->mode), r->ic.sp,
          s_interp_bridge_depth);
  return true;
}

static void ibr_leave(const RunCtx *r, int result) {
  fprintf(stderr, "[ibrwatch] exit f=%d entry=$%06X pc=$%06X result=%d executed=%llu\n",
          (int)snes_frame_counter, r->entry_pc, bridge_pc24(&r->ic), result,
          (unsigned long long)r->executed);
}

static void ibr_transfer(const RunCtx *r, uint32_t pc, uint8_t op) {
  const char *what;
  switch (op) {
    case 0x20: case 0x22: case 0xFC: what = "call"; break;
    case 0x60: case 0x6B: what = "return"; break;
    default: return;
  }
  if (!ibr_frame_ok()) return;
  fprintf(stderr, "[ibrwatch] %s f=%d pc=$%06X op=$%02X to=$%06X s=$%04X\n", what,
          (int)snes_frame_counter, pc, op, bridge_pc24(&r->ic), r->ic.sp);
}

// Reads the bus counters charge_instruction left behind for the step just run.
static void print_cycles(const RunCtx *r, uint32_t pc, uint8_t op, uint64_t master_before) {
  uint32_t cyc = r->costs[r->executed & 63].cycles;
  uint32_t internal = cyc > s_interp_bus_cycles ? cyc - s_interp_bus_cycles : 0;
  fprintf(stderr,
          "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u "
          "master_delta=%llu\n",
          (int)snes_frame_counter, pc, op, (int)cyc, s_interp_bus_cycles,
          (unsigned long long)s_interp_bus_master, internal,
          (unsigned long long)(r->cpu->master_clock - master_before));
}

// Banks $40-$7D hold no code a guest means to run here: getting there means
// a return address or a jump vector was corrupted. _Exit, because the host's
// other threads are still running and must not see static destructors.
[[noreturn]] static void trap_bad_program_bank(const RunCtx *r, uint32_t pc) {
  int op = peek_byte(r->cpu, r->ic.k, r->ic.pc);
  print_run_path(r, "[trap-badpb]");
  fprintf(stderr,
          "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X "
          "— corrupted control transfer\n",
          r->ic.k, pc, op < 0 ? 0 : op, (int)snes_frame_counter, r->ic.sp);
  fflush(nullptr);
  _Exit(43);
}

// One instruction with the per-instruction switches consulted around it. The
// step loop comes here only while some switch is on.
static __attribute__((noinline)) void diag_charge(RunCtx *r, uint32_t pc) {
  if (s_diag.trap_badpb && r->ic.k >= 0x40 && r->ic.k <= 0x7D) trap_bad_program_bank(r, pc);
  uint16_t d = r->ic.dp, s = r->ic.sp;
  uint64_t master = r->cpu->master_clock;
  charge_instruction(r);
  uint8_t op = s_cur_opcode;
  if (s_diag.dtrace && r->ic.dp != d)
    fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
            (int)snes_frame_counter, pc, op, d, r->ic.dp, s, r->ic.sp);
  if (s_diag.pctrace && g_interp_bridge_steps % s_diag.pctrace == 0)
    fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", (long)g_interp_bridge_steps, pc, op);
  if (s_diag.cyc && pc >= s_diag.cyc_lo && pc <= s_diag.cyc_hi) print_cycles(r, pc, op, master);
  if (r->ibr_watch) ibr_transfer(r, pc, op);
}

static bool at_target(const RunCtx *r, uint32_t pc24) {
  for (int i = 0; i < r->target_count; i++)
    if (((r->targets[i] ^ pc24) & 0x7FFFFF) == 0) return true;
  return false;
}

// ---- The core --------------------------------------------------------------------------
static void core_setup(RunCtx *r, CpuState *cpu, uint32_t pc24) {
  if (!s_diag_read) diag_read_switches();
  memset(&r->ic, 0, sizeof r->ic);
  r->ic.mem = cpu;
  r->ic.read = bridge_bus_read;
  r->ic.write = s_diag_bus ? diag_bus_write : bridge_bus_write;
  r->ic.read_word_hook = s_diag_bus ? diag_bus_read_word : bridge_bus_read_word;
  r->ic.write_word_hook = s_diag_bus ? diag_bus_write_word : bridge_bus_write_word;
  r->ic.brk_hook_enabled = true;
  bridge_regs_from_cpu(&r->ic, cpu);
  r->ic.pc = (uint16_t)pc24;
  r->ic.k = (uint8_t)(pc24 >> 16);
  r->cpu = cpu;
  r->steps = 0;
  r->executed = 0;
  r->seen_write_epoch = g_interp_bridge_write_epoch;
  r->seen_progress_epoch = s_interp_dynamic_progress_epoch;
  idle_clear_loop_table(r);  // the cost ring is written before it is ever read
  record_edge(pc24, pc24, EK_ENTRY, 0, cpu->S);
}

static bool quiescent_mode(const RunCtx *r) {
  return r->mode == RUN_UNTIL_QUIESCENT || r->mode == RUN_SCHEDULER;
}

static int run_core(RunCtx *r) {
  uint64_t cap = bridge_step_cap();
  for (;;) {
    RtlGuestScopeCheckpoint();
    snes_refresh_charge();
    uint32_t pc = bridge_pc24(&r->ic);
    bridge_regs_to_cpu(&r->ic, r->cpu);
    debug_on_block_enter(pc);
    bridge_regs_from_cpu(&r->ic, r->cpu);

    if (quiescent_mode(r)) {
      if (r->executed > 0 && !r->ic.i && bridge_irq_waiting()) return bridge_yield(r, RS_IRQ_PENDING);
      if (s_lle_master_deadline && r->cpu->master_clock >= s_lle_master_deadline)
        return bridge_yield(r, RS_DEADLINE);
      int res = idle_before_step(r);
      if (res >= 0) return res;
    }
    if (r->mode == RUN_TASK && r->executed > 0 && at_target(r, pc)) return finish(r);
    int hooked = idle_hooks_and_scheduler(r);
    if (hooked >= 0) return hooked;
    if (hooked == -2) {  // a pre-opcode hook redirected execution
      if (++r->steps >= cap) return bridge_bail(r);
      continue;
    }

    pc = bridge_pc24(&r->ic);
    if (g_interp_bridge_pc_hook) g_interp_bridge_pc_hook(pc, r->ic.mf, r->ic.xf);
    s_idle_poll_now = idle_pc_is_poll(pc);
    uint16_t sp_before = r->ic.sp;
    if (__builtin_expect(s_diag_any, 0)) diag_charge(r, pc);
    else charge_instruction(r);
    s_idle_poll_now = false;
    uint8_t op = s_cur_opcode;
    if (r->executed < 8) {
      r->head_pc[r->executed] = pc;
      r->head_op[r->executed] = op;
    }
    r->executed++;
    int kind = edge_kind_of(op);
    uint32_t next = bridge_pc24(&r->ic);
    if (kind != EK_NONE && (kind != EK_BRANCH || next != ((pc + 2) & 0xFFFFFF)))
      record_edge(pc, next, kind, op, sp_before);

    if (quiescent_mode(r)) {
      if (g_interp_bridge_write_epoch != r->seen_write_epoch ||
          s_interp_dynamic_progress_epoch != r->seen_progress_epoch) {
        r->seen_write_epoch = g_interp_bridge_write_epoch;
        r->seen_progress_epoch = s_interp_dynamic_progress_epoch;
        bridge_apu_flush();
        r->steps = 0;
      }
      if (r->ic.waiting) {
        r->ic.waiting = false;
        s_lle_wai_yield = true;
        return bridge_yield(r, RS_WAI);
      }
    } else if (r->ic.waiting) {
      r->ic.waiting = false;
    }
    if (op == 0x40 && r->mode == RUN_INTERRUPT) return finish(r);
    if ((op == 0x60 || op == 0x6B) && (r->mode == RUN_PLAIN || r->mode == RUN_TASK) &&
        r->ic.sp > r->entry_s) {
      s_last_return_pc = next;
      return finish(r);
    }
    if (++r->steps >= cap) return bridge_bail(r);
  }
}

// The wrapper around every run: nesting state, the call-stack label, and
// restoring everything on the way out.
static int run_ex(CpuState *cpu, uint32_t pc24, RunMode mode, const uint32_t *targets,
                  int target_count, uint16_t entry_s) {
  bool saved_driving = g_interp_apu_driving;
  uint16_t saved_exit_s = s_interp_owner_exit_s;
  bool saved_exit_valid = s_interp_owner_exit_valid, saved_is_sched = s_interp_owner_is_scheduler;
  g_interp_apu_driving = true;
  bool sched = mode == RUN_UNTIL_QUIESCENT || mode == RUN_SCHEDULER;
  if (sched) s_lle_sched_depth++;
  s_interp_owner_exit_s = entry_s;
  s_interp_owner_exit_valid = true;
  s_interp_owner_is_scheduler = sched;
  s_interp_bridge_depth++;
  RecompStackPushInterpreter(run_label(pc24 & 0xFFFFFF));

  // On the stack: a guest scope may leave a run by a non-local jump, and
  // nothing must be left allocated behind it.
  RunCtx ctx;
  RunCtx *r = &ctx;
  r->mode = mode;
  r->entry_pc = pc24 & 0xFFFFFF;
  r->entry_s = entry_s;
  r->targets = targets;
  r->target_count = target_count;
  core_setup(r, cpu, pc24 & 0xFFFFFF);
  r->ibr_watch = s_diag_any && ibr_enter(r);
  int result = run_core(r);
  if (r->ibr_watch) ibr_leave(r, result);

  RecompStackPop();
  s_interp_bridge_depth--;
  if (sched) s_lle_sched_depth--;
  s_interp_owner_exit_s = saved_exit_s;
  s_interp_owner_exit_valid = saved_exit_valid;
  s_interp_owner_is_scheduler = saved_is_sched;
  g_interp_apu_driving = saved_driving;
  return result;
}

int interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24) {
  return run_ex(cpu, pc24, RUN_UNTIL_QUIESCENT, nullptr, 0, cpu->S);
}

int interp_bridge_run_interrupt(CpuState *cpu, uint16_t vector) {
  return run_ex(cpu, vector, RUN_INTERRUPT, nullptr, 0, cpu->S);
}

int interp_bridge_run(CpuState *cpu, uint32_t pc24) {
  return run_ex(cpu, pc24, RUN_PLAIN, nullptr, 0, cpu->S);
}

int interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr,
                           uint8_t flag_value) {
  idle_set_scheduler(yield_pc, flag_addr, flag_value);
  int r = run_ex(cpu, pc24, RUN_SCHEDULER, nullptr, 0, cpu->S);
  idle_set_scheduler(0, 0, 0);
  return r;
}

int interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t yield_pc,
                                uint16_t flag_addr) {
  return interp_bridge_run_loop(cpu, pc24, yield_pc, flag_addr, 0);
}

int interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t entry_s,
                              const uint32_t *targets, int count) {
  return run_ex(cpu, pc24, RUN_TASK, targets, count, entry_s);
}
