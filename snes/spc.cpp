// SPC700 core: life cycle, status byte, the halt trace and the save block.
// The instruction set itself lives in spc_ops.cpp.
#include "snes/spc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/state_stream.h"
#include "snes/apu.h"
#include "snes/spc_internal.h"

Spc *spc_init(Apu *apu) {
  Spc *spc = (Spc *)calloc(1, sizeof(Spc));
  if (!spc) return nullptr;
  spc->apu = apu;
  return spc;
}

void spc_free(Spc *spc) { free(spc); }

void spc_reset(Spc *spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  spc->stopped = false;
  spc->cyclesUsed = 0;
  uint16_t lo = apu_cpuRead(spc->apu, 0xFFFE);
  uint16_t hi = apu_cpuRead(spc->apu, 0xFFFF);
  spc->pc = (uint16_t)(lo | (hi << 8));
}

uint8_t spc_getFlags(const Spc *s) {
  return (uint8_t)((s->n << 7) | (s->v << 6) | (s->p << 5) | (s->b << 4) | (s->h << 3) | (s->i << 2) |
                   (s->z << 1) | s->c);
}

void spc_setFlags(Spc *s, uint8_t psw) {
  s->n = (psw >> 7) & 1;
  s->v = (psw >> 6) & 1;
  s->p = (psw >> 5) & 1;
  s->b = (psw >> 4) & 1;
  s->h = (psw >> 3) & 1;
  s->i = (psw >> 2) & 1;
  s->z = (psw >> 1) & 1;
  s->c = psw & 1;
}

// ---- halt trace -------------------------------------------------------------
// With VELLICOR_SPC_TRACE set, the last 65536 (pc, opcode) pairs are kept so
// that a sound program that halts can be read backwards from the halt.

enum { TRACE_SIZE = 65536 };
struct SpcTraceEntry {
  uint16_t pc;
  uint8_t opcode;
};
static int s_traceEnabled = -1;  // -1: environment not read yet
static SpcTraceEntry *s_trace;
static uint32_t s_traceCount;

bool spc_trace_active() {
  if (s_traceEnabled < 0) {
    s_traceEnabled = getenv("VELLICOR_SPC_TRACE") != nullptr;
    if (s_traceEnabled) {
      s_trace = (SpcTraceEntry *)calloc(TRACE_SIZE, sizeof(SpcTraceEntry));
      if (!s_trace) s_traceEnabled = 0;
    }
  }
  return s_traceEnabled != 0;
}

void spc_trace_record(uint16_t pc, uint8_t opcode) {
  s_trace[s_traceCount % TRACE_SIZE] = {pc, opcode};
  s_traceCount++;
}

void spc_trace_halt(uint16_t pc, uint8_t opcode) {
  const char *kind = opcode == 0xEF ? "SLEEP" : opcode == 0xFF ? "STOP" : "other";
  uint32_t n = s_traceCount < TRACE_SIZE ? s_traceCount : (uint32_t)TRACE_SIZE;
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode, kind, n);
  for (uint32_t k = s_traceCount - n; k != s_traceCount; k++) {
    const SpcTraceEntry &e = s_trace[k % TRACE_SIZE];
    fprintf(stderr, "[spc] %04x: %02x\n", e.pc, e.opcode);
  }
}

// ---- save block -------------------------------------------------------------

void spc_saveload(Spc *spc, SaveLoadStream *stream) {
  // Packed through a byte image so that a load can only ever produce valid
  // 0/1 flags, and a check stream (which copies nothing) changes nothing.
  uint8_t b[SPC_SAVE_BYTES];
  b[0] = spc->a;
  b[1] = spc->x;
  b[2] = spc->y;
  b[3] = spc->sp;
  b[4] = (uint8_t)spc->pc;
  b[5] = (uint8_t)(spc->pc >> 8);
  b[6] = spc->c;
  b[7] = spc->z;
  b[8] = spc->v;
  b[9] = spc->n;
  b[10] = spc->i;
  b[11] = spc->h;
  b[12] = spc->p;
  b[13] = spc->b;
  b[14] = spc->stopped ? 1 : 0;
  saveload_bytes(stream, b, sizeof(b));
  spc->a = b[0];
  spc->x = b[1];
  spc->y = b[2];
  spc->sp = b[3];
  spc->pc = (uint16_t)(b[4] | (b[5] << 8));
  spc->c = b[6] ? 1 : 0;
  spc->z = b[7] ? 1 : 0;
  spc->v = b[8] ? 1 : 0;
  spc->n = b[9] ? 1 : 0;
  spc->i = b[10] ? 1 : 0;
  spc->h = b[11] ? 1 : 0;
  spc->p = b[12] ? 1 : 0;
  spc->b = b[13] ? 1 : 0;
  spc->stopped = b[14] != 0;
}
