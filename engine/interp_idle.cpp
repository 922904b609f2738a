// Idle-loop acceleration: recognising the loops in which the guest only waits
// and either ending the run early (so the frame driver can skip time cheaply)
// or advancing the clock over the loop without interpreting it. None of this
// changes what the guest computes, only what its waiting costs the host.
#include <cstdlib>
#include <cstring>

#include "engine/cpu_state.h"
#include "engine/interp_bridge_internal.h"
#include "engine/recomp_stack.h"
#include "platform/platform.h"
#include "runtime/rtl_audio.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/snes.h"

extern uint32_t snes_frame_counter;

bool s_idle_poll_now;
static uint32_t s_idle_poll_pcs[8];
static int s_idle_poll_count;

struct PreOpcodeHook {
  uint32_t pc;
  InterpPreOpcodeHook *fn;
};
static PreOpcodeHook s_pre_opcode_hooks[256];
static int s_pre_opcode_hook_count;
static bool s_pre_opcode_redirect_valid;
static uint32_t s_pre_opcode_redirect_pc24;

static uint32_t s_sched_yield_pc;
static uint16_t s_sched_yield_flag_addr;
static uint8_t s_sched_yield_flag_value;

static int s_d9_bytes_ok = -1;
static int s_no_d9 = -1, s_no_vff = -1, s_vff_log = -1, s_no_pollgate = -1, s_no_loop_table = -1;
static int s_yield_diag = -1, s_yield_diag_lines;

static bool d9_enabled() {
  if (s_no_d9 < 0) s_no_d9 = platform_env_flag("VELLICOR_NO_D9FF");
  return !s_no_d9;
}
static bool vff_enabled() {
  if (s_no_vff < 0) s_no_vff = platform_env_flag("VELLICOR_NO_VBLANK_FF");
  return !s_no_vff;
}
static bool vff_log() {
  if (s_vff_log < 0) s_vff_log = getenv("VELLICOR_VFF_LOG") != nullptr;
  return s_vff_log;
}
// "VELLICOR_YIELD_DIAG": reports the scheduler's flag polls (64 at most).
static bool yield_diag() {
  if (s_yield_diag < 0) s_yield_diag = platform_env_flag("VELLICOR_YIELD_DIAG");
  return s_yield_diag;
}
static bool pollgate_enabled() {
  if (s_no_pollgate < 0) s_no_pollgate = platform_env_flag("VELLICOR_NO_POLLGATE");
  return !s_no_pollgate;
}

// "VELLICOR_NO_QUIESCENCE" turns the loop table off (no quiescent yields,
// no idle-poll fast-forward), so a run can be compared with one that
// interprets every pass of every wait loop.
static bool loop_table_enabled() {
  if (s_no_loop_table < 0) s_no_loop_table = platform_env_flag("VELLICOR_NO_QUIESCENCE");
  return !s_no_loop_table;
}

void idle_reset_switches_for_tests() {
  s_d9_bytes_ok = -1;
  s_no_d9 = s_no_vff = s_vff_log = s_no_pollgate = s_no_loop_table = -1;
  s_yield_diag = -1;
  s_yield_diag_lines = 0;
}

// ---- Registration ----------------------------------------------------------------
bool interp_bridge_set_idle_poll(uint32_t pc24) {
  pc24 &= 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == pc24) return true;
  if (s_idle_poll_count >= 8) return false;
  s_idle_poll_pcs[s_idle_poll_count++] = pc24;
  return true;
}

void interp_bridge_clear_idle_polls() {
  s_idle_poll_count = 0;
  s_idle_poll_now = false;
}

bool idle_pc_is_poll(uint32_t pc24) {
  pc24 &= 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == pc24) return true;
  return false;
}

bool interp_bridge_add_pre_opcode_hook(uint32_t pc24, InterpPreOpcodeHook *fn) {
  if (!fn) return false;
  pc24 &= 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].pc == pc24 && s_pre_opcode_hooks[i].fn == fn) return true;
  if (s_pre_opcode_hook_count >= 256) return false;
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {pc24, fn};
  return true;
}

void interp_bridge_set_pre_opcode_hook(uint32_t pc24, InterpPreOpcodeHook *fn) {
  if (!fn) {
    s_pre_opcode_hook_count = 0;
    return;
  }
  pc24 &= 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].pc == pc24) {
      s_pre_opcode_hooks[i].fn = fn;
      return;
    }
  }
  if (s_pre_opcode_hook_count >= 256) {
    static bool s_warned;
    if (!s_warned) {
      s_warned = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n", 256,
              pc24);
    }
    return;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {pc24, fn};
}

void interp_bridge_pre_opcode_redirect(uint32_t pc24) {
  s_pre_opcode_redirect_valid = true;
  s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
}

uint16_t idle_scheduler_flag_addr() { return s_sched_yield_flag_addr; }

void idle_set_scheduler(uint32_t yield_pc, uint16_t flag_addr, uint8_t flag_value) {
  s_sched_yield_pc = yield_pc & 0x7FFFFF;
  s_sched_yield_flag_addr = flag_addr;
  s_sched_yield_flag_value = flag_value;
}

// ---- Time advance without execution -------------------------------------------------
// The refresh owed for this time is charged by the next step of the run (its
// charge point sees the whole elapsed time), so a pass costs exactly its
// cycles here.
static void advance(RunCtx *r, uint32_t cycles, uint32_t master) {
  CpuState *cpu = r->cpu;
  cpu->cpu_cycles += cycles;
  cpu->master_clock += master;
  cpu->insn_master = cpu->master_clock;
  bridge_sync_console();
  bridge_add_pending_audio(master);
}

// ---- The $D9 wait-loop accelerator ------------------------------------------------------
static bool d9_code_matches(CpuState *cpu) {
  if (s_d9_bytes_ok < 0) {
    static const uint8_t kLoop[4] = {0xA5, 0xD9, 0xF0, 0xFC};
    bool ok = true;
    for (int i = 0; i < 4 && ok; i++) ok = cpu_read8(cpu, 0xC0, (uint16_t)(0x84B2 + i)) == kLoop[i];
    s_d9_bytes_ok = ok;
  }
  return s_d9_bytes_ok == 1;
}

static bool d9_applies(RunCtx *r) {
  const Interp816 &ic = r->ic;
  if (ic.k != 0xC0 || (ic.pc != 0x84B0 && ic.pc != 0x84B2)) return false;
  if (!ic.mf || ic.e || ic.dp != 0) return false;
  if (!g_snes || !g_snes->vIrqEnabled || g_snes->vTimer != 216) return false;
  return d9_enabled() && d9_code_matches(r->cpu);
}

static bool deadline_reached(const RunCtx *r) {
  return s_lle_master_deadline && r->cpu->master_clock >= s_lle_master_deadline;
}

// Evaluates the BEQ at $84B4: taken loops back to the load, else falls
// through to $84B6 and the accelerator ends. Returns true when taken.
static bool d9_branch(RunCtx *r) {
  if (r->ic.z) {
    advance(r, 3, 18);
    r->ic.pc = 0x84B2;
    return true;
  }
  advance(r, 2, 12);
  r->ic.pc = 0x84B6;
  r->steps++;
  return false;
}

static int run_d9(RunCtx *r) {
  for (;;) {
    if (!r->ic.i && bridge_irq_waiting()) return bridge_yield(r, RS_D9_IRQ);
    if (deadline_reached(r)) return bridge_yield(r, RS_D9_DEADLINE);
    if (r->ic.pc == 0x84B4) {
      if (!d9_branch(r)) return -1;
      continue;
    }
    // LDA $D9: the accumulator's low byte, Z and N from work RAM.
    advance(r, 3, 18);
    uint8_t v = r->cpu->ram[0xD9];
    r->ic.a = (uint16_t)((r->ic.a & 0xFF00) | v);
    r->ic.z = v == 0;
    r->ic.n = (v & 0x80) != 0;
    r->ic.pc = 0x84B4;
    if (!r->ic.i && bridge_irq_waiting()) return bridge_yield(r, RS_D9_IRQ);
    if (deadline_reached(r)) return bridge_yield(r, RS_D9_DEADLINE);
    if (!d9_branch(r)) return -1;
  }
}

// ---- Vertical-blank fast-forward ------------------------------------------------------------
static const uint32_t kVffPcs[22] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87,
    0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,
    0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553};

static void vff_catch_up_audio(uint64_t skipped) {
  s_apu_pending_master += skipped;
  for (int chunk = 0; chunk < 64 && s_apu_pending_master > 0; chunk++) {
    uint64_t part = s_apu_pending_master > 188220 ? 188220 : s_apu_pending_master;
    uint64_t rest = s_apu_pending_master - part;
    s_apu_pending_master = part;
    bridge_apu_flush();
    s_apu_pending_master = rest;
  }
}

static void run_vff(RunCtx *r) {
  if (r->mode != RUN_UNTIL_QUIESCENT || s_lle_master_deadline || !vff_enabled()) return;
  if (snes_frame_counter < 11 || !g_snes || g_snes->hIrqEnabled) return;
  uint32_t pc = bridge_pc24(&r->ic);
  bool listed = false;
  for (uint32_t p : kVffPcs) listed |= p == pc;
  if (!listed) return;
  CpuState *cpu = r->cpu;
  uint8_t b0 = cpu_read8(cpu, r->ic.k, r->ic.pc);
  uint8_t b1 = cpu_read8(cpu, r->ic.k, (uint16_t)(r->ic.pc + 1));
  uint8_t b2 = cpu_read8(cpu, r->ic.k, (uint16_t)(r->ic.pc + 2));
  uint64_t period;
  uint8_t branch;
  if (b0 == 0xAD && b1 == 0x12 && b2 == 0x42) {
    period = 42;
    branch = cpu_read8(cpu, r->ic.k, (uint16_t)(r->ic.pc + 3));
  } else if (b0 == 0xAF && b1 == 0x12 && b2 == 0x42) {
    period = 48;
    branch = cpu_read8(cpu, r->ic.k, (uint16_t)(r->ic.pc + 4));
  } else {
    return;
  }
  uint64_t pos = cpu->master_clock % 357368;
  uint32_t v = g_snes->vPos;
  uint64_t skip = 0;
  if (branch == 0x10 && v >= 1 && v <= 224) {  // BPL: waiting for the blank
    if (g_snes->vIrqEnabled && v < g_snes->vTimer && g_snes->vTimer <= 224) {
      uint64_t point = (uint64_t)g_snes->vTimer * 1364;
      if (pos >= point || point - pos < period) return;
      skip = ((point - pos - 1) / period) * period;
    } else {
      const uint64_t blank = 306900;
      if (pos >= blank || blank - pos < period) return;
      skip = ((blank - pos + period - 1) / period) * period;
    }
  } else if (branch == 0x30 && v >= 225 && v <= 261) {  // BMI: waiting for it to end
    if (g_snes->vIrqEnabled && v <= g_snes->vTimer && g_snes->vTimer <= 261) return;
    if (357368 - pos < period) return;
    skip = ((357368 - pos) / period) * period;
  } else {
    return;
  }
  if (!skip) return;
  if (vff_log()) {
    // The state the skip starts from (intra: master cycles into the frame as
    // computed above), then the skip itself.
    fprintf(stderr,
            "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            (int)snes_frame_counter, pc, (unsigned long long)cpu->master_clock,
            (unsigned long long)pos, v, g_snes->hPos, (unsigned long long)g_snes->masterClock,
            (unsigned long long)s_apu_pending_master);
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
            (int)snes_frame_counter, pc, (unsigned long long)cpu->master_clock, v, g_snes->hPos,
            (unsigned long long)period, (unsigned long long)(cpu->master_clock + skip),
            (unsigned long long)skip);
  }
  vff_catch_up_audio(skip);
  cpu->master_clock += skip;
  snes_sync_master_clock(g_snes, cpu->master_clock);
}

// ---- Loop table ------------------------------------------------------------------------------
void idle_clear_loop_table(RunCtx *r) {
  // Slots are only reached through the bucket masks and the used mask, so
  // clearing those forgets the table without touching its 5 KiB of slots
  // (a frame starts hundreds of runs).
  memset(r->bucket_mask, 0, sizeof r->bucket_mask);
  r->loop_used = 0;
}

static inline uint64_t mix(uint64_t h, uint64_t v) {
  return ~((h ^ v) * 0x61C8864680B583EBull);
}

static uint8_t loop_bucket(const Interp816 &ic, uint8_t p) {
  uint64_t h = mix(0, bridge_pc24(&ic));
  h = mix(h, ((uint64_t)ic.a << 48) | ((uint64_t)ic.x << 32) | ((uint64_t)ic.y << 16) | ic.sp);
  h = mix(h, ((uint64_t)ic.dp << 32) | ((uint64_t)ic.k << 24) | ((uint64_t)ic.db << 16) |
                 ((uint64_t)p << 8) | ic.e);
  h = mix(h, g_interp_bridge_write_epoch);
  h = mix(h, s_interp_idle_live_epoch);
  return (uint8_t)(h >> 58);
}

static bool same_state(const LoopSlot &s, const Interp816 &ic, uint8_t p) {
  return s.pc == bridge_pc24(&ic) && s.a == ic.a && s.x == ic.x && s.y == ic.y && s.s == ic.sp &&
         s.d == ic.dp && s.k == ic.k && s.db == ic.db && s.p == p && s.e == ic.e &&
         s.write_epoch == g_interp_bridge_write_epoch;
}

// An HDMA channel still feeding the WRAM port would see its writes land at
// different times if the loop were skipped.
static bool hdma_targets_wram_port(const Dma *dma) {
  if (!dma) return false;
  for (const DmaChannel &c : dma->channel)
    if (c.hdmaActive && !c.terminated && c.bAdr >= 0x7D && c.bAdr <= 0x83) return true;
  return false;
}

static bool idle_ff_allowed(const RunCtx *r, uint64_t loop_len) {
  if (!s_lle_master_deadline || loop_len < 1 || loop_len > 32) return false;
  if (!r->ic.i && g_snes && (g_snes->hIrqEnabled || g_snes->vIrqEnabled)) return false;
  if (g_snes && g_snes->cart && (g_snes->cart->superfx || g_snes->cart->cx4 || g_snes->cart->sa1))
    return false;
  if (hdma_targets_wram_port(g_snes ? g_snes->dma : nullptr)) return false;
  // One of the loop's steps must be at a registered idle poll.
  for (uint64_t k = 1; k <= loop_len; k++) {
    const LoopSlot &s = r->loop[(r->executed - k) & 63];
    if ((r->loop_used >> ((r->executed - k) & 63) & 1) && idle_pc_is_poll(s.pc)) return true;
  }
  return false;
}

// Replays the recorded costs of a loop of `len` steps until the deadline or
// the step cap, then leaves the registers as recorded where it stopped.
static int idle_replay(RunCtx *r, uint64_t len) {
  CpuState *cpu = r->cpu;
  uint64_t start = r->executed - len;
  uint64_t k = 0;
  while (!deadline_reached(r)) {
    const StepCost &c = r->costs[(start + (k % len)) & 63];
    cpu->cpu_cycles += c.cycles;
    cpu->master_clock += c.master;
    cpu->open_bus = c.open_bus;
    snes_refresh_charge();
    if (!rtl_apu_frame_timeline_active()) bridge_add_pending_audio(c.master);
    k++;
    if (++r->steps >= bridge_step_cap()) break;
  }
  const LoopSlot &at = r->loop[(start + (k % len)) & 63];
  r->ic.pc = (uint16_t)at.pc;
  r->ic.k = at.k;
  r->ic.a = at.a;
  r->ic.x = at.x;
  r->ic.y = at.y;
  r->ic.sp = at.s;
  r->ic.dp = at.d;
  r->ic.db = at.db;
  interp816_setFlags(&r->ic, at.p);
  r->ic.e = at.e;
  cpu->insn_master = cpu->master_clock;
  bridge_sync_console();
  if (!deadline_reached(r)) return bridge_bail(r);
  return bridge_yield(r, RS_DEADLINE);
}

// Index of the highest set bit.
static inline int top_bit(uint64_t m) { return 63 - __builtin_clzll(m); }

// The most recent slot of the bucket that recorded the current state within
// the last 256 steps, or -1. Slots are scanned newest first: the newest match
// is one loop period back and carries the loop's repeat counts, and since
// the epochs only grow, an older match cannot have epochs the newest lacks.
static int newest_match(const RunCtx *r, uint8_t bucket, uint8_t p) {
  uint64_t mask = r->bucket_mask[bucket];
  if (!mask) return -1;
  // Rotate so that bit 63 is the slot written one step ago (the newest) and
  // bit 0 the slot about to be overwritten (the oldest).
  unsigned base = (unsigned)(r->executed & 63);
  uint64_t rot = base ? (mask >> base) | (mask << (64 - base)) : mask;
  while (rot) {
    int b = top_bit(rot);
    rot &= ~(1ull << b);
    int i = (int)((b + base) & 63);
    const LoopSlot &s = r->loop[i];
    if (r->executed - s.step > 256) continue;
    if (same_state(s, r->ic, p)) return i;
  }
  return -1;
}

static int loop_table(RunCtx *r) {
  if (!loop_table_enabled()) return -1;
  const Interp816 &ic = r->ic;
  uint8_t p = interp816_getFlags(&ic);
  uint8_t bucket = loop_bucket(ic, p);
  uint32_t quiet = 0, idle = 0;
  int m = newest_match(r, bucket, p);
  if (m >= 0) {
    const LoopSlot &s = r->loop[m];
    uint64_t len = r->executed - s.step;
    if (s_idle_poll_count && s.idle_epoch == s_interp_idle_live_epoch &&
        s.volatile_epoch == s_interp_volatile_read_epoch) {
      idle = s.idle_repeat + 1;
      if (idle >= 2 && idle_ff_allowed(r, len)) return idle_replay(r, len);
    }
    if (s.continuous_epoch == s_interp_continuous_read_epoch) {
      quiet = s.quiet_repeat + 1;
      if (quiet >= 2) {
        s_lle_quiescent_yield = true;
        return bridge_yield(r, RS_QUIESCENT);
      }
    }
  }
  int slot = (int)(r->executed & 63);
  LoopSlot &s = r->loop[slot];
  if (r->loop_used >> slot & 1) r->bucket_mask[s.bucket] &= ~(1ull << slot);
  s.pc = bridge_pc24(&ic);
  s.a = ic.a;
  s.x = ic.x;
  s.y = ic.y;
  s.s = ic.sp;
  s.d = ic.dp;
  s.k = ic.k;
  s.db = ic.db;
  s.p = p;
  s.e = ic.e;
  s.write_epoch = g_interp_bridge_write_epoch;
  s.idle_epoch = s_interp_idle_live_epoch;
  s.volatile_epoch = s_interp_volatile_read_epoch;
  s.continuous_epoch = s_interp_continuous_read_epoch;
  s.step = r->executed;
  s.quiet_repeat = quiet;
  s.idle_repeat = idle;
  s.bucket = bucket;
  r->loop_used |= 1ull << slot;
  r->bucket_mask[bucket] |= 1ull << slot;
  return -1;
}

int idle_before_step(RunCtx *r) {
  if (!r->ic.i) {
    if (d9_applies(r)) {
      int res = run_d9(r);
      if (res >= 0) return res;
    } else {
      run_vff(r);
    }
  }
  return loop_table(r);
}

// ---- Pre-opcode hooks and the scheduler's cooperation ------------------------------------------
static int scheduler_checks(RunCtx *r) {
  if (s_lle_sched_depth <= 0 || r->mode != RUN_SCHEDULER) return -1;
  uint32_t pc = bridge_pc24(&r->ic) & 0x7FFFFF;
  CpuState *cpu = r->cpu;
  if (s_sched_yield_pc && pc == s_sched_yield_pc) {
    uint8_t flag = cpu_read8(cpu, 0x00, s_sched_yield_flag_addr);
    bool yield = flag == s_sched_yield_flag_value;
    if (yield_diag() && s_yield_diag_lines < 64) {
      s_yield_diag_lines++;
      fprintf(stderr, "[yield_diag] f=%d pc=$%06X flag=$%04X value=$%02X want=$%02X %s\n",
              (int)snes_frame_counter, bridge_pc24(&r->ic), s_sched_yield_flag_addr, flag,
              s_sched_yield_flag_value, yield ? "yield" : "continue");
    }
    if (yield) return bridge_yield(r, RS_YIELD_FLAG);
  }
  if (!pollgate_enabled()) return -1;
  // A joypad wait: BEQ back to "LDA $4218 / BNE +5 / LDA $4219".
  uint8_t op = cpu_read8(cpu, r->ic.k, r->ic.pc);
  if (op == 0xF0 && r->ic.z) {
    int8_t rel = (int8_t)cpu_read8(cpu, r->ic.k, (uint16_t)(r->ic.pc + 1));
    if (rel < 0) {
      static const uint8_t kWait[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
      bool match = true;
      for (int i = 0; i < 8 && match; i++)
        match = cpu_read8(cpu, r->ic.k, (uint16_t)(r->ic.pc - 8 + i)) == kWait[i];
      if (match) {
        r->ic.pc = (uint16_t)(r->ic.pc + 2 + rel);
        return bridge_yield(r, RS_JOYPAD_WAIT);
      }
    }
  }
  return -1;
}

int idle_hooks_and_scheduler(RunCtx *r) {
  uint32_t pc = bridge_pc24(&r->ic) & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].pc != pc) continue;
    bridge_regs_to_cpu(&r->ic, r->cpu);
    s_pre_opcode_redirect_valid = false;
    s_pre_opcode_hooks[i].fn(r->cpu, bridge_pc24(&r->ic));
    bridge_regs_from_cpu(&r->ic, r->cpu);
    if (s_pre_opcode_redirect_valid) {
      s_pre_opcode_redirect_valid = false;
      r->ic.pc = (uint16_t)s_pre_opcode_redirect_pc24;
      r->ic.k = (uint8_t)(s_pre_opcode_redirect_pc24 >> 16);
      return -2;
    }
  }
  return scheduler_checks(r);
}
