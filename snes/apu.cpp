// The APU object: memory map, timers, the cycle loop (single and batched),
// the time-stamped port queue and its time mapping, the boot-ROM shortcuts
// and the save block.
#include "snes/apu.h"

#include <cstdlib>
#include <cstring>

#include "runtime/state_stream.h"
#include "snes/dsp.h"
#include "snes/spc.h"

uint64_t g_apu_timer0_total_ticks = 0;

static_assert(offsetof(Apu, reserved1) + sizeof(((Apu *)0)->reserved1) - offsetof(Apu, ram) ==
                  APU_RAM_SIZE + APU_REG_BLOCK_SIZE,
              "the RAM and the register block must be one contiguous 65576-byte block");
static_assert(sizeof(ApuPortWrite) == 16, "queue entries are 16 bytes");

// The SPC700 boot ROM (IPL), as published for the console: clears the zero
// page, signals $AA/$BB on ports 0/1, then receives blocks of bytes through
// the ports ($CC handshake, a running counter on port 0) and finally jumps to
// the address given with a zero on port 1. The last word is the reset vector.
static const uint8_t s_bootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

// Prescaler periods of the three timers (8 kHz, 8 kHz, 64 kHz).
static const uint8_t s_timerPeriod[3] = {128, 128, 16};

// ---- life cycle -------------------------------------------------------------

Apu *apu_init() {
  Apu *apu = (Apu *)calloc(1, sizeof(Apu));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_reset(Apu *apu) {
  memset(apu->ram, 0, sizeof(apu->ram));
  apu->romReadable = 1;
  apu->dspAdr = 0;
  apu->cycles = 0;
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  memset(apu->ramRegs, 0, sizeof(apu->ramRegs));
  memset(apu->outPorts, 0, sizeof(apu->outPorts));
  memset(apu->timer, 0, sizeof(apu->timer));
  apu->cpuCyclesLeft = 7;
  apu_clearPortQueue(apu);
  apu->apuCycleCounter = 0;
  spc_reset(apu->spc);  // reads the reset vector from the boot ROM just mapped
  dsp_reset(apu->dsp);
}

const char *apu_time_implementation() { return "NATIVE"; }

// ---- memory map -------------------------------------------------------------

uint8_t apu_cpuRead(Apu *apu, uint16_t adr) {
  if (adr >= 0xF0 && adr <= 0xFF) {
    switch (adr) {
      case 0xF2: return apu->dspAdr;
      case 0xF3: return dsp_read(apu->dsp, apu->dspAdr & 0x7F);
      case 0xF4: case 0xF5: case 0xF6: case 0xF7: return apu->inPorts[adr - 0xF4];
      case 0xF8: case 0xF9: return apu->ramRegs[adr - 0xF8];
      case 0xFD: case 0xFE: case 0xFF: {
        ApuTimer *t = &apu->timer[adr - 0xFD];
        uint8_t v = t->counter;
        t->counter = 0;  // reading the counter acknowledges it
        return v;
      }
      default: return 0;  // $F0, $F1 and $FA-$FC are write-only
    }
  }
  if (adr >= 0xFFC0 && apu->romReadable) return s_bootRom[adr - 0xFFC0];
  return apu->ram[adr];
}

static void apu_writeControl(Apu *apu, uint8_t value) {
  for (int i = 0; i < 3; i++) {
    uint8_t on = (value >> i) & 1;
    if (on && !apu->timer[i].enabled) {
      apu->timer[i].divider = 0;
      apu->timer[i].counter = 0;
    }
    apu->timer[i].enabled = on;
  }
  if (value & 0x10) apu->inPorts[0] = apu->inPorts[1] = 0;
  if (value & 0x20) apu->inPorts[2] = apu->inPorts[3] = 0;
  apu->romReadable = (value >> 7) & 1;
}

// Instructions take effect at their first cycle here, but a store lands on
// its last, and the S-DSP polls KON and KOFF at cycle 28 of the 32 before a
// step. An instruction that starts on the beat runs before that beat's step,
// yet its store lands after the step's poll.
enum { APU_KEY_POLL_PHASE = 28 };

static bool apu_writeAfterKeyPoll(const Apu *apu) {
  uint32_t phase = apu->cycles & (APU_DSP_BEAT - 1);
  return phase == 0 || phase + apu->spc->cyclesUsed - 1 > APU_KEY_POLL_PHASE;
}

void apu_cpuWrite(Apu *apu, uint16_t adr, uint8_t value) {
  if (adr >= 0xF0 && adr <= 0xFF) {
    switch (adr) {
      case 0xF1: apu_writeControl(apu, value); break;
      case 0xF2: apu->dspAdr = value; break;
      case 0xF3:
        if (apu->dspAdr < 0x80) dsp_write_timed(apu->dsp, apu->dspAdr, value, apu_writeAfterKeyPoll(apu));
        break;
      case 0xF4: case 0xF5: case 0xF6: case 0xF7: apu->outPorts[adr - 0xF4] = value; break;
      case 0xF8: case 0xF9: apu->ramRegs[adr - 0xF8] = value; break;
      case 0xFA: case 0xFB: case 0xFC: apu->timer[adr - 0xFA].target = value; break;
      default: break;
    }
  }
  apu->ram[adr] = value;  // the RAM underneath always takes the byte
}

// ---- timers -----------------------------------------------------------------

// Advances one timer's divider by `ticks` prescaler periods. The divider is an
// 8-bit counter compared for equality with the target, so a target of 0 takes
// 256 ticks and a divider already past the target wraps round to it.
static void apu_timerTicks(ApuTimer *t, int index, uint32_t ticks) {
  while (ticks > 0) {
    uint32_t toHit = ((uint8_t)(t->target - t->divider - 1)) + 1u;
    if (ticks < toHit) {
      t->divider = (uint8_t)(t->divider + ticks);
      return;
    }
    ticks -= toHit;
    t->divider = 0;
    t->counter = (t->counter + 1) & 0xF;
    if (index == 0) g_apu_timer0_total_ticks++;
  }
}

static void apu_advanceTimers(Apu *apu, uint32_t n) {
  for (int i = 0; i < 3; i++) {
    ApuTimer *t = &apu->timer[i];
    uint32_t total = t->cycles + n;
    uint32_t ticks = total / s_timerPeriod[i];
    t->cycles = (uint8_t)(total % s_timerPeriod[i]);
    if (ticks && t->enabled) apu_timerTicks(t, i, ticks);
  }
}

// ---- cycle loop -------------------------------------------------------------

static inline bool apu_queueEmpty(const Apu *apu) { return apu->portQueueRead == apu->portQueueWrite; }

static inline const ApuPortWrite *apu_queueHead(const Apu *apu) {
  return &apu->portQueue[apu->portQueueRead % APU_PORT_QUEUE_SIZE];
}

// Lands every queued write that is due at the current APU time.
static void apu_applyDuePortWrites(Apu *apu) {
  while (!apu_queueEmpty(apu)) {
    const ApuPortWrite *w = apu_queueHead(apu);
    if (w->time > apu->apuCycleCounter) break;
    apu->inPorts[w->port & 3] = w->value;
    apu->portQueueRead++;
  }
}

// Start of a cycle: due port writes, the next instruction when the previous
// one has used up its cycles, and the S-DSP on its beat.
static inline void apu_cycleStart(Apu *apu) {
  apu_applyDuePortWrites(apu);
  if (apu->cpuCyclesLeft == 0) apu->cpuCyclesLeft = (uint8_t)spc_runOpcode(apu->spc);
  if ((apu->cycles & (APU_DSP_BEAT - 1)) == 0) dsp_cycle(apu->dsp);
}

uint32_t apu_cycle(Apu *apu) {
  apu_cycleStart(apu);
  apu->cpuCyclesLeft--;
  apu_advanceTimers(apu, 1);
  apu->apuCycleCounter++;
  apu->cycles++;
  return apu->cycles;
}

// Runs one batch of at most `limit` cycles; returns its length. A batch ends
// at the end of the current instruction, at the next S-DSP beat, or at the
// next queued write, so everything that happens at a cycle start happens at
// a batch start.
static uint32_t apu_runBatch(Apu *apu, uint64_t limit) {
  apu_cycleStart(apu);
  uint32_t n = apu->cpuCyclesLeft;
  uint32_t toBeat = APU_DSP_BEAT - (apu->cycles & (APU_DSP_BEAT - 1));
  if (toBeat < n) n = toBeat;
  if (!apu_queueEmpty(apu)) {
    uint64_t due = apu_queueHead(apu)->time - apu->apuCycleCounter;  // > 0 after the start
    if (due < n) n = (uint32_t)due;
  }
  if (limit < n) n = (uint32_t)limit;
  apu->cpuCyclesLeft = (uint8_t)(apu->cpuCyclesLeft - n);
  apu_advanceTimers(apu, n);
  apu->apuCycleCounter += n;
  apu->cycles += n;
  return n;
}

void apu_runCycles(Apu *apu, uint64_t n) {
  while (n > 0) n -= apu_runBatch(apu, n);
}

// ---- port queue -------------------------------------------------------------

void apu_writePortNow(Apu *apu, int port, uint8_t value) { apu->inPorts[port & 3] = value; }

void apu_clearPortQueue(Apu *apu) {
  apu->portQueueRead = apu->portQueueWrite = 0;
  apu->anchorValid = false;
  apu->anchorGuest = apu->anchorApu = 0;
  apu->lastScheduledGuest = apu->lastScheduledApu = 0;
}

uint32_t apu_portQueueDepth(const Apu *apu) { return apu->portQueueWrite - apu->portQueueRead; }

bool apu_schedulePortWrite(Apu *apu, int port, uint8_t value, uint64_t g) {
  if (apu_portQueueDepth(apu) >= APU_PORT_QUEUE_SIZE) return false;
  uint64_t time;
  if (apu->anchorValid && g >= apu->lastScheduledGuest) {
    time = g + apu->anchorApu - apu->anchorGuest;
    // Unsigned arithmetic: the mapped time may lie before the APU's present
    // (or wrap below zero); either way the anchor is re-seated at now.
    if ((int64_t)(time - apu->apuCycleCounter) < 0) {
      apu->anchorGuest = g;
      apu->anchorApu = apu->apuCycleCounter;
      time = apu->apuCycleCounter;
    }
  } else {
    apu->anchorGuest = g;
    apu->anchorApu = apu->apuCycleCounter;
    apu->anchorValid = true;
    time = apu->apuCycleCounter;
  }
  if (time < apu->lastScheduledApu) time = apu->lastScheduledApu;
  ApuPortWrite *w = &apu->portQueue[apu->portQueueWrite % APU_PORT_QUEUE_SIZE];
  w->time = time;
  w->port = (uint8_t)(port & 3);
  w->value = value;
  memset(w->reserved, 0, sizeof(w->reserved));
  apu->portQueueWrite++;
  apu->lastScheduledGuest = g;
  apu->lastScheduledApu = time;
  return true;
}

bool apu_runToGuestCycle(Apu *apu, uint64_t g, uint64_t maxCycles) {
  if (!apu->anchorValid || g < apu->anchorGuest) return true;
  uint64_t target = g + apu->anchorApu - apu->anchorGuest;
  if (target < apu->lastScheduledApu) target = apu->lastScheduledApu;
  uint64_t budget = maxCycles;
  while (apu->apuCycleCounter < target && budget > 0) {
    uint64_t want = target - apu->apuCycleCounter;
    uint32_t ran = apu_runBatch(apu, want < budget ? want : budget);
    budget -= ran;
  }
  if (apu->apuCycleCounter < target) return false;
  // Writes due at or before the target would land at the start of the next
  // cycle; landing them now is indistinguishable and leaves nothing pending.
  apu_applyDuePortWrites(apu);
  return true;
}

bool apu_runUntilPortQueueEmpty(Apu *apu, uint64_t maxCycles) {
  uint64_t budget = maxCycles;
  for (;;) {
    apu_applyDuePortWrites(apu);
    if (apu_queueEmpty(apu)) return true;
    if (budget == 0) return false;
    uint64_t want = apu_queueHead(apu)->time - apu->apuCycleCounter;
    budget -= apu_runBatch(apu, want < budget ? want : budget);
  }
}

// Buffer layout (APU_PORT_SCHED_BYTES, little-endian): the 1024 entries,
// read index, write index, anchorGuest, anchorApu, lastScheduledGuest,
// lastScheduledApu, apuCycleCounter, anchorValid, zero padding. The write
// index and the cycle counter travel with the queue: without them a restore
// would replay writes scheduled after the save, and the anchor would map
// guest times against a counter from a different history.
enum {
  SCHED_OFF_READ = APU_PORT_QUEUE_SIZE * 16,
  SCHED_OFF_WRITE = SCHED_OFF_READ + 4,
  SCHED_OFF_ANCHOR_GUEST = SCHED_OFF_WRITE + 4,
  SCHED_OFF_ANCHOR_APU = SCHED_OFF_ANCHOR_GUEST + 8,
  SCHED_OFF_LAST_GUEST = SCHED_OFF_ANCHOR_APU + 8,
  SCHED_OFF_LAST_APU = SCHED_OFF_LAST_GUEST + 8,
  SCHED_OFF_COUNTER = SCHED_OFF_LAST_APU + 8,
  SCHED_OFF_VALID = SCHED_OFF_COUNTER + 8,
};
static_assert(SCHED_OFF_VALID + 8 == APU_PORT_SCHED_BYTES, "port schedule buffer layout");

void apu_port_sched_save(const Apu *apu, void *buffer) {
  if (!apu || !buffer) return;
  uint8_t *b = (uint8_t *)buffer;
  memset(b, 0, APU_PORT_SCHED_BYTES);
  memcpy(b, apu->portQueue, sizeof(apu->portQueue));
  memcpy(b + SCHED_OFF_READ, &apu->portQueueRead, 4);
  memcpy(b + SCHED_OFF_WRITE, &apu->portQueueWrite, 4);
  memcpy(b + SCHED_OFF_ANCHOR_GUEST, &apu->anchorGuest, 8);
  memcpy(b + SCHED_OFF_ANCHOR_APU, &apu->anchorApu, 8);
  memcpy(b + SCHED_OFF_LAST_GUEST, &apu->lastScheduledGuest, 8);
  memcpy(b + SCHED_OFF_LAST_APU, &apu->lastScheduledApu, 8);
  memcpy(b + SCHED_OFF_COUNTER, &apu->apuCycleCounter, 8);
  b[SCHED_OFF_VALID] = apu->anchorValid ? 1 : 0;
}

void apu_port_sched_restore(Apu *apu, const void *buffer) {
  if (!apu || !buffer) return;
  const uint8_t *b = (const uint8_t *)buffer;
  memcpy(apu->portQueue, b, sizeof(apu->portQueue));
  memcpy(&apu->portQueueRead, b + SCHED_OFF_READ, 4);
  memcpy(&apu->portQueueWrite, b + SCHED_OFF_WRITE, 4);
  memcpy(&apu->anchorGuest, b + SCHED_OFF_ANCHOR_GUEST, 8);
  memcpy(&apu->anchorApu, b + SCHED_OFF_ANCHOR_APU, 8);
  memcpy(&apu->lastScheduledGuest, b + SCHED_OFF_LAST_GUEST, 8);
  memcpy(&apu->lastScheduledApu, b + SCHED_OFF_LAST_APU, 8);
  memcpy(&apu->apuCycleCounter, b + SCHED_OFF_COUNTER, 8);
  apu->anchorValid = b[SCHED_OFF_VALID] != 0;
  // A damaged buffer must not leave a queue that claims more than it holds.
  if (apu_portQueueDepth(apu) > APU_PORT_QUEUE_SIZE) apu->portQueueRead = apu->portQueueWrite;
}

// ---- boot-ROM shortcuts -----------------------------------------------------

bool apu_waitForTransferReady(Apu *apu, int port, uint8_t value, uint64_t maxCycles) {
  for (uint64_t n = 0;; n++) {
    if (apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB) return true;
    if (n >= maxCycles) return false;
    apu->inPorts[port & 3] = value;
    apu_cycle(apu);
  }
}

bool apu_finishHleTransfer(Apu *apu, uint16_t address, uint64_t maxCycles) {
  apu->inPorts[2] = (uint8_t)address;
  apu->inPorts[3] = (uint8_t)(address >> 8);
  apu->inPorts[1] = 0;
  apu->inPorts[0] = 0xCC;
  for (uint64_t n = 0; apu->outPorts[0] != 0xCC; n++) {
    if (n >= maxCycles) return false;
    apu_cycle(apu);
  }
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  return true;
}

// ---- save block -------------------------------------------------------------

void apu_saveload(Apu *apu, SaveLoadStream *stream) {
  saveload_bytes(stream, apu->ram, APU_RAM_SIZE + APU_REG_BLOCK_SIZE);
  // Loaded bytes become 0/1 flags and 4-bit counters again.
  apu->romReadable = apu->romReadable ? 1 : 0;
  for (ApuTimer &t : apu->timer) {
    t.enabled = t.enabled ? 1 : 0;
    t.counter &= 0xF;
  }
  dsp_saveload(apu->dsp, stream);
  spc_saveload(apu->spc, stream);
}
