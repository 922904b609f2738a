// The S-DSP: eight BRR sample voices with pitch, ADSR/GAIN envelopes, noise
// and pitch modulation, mixed to stereo with an echo unit (8-tap FIR over a
// delay buffer in APU RAM). The APU runs one step (`dsp_cycle`) every 32 APU
// cycles; each step appends one stereo frame to an 8192-frame output ring that
// the audio renderer drains.
//
// Sample domains: decoded BRR samples, the interpolated sample and the noise
// value are 15-bit values (sign-extended); voice output is sample x envelope
// >> 11 in the same domain; voice volume (>> 6) brings it to 16 bits.
//
// Everything here runs under the runtime's APU lock; nothing blocks.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct DspShadow;
struct DspVoiceFilter;

enum {
  DSP_RING_FRAMES = 8192,
  DSP_SAVE_BYTES = 33664,
  DSP_RING_SAVE_BYTES = DSP_RING_FRAMES * 4 + 8,
};

enum DspEnvMode : uint8_t { DSP_ENV_ATTACK = 0, DSP_ENV_DECAY, DSP_ENV_SUSTAIN, DSP_ENV_RELEASE };

// One voice. Saved verbatim: fixed widths, no padding (80 bytes).
struct DspVoice {
  uint16_t pitch;         // 14 bits from the registers
  uint16_t pitchCounter;  // 4-bit sample index, 12-bit fraction
  uint16_t brrAddress;    // next block to decode
  int16_t window[19];     // last 3 samples of the previous block + 16 of this one
  uint16_t envLevel;      // 0..2047
  uint16_t rateCounter;   // steps since the last envelope change
  uint16_t attackRate;    // periods from the rate table (0 = never)
  uint16_t decayRate;
  uint16_t sustainRate;
  uint16_t sustainLevel;  // level below which decay becomes sustain
  uint16_t gainRate;
  uint16_t directGain;
  int16_t output;         // last voice output (pitch modulation of the next voice)
  int8_t volumeL, volumeR;
  uint8_t srcn;
  uint8_t envMode;        // DspEnvMode
  uint8_t useGain;        // ADSR1 bit 7 clear
  uint8_t gainMode;       // 0-3 with GAIN bit 7 set
  uint8_t gainDirect;     // GAIN bit 7 clear: level = directGain
  uint8_t pitchMod, noise, echo;
  uint8_t endPending;     // end flag of the block being played: 1, 3 with its loop flag, else 0
  uint8_t endLoops;       // ... and its loop flag: the loop address is still to fetch
  uint8_t konDelay;       // silent steps left after a key-on
  uint8_t reserved0;
  int16_t bentLevel;      // last would-be envelope level, unclamped: picks the bent GAIN step
  uint16_t blockAddress;  // the block being played
};

// Global and echo state. Saved verbatim (120 bytes).
struct DspGlobal {
  uint16_t dirAddress;
  uint16_t echoAddress;   // ESA x 256 as the next step uses it
  uint16_t echoLength;    // samples of the current echo run
  uint16_t echoPos;
  int16_t firHistory[2][8];  // per channel, [firIndex] is the oldest
  int16_t noise;          // 15-bit LFSR, kept sign-extended
  uint16_t noiseRate;
  uint16_t noiseCounter;
  int8_t mainVolumeL, mainVolumeR;
  int8_t echoVolumeL, echoVolumeR;
  int8_t echoFeedback;
  int8_t fir[8];
  uint8_t firIndex;
  uint8_t echoWrites;     // FLG bit 5 clear
  uint8_t konPending;     // KON latch: the last write, less bits taken before it
  uint8_t evenSample;
  uint8_t softReset;
  uint8_t mute;
  uint8_t konTaken;       // bits the last key step took
  uint8_t konLate;        // a KON write the coming key step polled too early to see
  uint8_t koffPolled;     // KOFF as the coming key step polled it, before a late write
  int16_t echoInput[2];   // the last step's echo input, written by this step
  uint8_t lateWrites;     // DSP_LATE_* bits: konLate / koffPolled are in use
  uint8_t reserved[47];
};

struct Dsp {
  uint8_t *ram;  // the APU's 64 KiB, not owned
  bool outputSuppressed;
  DspShadow *shadow;           // optional, owned
  DspVoiceFilter *voiceFilter; // optional, owned
  // From here to the end: the save block, one transfer.
  uint8_t regs[128];
  DspVoice voice[8];
  DspGlobal g;
  int16_t ring[DSP_RING_FRAMES][2];
  uint32_t writeCount;  // ever increasing; index = count mod 8192
  uint32_t readCount;
};

// The 32 envelope/noise counter periods and the 512-entry interpolation table.
extern const uint16_t rateValues[32];
extern const int16_t gaussValues[512];

Dsp *dsp_init(uint8_t *apuRam);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);

uint8_t dsp_read(Dsp *dsp, uint8_t adr);
void dsp_write(Dsp *dsp, uint8_t adr, uint8_t value);
// The same write from the sound CPU, knowing when it lands: the chip polls
// KON and KOFF for a key step a few cycles before the step, so a write with
// `afterKeyPoll` set reaches the key step after the coming one (the register
// itself reads back the new value at once).
void dsp_write_timed(Dsp *dsp, uint8_t adr, uint8_t value, bool afterKeyPoll);
enum { DSP_LATE_KON = 1, DSP_LATE_KOFF = 2 };

// One sample step.
void dsp_cycle(Dsp *dsp);

// Output ring, read side.
uint32_t dsp_available(const Dsp *dsp);
// Frame k positions after the read position; false (and zeros) when k is not
// below dsp_available.
bool dsp_peek(const Dsp *dsp, uint32_t k, int16_t *left, int16_t *right);
void dsp_advance(Dsp *dsp, uint32_t n);
// Copies up to `count` interleaved stereo frames into `out` and consumes them.
int dsp_getSamples(Dsp *dsp, int16_t *out, int count);
// Drops the oldest frames so that at most `keep` remain; returns the count.
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);

// Output ring, write side.
uint32_t dsp_output_ring_write(const Dsp *dsp);
void dsp_output_ring_set_write(Dsp *dsp, uint32_t w);
// DSP_RING_SAVE_BYTES: the ring, then writeCount and readCount.
void dsp_output_ring_save(const Dsp *dsp, void *buffer);
void dsp_output_ring_restore(Dsp *dsp, const void *buffer);

// Extra output controls; all ignore a null DSP.
void dsp_set_output_suppressed(Dsp *dsp, bool suppressed);
// Mask of voices to hear alone (-1 or 255: the full mix again).
bool dsp_set_output_voices(Dsp *dsp, int mask);
void dsp_suspend_output_filter(Dsp *dsp, bool suspended);

void dsp_saveload(Dsp *dsp, SaveLoadStream *stream);
