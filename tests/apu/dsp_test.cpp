// S-DSP tests on hand-made APU RAM: BRR playback pitch, envelopes, key-off,
// echo, noise, pitch modulation, end flags and the output ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <string>

#include "apu_fixture.h"
#include "runtime/state_stream.h"
#include "snes/dsp_shadow.h"

namespace {

enum : uint16_t { kDir = 0x0100, kSquare = 0x0200, kOneShot = 0x0300, kDc = 0x0400 };

// A DSP on a fresh APU with three samples in RAM: a looping square wave
// (8 samples high, 8 low), a one-shot block (end flag, no loop) and a
// looping constant.
struct DspRig : ApuFixture {
  DspRig() {
    poke(kSquare, {0xA3, 0x77, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88});
    poke(kOneShot, {0xC1, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    poke(kDc, {0xC3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    poke(kDir, {uint8_t(kSquare), uint8_t(kSquare >> 8), uint8_t(kSquare), uint8_t(kSquare >> 8),
                uint8_t(kOneShot), uint8_t(kOneShot >> 8), uint8_t(kOneShot), uint8_t(kOneShot >> 8),
                uint8_t(kDc), uint8_t(kDc >> 8), uint8_t(kDc), uint8_t(kDc >> 8)});
    dspWrite(0x5D, kDir >> 8);
    dspWrite(0x6C, 0x20);  // no reset, no mute, echo writes off
    dspWrite(0x0C, 0x7F);
    dspWrite(0x1C, 0x7F);
  }
  // Voice x plays source `srcn` at `pitch` with a fixed GAIN level.
  void voice(int x, uint8_t srcn, uint16_t pitch, uint8_t vol = 0x40) {
    uint8_t b = uint8_t(x << 4);
    dspWrite(b | 0, vol);
    dspWrite(b | 1, vol);
    dspWrite(b | 2, uint8_t(pitch));
    dspWrite(b | 3, uint8_t(pitch >> 8));
    dspWrite(b | 4, srcn);
    dspWrite(b | 5, 0x00);  // GAIN
    dspWrite(b | 7, 0x7F);  // direct level 2032
  }
  void keyOn(uint8_t mask) {
    dspWrite(0x4C, mask);
    step2();  // key events are taken on every other step
  }
  void step2() {
    dsp_cycle(dsp());
    dsp_cycle(dsp());
  }
  std::vector<int> runLeft(int steps) {
    std::vector<int> out;
    for (int i = 0; i < steps; i++) {
      dsp_cycle(dsp());
      int16_t l, r;
      dsp_peek(dsp(), dsp_available(dsp()) - 1, &l, &r);
      out.push_back(l);
      if (dsp_available(dsp()) > 4096) dsp_advance(dsp(), 4096);
    }
    return out;
  }
  int level(int x) const { return dsp()->voice[x].envLevel; }
};

// Average distance between rising zero crossings.
double period(const std::vector<int> &s) {
  int first = -1, last = -1, count = 0;
  for (size_t i = 1; i < s.size(); i++) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (first < 0) first = int(i);
      last = int(i);
      count++;
    }
  }
  return count > 1 ? double(last - first) / (count - 1) : 0.0;
}

TEST(Dsp, BrrSamplePlaysAtItsPitch) {
  // 16 samples per period at pitch $1000 (one sample per step).
  const uint16_t pitches[] = {0x1000, 0x0800, 0x2000, 0x0555, 0x3FFF};
  for (uint16_t p : pitches) {
    DspRig r;
    r.voice(0, 0, p);
    r.keyOn(0x01);
    std::vector<int> out = r.runLeft(6000);
    out.erase(out.begin(), out.begin() + 200);
    double expect = 16.0 * 0x1000 / p;
    EXPECT_NEAR(period(out), expect, 0.05) << std::hex << p;
    EXPECT_EQ(dsp_read(r.dsp(), 0x7C) & 1, 1) << "looping end block sets ENDX";
  }
}

TEST(Dsp, PitchModulationFollowsThePreviousVoice) {
  DspRig plain, modulated;
  for (DspRig *r : {&plain, &modulated}) {
    r->voice(0, 2, 0x1000, 0x00);  // constant positive output, not heard
    r->voice(1, 0, 0x0800);
  }
  modulated.dspWrite(0x2D, 0x02);
  plain.keyOn(0x03);
  modulated.keyOn(0x03);
  std::vector<int> a = plain.runLeft(6000), b = modulated.runLeft(6000);
  a.erase(a.begin(), a.begin() + 200);
  b.erase(b.begin(), b.begin() + 200);
  // Voice 0's output is about 28448 on the chip's 16-bit scale (14224 here):
  // the pitch grows by (28448 >> 5) / 1024 of itself.
  double factor = 1.0 + (28448 >> 5) / 1024.0;
  EXPECT_NEAR(period(a), 32.0, 0.05);
  EXPECT_NEAR(period(b), 32.0 / factor, 0.2);
}

// A looping sample keeps playing at the highest pitches pitch modulation
// reaches, where the loop address is fetched on the very step that enters
// the looping block.
TEST(Dsp, LoopingSampleKeepsPlayingAtModulatedTopPitch) {
  DspRig r;
  r.voice(0, 2, 0x1000, 0x00);  // constant positive output: the modulator
  r.voice(1, 2, 0x3FFF);        // the looping constant, almost doubled by PMON
  r.dspWrite(0x2D, 0x02);
  r.keyOn(0x03);
  for (int i = 0; i < 2000; i++) {
    dsp_cycle(r.dsp());
    ASSERT_NE(r.dsp()->voice[1].envMode, DSP_ENV_RELEASE) << "step " << i;
  }
  EXPECT_EQ(r.level(1), 2032);
  EXPECT_NE(dsp_read(r.dsp(), 0x7C) & 0x02, 0) << "the loops were reached";
}

// ---- envelopes --------------------------------------------------------------------

struct EnvCase {
  const char *what;
  uint8_t adsr1, adsr2, gain;
  int startLevel;   // forced before the run (for decreasing modes)
  int target;       // level to reach
  bool below;       // reach it from above
  int ticks;        // envelope changes needed
  int period;       // steps per change
};

TEST(Dsp, EnvelopesReachTheirLevelsAtTheirRates) {
  const EnvCase cases[] = {
      // attack rate 10: +32 every 20 steps, decay once 2016 is reached
      {"attack 10", 0x8A, 0xE0, 0x00, 0, 0x7E0, false, 63, 20},
      // attack 15: +1024 per step
      {"attack 15", 0x8F, 0xE0, 0x00, 0, 2047, false, 2, 1},
      // GAIN linear increase at rate 28 (every 4 steps) up to the cap
      {"gain linear up", 0x00, 0x00, 0xDC, 0, 2047, false, 64, 4},
      // GAIN bent increase: +32 to 1504 (47 changes), then +8 (68 changes):
      // the step follows the level the mode would have stepped to last time,
      // which between changes is already 1536
      {"gain bent up", 0x00, 0x00, 0xFC, 0, 2047, false, 115, 4},
      // GAIN linear decrease from 2032 at rate 31
      {"gain linear down", 0x00, 0x00, 0x9F, 2032, 0, true, 64, 1},
  };
  for (const EnvCase &k : cases) {
    DspRig r;
    r.voice(0, 0, 0x1000);
    r.dspWrite(0x05, k.adsr1);
    r.dspWrite(0x06, k.adsr2);
    r.dspWrite(0x07, k.gain);
    r.keyOn(0x01);
    r.dsp()->voice[0].envLevel = uint16_t(k.startLevel);
    int firstChange = -1, reached = -1;
    int prev = r.level(0);
    for (int step = 0; step < 20000 && reached < 0; step++) {
      dsp_cycle(r.dsp());
      int lv = r.level(0);
      if (firstChange < 0 && lv != prev) firstChange = step;
      if (k.below ? lv <= k.target : lv >= k.target) reached = step;
      prev = lv;
    }
    ASSERT_GE(reached, 0) << k.what;
    EXPECT_EQ(reached - firstChange, (k.ticks - 1) * k.period) << k.what;
    // ENVX shows the level a step starts with, so the one reached shows next.
    int reachedLevel = r.level(0);
    dsp_cycle(r.dsp());
    EXPECT_EQ(dsp_read(r.dsp(), 0x08), reachedLevel >> 4) << k.what << " ENVX";
  }
}

TEST(Dsp, AdsrDecaysExponentiallyIntoSustain) {
  DspRig r;
  r.voice(0, 0, 0x1000);
  r.dspWrite(0x05, 0xFF);  // ADSR, attack 15, decay 7 (every 2 steps)
  r.dspWrite(0x06, 0x60);  // sustain level 3 (below 1024), sustain rate 0 (hold)
  r.keyOn(0x01);
  int lv = 0, steps = 0;
  while (r.dsp()->voice[0].envMode != DSP_ENV_SUSTAIN && steps < 10000) {
    dsp_cycle(r.dsp());
    steps++;
  }
  // The phase moves as soon as the next decay step would land below the
  // boundary, which may be a step before the level itself gets there.
  lv = r.level(0);
  EXPECT_LT(lv - ((lv - 1) >> 8) - 1, 1024);
  EXPECT_GE(lv, 1024 - 1024 / 256 - 1);
  // Each change takes ((level - 1) >> 8) + 1 off: count the changes from 2047
  // to below 1024 (about 256 * ln 2, a little less for the +1).
  int changes = 0;
  for (int l = 2047; l >= 1024; l -= ((l - 1) >> 8) + 1) changes++;
  EXPECT_NEAR(changes, 256 * std::log(2.0), 16);
  EXPECT_GE(steps, 2 * changes - 2);      // decay rate 7 changes every 2 steps
  EXPECT_LE(steps, 2 * changes + 3 + 5);  // plus the key-on pause and the attack
  for (int i = 0; i < 500; i++) dsp_cycle(r.dsp());
  EXPECT_EQ(r.level(0), lv) << "sustain rate 0 holds the level";
}

TEST(Dsp, KeyOffReleasesToSilence) {
  DspRig r;
  r.voice(0, 0, 0x1000);
  r.keyOn(0x01);
  std::vector<int> before = r.runLeft(64);
  int loud = 0;
  for (int v : before) loud = std::max(loud, std::abs(v));
  EXPECT_GT(loud, 1000);
  r.dspWrite(0x5C, 0x01);
  int steps = 0;
  while (r.level(0) > 0 && steps < 1000) {
    dsp_cycle(r.dsp());
    steps++;
  }
  EXPECT_GE(steps, 2032 / 8);  // 8 per step from 2032
  EXPECT_LE(steps, 2032 / 8 + 2);
  std::vector<int> after = r.runLeft(200);
  for (int v : after) ASSERT_EQ(v, 0);
  r.dspWrite(0x5C, 0x00);
  r.keyOn(0x01);  // key on again restarts it
  r.runLeft(8);
  EXPECT_EQ(r.level(0), 2032);
}

TEST(Dsp, SoftResetAndMuteSilence) {
  DspRig r;
  r.voice(0, 0, 0x1000);
  r.keyOn(0x01);
  r.runLeft(20);
  r.dspWrite(0x6C, 0x60);  // mute: voices keep running, output is 0
  for (int v : r.runLeft(50)) ASSERT_EQ(v, 0);
  EXPECT_GT(r.level(0), 0);
  r.dspWrite(0x6C, 0xA0);  // soft reset: voices released at level 0
  r.runLeft(1);
  EXPECT_EQ(r.level(0), 0);
  EXPECT_EQ(r.dsp()->voice[0].envMode, DSP_ENV_RELEASE);
}

TEST(Dsp, EndFlagWithoutLoopEndsVoiceOnNextStep) {
  DspRig r;
  r.voice(3, 1, 0x1000);
  r.dspWrite(0x7C, 0xFF);
  EXPECT_EQ(dsp_read(r.dsp(), 0x7C), 0);  // any write clears ENDX
  r.dspWrite(0x4C, 0x08);
  for (int i = 0; i < 6; i++) {  // key-on step decodes the block, then the key-on pause
    dsp_cycle(r.dsp());
    EXPECT_EQ(dsp_read(r.dsp(), 0x7C), 0) << "step " << i;
    // The header cuts the voice from the second pause step on.
    if (i < 2) {
      EXPECT_NE(r.dsp()->voice[3].envMode, DSP_ENV_RELEASE) << "step " << i;
    } else {
      EXPECT_EQ(r.dsp()->voice[3].envMode, DSP_ENV_RELEASE) << "step " << i;
    }
  }
  dsp_cycle(r.dsp());
  EXPECT_EQ(dsp_read(r.dsp(), 0x7C), 0x08);
  EXPECT_EQ(r.dsp()->voice[3].envMode, DSP_ENV_RELEASE);
  EXPECT_EQ(r.level(3), 0);
}

TEST(Dsp, NoiseVoiceChangesAtTheNoiseRate) {
  DspRig r;
  r.voice(0, 0, 0x1000);
  r.dspWrite(0x3D, 0x01);
  r.dspWrite(0x6C, 0x20 | 16);  // noise clock: every 64 steps
  r.keyOn(0x01);
  std::vector<int> out = r.runLeft(64 * 100);
  int changes = 0;
  for (size_t i = 1; i < out.size(); i++) changes += out[i] != out[i - 1];
  EXPECT_NEAR(changes, 100, 2);
}

// ---- echo --------------------------------------------------------------------------

// The echo comes back one buffer length after the entry is written, and the
// entry a step writes holds the voices of the step before: one step more.
TEST(Dsp, EchoIsADelayedCopyThroughTheFir) {
  struct Case {
    uint8_t edl;
    int tap;  // FIR coefficient set to 127
    int delay;
  } cases[] = {{1, 7, 512 + 1}, {2, 7, 1024 + 1}, {1, 0, 512 + 7 + 1}};
  for (const Case &k : cases) {
    DspRig dry, wet;
    for (DspRig *r : {&dry, &wet}) {
      r->voice(0, 0, 0x0B00);
      r->dspWrite(0x7D, k.edl);
      r->dspWrite(0x6D, 0x80);
      r->dspWrite(uint8_t(k.tap << 4 | 0x0F), 0x7F);
      r->runLeft(10);
    }
    wet.dspWrite(0x0C, 0x00);  // hear only the echo
    wet.dspWrite(0x2C, 0x7F);
    wet.dspWrite(0x4D, 0x01);
    wet.dspWrite(0x6C, 0x00);  // echo writes on
    dry.keyOn(0x01);
    wet.keyOn(0x01);
    std::vector<int> a = dry.runLeft(3000), b = wet.runLeft(3000);
    int loud = 0;
    // The key-on steps before the collection already fed the echo.
    for (int t = 0; t < k.delay - 2; t++) ASSERT_EQ(b[t], 0) << "t=" << t;
    for (int t = 0; t + k.delay < 3000; t++) {
      loud = std::max(loud, std::abs(a[t]));
      ASSERT_NEAR(b[t + k.delay], a[t] * 127 / 128, 3) << "edl " << int(k.edl) << " tap " << k.tap << " t=" << t;
    }
    EXPECT_GT(loud, 1000);
  }
}

// The echo entry a step writes takes the voices' echo input of the step
// before, so a voice's first sound reaches the buffer one step after it is
// heard.
TEST(Dsp, EchoEntryHoldsThePreviousStepsVoices) {
  DspRig r;
  r.voice(0, 2, 0x1000);
  r.dspWrite(0x7D, 0x00);  // one entry at ESA x 256
  r.dspWrite(0x6D, 0x90);
  r.dspWrite(0x4D, 0x01);
  r.dspWrite(0x6C, 0x00);  // echo writes on; FIR and feedback stay 0
  auto entryLeft = [&] { return int(int16_t(r.apu->ram[0x9000] | r.apu->ram[0x9001] << 8)); };
  r.dspWrite(0x4C, 0x01);
  int heard = -1;
  int prevIn = 0;
  for (int step = 0; step < 20; step++) {
    dsp_cycle(r.dsp());
    int out = r.dsp()->voice[0].output;
    EXPECT_EQ(entryLeft(), prevIn) << "step " << step;
    prevIn = std::clamp((out * 0x40) >> 6, -32768, 32767) & ~1;
    if (heard < 0 && out != 0) heard = step;
  }
  ASSERT_GE(heard, 0);
  ASSERT_NE(prevIn, 0);
}

TEST(Dsp, EchoLengthZeroUsesOneFrame) {
  DspRig r;
  for (int a = 0x8F00; a < 0x9200; a++) r.apu->ram[a] = 0x5A;
  r.voice(0, 0, 0x1000, 0x7F);
  r.dspWrite(0x6D, 0x90);
  r.dspWrite(0x7D, 0x00);
  r.dspWrite(0x4D, 0x01);
  r.dspWrite(0x6C, 0x00);
  r.keyOn(0x01);
  r.runLeft(500);
  for (int a = 0x8F00; a < 0x9200; a++) {
    if (a >= 0x9000 && a < 0x9004) continue;
    ASSERT_EQ(r.apu->ram[a], 0x5A) << std::hex << a;
  }
  EXPECT_NE(r.apu->ram[0x9000] | r.apu->ram[0x9001] << 8, 0x5A5A);
}

// The echo unit takes EDL when a run starts at position 0, before that step's
// write: with EDL 0 every step starts a run, so after EDL goes to 1 the very
// next write is at position 0 and the one after that at position 1.
TEST(Dsp, EchoLengthIsTakenWhenARunStarts) {
  DspRig r;
  r.dspWrite(0x6D, 0x90);
  r.dspWrite(0x7D, 0x00);
  r.dspWrite(0x6C, 0x00);  // echo writes on; no voice, so zeros are written
  r.runLeft(10);
  r.dspWrite(0x7D, 0x01);
  for (int a = 0x9000; a < 0x9008; a++) r.apu->ram[a] = 0xFF;
  dsp_cycle(r.dsp());
  EXPECT_EQ(r.apu->ram[0x9003], 0x00) << "first write after the change at position 0";
  EXPECT_EQ(r.apu->ram[0x9007], 0xFF);
  r.apu->ram[0x9003] = 0xFF;
  dsp_cycle(r.dsp());
  EXPECT_EQ(r.apu->ram[0x9003], 0xFF) << "the new length already applies";
  EXPECT_EQ(r.apu->ram[0x9007], 0x00);
}

// The loop address of a looping block is read from the directory on the
// step whose pitch add brings the position to one pitch short of $B000: a
// change before it is taken at this loop, a change after it only at the next.
TEST(Dsp, LoopAddressIsFetchedBeforeTheBlockEnds) {
  enum : uint16_t { kA = 0x0500, kB = 0x0600, kEntry = kDir + 3 * 4 };
  for (uint16_t changeAt : {0x9000, 0xA000}) {
    DspRig r;
    r.poke(kA, {0xC3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    r.poke(kB, {0xB3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    r.poke(kEntry, {uint8_t(kA), uint8_t(kA >> 8), uint8_t(kA), uint8_t(kA >> 8)});
    r.voice(0, 3, 0x1000);
    r.keyOn(0x01);
    const DspVoice &v = r.dsp()->voice[0];
    int guard = 0;
    while (v.konDelay > 0 || v.pitchCounter != changeAt) {
      dsp_cycle(r.dsp());
      ASSERT_LT(++guard, 100);
    }
    r.poke(kEntry + 2, {uint8_t(kB), uint8_t(kB >> 8)});
    for (uint32_t pos = changeAt; pos < 0x10000; pos += 0x1000) dsp_cycle(r.dsp());  // cross into the next block
    EXPECT_LT(v.pitchCounter, 0x1000);
    EXPECT_EQ(v.blockAddress, changeAt == 0x9000 ? kB : kA) << std::hex << changeAt;
  }
}

// A new ESA moves the echo buffer only after the write of the step that
// follows it: that step still reads and writes the old entry.
TEST(Dsp, EchoAddressChangeLandsAfterTheNextWrite) {
  DspRig r;
  r.voice(0, 2, 0x1000);
  r.dspWrite(0x6D, 0x90);
  r.dspWrite(0x7D, 0x00);  // one entry
  r.dspWrite(0x4D, 0x01);
  r.dspWrite(0x6C, 0x00);  // echo writes on
  r.keyOn(0x01);
  r.runLeft(20);  // the voice is sounding and its echo input is not 0
  for (int a : {0x9000, 0xA000}) r.apu->ram[a] = r.apu->ram[a + 1] = 0x11;
  r.dspWrite(0x6D, 0xA0);
  dsp_cycle(r.dsp());
  EXPECT_NE(r.apu->ram[0x9000] | r.apu->ram[0x9001] << 8, 0x1111) << "old entry written";
  EXPECT_EQ(r.apu->ram[0xA000] | r.apu->ram[0xA001] << 8, 0x1111) << "new entry untouched";
  r.apu->ram[0x9000] = r.apu->ram[0x9001] = 0x11;
  dsp_cycle(r.dsp());
  EXPECT_EQ(r.apu->ram[0x9000] | r.apu->ram[0x9001] << 8, 0x1111);
  EXPECT_NE(r.apu->ram[0xA000] | r.apu->ram[0xA001] << 8, 0x1111);
}

// The hidden ADSR phase moves under GAIN too, on the level the GAIN mode
// would step to even when its rate is 0: below 0 turns attack into decay, and
// a decay whose next level lies in the band named by GAIN bits 5-7 becomes
// sustain. ADSR mode then carries on from that phase.
TEST(Dsp, GainMovesTheHiddenEnvelopePhase) {
  DspRig r;
  r.voice(0, 2, 0x1000);
  r.dspWrite(0x06, 0x00);  // ADSR2: sustain band 0, sustain rate 0
  r.dspWrite(0x07, 0x01);  // direct level 16
  r.keyOn(0x01);
  r.runLeft(8);
  DspVoice *v = &r.dsp()->voice[0];
  EXPECT_EQ(r.level(0), 16);
  EXPECT_EQ(v->envMode, DSP_ENV_ATTACK);
  r.dspWrite(0x07, 0x80);  // linear decrease, rate 0: never steps, would go to -16
  r.runLeft(2);
  EXPECT_EQ(r.level(0), 16);
  EXPECT_EQ(v->envMode, DSP_ENV_DECAY);
  r.dspWrite(0x07, 0x58);  // direct 0x580 (band 5, GAIN bits 5-7 = 2: no change)
  r.runLeft(2);
  EXPECT_EQ(v->envMode, DSP_ENV_DECAY);
  r.dspWrite(0x07, 0xA0);  // exponential decrease, rate 0, bits 5-7 = 5: next level 0x57A
  r.runLeft(2);
  EXPECT_EQ(r.level(0), 0x580);
  EXPECT_EQ(v->envMode, DSP_ENV_SUSTAIN);
  r.dspWrite(0x05, 0x8F);  // ADSR: sustain rate 0 holds the level
  r.runLeft(20);
  EXPECT_EQ(r.level(0), 0x580);
}

// Bent increase takes +8 when the level the mode last stepped to (applied or
// not) was 0x600 or more, or below 0.
TEST(Dsp, BentIncreaseFollowsTheLastWouldBeLevel) {
  struct Case {
    const char *what;
    uint8_t before;  // GAIN for two steps before the bent increase
    int start, after;
  } cases[] = {
      {"from direct 16", 0x01, 16, 48},
      {"linear decrease at rate 0 would go below 0", 0x80, 16, 24},
      {"linear increase at rate 0 would pass 0x7FF", 0xC0, 0x7F0, 0x7F8},
  };
  for (const Case &k : cases) {
    DspRig r;
    r.voice(0, 2, 0x1000);
    r.dspWrite(0x07, uint8_t(k.start >> 4));
    r.keyOn(0x01);
    r.runLeft(8);
    r.dspWrite(0x07, k.before);
    r.runLeft(2);
    ASSERT_EQ(r.level(0), k.start) << k.what;
    r.dspWrite(0x07, 0xFF);  // bent increase, rate 31
    r.runLeft(1);
    EXPECT_EQ(r.level(0), k.after) << k.what;
  }
}

// Key-on keeps the voice silent for five steps with its envelope at 0; it
// then plays from the block's first samples: with pitch 0 it holds the
// interpolation of the first four at fraction 0.
TEST(Dsp, KeyOnPausesAndStartsAtTheFirstSamples) {
  DspRig r;
  const uint16_t kRamp = 0x0500;
  r.poke(kRamp, {0xC3, 0x54, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 5, 4, 3, 0 << 11
  r.poke(kDir + 12, {uint8_t(kRamp), uint8_t(kRamp >> 8), uint8_t(kRamp), uint8_t(kRamp >> 8)});
  r.voice(0, 3, 0x0000);
  r.dspWrite(0x4C, 0x01);
  dsp_cycle(r.dsp());
  if (r.dsp()->voice[0].konDelay == 0) dsp_cycle(r.dsp());  // key-on waits for a key step
  for (int i = 0; i < 5; i++) {
    dsp_cycle(r.dsp());
    EXPECT_EQ(r.dsp()->voice[0].output, 0) << "pause step " << i;
    EXPECT_EQ(dsp_read(r.dsp(), 0x08), 0) << "pause step " << i;
  }
  int s0 = 5 << 11, s1 = 4 << 11, s2 = 3 << 11;
  int sample = ((gaussValues[255] * s0) >> 10) + ((gaussValues[511] * s1) >> 10) + ((gaussValues[256] * s2) >> 10);
  sample >>= 1;
  for (int i = 0; i < 20; i++) {
    dsp_cycle(r.dsp());
    EXPECT_EQ(r.dsp()->voice[0].output, (sample * 2032) >> 11) << "step " << i;
  }
}

// Gaussian interpolation of window samples w[0..3] at fraction f.
static int gauss4(const int w[4], int f) {
  int out = (gaussValues[255 - f] * w[0]) >> 10;
  out += (gaussValues[511 - f] * w[1]) >> 10;
  out += (gaussValues[256 + f] * w[2]) >> 10;
  out = int16_t(out);
  out += (gaussValues[f] * w[3]) >> 10;
  return std::clamp(out, -32768, 32767) >> 1;
}

// A step plays the position it starts at and then adds the pitch: at half
// speed the first playing step holds the block's first four samples at
// fraction 0, the next one the same four at fraction $80, the one after the
// next four at fraction 0.
TEST(Dsp, StepPlaysThePositionItStartsAt) {
  DspRig r;
  const uint16_t kRamp = 0x0500;
  r.poke(kRamp, {0xC3, 0x54, 0x32, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00});  // 5 4 3 2 1 0 ...
  r.poke(kDir + 12, {uint8_t(kRamp), uint8_t(kRamp >> 8), uint8_t(kRamp), uint8_t(kRamp >> 8)});
  r.voice(0, 3, 0x0800);
  r.dspWrite(0x4C, 0x01);
  dsp_cycle(r.dsp());
  if (r.dsp()->voice[0].konDelay == 0) dsp_cycle(r.dsp());  // key-on waits for a key step
  for (int i = 0; i < 5; i++) dsp_cycle(r.dsp());
  const int w0[4] = {5 << 11, 4 << 11, 3 << 11, 2 << 11}, w1[4] = {4 << 11, 3 << 11, 2 << 11, 1 << 11};
  const int expect[3] = {gauss4(w0, 0), gauss4(w0, 0x80), gauss4(w1, 0)};
  for (int i = 0; i < 3; i++) {
    dsp_cycle(r.dsp());
    EXPECT_EQ(r.dsp()->voice[0].output, (expect[i] * 2032) >> 11) << "step " << i;
  }
}

// The header of the block being played is read from RAM on every step: once
// it shows the end flag without the loop flag the voice is cut at once
// (release, level 0), in the middle of the block; any other header leaves it.
TEST(Dsp, EndWithoutLoopInTheCurrentHeaderCutsTheVoice) {
  DspRig r;
  r.voice(0, 2, 0x0400);  // the looping constant, 64 steps per block
  r.keyOn(0x01);
  for (int i = 0; i < 20; i++) dsp_cycle(r.dsp());
  ASSERT_EQ(r.level(0), 2032);
  r.apu->ram[kDc] = 0xC0;  // no flags
  r.step2();
  EXPECT_EQ(r.level(0), 2032);
  r.apu->ram[kDc] = 0xC2;  // loop flag alone
  r.step2();
  EXPECT_EQ(r.level(0), 2032);
  r.apu->ram[kDc] = 0xC1;  // end without loop
  dsp_cycle(r.dsp());
  EXPECT_EQ(r.level(0), 0);
  EXPECT_EQ(r.dsp()->voice[0].envMode, DSP_ENV_RELEASE);
}

// After a key-on the new sample's first header counts from the second pause
// step on: an end-without-loop header there cuts the voice, while one that
// stands only on the key step or the first pause step does not (the flags of
// the first block are those its header shows on the last pause step).
TEST(Dsp, FirstHeaderIsReadFromTheSecondPauseStep) {
  for (int p = 0; p <= 5; p++) {  // 0: the key step, 1-5: the pause steps
    DspRig r;
    r.voice(0, 2, 0x0400);  // the looping constant
    r.dspWrite(0x4C, 0x01);
    if (r.dsp()->g.evenSample != 0) dsp_cycle(r.dsp());  // the next step is a key step
    for (int k = 0; k <= 5; k++) {
      r.apu->ram[kDc] = k == p ? 0xC1 : 0xC3;
      dsp_cycle(r.dsp());
    }
    r.apu->ram[kDc] = 0xC3;
    for (int i = 0; i < 20; i++) dsp_cycle(r.dsp());
    bool cut = p >= 2;
    EXPECT_EQ(r.level(0), cut ? 0 : 2032) << "end without loop on step " << p;
    EXPECT_EQ(r.dsp()->voice[0].envMode == DSP_ENV_RELEASE, cut) << "end without loop on step " << p;
  }
}

// A step's output and ENVX use the envelope level the step starts with; the
// envelope change the step makes shows from the next step. After key-on the
// envelope first runs on the last pause step, so the level it reaches there
// is heard on the first playing step.
TEST(Dsp, StepUsesTheEnvelopeLevelItStartsWith) {
  DspRig r;
  r.voice(0, 2, 0x1000);  // constant 7 << 11, fraction always 0
  const int w[4] = {7 << 11, 7 << 11, 7 << 11, 7 << 11};
  const int sample = gauss4(w, 0);
  r.dspWrite(0x4C, 0x01);
  dsp_cycle(r.dsp());
  if (r.dsp()->voice[0].konDelay == 0) dsp_cycle(r.dsp());  // key-on waits for a key step
  for (int i = 0; i < 4; i++) dsp_cycle(r.dsp());
  ASSERT_EQ(r.level(0), 0);
  dsp_cycle(r.dsp());  // the last pause step
  EXPECT_EQ(r.level(0), 2032) << "the envelope runs on the last pause step";
  EXPECT_EQ(dsp_read(r.dsp(), 0x08), 0);
  EXPECT_EQ(r.dsp()->voice[0].output, 0);
  dsp_cycle(r.dsp());
  EXPECT_EQ(dsp_read(r.dsp(), 0x08), 2032 >> 4);
  EXPECT_EQ(r.dsp()->voice[0].output, (sample * 2032) >> 11);

  for (int i = 0; i < 10; i++) dsp_cycle(r.dsp());
  r.dspWrite(0x07, 0x40);  // direct level 1024
  dsp_cycle(r.dsp());
  EXPECT_EQ(r.level(0), 1024);
  EXPECT_EQ(dsp_read(r.dsp(), 0x08), 2032 >> 4) << "ENVX shows the level the step used";
  EXPECT_EQ(r.dsp()->voice[0].output, (sample * 2032) >> 11);
  dsp_cycle(r.dsp());
  EXPECT_EQ(dsp_read(r.dsp(), 0x08), 1024 >> 4);
  EXPECT_EQ(r.dsp()->voice[0].output, (sample * 1024) >> 11);
}

// KON is a latch that each write replaces: only the value standing when a key
// step comes round starts voices. Setting a bit and clearing it again before
// the key step starts nothing; a second write between key steps replaces the
// first one's bits rather than adding to them. The taken bits are cleared
// from the latch while $4C keeps reading what was written.
TEST(Dsp, KeyOnLatchHoldsTheLastWrite) {
  DspRig r;
  r.voice(0, 2, 0x1000);
  r.voice(1, 2, 0x1000);
  auto started = [&](int x) { return r.dsp()->voice[x].konDelay > 0; };

  r.dspWrite(0x4C, 0x01);
  r.dspWrite(0x4C, 0x00);
  r.step2();
  EXPECT_FALSE(started(0)) << "a KON bit cleared before the key step starts nothing";

  r.dspWrite(0x4C, 0x01);
  r.dspWrite(0x4C, 0x02);
  r.step2();
  EXPECT_FALSE(started(0)) << "the second write replaced voice 0's bit";
  EXPECT_TRUE(started(1));
  EXPECT_EQ(dsp_read(r.dsp(), 0x4C), 0x02);

  for (int i = 0; i < 6; i++) r.step2();  // voice 1 plays; nothing is written to KON
  ASSERT_FALSE(started(1));
  r.step2();
  EXPECT_FALSE(started(1)) << "a taken KON is not taken again at the next key step";
  EXPECT_EQ(dsp_read(r.dsp(), 0x4C), 0x02);
}

// The bits a key step takes are cleared from the latch only by the next key
// step, so a write in between that repeats them keys on only the new bits:
// the voice already starting is not started over. A write after that clear
// keys the voice on again.
TEST(Dsp, KeyOnBitsTakenAreClearedAtTheNextKeyStep) {
  DspRig r;
  r.voice(0, 2, 0x1000);
  r.voice(1, 2, 0x1000);
  r.dspWrite(0x4C, 0x01);
  r.step2();
  ASSERT_EQ(r.dsp()->voice[0].konDelay, 4);  // taken on the first of the two steps
  r.dspWrite(0x4C, 0x03);
  r.step2();
  EXPECT_EQ(r.dsp()->voice[1].konDelay, 4) << "the new bit is taken";
  EXPECT_EQ(r.dsp()->voice[0].konDelay, 2) << "voice 0 keeps counting down, not started over";

  for (int i = 0; i < 4; i++) r.step2();
  ASSERT_EQ(r.dsp()->voice[0].konDelay, 0);
  r.dspWrite(0x4C, 0x01);
  r.step2();
  EXPECT_EQ(r.dsp()->voice[0].konDelay, 4) << "a later write keys the voice on again";
}

// KON and KOFF writes that land after the chip polled them for the coming
// key step count from the key step after it; the register reads back the new
// value at once, and the step in between is not a key step in any case.
TEST(Dsp, KeyWritesAfterThePollWaitForTheNextKeyStep) {
  for (bool late : {false, true}) {
    DspRig r;
    r.voice(0, 2, 0x1000);
    if (r.dsp()->g.evenSample != 0) dsp_cycle(r.dsp());  // the next step is a key step
    dsp_write_timed(r.dsp(), 0x4C, 0x01, late);
    EXPECT_EQ(dsp_read(r.dsp(), 0x4C), 0x01);
    dsp_cycle(r.dsp());
    EXPECT_EQ(r.dsp()->voice[0].konDelay, late ? 0 : 5) << "late " << late;
    r.step2();
    EXPECT_EQ(r.dsp()->voice[0].konDelay, late ? 5 : 3) << "late " << late;
    r.dspWrite(0x4C, 0x00);
    r.runLeft(20);  // playing
    if (r.dsp()->g.evenSample != 0) dsp_cycle(r.dsp());
    dsp_write_timed(r.dsp(), 0x5C, 0x01, late);
    EXPECT_EQ(dsp_read(r.dsp(), 0x5C), 0x01);
    dsp_cycle(r.dsp());
    EXPECT_EQ(r.dsp()->voice[0].envMode == DSP_ENV_RELEASE, !late) << "late " << late;
    r.step2();
    EXPECT_EQ(r.dsp()->voice[0].envMode, DSP_ENV_RELEASE) << "late " << late;
  }
}

// The sound CPU's store lands on its last cycle; the chip polls the keys at
// cycle 28 of the 32 before a step. MOV dp,#imm takes 5 cycles, so from a
// start at cycle 1-24 of a period the KON reaches the coming step; from 25-31,
// and from the beat itself (where the instruction runs just before the step),
// it waits two steps more.
TEST(Dsp, StoreToKonIsTimedByItsLastCycle) {
  for (uint32_t start = 0; start < 32; start++) {
    ApuFixture f;
    f.load(0x0200, {0x8F, 0x01, 0xF3, 0x2F, 0xFE});  // MOV $F3,#$01; BRA *
    apu_cpuWrite(f.apu, 0xF2, 0x4C);
    if (f.dsp()->g.evenSample != 0) dsp_cycle(f.dsp());  // the coming step is a key step
    f.apu->cycles = 64 + start;
    f.apu->cpuCyclesLeft = 0;  // the store is the next instruction
    int stepsTaken = 0;
    while (f.dsp()->voice[0].konDelay != 5 && stepsTaken < 8) {
      uint32_t before = f.apu->cycles;
      apu_cycle(f.apu);
      if ((before & 31) == 0) stepsTaken++;
    }
    bool timely = start >= 1 && start <= 24;
    EXPECT_EQ(stepsTaken, timely ? 1 : 3) << "store starting at cycle " << start;
  }
}

// ---- output ring ---------------------------------------------------------------------

TEST(Dsp, OutputRingContract) {
  DspRig r;
  r.voice(0, 0, 0x1000);
  r.keyOn(0x01);
  uint32_t w0 = dsp_output_ring_write(r.dsp());
  while (dsp_available(r.dsp()) < DSP_RING_FRAMES) dsp_cycle(r.dsp());
  uint32_t full = dsp_output_ring_write(r.dsp());
  dsp_cycle(r.dsp());
  EXPECT_EQ(dsp_output_ring_write(r.dsp()), full) << "a full ring loses the new frame";
  EXPECT_EQ(full - w0, uint32_t(DSP_RING_FRAMES) - 2);

  int16_t l, rr, buf[6];
  EXPECT_FALSE(dsp_peek(r.dsp(), DSP_RING_FRAMES, &l, &rr));
  ASSERT_TRUE(dsp_peek(r.dsp(), 40, &l, &rr));
  dsp_advance(r.dsp(), 40);
  EXPECT_EQ(dsp_getSamples(r.dsp(), buf, 3), 3);
  EXPECT_EQ(buf[0], l);
  EXPECT_EQ(buf[1], rr);
  EXPECT_EQ(dsp_getSamples(r.dsp(), buf, 0), 0);

  EXPECT_EQ(dsp_trimSamples(r.dsp(), 300), uint32_t(DSP_RING_FRAMES - 43 - 300));
  EXPECT_EQ(dsp_trimSamples(r.dsp(), 100), 200u);
  EXPECT_EQ(dsp_trimSamples(r.dsp(), 100), 0u);
  dsp_advance(r.dsp(), 1000);
  EXPECT_EQ(dsp_available(r.dsp()), 0u);

  // Rewinding the producer never goes below the consumer.
  uint32_t rd = r.dsp()->readCount;
  dsp_output_ring_set_write(r.dsp(), rd - 10);
  EXPECT_EQ(dsp_output_ring_write(r.dsp()), rd);
}

TEST(Dsp, SuppressedOutputKeepsVoicesRunning) {
  DspRig r;
  r.voice(0, 0, 0x1000);
  r.dspWrite(0x07, 0xDC);  // linear increase: the level moves every 4 steps
  r.keyOn(0x01);
  dsp_set_output_suppressed(r.dsp(), true);
  dsp_set_output_suppressed(nullptr, true);  // ignored
  uint32_t w = dsp_output_ring_write(r.dsp());
  int lv = r.level(0);
  for (int i = 0; i < 100; i++) dsp_cycle(r.dsp());
  EXPECT_EQ(dsp_output_ring_write(r.dsp()), w);
  EXPECT_GT(r.level(0), lv);
  dsp_set_output_suppressed(r.dsp(), false);
  dsp_cycle(r.dsp());
  EXPECT_EQ(dsp_output_ring_write(r.dsp()), w + 1);
}

TEST(Dsp, OutputRingSaveRestore) {
  DspRig r;
  r.voice(0, 0, 0x1000);
  r.keyOn(0x01);
  r.runLeft(100);
  std::vector<uint8_t> saved(DSP_RING_SAVE_BYTES);
  dsp_output_ring_save(r.dsp(), saved.data());
  uint32_t w = dsp_output_ring_write(r.dsp()), rd = r.dsp()->readCount;
  int16_t l0, r0;
  dsp_peek(r.dsp(), 0, &l0, &r0);
  r.runLeft(500);
  dsp_advance(r.dsp(), 50);
  dsp_output_ring_restore(r.dsp(), saved.data());
  EXPECT_EQ(dsp_output_ring_write(r.dsp()), w);
  EXPECT_EQ(r.dsp()->readCount, rd);
  int16_t l1, r1;
  dsp_peek(r.dsp(), 0, &l1, &r1);
  EXPECT_EQ(l0, l1);
}

TEST(Dsp, VoiceFilterHearsOnlyMaskedVoices) {
  DspRig solo, full;
  for (DspRig *r : {&solo, &full}) {
    r->voice(0, 0, 0x1000);
    r->voice(1, 0, 0x0800);
  }
  solo.voice(0, 0, 0x1000, 0x00);  // reference: voice 0 silenced outright
  EXPECT_TRUE(dsp_set_output_voices(full.dsp(), -1));  // no filter yet: nothing to do
  EXPECT_EQ(full.dsp()->voiceFilter, nullptr);
  ASSERT_TRUE(dsp_set_output_voices(full.dsp(), 0x02));
  EXPECT_FALSE(dsp_set_output_voices(full.dsp(), 256));
  solo.keyOn(0x03);
  full.keyOn(0x03);
  std::vector<int> a = solo.runLeft(300), b = full.runLeft(300);
  EXPECT_EQ(a, b);
  dsp_suspend_output_filter(full.dsp(), true);
  std::vector<int> c = solo.runLeft(300), d = full.runLeft(300);
  EXPECT_NE(c, d);
}

TEST(Dsp, SaveLoadRoundTripIsByteExact) {
  DspRig a;
  a.voice(0, 0, 0x0B00);
  a.voice(5, 2, 0x1234);
  a.dspWrite(0x4D, 0x21);
  a.dspWrite(0x6C, 0x00);
  a.dspWrite(0x7D, 0x01);
  a.dspWrite(0x6D, 0x80);
  a.dspWrite(0x3F, 0x40);
  a.keyOn(0x21);
  a.runLeft(777);
  std::vector<uint8_t> image(DSP_SAVE_BYTES);
  SaveLoadStream s = state_stream_memory(image.data(), image.size(), true);
  dsp_saveload(a.dsp(), &s);
  ASSERT_FALSE(s.failed);
  EXPECT_EQ(s.position, uint64_t(DSP_SAVE_BYTES));

  DspRig b;
  memcpy(b.apu->ram, a.apu->ram, APU_RAM_SIZE);
  SaveLoadStream l = state_stream_memory(image.data(), image.size(), false);
  dsp_saveload(b.dsp(), &l);
  ASSERT_FALSE(l.failed);
  std::vector<uint8_t> again(DSP_SAVE_BYTES);
  SaveLoadStream s2 = state_stream_memory(again.data(), again.size(), true);
  dsp_saveload(b.dsp(), &s2);
  EXPECT_EQ(image, again);
  EXPECT_EQ(a.runLeft(2000), b.runLeft(2000));
}

}  // namespace

namespace {

TEST(DspShadow, ArmedByEnvironmentAndAcceptedWhenItTracksTheHardware) {
  ApuFixture plain;
  EXPECT_EQ(plain.dsp()->shadow, nullptr);

  setenv("VELLICOR_AUDIO_SHADOW", "1", 1);
  testing::internal::CaptureStderr();
  DspRig r;
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("VELLICOR_AUDIO_SHADOW");
  ASSERT_NE(r.dsp()->shadow, nullptr);
  EXPECT_NE(err.find("[audio] SNES S-DSP shadow mixer ARMED"), std::string::npos);

  DspRig ref;  // the same voice on the hardware mix only
  for (DspRig *x : {&r, &ref}) {
    x->voice(0, 0, 0x0400, 0x50);
    x->keyOn(0x01);
  }
  std::vector<int> a = ref.runLeft(1024 * 4), b = r.runLeft(1024 * 4);
  EXPECT_TRUE(dsp_shadow_accepted(r.dsp()->shadow));
  // Once accepted the shadow's dry mix is heard. It follows the hardware's,
  // one source sample (4 steps at this pitch) ahead of the Gaussian window.
  auto mismatch = [&](int lag) {
    double err2 = 0, sig2 = 0;
    for (size_t t = 1024 * 3; t + 8 < a.size(); t++) {
      double d = double(b[t]) - a[t + lag];
      err2 += d * d;
      sig2 += double(a[t]) * a[t];
    }
    return err2 / sig2;
  };
  EXPECT_LT(mismatch(4), 0.05);
  EXPECT_GT(mismatch(0), mismatch(4));
  EXPECT_NE(a, b);
}

}  // namespace
