// The S-DSP: register decoding, the per-step voice pipeline (pitch, BRR,
// Gaussian interpolation, envelope, volume), echo with its FIR filter, the
// noise generator, the output ring and the save block.
#include "snes/dsp.h"

#include <cstdlib>
#include <cstring>

#include "runtime/state_stream.h"
#include "snes/dsp_shadow.h"

static_assert(sizeof(DspVoice) == 80, "voice record is saved verbatim");
static_assert(sizeof(DspGlobal) == 120, "global record is saved verbatim");
static_assert(offsetof(Dsp, readCount) + 4 - offsetof(Dsp, regs) == DSP_SAVE_BYTES,
              "the save block is one contiguous transfer");

// Counter periods (in samples) of the 32 envelope and noise rates; rate 0
// never fires.
const uint16_t rateValues[32] = {
    0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

// The S-DSP's interpolation table as dumped from the chip (512 entries, 12-bit
// values). For any fraction f the four weights 255-f, 511-f, 256+f and f sum
// to about 2048.
const int16_t gaussValues[512] = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
       2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
       6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
      11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
      18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
      28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
      58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
      78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
     104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
     134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
     171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
     212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
     260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
     314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
     374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
     439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
     508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
     582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
     659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
     737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
     816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
     894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
     969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// Echo buffer of the voice filter: the longest echo run (EDL 15) in frames.
enum { DSP_MAX_ECHO_FRAMES = 15 * 512 };

// Second mix of a subset of voices with an echo unit of its own, so that
// listening to some voices alone leaves the real echo buffer in APU RAM alone.
struct DspVoiceFilter {
  int mask;  // 255: off
  bool suspended;
  int16_t firHistory[2][8];
  uint8_t firIndex;
  uint16_t echoPos;
  uint16_t echoLength;
  int16_t echoInput[2];  // the last step's echo input
  int16_t echoBuf[DSP_MAX_ECHO_FRAMES][2];
};

static inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Keeps the low 15 bits and sign-extends bit 14.
static inline int wrap15(int v) { return (int16_t)(v << 1) >> 1; }

static void filter_resetState(DspVoiceFilter *f) {
  memset(f->firHistory, 0, sizeof(f->firHistory));
  f->firIndex = 0;
  f->echoPos = 0;
  f->echoLength = 1;
  f->echoInput[0] = f->echoInput[1] = 0;
  memset(f->echoBuf, 0, sizeof(f->echoBuf));
}

// ---- life cycle -------------------------------------------------------------

Dsp *dsp_init(uint8_t *apuRam) {
  Dsp *dsp = (Dsp *)calloc(1, sizeof(Dsp));
  if (!dsp) return nullptr;
  dsp->ram = apuRam;
  dsp->shadow = dsp_shadow_create();
  dsp_reset(dsp);
  return dsp;
}

void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp->voiceFilter);
  free(dsp);
}

void dsp_reset(Dsp *dsp) {
  memset(dsp->regs, 0, sizeof(dsp->regs));
  memset(dsp->voice, 0, sizeof(dsp->voice));
  memset(&dsp->g, 0, sizeof(dsp->g));
  memset(dsp->ring, 0, sizeof(dsp->ring));
  dsp->writeCount = dsp->readCount = 0;
  dsp->g.noise = (int16_t)wrap15(0x4000);
  dsp->g.echoLength = 1;
  // FLG comes up as $E0 (soft reset, mute, echo writes off), as on the chip:
  // with echo writes on, the idle echo unit would zero APU RAM $0000-$0003
  // every sample, which is where the boot ROM keeps its upload pointer.
  dsp_write(dsp, 0x6C, 0xE0);
  if (dsp->voiceFilter) filter_resetState(dsp->voiceFilter);
  if (dsp->shadow) dsp_shadow_reset(dsp->shadow);
  dsp->outputSuppressed = false;
}

// ---- registers --------------------------------------------------------------

uint8_t dsp_read(Dsp *dsp, uint8_t adr) { return dsp->regs[adr & 0x7F]; }

static void dsp_writeVoice(DspVoice *v, int reg, uint8_t value) {
  switch (reg) {
    case 0x0: v->volumeL = (int8_t)value; break;
    case 0x1: v->volumeR = (int8_t)value; break;
    case 0x2: v->pitch = (uint16_t)((v->pitch & 0x3F00) | value); break;
    case 0x3: v->pitch = (uint16_t)((v->pitch & 0x00FF) | ((value & 0x3F) << 8)); break;
    case 0x4: v->srcn = value; break;
    case 0x5:
      v->attackRate = rateValues[(value & 0xF) * 2 + 1];
      v->decayRate = rateValues[((value >> 4) & 7) * 2 + 16];
      v->useGain = (value & 0x80) ? 0 : 1;
      break;
    case 0x6:
      v->sustainRate = rateValues[value & 0x1F];
      v->sustainLevel = (uint16_t)(((value >> 5) + 1) * 256);
      break;
    case 0x7:
      if (value & 0x80) {
        v->gainDirect = 0;
        v->gainMode = (value >> 5) & 3;
        v->gainRate = rateValues[value & 0x1F];
      } else {
        v->gainDirect = 1;
        v->directGain = (uint16_t)(value * 16);
      }
      break;
    default: break;  // ENVX, OUTX and the unused $xA/$xB/$xE are plain bytes
  }
}

static void dsp_writeGlobal(Dsp *dsp, uint8_t adr, uint8_t value) {
  DspGlobal *g = &dsp->g;
  switch (adr) {
    case 0x0C: g->mainVolumeL = (int8_t)value; break;
    case 0x1C: g->mainVolumeR = (int8_t)value; break;
    case 0x2C: g->echoVolumeL = (int8_t)value; break;
    case 0x3C: g->echoVolumeR = (int8_t)value; break;
    case 0x4C:
      // A latch each write replaces: the key step takes whatever stands
      // then, so a bit set and cleared again in between starts nothing.
      // Taken bits leave the latch at the following key step.
      g->konPending = value;
      break;
    case 0x6C:
      g->softReset = value >> 7;
      g->mute = (value >> 6) & 1;
      g->echoWrites = ((value >> 5) & 1) ^ 1;
      g->noiseRate = rateValues[value & 0x1F];
      break;
    case 0x0D: g->echoFeedback = (int8_t)value; break;
    case 0x2D: for (int i = 0; i < 8; i++) dsp->voice[i].pitchMod = (value >> i) & 1; break;
    case 0x3D: for (int i = 0; i < 8; i++) dsp->voice[i].noise = (value >> i) & 1; break;
    case 0x4D: for (int i = 0; i < 8; i++) dsp->voice[i].echo = (value >> i) & 1; break;
    case 0x5D: g->dirAddress = (uint16_t)(value << 8); break;
    default: break;  // KOFF, EDL and ESA are read from `regs` when used
  }
}

void dsp_write(Dsp *dsp, uint8_t adr, uint8_t value) { dsp_write_timed(dsp, adr, value, false); }

void dsp_write_timed(Dsp *dsp, uint8_t adr, uint8_t value, bool afterKeyPoll) {
  adr &= 0x7F;
  DspGlobal *g = &dsp->g;
  // Only a key step polls; a late write before any other step is in time for
  // the key step after it.
  if (afterKeyPoll && g->evenSample == 0) {
    if (adr == 0x4C) {
      g->konLate = value;
      g->lateWrites |= DSP_LATE_KON;
      dsp->regs[adr] = value;
      return;
    }
    if (adr == 0x5C && !(g->lateWrites & DSP_LATE_KOFF)) {
      g->koffPolled = dsp->regs[0x5C];
      g->lateWrites |= DSP_LATE_KOFF;
    }
  }
  int low = adr & 0x0F;
  if (low <= 0x09) dsp_writeVoice(&dsp->voice[adr >> 4], low, value);
  else if (low == 0x0F) dsp->g.fir[adr >> 4] = (int8_t)value;
  else dsp_writeGlobal(dsp, adr, value);
  dsp->regs[adr] = adr == 0x7C ? 0 : value;  // any write acknowledges ENDX
}

// ---- voices -----------------------------------------------------------------

static inline uint16_t ram16(const uint8_t *ram, uint16_t adr) {
  return (uint16_t)(ram[adr] | (ram[(uint16_t)(adr + 1)] << 8));
}

// The end and loop flags of the block about to play. The loop fetch may
// clear `endLoops` before the end is handled, so `endPending` keeps both.
static void dsp_takeEndFlags(DspVoice *v, uint8_t header) {
  v->endPending = (header & 1) ? (header & 3) : 0;
  v->endLoops = (header & 3) == 3;
}

// Decodes the 9-byte BRR block at the voice's address into window[3..18],
// keeping the previous block's last three samples in window[0..2].
static void dsp_decodeBrr(const uint8_t *ram, DspVoice *v) {
  v->window[0] = v->window[16];
  v->window[1] = v->window[17];
  v->window[2] = v->window[18];
  uint16_t adr = v->brrAddress;
  v->blockAddress = adr;
  uint8_t header = ram[adr];
  int range = header >> 4, filter = (header >> 2) & 3;
  int p1 = v->window[2], p2 = v->window[1];
  for (int k = 0; k < 16; k++) {
    uint8_t byte = ram[(uint16_t)(adr + 1 + (k >> 1))];
    int nib = (k & 1) ? (byte & 0xF) : (byte >> 4);
    nib = (nib ^ 8) - 8;
    int s = range <= 12 ? (nib << range) >> 1 : (nib < 0 ? -2048 : 0);
    switch (filter) {
      case 1: s += p1 + ((-p1) >> 4); break;
      case 2: s += (p1 * 2) + ((-p1 * 3) >> 5) - p2 + (p2 >> 4); break;
      case 3: s += (p1 * 2) + ((-p1 * 13) >> 6) - p2 + ((p2 * 3) >> 4); break;
      default: break;
    }
    s = wrap15(clamp16(s));
    v->window[3 + k] = (int16_t)s;
    p2 = p1;
    p1 = s;
  }
  v->brrAddress = (uint16_t)(adr + 9);
  dsp_takeEndFlags(v, header);
}

// After a block with the end and loop flags the next block comes from the
// loop address in the directory. The chip decodes four samples at a time,
// eight ahead of the interpolation window, and reads the loop address on the
// step before the one whose pitch brings the window to the eighth sample of
// the block (position $B000 here, where the window starts three samples in):
// a loop address or SRCN changed after that point is used only at the
// following loop. A pitch too high for that step to exist fetches it when the
// block is crossed.
enum : uint32_t { DSP_LOOP_FETCH_POS = 0xB000 };

static void dsp_fetchLoop(Dsp *dsp, DspVoice *v) {
  v->brrAddress = ram16(dsp->ram, (uint16_t)(dsp->g.dirAddress + v->srcn * 4 + 2));
  v->endLoops = 0;
}

static inline int dsp_gaussian(const DspVoice *v) {
  unsigned i = v->pitchCounter >> 12, f = (v->pitchCounter >> 4) & 0xFF;
  const int16_t *w = &v->window[i];
  int out = (gaussValues[255 - f] * w[0]) >> 10;
  out += (gaussValues[511 - f] * w[1]) >> 10;
  out += (gaussValues[256 + f] * w[2]) >> 10;
  out = (int16_t)out;  // the first three wrap
  out += (gaussValues[f] * w[3]) >> 10;
  return clamp16(out) >> 1;
}

// Key-on. The chip then keeps the voice silent for five steps while it
// fetches the first samples; the envelope stays at 0 until the last of them,
// where it runs for the first time. Playback begins with the block's first
// four samples in the interpolation window (index 3 of the window).
enum { DSP_KON_DELAY = 5 };

static void dsp_keyOn(Dsp *dsp, DspVoice *v) {
  v->brrAddress = ram16(dsp->ram, (uint16_t)(dsp->g.dirAddress + v->srcn * 4));
  memset(v->window, 0, sizeof(v->window));
  v->pitchCounter = 0x3000;
  v->envMode = DSP_ENV_ATTACK;
  v->envLevel = 0;
  v->rateCounter = 0;
  v->konDelay = DSP_KON_DELAY;
  v->bentLevel = 0;
  dsp_decodeBrr(dsp->ram, v);
}

static inline int expDecrease(int level) { return level - ((level - 1) >> 8) - 1; }

// One envelope step. The chip works out the level the current mode would
// step to on every step, and moves between the hidden ADSR phases on that
// value even when the rate does not let the level change, and in GAIN mode
// too: a would-be level past either end moves attack to decay, one inside
// the sustain boundary's 256-step band moves decay to sustain. In GAIN mode
// the boundary comes from the GAIN register's top three bits, not from
// ADSR2. A phase changed under GAIN shows once ADSR mode is selected again.
static void dsp_envelope(DspVoice *v, uint8_t gainReg) {
  int level = v->envLevel;
  if (v->envMode == DSP_ENV_RELEASE) {
    level -= 8;
    v->envLevel = (uint16_t)(level < 0 ? 0 : level);
    return;
  }
  int next, band;
  uint16_t period;
  bool everyStep = false;
  if (!v->useGain) {
    band = (v->sustainLevel >> 8) - 1;
    if (v->envMode == DSP_ENV_ATTACK) {
      period = v->attackRate;
      next = level + (period == 1 ? 1024 : 32);
    } else {
      period = v->envMode == DSP_ENV_DECAY ? v->decayRate : v->sustainRate;
      next = expDecrease(level);
    }
  } else {
    band = gainReg >> 5;
    period = v->gainRate;
    if (v->gainDirect) {
      next = v->directGain;
      everyStep = true;
    } else {
      switch (v->gainMode) {
        case 0: next = level - 32; break;
        case 1: next = expDecrease(level); break;
        case 2: next = level + 32; break;
        default: next = level + (v->bentLevel >= 0 && v->bentLevel < 0x600 ? 32 : 8); break;
      }
    }
  }
  // Bent increase picks its next step from this would-be level, not from the
  // level: +8 once it reached 0x600, and also when it fell below 0.
  v->bentLevel = (int16_t)next;
  if (v->envMode == DSP_ENV_DECAY && (next >> 8) == band) v->envMode = DSP_ENV_SUSTAIN;
  if (next < 0 || next > 2047) {
    next = next < 0 ? 0 : 2047;
    if (v->envMode == DSP_ENV_ATTACK) v->envMode = DSP_ENV_DECAY;
  }
  if (!everyStep) {
    if (period == 0 || ++v->rateCounter < period) return;
    v->rateCounter = 0;
  }
  v->envLevel = (uint16_t)next;
}

// ---- echo -------------------------------------------------------------------

// FIR over a channel's history: seven older taps wrap at 16 bits, the newest
// is added, and the result is clamped with its low bit cleared.
static inline int dsp_fir(const int16_t *hist, unsigned oldest, const int8_t *fir) {
  int sum = 0;
  for (int k = 0; k < 7; k++) sum += (hist[(oldest + k) & 7] * fir[k]) >> 6;
  sum = (int16_t)sum;
  sum += (hist[(oldest + 7) & 7] * fir[7]) >> 6;
  return clamp16(sum) & ~1;
}

static inline uint16_t dsp_echoRunLength(const Dsp *dsp) {
  int edl = dsp->regs[0x7D] & 0xF;
  return (uint16_t)(edl ? edl * 512 : 1);
}

// Runs the echo unit over APU RAM: returns the filtered echo per channel and
// writes input + feedback back to the same entry. The input written is the
// one the voices made in the previous step (the chip writes the entry before
// this step's voices have all been mixed in); this step's is kept for the
// next one.
static void dsp_echo(Dsp *dsp, const int echoIn[2], int echoOut[2]) {
  DspGlobal *g = &dsp->g;
  // The chip takes EDL in the step that starts a run at position 0, before
  // that step's write; with EDL 0 every step starts a run, so a new EDL
  // lands on the very next step.
  if (g->echoPos == 0) g->echoLength = dsp_echoRunLength(dsp);
  uint16_t base = (uint16_t)(g->echoAddress + g->echoPos * 4);
  for (int ch = 0; ch < 2; ch++) {
    int16_t s = (int16_t)ram16(dsp->ram, (uint16_t)(base + ch * 2));
    g->firHistory[ch][g->firIndex] = (int16_t)(s >> 1);
  }
  g->firIndex = (g->firIndex + 1) & 7;
  for (int ch = 0; ch < 2; ch++) {
    echoOut[ch] = dsp_fir(g->firHistory[ch], g->firIndex, g->fir);
    if (g->echoWrites) {
      int w = clamp16(g->echoInput[ch] + ((echoOut[ch] * g->echoFeedback) >> 7)) & ~1;
      uint16_t a = (uint16_t)(base + ch * 2);
      dsp->ram[a] = (uint8_t)w;
      dsp->ram[(uint16_t)(a + 1)] = (uint8_t)(w >> 8);
    }
  }
  g->echoInput[0] = (int16_t)echoIn[0];
  g->echoInput[1] = (int16_t)echoIn[1];
  // ESA is taken after the write: a new value moves the buffer from the
  // next step on.
  g->echoAddress = (uint16_t)(dsp->regs[0x6D] << 8);
  if (++g->echoPos >= g->echoLength) g->echoPos = 0;
}

// The same echo unit for the voice filter, over its own buffer.
static void filter_echo(Dsp *dsp, DspVoiceFilter *f, const int echoIn[2], int echoOut[2]) {
  DspGlobal *g = &dsp->g;
  if (f->echoPos == 0) f->echoLength = dsp_echoRunLength(dsp);
  unsigned pos = f->echoPos < DSP_MAX_ECHO_FRAMES ? f->echoPos : 0;
  for (int ch = 0; ch < 2; ch++) f->firHistory[ch][f->firIndex] = (int16_t)(f->echoBuf[pos][ch] >> 1);
  f->firIndex = (f->firIndex + 1) & 7;
  for (int ch = 0; ch < 2; ch++) {
    echoOut[ch] = dsp_fir(f->firHistory[ch], f->firIndex, g->fir);
    if (g->echoWrites)
      f->echoBuf[pos][ch] = (int16_t)(clamp16(f->echoInput[ch] + ((echoOut[ch] * g->echoFeedback) >> 7)) & ~1);
  }
  f->echoInput[0] = (int16_t)echoIn[0];
  f->echoInput[1] = (int16_t)echoIn[1];
  if (++f->echoPos >= f->echoLength) f->echoPos = 0;
}

// ---- one step ---------------------------------------------------------------

struct DspMix {
  int main[2];
  int echoIn[2];
};

static inline void mix_add(DspMix *m, int l, int r, bool echo) {
  m->main[0] = clamp16(m->main[0] + l);
  m->main[1] = clamp16(m->main[1] + r);
  if (echo) {
    m->echoIn[0] = clamp16(m->echoIn[0] + l);
    m->echoIn[1] = clamp16(m->echoIn[1] + r);
  }
}

// Voice x of a step: pitch and BRR, sample, envelope (with the step's key-on
// and key-off bits, 0 but on key steps), output and volume. Returns the voice output. The output and
// ENVX use the level the step starts with: the chip applies the envelope to
// the sample before it works out the next level, so a change (from the rate,
// a GAIN write, key-on, key-off or soft reset) is heard from the next step.
static int dsp_runVoice(Dsp *dsp, int x, int prevOut, uint8_t kon, uint8_t koff, uint8_t *endx) {
  DspVoice *v = &dsp->voice[x];
  uint8_t bit = (uint8_t)(1 << x);
  bool starting = v->konDelay > 0;  // the key-on pause: no pitch or BRR
  if (starting) v->konDelay--;
  int sample = 0;
  if (!starting) {
    if (v->endPending) {  // the block now playing was flagged as the last one
      bool loops = v->endPending == 3;
      v->endPending = 0;
      *endx |= bit;
      if (!loops) {
        v->envMode = DSP_ENV_RELEASE;
        v->envLevel = 0;
      }
    }
    int pitch = v->pitch;
    if (x > 0 && v->pitchMod) {
      // The previous voice's output, scaled as the 16-bit output the chip uses.
      pitch += ((prevOut >> 4) * pitch) >> 10;
      pitch = pitch < 0 ? 0 : pitch > 0x7FFF ? 0x7FFF : pitch;
    }
    // The sample comes from the position the step starts at; the pitch moves
    // the position (and decodes the next block) for the next step.
    sample = v->noise ? dsp->g.noise : dsp_gaussian(v);
    uint32_t counter = v->pitchCounter + (uint32_t)pitch;
    if (counter >= 0x10000) {
      counter -= 0x10000;
      if (v->endLoops) dsp_fetchLoop(dsp, v);
      dsp_decodeBrr(dsp->ram, v);
    }
    v->pitchCounter = (uint16_t)counter;
    if (v->endLoops && counter + (uint32_t)pitch >= DSP_LOOP_FETCH_POS) dsp_fetchLoop(dsp, v);
  }

  int usedLevel = v->envLevel;
  if (kon & bit) {
    dsp_keyOn(dsp, v);
    *endx &= (uint8_t)~bit;
  } else {
    if (koff & bit) v->envMode = DSP_ENV_RELEASE;
    // Soft reset, and a header of the playing block that (read anew every
    // step) shows the end flag without the loop flag, cut the voice at once.
    // During the five pause steps after a key-on the chip ignores the header
    // on the first only.
    bool headerRead = !starting || v->konDelay <= 3;
    if (dsp->g.softReset || (headerRead && (dsp->ram[v->blockAddress] & 3) == 1)) {
      v->envMode = DSP_ENV_RELEASE;
      v->envLevel = 0;
    }
    // The end and loop flags of the first block are those its header shows
    // on the last pause step, not at the key step.
    if (starting && v->konDelay == 0) dsp_takeEndFlags(v, dsp->ram[v->blockAddress]);
    // The envelope runs from the last pause step on.
    if (!starting || v->konDelay == 0) dsp_envelope(v, dsp->regs[(x << 4) | 0x7]);
  }

  int out = (sample * usedLevel) >> 11;
  v->output = (int16_t)out;
  dsp->regs[(x << 4) | 0x8] = (uint8_t)(usedLevel >> 4);
  dsp->regs[(x << 4) | 0x9] = (uint8_t)(out >> 7);
  return out;
}

static void dsp_stepNoise(DspGlobal *g) {
  if (g->noiseRate == 0 || ++g->noiseCounter < g->noiseRate) return;
  g->noiseCounter = 0;
  int n = g->noise & 0x7FFF;
  n = (n >> 1) | (((n ^ (n >> 1)) & 1) << 14);
  g->noise = (int16_t)wrap15(n);
}

static void dsp_ringPush(Dsp *dsp, int l, int r) {
  if (dsp->outputSuppressed) return;
  if (dsp->writeCount - dsp->readCount >= DSP_RING_FRAMES) return;  // full: the frame is lost
  int16_t *f = dsp->ring[dsp->writeCount % DSP_RING_FRAMES];
  f[0] = (int16_t)l;
  f[1] = (int16_t)r;
  dsp->writeCount++;
}

void dsp_cycle(Dsp *dsp) {
  DspGlobal *g = &dsp->g;
  DspVoiceFilter *filter = dsp->voiceFilter;
  bool filtering = filter && filter->mask != 255 && !filter->suspended;
  bool keyStep = g->evenSample == 0;
  uint8_t endx = dsp->regs[0x7C];
  // A key step first clears from the KON latch the bits the previous key
  // step took, then takes what stands: a write in between that repeats those
  // bits keys on only the others. KOFF is what the step polled.
  uint8_t kon = 0, koff = 0;
  if (keyStep) {
    g->konPending &= (uint8_t)~g->konTaken;
    g->konTaken = g->konPending;
    kon = g->konTaken;
    koff = (g->lateWrites & DSP_LATE_KOFF) ? g->koffPolled : dsp->regs[0x5C];
  }
  DspMix all = {}, sub = {};
  int prevOut = 0;
  for (int x = 0; x < 8; x++) {
    int out = dsp_runVoice(dsp, x, prevOut, kon, koff, &endx);
    const DspVoice *v = &dsp->voice[x];
    int l = clamp16((out * v->volumeL) >> 6), r = clamp16((out * v->volumeR) >> 6);
    mix_add(&all, l, r, v->echo);
    if (filtering && ((filter->mask >> x) & 1)) mix_add(&sub, l, r, v->echo);
    prevOut = out;
  }
  dsp->regs[0x7C] = endx;

  int dry[2] = {clamp16((all.main[0] * g->mainVolumeL) >> 7), clamp16((all.main[1] * g->mainVolumeR) >> 7)};
  if (dsp->shadow) dsp_shadow_step(dsp->shadow, dsp, dry);
  int echo[2];
  dsp_echo(dsp, all.echoIn, echo);
  int out[2];
  for (int ch = 0; ch < 2; ch++)
    out[ch] = clamp16(dry[ch] + ((echo[ch] * (ch ? g->echoVolumeR : g->echoVolumeL)) >> 7));
  if (filtering) {
    int fecho[2];
    filter_echo(dsp, filter, sub.echoIn, fecho);
    out[0] = clamp16(clamp16((sub.main[0] * g->mainVolumeL) >> 7) + ((fecho[0] * g->echoVolumeL) >> 7));
    out[1] = clamp16(clamp16((sub.main[1] * g->mainVolumeR) >> 7) + ((fecho[1] * g->echoVolumeR) >> 7));
  }
  if (g->mute) out[0] = out[1] = 0;
  dsp_stepNoise(g);
  dsp_ringPush(dsp, out[0], out[1]);
  g->evenSample ^= 1;
  // Writes the step polled too early to see count from now on.
  if (g->lateWrites & DSP_LATE_KON) g->konPending = g->konLate;
  g->lateWrites = 0;
}

// ---- output ring ------------------------------------------------------------

uint32_t dsp_available(const Dsp *dsp) { return dsp->writeCount - dsp->readCount; }

bool dsp_peek(const Dsp *dsp, uint32_t k, int16_t *left, int16_t *right) {
  if (k >= dsp_available(dsp)) {
    *left = *right = 0;
    return false;
  }
  const int16_t *f = dsp->ring[(dsp->readCount + k) % DSP_RING_FRAMES];
  *left = f[0];
  *right = f[1];
  return true;
}

void dsp_advance(Dsp *dsp, uint32_t n) {
  uint32_t avail = dsp_available(dsp);
  dsp->readCount += n < avail ? n : avail;
}

int dsp_getSamples(Dsp *dsp, int16_t *out, int count) {
  if (count <= 0 || !out) return 0;
  uint32_t n = dsp_available(dsp);
  if ((uint32_t)count < n) n = (uint32_t)count;
  for (uint32_t k = 0; k < n; k++) {
    const int16_t *f = dsp->ring[(dsp->readCount + k) % DSP_RING_FRAMES];
    out[2 * k] = f[0];
    out[2 * k + 1] = f[1];
  }
  dsp->readCount += n;
  return (int)n;
}

uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep) {
  uint32_t avail = dsp_available(dsp);
  if (avail <= keep) return 0;
  uint32_t dropped = avail - keep;
  dsp->readCount += dropped;
  return dropped;
}

uint32_t dsp_output_ring_write(const Dsp *dsp) { return dsp->writeCount; }

void dsp_output_ring_set_write(Dsp *dsp, uint32_t w) {
  // Counters are compared as a distance so that wrap-around of the 32-bit
  // counts does not matter.
  dsp->writeCount = (int32_t)(w - dsp->readCount) < 0 ? dsp->readCount : w;
}

void dsp_output_ring_save(const Dsp *dsp, void *buffer) {
  uint8_t *b = (uint8_t *)buffer;
  memcpy(b, dsp->ring, sizeof(dsp->ring));
  memcpy(b + sizeof(dsp->ring), &dsp->writeCount, 4);
  memcpy(b + sizeof(dsp->ring) + 4, &dsp->readCount, 4);
}

static void dsp_sanitizeRing(Dsp *dsp) {
  if (dsp_available(dsp) > DSP_RING_FRAMES) dsp->readCount = dsp->writeCount - DSP_RING_FRAMES;
}

void dsp_output_ring_restore(Dsp *dsp, const void *buffer) {
  const uint8_t *b = (const uint8_t *)buffer;
  memcpy(dsp->ring, b, sizeof(dsp->ring));
  memcpy(&dsp->writeCount, b + sizeof(dsp->ring), 4);
  memcpy(&dsp->readCount, b + sizeof(dsp->ring) + 4, 4);
  dsp_sanitizeRing(dsp);
}

// ---- output controls --------------------------------------------------------

void dsp_set_output_suppressed(Dsp *dsp, bool suppressed) {
  if (dsp) dsp->outputSuppressed = suppressed;
}

bool dsp_set_output_voices(Dsp *dsp, int mask) {
  if (!dsp || mask < -1 || mask > 255) return false;
  if (mask == -1) mask = 255;
  if (!dsp->voiceFilter) {
    if (mask == 255) return true;  // nothing to switch off
    dsp->voiceFilter = (DspVoiceFilter *)calloc(1, sizeof(DspVoiceFilter));
    if (!dsp->voiceFilter) return false;
    dsp->voiceFilter->mask = 255;
  }
  if (dsp->voiceFilter->mask != mask) {
    dsp->voiceFilter->mask = mask;
    filter_resetState(dsp->voiceFilter);
  }
  return true;
}

void dsp_suspend_output_filter(Dsp *dsp, bool suspended) {
  if (dsp && dsp->voiceFilter) dsp->voiceFilter->suspended = suspended;
}

// ---- save block -------------------------------------------------------------

void dsp_saveload(Dsp *dsp, SaveLoadStream *stream) {
  saveload_bytes(stream, dsp->regs, DSP_SAVE_BYTES);
  // Loaded bytes must leave every index in range and every flag 0/1.
  for (DspVoice &v : dsp->voice) {
    if (v.envMode > DSP_ENV_RELEASE) v.envMode = DSP_ENV_RELEASE;
    if (v.envLevel > 2047) v.envLevel = 2047;
    v.pitch &= 0x3FFF;
    v.gainMode &= 3;
    v.useGain = v.useGain ? 1 : 0;
    v.gainDirect = v.gainDirect ? 1 : 0;
    v.endLoops = v.endLoops ? 1 : 0;
    // 0, 1 (end) or 3 (end and loop); a state that kept the loop flag in
    // `endLoops` alone still loops.
    v.endPending = (v.endPending & 1) ? ((v.endPending & 2) || v.endLoops ? 3 : 1) : 0;
    if (v.konDelay > DSP_KON_DELAY) v.konDelay = DSP_KON_DELAY;
  }
  DspGlobal *g = &dsp->g;
  g->firIndex &= 7;
  if (g->echoLength == 0 || g->echoLength > DSP_MAX_ECHO_FRAMES) g->echoLength = 1;
  if (g->echoPos >= g->echoLength) g->echoPos = 0;
  g->noise = (int16_t)wrap15(g->noise);
  g->lateWrites &= DSP_LATE_KON | DSP_LATE_KOFF;
  dsp_sanitizeRing(dsp);
}
