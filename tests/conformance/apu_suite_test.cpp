// Conformance: the sound-processor suites of testroms/apu run their cases in
// order and stop at the first one that fails. The cases before that point
// must keep passing, so each cartridge must stop at the case named here (its
// name is at APU $0401 while it runs). The cases they stop at measure the
// SPC700's per-cycle memory access times and the S-DSP's sample decoder
// ring, which the emulated timing model does not reproduce. A fix that gets a
// cartridge further moves its stop: update the table then.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/headless_frame.h"
#include "snes/apu.h"
#include "snes/snes.h"
#include "support/test_paths.h"

namespace {

struct SuiteStop {
  const char *rom;
  const char *stopsAt;  // the case shown as failed
  int frames;           // enough to get there, with room to spare
};

void PrintTo(const SuiteStop &s, std::ostream *os) { *os << s.rom; }

std::string running_case() {
  const uint8_t *ram = g_snes->apu->ram;
  const char *name = reinterpret_cast<const char *>(&ram[0x401]);
  return std::string(name, strnlen(name, 64));
}

class ApuSuite : public testing::TestWithParam<SuiteStop> {};

TEST_P(ApuSuite, StopsAtTheKnownCase) {
  const SuiteStop &s = GetParam();
  std::string dir = test_testroms_subdir("apu");
  if (dir.empty()) GTEST_SKIP() << "testroms/apu not found; sound suite progress not checked";
  std::string bytes = test_read_text(dir + "/" + s.rom + ".sfc");
  ASSERT_FALSE(bytes.empty()) << s.rom;
  HeadlessRun run;
  ASSERT_TRUE(headless_start(&run, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), false, false));
  for (int f = 0; f < s.frames; f++) headless_frame(&run, 0);
  std::string at = running_case();
  for (int f = 0; f < 300; f++) headless_frame(&run, 0);  // and it stays there
  std::string later = running_case();
  headless_stop(&run);
  EXPECT_EQ(at, s.stopsAt) << s.rom;
  EXPECT_EQ(later, s.stopsAt) << s.rom;
}

const SuiteStop kStops[] = {
    {"spc_dsp6", "KON/kon decoding when another kon", 1800},
    {"spc_smp", "CPU Timing/mem access times", 900},
    {"spc_timer", "timer read vs write", 300},
    {"spc_mem_access_times", "mem access times", 300},
};

INSTANTIATE_TEST_SUITE_P(Cartridges, ApuSuite, testing::ValuesIn(kStops),
                         [](const testing::TestParamInfo<SuiteStop> &i) { return std::string(i.param.rom); });

}  // namespace
