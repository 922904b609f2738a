// The APU object: reset, memory map, timers, batched vs single-cycle runs,
// the boot-ROM upload protocol, the port queue and the save block.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "apu_fixture.h"
#include "runtime/state_stream.h"

namespace {

bool runUntil(Apu *apu, const std::function<bool()> &done, int maxCycles) {
  for (int i = 0; i < maxCycles; i++) {
    if (done()) return true;
    apu_cycle(apu);
  }
  return done();
}

// ---- reset and memory map -------------------------------------------------------

// VELLICOR_SPC_TRACE is read once per process, so the halt listing runs in
// a fresh one (the death test's re-executed child).
TEST(ApuDeathTest, SpcTraceListsTheInstructionsBeforeAHalt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("VELLICOR_SPC_TRACE", "1", 1);
  EXPECT_EXIT(
      {
        ApuFixture f;
        f.load(0x0200, {0xE8, 0x05, 0xBC, 0xEF});  // MOV A,#$05; INC A; SLEEP
        f.steps(3);
        exit(f.spc()->stopped && f.spc()->a == 6 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "\\[spc\\] HALT at pc=0203 opcode=ef \\(SLEEP\\) after 3 traced insns\n"
      "\\[spc\\] 0200: e8\n\\[spc\\] 0202: bc\n\\[spc\\] 0203: ef\n");
  unsetenv("VELLICOR_SPC_TRACE");
}

TEST(Apu, ResetStartsAtBootVectorAfterSevenCycles) {
  ApuFixture f;
  EXPECT_EQ(f.spc()->pc, 0xFFC0);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFFE), 0xC0);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFFF), 0xFF);
  for (int i = 0; i < 7; i++) apu_cycle(f.apu);
  EXPECT_EQ(f.spc()->pc, 0xFFC0);
  apu_cycle(f.apu);  // the 8th cycle starts MOV X,#$EF
  EXPECT_EQ(f.spc()->pc, 0xFFC2);
  EXPECT_STREQ(apu_time_implementation(), "NATIVE");
}

TEST(Apu, IoRegistersAndRamUnderneath) {
  ApuFixture f;
  f.apu->timer[0].counter = 5;
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFD), 5);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFD), 0);  // reading acknowledges

  f.apu->ram[0xFFC0] = 0x42;
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFC0), 0xCD);  // boot ROM
  apu_cpuWrite(f.apu, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFC0), 0x42);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xF1), 0);
  EXPECT_EQ(f.apu->ram[0xF1], 0x00);

  apu_cpuWrite(f.apu, 0xF2, 0x0C);
  apu_cpuWrite(f.apu, 0xF3, 0x55);
  EXPECT_EQ(dsp_read(f.dsp(), 0x0C), 0x55);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xF3), 0x55);
  apu_cpuWrite(f.apu, 0xF2, 0x8C);  // mirror above $80: read-only
  apu_cpuWrite(f.apu, 0xF3, 0x66);
  EXPECT_EQ(dsp_read(f.dsp(), 0x0C), 0x55);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xF3), 0x55);
  EXPECT_EQ(f.apu->ram[0xF3], 0x66);

  apu_cpuWrite(f.apu, 0xF5, 0x77);
  EXPECT_EQ(f.apu->outPorts[1], 0x77);
  f.apu->inPorts[1] = 0x99;
  EXPECT_EQ(apu_cpuRead(f.apu, 0xF5), 0x99);
  f.apu->inPorts[0] = f.apu->inPorts[2] = 1;
  apu_cpuWrite(f.apu, 0xF1, 0x10);  // clears input ports 0 and 1 only
  EXPECT_EQ(f.apu->inPorts[0], 0);
  EXPECT_EQ(f.apu->inPorts[1], 0);
  EXPECT_EQ(f.apu->inPorts[2], 1);
}

// ---- timers -----------------------------------------------------------------------

TEST(Apu, TimersTickAtTheirRates) {
  struct Case {
    int timer;
    uint8_t target;
    int cycles;
    int expect;  // 4-bit counter
  } cases[] = {
      {0, 2, 1024, 4},         // 8 kHz / 2: one count per 256 cycles
      {0, 2, 1023, 3},
      {2, 4, 64 * 15, 15},     // 64 kHz / 4
      {2, 4, 64 * 17, 1},      // the counter is 4 bits
      {1, 0, 32768, 1},        // target 0 means 256
      {1, 0, 32767, 0},
  };
  for (const Case &k : cases) {
    ApuFixture f;
    f.load(0x0200, {0x2F, 0xFE});  // BRA to itself
    apu_cpuWrite(f.apu, 0xFA + k.timer, k.target);
    apu_cpuWrite(f.apu, 0xF1, uint8_t(1 << k.timer));
    apu_runCycles(f.apu, k.cycles);
    EXPECT_EQ(apu_cpuRead(f.apu, 0xFD + k.timer), k.expect) << "timer " << k.timer << " cycles " << k.cycles;
  }
}

// The diagnostic total counts every timer 0 increment, past the 4-bit
// counter's wrap and whether or not the counter is read; the other timers
// do not add to it.
TEST(Apu, TimerZeroTotalCountsEveryIncrement) {
  ApuFixture f;
  f.load(0x0200, {0x2F, 0xFE});  // BRA to itself
  apu_cpuWrite(f.apu, 0xFA, 1);  // timer 0: one increment per 128 cycles
  apu_cpuWrite(f.apu, 0xFC, 1);  // timer 2: one per 16
  apu_cpuWrite(f.apu, 0xF1, 0x05);
  uint64_t before = g_apu_timer0_total_ticks;
  apu_runCycles(f.apu, 128 * 20);
  EXPECT_EQ(g_apu_timer0_total_ticks - before, 20u);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFD), 20 & 15);
  apu_runCycles(f.apu, 128 * 3);
  EXPECT_EQ(g_apu_timer0_total_ticks - before, 23u);
}

TEST(Apu, ReenablingATimerRestartsItsCount) {
  ApuFixture f;
  f.load(0x0200, {0x2F, 0xFE});
  apu_cpuWrite(f.apu, 0xFC, 4);
  apu_cpuWrite(f.apu, 0xF1, 0x04);
  apu_runCycles(f.apu, 64 * 3 + 32);
  apu_cpuWrite(f.apu, 0xF1, 0x04);  // still enabled: no restart
  EXPECT_EQ(f.apu->timer[2].counter, 3);
  apu_cpuWrite(f.apu, 0xF1, 0x00);
  apu_cpuWrite(f.apu, 0xF1, 0x04);
  EXPECT_EQ(f.apu->timer[2].counter, 0);
  EXPECT_EQ(f.apu->timer[2].divider, 0);
}

// ---- batched runs -------------------------------------------------------------------

// A busy sound-driver-like loop: reads a timer and an input port, writes an
// output port and a DSP register, counts in RAM.
void loadBusyProgram(ApuFixture &f) {
  f.load(0x0200, {
                     0xE4, 0xFD,        // MOV A,$FD
                     0xC4, 0xF5,        // MOV $F5,A
                     0xE4, 0xF4,        // MOV A,$F4
                     0xC4, 0xF6,        // MOV $F6,A
                     0x8F, 0x0C, 0xF2,  // MOV $F2,#$0C
                     0xC4, 0xF3,        // MOV $F3,A  (main volume = port)
                     0xAB, 0x10,        // INC $10
                     0x2F, 0xEF,        // BRA $0200
                 });
  apu_cpuWrite(f.apu, 0xFA, 3);
  apu_cpuWrite(f.apu, 0xF1, 0x01);
  // One voice playing a looping ramp so the output ring carries signal.
  f.poke(0x0400, {0x00, 0x05, 0x00, 0x05});
  f.poke(0x0500, {0xC3, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
  f.dspWrite(0x5D, 0x04);
  f.dspWrite(0x00, 0x7F);
  f.dspWrite(0x01, 0x40);
  f.dspWrite(0x03, 0x10);
  f.dspWrite(0x05, 0x00);
  f.dspWrite(0x07, 0x7F);
  f.dspWrite(0x6C, 0x20);
  f.dspWrite(0x4C, 0x01);
}

TEST(Apu, BatchedRunMatchesSingleCycles) {
  ApuFixture a, b;
  loadBusyProgram(a);
  loadBusyProgram(b);
  const uint64_t writes[][2] = {{100, 0x31}, {777, 0x52}, {778, 0x53}, {5000, 0x7F}, {12345, 0x10}};
  for (auto &w : writes) {
    ASSERT_TRUE(apu_schedulePortWrite(a.apu, 0, uint8_t(w[1]), w[0]));
    ASSERT_TRUE(apu_schedulePortWrite(b.apu, 0, uint8_t(w[1]), w[0]));
  }
  for (int i = 0; i < 20000; i++) apu_cycle(a.apu);
  uint64_t left = 20000, chunk = 1;
  while (left) {
    uint64_t n = chunk < left ? chunk : left;
    apu_runCycles(b.apu, n);
    left -= n;
    chunk = chunk * 7 % 97 + 1;
  }
  EXPECT_EQ(memcmp(a.apu->ram, b.apu->ram, APU_RAM_SIZE + APU_REG_BLOCK_SIZE), 0);
  EXPECT_EQ(a.apu->apuCycleCounter, b.apu->apuCycleCounter);
  EXPECT_EQ(a.spc()->pc, b.spc()->pc);
  EXPECT_EQ(a.spc()->a, b.spc()->a);
  EXPECT_EQ(memcmp(a.dsp()->regs, b.dsp()->regs, DSP_SAVE_BYTES), 0);
  EXPECT_EQ(dsp_available(a.dsp()), 625u);  // beats at cycles 0, 32, ..., 19968
  EXPECT_NE(a.apu->ram[0x10], 0);
  EXPECT_EQ(a.apu->inPorts[0], 0x10);
}

// ---- boot ROM upload ------------------------------------------------------------------

// The main CPU's side of the boot-ROM protocol, through the ports.
struct CpuUploader {
  Apu *apu;
  bool waitEcho(uint8_t v) {
    return runUntil(apu, [&] { return apu->outPorts[0] == v; }, 20000);
  }
  bool upload(uint16_t dest, const std::vector<uint8_t> &bytes, uint16_t entry) {
    if (!runUntil(apu, [&] { return apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB; }, 100000))
      return false;
    apu_writePortNow(apu, 2, uint8_t(dest));
    apu_writePortNow(apu, 3, uint8_t(dest >> 8));
    apu_writePortNow(apu, 1, 1);
    apu_writePortNow(apu, 0, 0xCC);
    if (!waitEcho(0xCC)) return false;
    for (size_t i = 0; i < bytes.size(); i++) {
      apu_writePortNow(apu, 1, bytes[i]);
      apu_writePortNow(apu, 0, uint8_t(i));
      if (!waitEcho(uint8_t(i))) return false;
    }
    uint8_t kick = uint8_t(bytes.size() + 1);
    if (kick == 0) kick = 1;
    apu_writePortNow(apu, 2, uint8_t(entry));
    apu_writePortNow(apu, 3, uint8_t(entry >> 8));
    apu_writePortNow(apu, 1, 0);
    apu_writePortNow(apu, 0, kick);
    return waitEcho(kick);
  }
};

const std::vector<uint8_t> kUploadedProgram = {
    0xE8, 0x5A,        // MOV A,#$5A
    0xC4, 0xF5,        // MOV $F5,A
    0x8F, 0x77, 0xF4,  // MOV $F4,#$77
    0x2F, 0xFE,        // BRA *
};

TEST(Apu, BootRomUploadsAndStartsAProgram) {
  ApuFixture f;
  f.apu->ram[0x0080] = 0xAB;  // the boot ROM clears the zero page first
  CpuUploader up{f.apu};
  ASSERT_TRUE(up.upload(0x0300, kUploadedProgram, 0x0300));
  ASSERT_TRUE(runUntil(f.apu, [&] { return f.apu->outPorts[0] == 0x77; }, 1000));
  EXPECT_EQ(f.apu->outPorts[1], 0x5A);
  EXPECT_EQ(memcmp(&f.apu->ram[0x0300], kUploadedProgram.data(), kUploadedProgram.size()), 0);
  EXPECT_EQ(f.apu->ram[0x0080], 0);
}

TEST(Apu, HleTransferShortcutsStartAProgram) {
  ApuFixture f;
  ASSERT_TRUE(apu_waitForTransferReady(f.apu, 0, 0, 100000));
  EXPECT_EQ(f.apu->outPorts[0], 0xAA);
  memcpy(&f.apu->ram[0x0300], kUploadedProgram.data(), kUploadedProgram.size());
  ASSERT_TRUE(apu_finishHleTransfer(f.apu, 0x0300, 10000));
  EXPECT_EQ(f.apu->inPorts[0], 0);
  ASSERT_TRUE(runUntil(f.apu, [&] { return f.apu->outPorts[0] == 0x77; }, 1000));
  EXPECT_EQ(f.apu->outPorts[1], 0x5A);

  ApuFixture g;  // a budget too small to reach the ready signature fails
  EXPECT_FALSE(apu_waitForTransferReady(g.apu, 0, 0, 10));
}

// ---- port queue -------------------------------------------------------------------------

TEST(Apu, PortQueueMapsGuestTimeToApuTime) {
  ApuFixture f;
  f.load(0x0200, {0x2F, 0xFE});
  EXPECT_TRUE(apu_runToGuestCycle(f.apu, 5000, 100));  // no anchor yet: nothing to do
  EXPECT_EQ(f.apu->apuCycleCounter, 0u);

  ASSERT_TRUE(apu_schedulePortWrite(f.apu, 0, 0x11, 1000));  // anchors guest 1000 at APU 0
  ASSERT_TRUE(apu_runToGuestCycle(f.apu, 1050, 1000));
  EXPECT_EQ(f.apu->apuCycleCounter, 50u);
  EXPECT_EQ(f.apu->inPorts[0], 0x11);
  ASSERT_TRUE(apu_schedulePortWrite(f.apu, 4, 0x22, 1100));  // APU 100; port number wraps to 0
  EXPECT_EQ(apu_portQueueDepth(f.apu), 1u);
  EXPECT_FALSE(apu_runToGuestCycle(f.apu, 1100, 20));  // budget too small
  EXPECT_EQ(f.apu->inPorts[0], 0x11);
  // A sync to an earlier guest time still runs through every scheduled write.
  ASSERT_TRUE(apu_runToGuestCycle(f.apu, 1060, 1000));
  EXPECT_EQ(f.apu->apuCycleCounter, 100u);
  EXPECT_EQ(f.apu->inPorts[0], 0x22);
  EXPECT_EQ(apu_portQueueDepth(f.apu), 0u);

  // A guest time that went backwards never lands before the previous write.
  ASSERT_TRUE(apu_schedulePortWrite(f.apu, 1, 0x33, 1200));  // APU time 200
  ASSERT_TRUE(apu_schedulePortWrite(f.apu, 1, 0x44, 1150));
  apu_runCycles(f.apu, 100);  // counter 200: the first has not landed yet
  EXPECT_EQ(f.apu->inPorts[1], 0);
  apu_runCycles(f.apu, 1);
  EXPECT_EQ(f.apu->inPorts[1], 0x44);  // both landed at 200, in order
}

TEST(Apu, PortQueueRefusesWhenFullAndDrains) {
  ApuFixture f;
  f.load(0x0200, {0x2F, 0xFE});
  for (int i = 0; i < APU_PORT_QUEUE_SIZE; i++) ASSERT_TRUE(apu_schedulePortWrite(f.apu, 2, uint8_t(i), 10 * i));
  EXPECT_FALSE(apu_schedulePortWrite(f.apu, 2, 0xEE, 20000));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(f.apu, 100));
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(f.apu, 20000));
  EXPECT_EQ(f.apu->inPorts[2], uint8_t(APU_PORT_QUEUE_SIZE - 1));
  EXPECT_EQ(f.apu->apuCycleCounter, uint64_t(10 * (APU_PORT_QUEUE_SIZE - 1)));
}

TEST(Apu, PortScheduleSaveRestoreRoundTrip) {
  ApuFixture f;
  f.load(0x0200, {0x2F, 0xFE});
  ASSERT_TRUE(apu_schedulePortWrite(f.apu, 0, 0x01, 100));
  ASSERT_TRUE(apu_schedulePortWrite(f.apu, 0, 0x02, 300));
  std::vector<uint8_t> saved(APU_PORT_SCHED_BYTES);
  apu_port_sched_save(f.apu, saved.data());
  ASSERT_TRUE(apu_schedulePortWrite(f.apu, 0, 0x03, 500));
  apu_port_sched_restore(f.apu, saved.data());
  apu_port_sched_save(nullptr, saved.data());  // ignored
  apu_port_sched_restore(f.apu, nullptr);
  EXPECT_EQ(apu_portQueueDepth(f.apu), 2u);
  ASSERT_TRUE(apu_runUntilPortQueueEmpty(f.apu, 10000));
  EXPECT_EQ(f.apu->inPorts[0], 0x02);  // the write made after the save is gone
  apu_clearPortQueue(f.apu);
  EXPECT_FALSE(f.apu->anchorValid);
}

// ---- save block -------------------------------------------------------------------------

TEST(Apu, SaveLoadRoundTripIsByteExact) {
  const size_t kSize = APU_RAM_SIZE + APU_REG_BLOCK_SIZE + DSP_SAVE_BYTES + SPC_SAVE_BYTES;
  ApuFixture a;
  loadBusyProgram(a);
  apu_runCycles(a.apu, 30011);  // mid-instruction, mid-beat
  std::vector<uint8_t> image(kSize + 16);
  SaveLoadStream save = state_stream_memory(image.data(), image.size(), true);
  apu_saveload(a.apu, &save);
  ASSERT_FALSE(save.failed);
  EXPECT_EQ(save.position, kSize);

  ApuFixture b;
  SaveLoadStream load = state_stream_memory(image.data(), image.size(), false);
  apu_saveload(b.apu, &load);
  ASSERT_FALSE(load.failed);

  std::vector<uint8_t> again(kSize + 16);
  SaveLoadStream save2 = state_stream_memory(again.data(), again.size(), true);
  apu_saveload(b.apu, &save2);
  EXPECT_EQ(memcmp(image.data(), again.data(), kSize), 0);

  // Both continue identically.
  apu_runCycles(a.apu, 9000);
  apu_runCycles(b.apu, 9000);
  EXPECT_EQ(memcmp(a.apu->ram, b.apu->ram, APU_RAM_SIZE + APU_REG_BLOCK_SIZE), 0);
  EXPECT_EQ(memcmp(a.dsp()->regs, b.dsp()->regs, DSP_SAVE_BYTES), 0);
  EXPECT_EQ(a.spc()->pc, b.spc()->pc);

  // A check stream walks the block without touching anything.
  std::vector<uint8_t> before(a.apu->ram, a.apu->ram + APU_RAM_SIZE);
  SaveLoadStream check = state_stream_check(kSize);
  apu_saveload(a.apu, &check);
  EXPECT_FALSE(check.failed);
  EXPECT_EQ(memcmp(before.data(), a.apu->ram, APU_RAM_SIZE), 0);
  SaveLoadStream shortCheck = state_stream_check(kSize - 1);
  apu_saveload(a.apu, &shortCheck);
  EXPECT_TRUE(shortCheck.failed);
}

TEST(Apu, LoadingGarbageStaysSafe) {
  const size_t kSize = APU_RAM_SIZE + APU_REG_BLOCK_SIZE + DSP_SAVE_BYTES + SPC_SAVE_BYTES;
  std::vector<uint8_t> junk(kSize);
  uint32_t x = 12345;
  for (auto &byte : junk) {
    x = x * 1103515245 + 12345;
    byte = uint8_t(x >> 16);
  }
  ApuFixture f;
  SaveLoadStream load = state_stream_memory(junk.data(), junk.size(), false);
  apu_saveload(f.apu, &load);
  ASSERT_FALSE(load.failed);
  apu_runCycles(f.apu, 50000);
  EXPECT_LE(dsp_available(f.dsp()), uint32_t(DSP_RING_FRAMES));
}

}  // namespace
