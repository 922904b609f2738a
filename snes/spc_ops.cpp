// The SPC700 instruction set: all 256 opcodes with their cycle counts.
//
// The opcode map is regular in places: rows $00-$BF carry the six ALU
// operations (OR AND EOR CMP ADC SBC, one per pair of rows) in columns 4-9 and
// the six read-modify-write operations (ASL ROL LSR ROR DEC INC) in columns
// B-C, and every row has TCALL, SET1/CLR1 and BBS/BBC in columns 1-3. Those
// are decoded by pattern; everything else has its own case.
#include <cstdint>

#include "snes/apu.h"
#include "snes/spc.h"
#include "snes/spc_internal.h"

// Base cycles per opcode; taken conditional branches add 2.
static const uint8_t cyclesPerOpcode[256] = {
    // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,     // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,     // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,     // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,     // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,     // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,     // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,     // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,     // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,     // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,    // 9
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,     // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,     // B
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,     // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,     // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,     // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,     // F
};

// ---- memory -----------------------------------------------------------------

// Plain RAM is read directly; the I/O page $F0-$FF and the boot ROM area go
// through the memory map.
static inline uint8_t rd(Spc *s, uint16_t adr) {
  if ((adr & 0xFFF0) == 0x00F0 || adr >= 0xFFC0) return apu_cpuRead(s->apu, adr);
  return s->apu->ram[adr];
}

static inline void wr(Spc *s, uint16_t adr, uint8_t v) {
  if ((adr & 0xFFF0) == 0x00F0) apu_cpuWrite(s->apu, adr, v);
  else s->apu->ram[adr] = v;
}

static inline uint8_t fetch(Spc *s) { return rd(s, s->pc++); }

// The MOV instructions that store to memory read the destination first (all
// but MOV (X)+,A and MOV dd,ds); the read matters where reading has an effect,
// as on the timer counters at $FD-$FF, which it clears.
static inline void store(Spc *s, uint16_t adr, uint8_t v) {
  rd(s, adr);
  wr(s, adr, v);
}

static inline uint16_t fetchw(Spc *s) {
  uint16_t lo = fetch(s);
  return (uint16_t)(lo | (fetch(s) << 8));
}

// Direct page address: offsets wrap inside the page selected by P.
static inline uint16_t dp(Spc *s, unsigned off) { return (uint16_t)((s->p << 8) | (off & 0xFF)); }

static inline uint16_t rdwDp(Spc *s, unsigned off) {
  uint16_t lo = rd(s, dp(s, off));
  return (uint16_t)(lo | (rd(s, dp(s, off + 1)) << 8));
}

static inline void push(Spc *s, uint8_t v) {
  wr(s, (uint16_t)(0x100 | s->sp), v);
  s->sp--;
}

static inline uint8_t pop(Spc *s) {
  s->sp++;
  return rd(s, (uint16_t)(0x100 | s->sp));
}

static inline void pushPc(Spc *s) {
  push(s, (uint8_t)(s->pc >> 8));
  push(s, (uint8_t)s->pc);
}

static inline void popPc(Spc *s) {
  uint16_t lo = pop(s);
  s->pc = (uint16_t)(lo | (pop(s) << 8));
}

// ---- addressing modes (operand addresses) -----------------------------------

static inline uint16_t aDp(Spc *s) { return dp(s, fetch(s)); }
static inline uint16_t aDpX(Spc *s) { return dp(s, fetch(s) + s->x); }
static inline uint16_t aDpY(Spc *s) { return dp(s, fetch(s) + s->y); }
static inline uint16_t aAbs(Spc *s) { return fetchw(s); }
static inline uint16_t aAbsX(Spc *s) { return (uint16_t)(fetchw(s) + s->x); }
static inline uint16_t aAbsY(Spc *s) { return (uint16_t)(fetchw(s) + s->y); }
static inline uint16_t aIndX(Spc *s) { return rdwDp(s, fetch(s) + s->x); }             // [d+X]
static inline uint16_t aIndY(Spc *s) { return (uint16_t)(rdwDp(s, fetch(s)) + s->y); }  // [d]+Y

// ---- ALU --------------------------------------------------------------------

static inline void nz(Spc *s, uint8_t v) {
  s->n = v >> 7;
  s->z = v == 0;
}

static inline uint8_t adc(Spc *s, uint8_t a, uint8_t b) {
  int r = a + b + s->c;
  s->v = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
  s->h = ((a & 0xF) + (b & 0xF) + s->c) > 0xF;
  s->c = r > 0xFF;
  nz(s, (uint8_t)r);
  return (uint8_t)r;
}

static inline uint8_t cmp(Spc *s, uint8_t a, uint8_t b) {
  s->c = a >= b;
  nz(s, (uint8_t)(a - b));
  return a;
}

// The six ALU operations by opcode group (opcode >> 5). CMP returns its
// first operand so that callers can treat it like the others; they skip the
// write for it.
enum { ALU_OR, ALU_AND, ALU_EOR, ALU_CMP, ALU_ADC, ALU_SBC };

static inline uint8_t alu(Spc *s, int group, uint8_t a, uint8_t b) {
  uint8_t r;
  switch (group) {
    case ALU_OR: r = a | b; break;
    case ALU_AND: r = a & b; break;
    case ALU_EOR: r = a ^ b; break;
    case ALU_CMP: return cmp(s, a, b);
    case ALU_ADC: return adc(s, a, b);
    default: return adc(s, a, (uint8_t)~b);  // SBC: A - b - !C
  }
  nz(s, r);
  return r;
}

// The six read-modify-write operations by group: ASL ROL LSR ROR DEC INC.
static inline uint8_t rmw(Spc *s, int group, uint8_t v) {
  uint8_t c = s->c;
  switch (group) {
    case 0: s->c = v >> 7; v = (uint8_t)(v << 1); break;
    case 1: s->c = v >> 7; v = (uint8_t)((v << 1) | c); break;
    case 2: s->c = v & 1; v >>= 1; break;
    case 3: s->c = v & 1; v = (uint8_t)((v >> 1) | (c << 7)); break;
    case 4: v--; break;
    default: v++; break;
  }
  nz(s, v);
  return v;
}

// ---- pattern-decoded opcodes ------------------------------------------------

// Columns 4-9 and $14-$19 of rows $00-$BF.
static void execAlu(Spc *s, uint8_t op) {
  int group = op >> 5;
  uint16_t adr;
  uint8_t src;
  switch (op & 0x1F) {
    case 0x04: adr = aDp(s); break;
    case 0x05: adr = aAbs(s); break;
    case 0x06: adr = dp(s, s->x); break;
    case 0x07: adr = aIndX(s); break;
    case 0x08: s->a = alu(s, group, s->a, fetch(s)); return;
    case 0x09: {  // dd, ds: the source operand comes first
      src = rd(s, aDp(s));
      adr = aDp(s);
      uint8_t r = alu(s, group, rd(s, adr), src);
      if (group != ALU_CMP) wr(s, adr, r);
      return;
    }
    case 0x14: adr = aDpX(s); break;
    case 0x15: adr = aAbsX(s); break;
    case 0x16: adr = aAbsY(s); break;
    case 0x17: adr = aIndY(s); break;
    case 0x18: {  // d, #i: the immediate comes first
      src = fetch(s);
      adr = aDp(s);
      uint8_t r = alu(s, group, rd(s, adr), src);
      if (group != ALU_CMP) wr(s, adr, r);
      return;
    }
    default: {  // $19: (X), (Y)
      src = rd(s, dp(s, s->y));
      adr = dp(s, s->x);
      uint8_t r = alu(s, group, rd(s, adr), src);
      if (group != ALU_CMP) wr(s, adr, r);
      return;
    }
  }
  s->a = alu(s, group, s->a, rd(s, adr));
}

// Columns B, C, $1B, $1C of rows $00-$BF.
static void execRmw(Spc *s, uint8_t op) {
  int group = op >> 5;
  uint16_t adr;
  switch (op & 0x1F) {
    case 0x0B: adr = aDp(s); break;
    case 0x0C: adr = aAbs(s); break;
    case 0x1B: adr = aDpX(s); break;
    default: s->a = rmw(s, group, s->a); return;
  }
  wr(s, adr, rmw(s, group, rd(s, adr)));
}

// Relative branch; returns the extra cycles when taken.
static inline int branch(Spc *s, bool taken) {
  int8_t rel = (int8_t)fetch(s);
  if (!taken) return 0;
  s->pc = (uint16_t)(s->pc + rel);
  return 2;
}

// Column 0 of even rows: flag operations.
static void execFlagOp(Spc *s, uint8_t op) {
  switch (op) {
    case 0x00: break;  // NOP
    case 0x20: s->p = 0; break;
    case 0x40: s->p = 1; break;
    case 0x60: s->c = 0; break;
    case 0x80: s->c = 1; break;
    case 0xA0: s->i = 1; break;
    case 0xC0: s->i = 0; break;
    default: s->v = 0; s->h = 0; break;  // $E0 CLRV
  }
}

// Column 0 of odd rows: BPL BMI BVC BVS BCC BCS BNE BEQ.
static int execBranch(Spc *s, uint8_t op) {
  bool flag;
  switch (op >> 6) {
    case 0: flag = s->n; break;
    case 1: flag = s->v; break;
    case 2: flag = s->c; break;
    default: flag = s->z; break;
  }
  bool wantSet = (op >> 5) & 1;
  return branch(s, flag == wantSet);
}

// Columns 1-3: TCALL n, SET1/CLR1 d.b, BBS/BBC d.b,rel.
static int execBitColumn(Spc *s, uint8_t op) {
  switch (op & 0x0F) {
    case 0x01: {
      pushPc(s);
      uint16_t vec = (uint16_t)(0xFFDE - 2 * (op >> 4));
      uint16_t lo = rd(s, vec);
      s->pc = (uint16_t)(lo | (rd(s, (uint16_t)(vec + 1)) << 8));
      return 0;
    }
    case 0x02: {
      uint16_t adr = aDp(s);
      uint8_t v = rd(s, adr);
      uint8_t bit = (uint8_t)(1 << (op >> 5));
      wr(s, adr, (op & 0x10) ? (uint8_t)(v & ~bit) : (uint8_t)(v | bit));
      return 0;
    }
    default: {
      uint8_t v = rd(s, aDp(s));
      bool set = (v >> (op >> 5)) & 1;
      return branch(s, (op & 0x10) ? !set : set);
    }
  }
}

// ---- bit operations on absolute bits (m.b: 13-bit address, 3-bit index) -----

static inline void memBit(Spc *s, uint16_t *adr, int *bit) {
  uint16_t w = fetchw(s);
  *adr = w & 0x1FFF;
  *bit = w >> 13;
}

static void execMemBit(Spc *s, uint8_t op) {
  uint16_t adr;
  int bit;
  memBit(s, &adr, &bit);
  uint8_t v = rd(s, adr);
  uint8_t m = (v >> bit) & 1;
  switch (op) {
    case 0x0A: s->c |= m; break;
    case 0x2A: s->c |= m ^ 1; break;
    case 0x4A: s->c &= m; break;
    case 0x6A: s->c &= m ^ 1; break;
    case 0x8A: s->c ^= m; break;
    case 0xAA: s->c = m; break;
    case 0xCA: wr(s, adr, (uint8_t)((v & ~(1 << bit)) | (s->c << bit))); break;
    default: wr(s, adr, (uint8_t)(v ^ (1 << bit))); break;  // $EA NOT1
  }
}

// ---- 16-bit and arithmetic specials -----------------------------------------

static inline uint16_t ya(Spc *s) { return (uint16_t)((s->y << 8) | s->a); }

static inline void setYa(Spc *s, uint16_t v) {
  s->a = (uint8_t)v;
  s->y = (uint8_t)(v >> 8);
}

static inline void nz16(Spc *s, uint16_t v) {
  s->n = v >> 15;
  s->z = v == 0;
}

static void execWord(Spc *s, uint8_t op) {
  uint8_t off = fetch(s);
  switch (op) {
    case 0x1A: case 0x3A: {  // DECW / INCW: the low byte is written before the high byte is read
      uint16_t w = (uint16_t)(rd(s, dp(s, off)) + (op == 0x3A ? 1 : -1));
      wr(s, dp(s, off), (uint8_t)w);
      w = (uint16_t)(w + (rd(s, dp(s, off + 1)) << 8));
      wr(s, dp(s, off + 1), (uint8_t)(w >> 8));
      nz16(s, w);
      break;
    }
    case 0x5A: {  // CMPW YA, d
      uint16_t w = rdwDp(s, off), r = ya(s);
      s->c = r >= w;
      nz16(s, (uint16_t)(r - w));
      break;
    }
    case 0x7A: {  // ADDW YA, d: carry in is 0, H from bit 11
      uint16_t w = rdwDp(s, off), r = ya(s);
      uint32_t sum = (uint32_t)r + w;
      s->c = sum > 0xFFFF;
      s->h = ((r & 0xFFF) + (w & 0xFFF)) > 0xFFF;
      s->v = ((~(r ^ w) & (r ^ sum)) >> 15) & 1;
      setYa(s, (uint16_t)sum);
      nz16(s, (uint16_t)sum);
      break;
    }
    case 0x9A: {  // SUBW YA, d: borrow in is 0, H = no borrow from bit 11
      uint16_t w = rdwDp(s, off), r = ya(s);
      uint16_t diff = (uint16_t)(r - w);
      s->c = r >= w;
      s->h = (r & 0xFFF) >= (w & 0xFFF);
      s->v = (((r ^ w) & (r ^ diff)) >> 15) & 1;
      setYa(s, diff);
      nz16(s, diff);
      break;
    }
    case 0xBA: {  // MOVW YA, d
      setYa(s, rdwDp(s, off));
      nz16(s, ya(s));
      break;
    }
    default:  // $DA MOVW d, YA: only the low byte is read first
      store(s, dp(s, off), s->a);
      wr(s, dp(s, off + 1), s->y);
      break;
  }
}

// DIV YA, X as the hardware's shift-subtract divider produces it: exact for
// quotients that fit in 9 bits, and the documented odd results beyond (A
// counts down from 255, Y holds X plus a remainder), including X = 0.
static void execDiv(Spc *s) {
  unsigned yaV = ya(s), x = s->x, y = s->y;
  s->h = (x & 0xF) <= (y & 0xF);
  s->v = y >= x;
  if (y < (x << 1)) {
    s->a = (uint8_t)(yaV / x);
    s->y = (uint8_t)(yaV % x);
  } else {
    s->a = (uint8_t)(255 - (yaV - (x << 9)) / (256 - x));
    s->y = (uint8_t)(x + (yaV - (x << 9)) % (256 - x));
  }
  nz(s, s->a);
}

static void execDecimal(Spc *s, uint8_t op) {
  if (op == 0xDF) {  // DAA
    if (s->c || s->a > 0x99) {
      s->a = (uint8_t)(s->a + 0x60);
      s->c = 1;
    }
    if (s->h || (s->a & 0xF) > 9) s->a = (uint8_t)(s->a + 6);
  } else {  // $BE DAS
    if (!s->c || s->a > 0x99) {
      s->a = (uint8_t)(s->a - 0x60);
      s->c = 0;
    }
    if (!s->h || (s->a & 0xF) > 9) s->a = (uint8_t)(s->a - 6);
  }
  nz(s, s->a);
}

static void halt(Spc *s, uint16_t pc, uint8_t op) {
  s->stopped = true;
  if (spc_trace_active()) spc_trace_halt(pc, op);
}

// ---- the rest, one case each ------------------------------------------------

static int execOther(Spc *s, uint8_t op, uint16_t opPc) {
  uint16_t adr;
  uint8_t v;
  switch (op) {
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: case 0xCA: case 0xEA:
      execMemBit(s, op);
      return 0;
    case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0x9A: case 0xBA: case 0xDA:
      execWord(s, op);
      return 0;
    case 0x0D: push(s, spc_getFlags(s)); return 0;
    case 0x2D: push(s, s->a); return 0;
    case 0x4D: push(s, s->x); return 0;
    case 0x6D: push(s, s->y); return 0;
    case 0x8E: spc_setFlags(s, pop(s)); return 0;
    case 0xAE: s->a = pop(s); return 0;
    case 0xCE: s->x = pop(s); return 0;
    case 0xEE: s->y = pop(s); return 0;
    case 0x0E: case 0x4E:  // TSET1 / TCLR1 !a
      adr = aAbs(s);
      v = rd(s, adr);
      nz(s, (uint8_t)(s->a - v));
      wr(s, adr, op == 0x0E ? (uint8_t)(v | s->a) : (uint8_t)(v & ~s->a));
      return 0;
    case 0x0F:  // BRK
      pushPc(s);
      push(s, spc_getFlags(s));
      s->b = 1;
      s->i = 0;
      s->pc = (uint16_t)(rd(s, 0xFFDE) | (rd(s, 0xFFDF) << 8));
      return 0;
    case 0x1F:  // JMP [!a+X]
      adr = aAbsX(s);
      s->pc = (uint16_t)(rd(s, adr) | (rd(s, (uint16_t)(adr + 1)) << 8));
      return 0;
    case 0x5F: s->pc = aAbs(s); return 0;
    case 0x2F: branch(s, true); return 0;  // BRA: its 4 cycles are in the table
    case 0x3F:
      adr = aAbs(s);
      pushPc(s);
      s->pc = adr;
      return 0;
    case 0x4F:
      v = fetch(s);
      pushPc(s);
      s->pc = (uint16_t)(0xFF00 | v);
      return 0;
    case 0x6F: popPc(s); return 0;
    case 0x7F:
      spc_setFlags(s, pop(s));
      popPc(s);
      return 0;
    case 0x2E:  // CBNE d, rel
      v = rd(s, aDp(s));
      return branch(s, s->a != v);
    case 0xDE:  // CBNE d+X, rel
      v = rd(s, aDpX(s));
      return branch(s, s->a != v);
    case 0x6E:  // DBNZ d, rel
      adr = aDp(s);
      v = (uint8_t)(rd(s, adr) - 1);
      wr(s, adr, v);
      return branch(s, v != 0);
    case 0xFE:
      s->y--;
      return branch(s, s->y != 0);
    case 0x1D: s->x--; nz(s, s->x); return 0;
    case 0x3D: s->x++; nz(s, s->x); return 0;
    case 0xDC: s->y--; nz(s, s->y); return 0;
    case 0xFC: s->y++; nz(s, s->y); return 0;
    case 0x1E: cmp(s, s->x, rd(s, aAbs(s))); return 0;
    case 0x3E: cmp(s, s->x, rd(s, aDp(s))); return 0;
    case 0xC8: cmp(s, s->x, fetch(s)); return 0;
    case 0x5E: cmp(s, s->y, rd(s, aAbs(s))); return 0;
    case 0x7E: cmp(s, s->y, rd(s, aDp(s))); return 0;
    case 0xAD: cmp(s, s->y, fetch(s)); return 0;
    // register transfers
    case 0x5D: s->x = s->a; nz(s, s->x); return 0;
    case 0x7D: s->a = s->x; nz(s, s->a); return 0;
    case 0xDD: s->a = s->y; nz(s, s->a); return 0;
    case 0xFD: s->y = s->a; nz(s, s->y); return 0;
    case 0x9D: s->x = s->sp; nz(s, s->x); return 0;
    case 0xBD: s->sp = s->x; return 0;
    // loads
    case 0xE8: s->a = fetch(s); nz(s, s->a); return 0;
    case 0xE6: s->a = rd(s, dp(s, s->x)); nz(s, s->a); return 0;
    case 0xBF: s->a = rd(s, dp(s, s->x)); s->x++; nz(s, s->a); return 0;
    case 0xE4: s->a = rd(s, aDp(s)); nz(s, s->a); return 0;
    case 0xF4: s->a = rd(s, aDpX(s)); nz(s, s->a); return 0;
    case 0xE5: s->a = rd(s, aAbs(s)); nz(s, s->a); return 0;
    case 0xF5: s->a = rd(s, aAbsX(s)); nz(s, s->a); return 0;
    case 0xF6: s->a = rd(s, aAbsY(s)); nz(s, s->a); return 0;
    case 0xE7: s->a = rd(s, aIndX(s)); nz(s, s->a); return 0;
    case 0xF7: s->a = rd(s, aIndY(s)); nz(s, s->a); return 0;
    case 0xCD: s->x = fetch(s); nz(s, s->x); return 0;
    case 0xF8: s->x = rd(s, aDp(s)); nz(s, s->x); return 0;
    case 0xF9: s->x = rd(s, aDpY(s)); nz(s, s->x); return 0;
    case 0xE9: s->x = rd(s, aAbs(s)); nz(s, s->x); return 0;
    case 0x8D: s->y = fetch(s); nz(s, s->y); return 0;
    case 0xEB: s->y = rd(s, aDp(s)); nz(s, s->y); return 0;
    case 0xFB: s->y = rd(s, aDpX(s)); nz(s, s->y); return 0;
    case 0xEC: s->y = rd(s, aAbs(s)); nz(s, s->y); return 0;
    // stores (no flags)
    case 0xC6: store(s, dp(s, s->x), s->a); return 0;
    case 0xAF: wr(s, dp(s, s->x), s->a); s->x++; return 0;  // no read first
    case 0xC4: store(s, aDp(s), s->a); return 0;
    case 0xD4: store(s, aDpX(s), s->a); return 0;
    case 0xC5: store(s, aAbs(s), s->a); return 0;
    case 0xD5: store(s, aAbsX(s), s->a); return 0;
    case 0xD6: store(s, aAbsY(s), s->a); return 0;
    case 0xC7: store(s, aIndX(s), s->a); return 0;
    case 0xD7: store(s, aIndY(s), s->a); return 0;
    case 0xD8: store(s, aDp(s), s->x); return 0;
    case 0xD9: store(s, aDpY(s), s->x); return 0;
    case 0xC9: store(s, aAbs(s), s->x); return 0;
    case 0xCB: store(s, aDp(s), s->y); return 0;
    case 0xDB: store(s, aDpX(s), s->y); return 0;
    case 0xCC: store(s, aAbs(s), s->y); return 0;
    case 0xFA:  // MOV dd, ds: no read of the destination
      v = rd(s, aDp(s));
      wr(s, aDp(s), v);
      return 0;
    case 0x8F:  // MOV d, #i
      v = fetch(s);
      store(s, aDp(s), v);
      return 0;
    // arithmetic specials
    case 0xCF: {
      unsigned r = (unsigned)s->y * s->a;
      setYa(s, (uint16_t)r);
      nz(s, s->y);
      return 0;
    }
    case 0x9E: execDiv(s); return 0;
    case 0xDF: case 0xBE: execDecimal(s, op); return 0;
    case 0x9F:
      s->a = (uint8_t)((s->a >> 4) | (s->a << 4));
      nz(s, s->a);
      return 0;
    case 0xED: s->c ^= 1; return 0;
    case 0xEF: case 0xFF: halt(s, opPc, op); return 0;
    default: return 0;  // every opcode is covered above or by pattern
  }
}

int spc_runOpcode(Spc *s) {
  if (s->stopped) return 1;
  uint16_t opPc = s->pc;
  uint8_t op = fetch(s);
  if (spc_trace_active()) spc_trace_record(opPc, op);
  int cycles = cyclesPerOpcode[op];
  s->cyclesUsed = (uint8_t)cycles;  // what a store inside it can see
  uint8_t col = op & 0x0F;
  if (col == 0x00) {
    if (op & 0x10) cycles += execBranch(s, op);
    else execFlagOp(s, op);
  } else if (col <= 0x03) {
    cycles += execBitColumn(s, op);
  } else if (op < 0xC0 && col >= 0x04 && col <= 0x09) {
    execAlu(s, op);
  } else if (op < 0xC0 && (col == 0x0B || col == 0x0C)) {
    execRmw(s, op);
  } else {
    cycles += execOther(s, op, opPc);
  }
  s->cyclesUsed = (uint8_t)cycles;
  return cycles;
}
