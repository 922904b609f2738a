// The SPC700 core: registers and one-instruction execution. Every memory
// access goes through the APU's memory map (apu_cpuRead / apu_cpuWrite), so
// the I/O registers and the boot ROM behave the same for every opcode.
#pragma once
#include <cstdint>

struct Apu;
struct SaveLoadStream;

struct Spc {
  Apu *apu;  // back pointer, not owned
  uint8_t a, x, y, sp;
  uint16_t pc;
  uint8_t c, z, v, n, i, h, p, b;  // flags, 0/1 each; p selects page $01 as direct page
  bool stopped;                    // SLEEP or STOP ran; there is no wake-up
  uint8_t cyclesUsed;              // cycles of the instruction just run (its base
                                   // count while it runs)
};

enum { SPC_SAVE_BYTES = 15 };

Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
// Registers and flags to 0, pc from the reset vector at $FFFE.
void spc_reset(Spc *spc);
// Runs one instruction; returns its cycles (1 while stopped).
int spc_runOpcode(Spc *spc);
void spc_saveload(Spc *spc, SaveLoadStream *stream);

// Processor status byte: N V P B H I Z C from bit 7 down.
uint8_t spc_getFlags(const Spc *spc);
void spc_setFlags(Spc *spc, uint8_t psw);
