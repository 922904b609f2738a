// The guest bus's write log: the per-call file, the address-range file, the
// halt and the paced-access lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "engine/cpu_state.h"
#include "engine/cpu_wlog.h"
#include "engine/recomp_stack.h"
#include "snes/snes_machine.h"
#include "support/test_paths.h"

namespace {
const char *const kVars[] = {"VELLICOR_WLOG",          "VELLICOR_WLOG_MAXCALLS", "VELLICOR_WLOG_ADDR",
                             "VELLICOR_WLOG_ADDR_CAP", "VELLICOR_WLOG_STATE",    "VELLICOR_WLOG_ADDR_HALT",
                             "VELLICOR_PACELOG",       "VELLICOR_WLOG_FUNC_PREFIX"};

struct WriteLogFixture : testing::Test {
  SnesMachine m;
  TestTempDir tmp;
  void SetUp() override {
    ASSERT_TRUE(m.load(test_make_rom(false, 0x10000, 0)));
    for (const char *v : kVars) unsetenv(v);
  }
  void TearDown() override {
    for (const char *v : kVars) unsetenv(v);
    cpu_wlog_reload();  // closes the files, everything off again
    cpu_guest_scope_unwind();
  }
  // Switches everything off, which closes (and flushes) the files.
  void close_logs() {
    for (const char *v : kVars) unsetenv(v);
    cpu_wlog_reload();
  }
  void regs(uint16_t a, uint16_t x, uint16_t y) {
    g_cpu.A = a, g_cpu.X = x, g_cpu.Y = y;
    g_cpu.m_flag = 1, g_cpu.x_flag = 0, g_cpu.DB = 0x7e, g_cpu.PB = 0x80;
  }
};
}  // namespace

TEST_F(WriteLogFixture, ScopedCallsFrameTheirWritesAndTheCallLimitHolds) {
  std::string path = tmp.file("wlog.txt");
  setenv("VELLICOR_WLOG", path.c_str(), 1);
  setenv("VELLICOR_WLOG_MAXCALLS", "2", 1);
  setenv("VELLICOR_WLOG_FUNC_PREFIX", "Payload", 1);
  cpu_wlog_reload();
  ASSERT_TRUE(g_cpu_wlog_on);
  regs(0x0011, 0x0022, 0x0033);
  RecompStackPush("Main");                   // not a scope: nothing logged
  cpu_write8(&g_cpu, 0x7e, 0x0001, 0x01);
  RecompStackPush("PayloadOuter");
  cpu_write8(&g_cpu, 0x7e, 0x0010, 0xab);
  RecompStackPushInterpreter("Helper");      // inside the scope, so its writes count
  cpu_write16(&g_cpu, 0x00, 0x0100, 0x1234);  // the low-RAM mirror is bank $7E
  RecompStackPop();
  RecompStackPush("PayloadInner");
  cpu_write8(&g_cpu, 0x7f, 0x0002, 0x05);
  regs(0x0044, 0x0022, 0x0033);
  RecompStackPop();
  RecompStackPush("PayloadThird");  // past the limit: neither it nor its writes
  cpu_write8(&g_cpu, 0x7e, 0x0011, 0x99);
  RecompStackPop();
  cpu_write8(&g_cpu, 0x7e, 0x0012, 0x77);  // back in PayloadOuter
  RecompStackPop();
  cpu_write8(&g_cpu, 0x7e, 0x0013, 0x66);  // in Main again
  RecompStackPop();
  close_logs();
  EXPECT_EQ(test_read_text(path),
            "# CALL 1 PayloadOuter A=0011 X=0022 Y=0033 M=1 Xf=0 DB=7E PB=80\n"
            "7E:0010=AB w1\n"
            "7E:0100=1234 w2\n"
            "# CALL 2 PayloadInner A=0011 X=0022 Y=0033 M=1 Xf=0 DB=7E PB=80\n"
            "7F:0002=05 w1\n"
            "# EXIT 2 A=0044 X=0022 Y=0033 M=1 Xf=0 DB=7E\n"
            "7E:0012=77 w1\n"
            "# EXIT 1 A=0044 X=0022 Y=0033 M=1 Xf=0 DB=7E\n");
}

TEST_F(WriteLogFixture, TheDefaultScopeIsTheVramPayloadHandlers) {
  std::string path = tmp.file("wlog.txt");
  setenv("VELLICOR_WLOG", path.c_str(), 1);
  cpu_wlog_reload();
  RecompStackPush("vram_payload_handler_M7");
  cpu_write8(&g_cpu, 0x7e, 0x0010, 0x01);
  RecompStackPop();
  RecompStackPush("other_routine");
  cpu_write8(&g_cpu, 0x7e, 0x0011, 0x02);
  RecompStackPop();
  close_logs();
  std::string text = test_read_text(path);
  EXPECT_NE(text.find("# CALL 1 vram_payload_handler_M7 "), std::string::npos) << text;
  EXPECT_NE(text.find("7E:0010=01 w1\n# EXIT 1 "), std::string::npos) << text;
  EXPECT_EQ(text.find("other_routine"), std::string::npos) << text;
  EXPECT_EQ(text.find("=02 "), std::string::npos) << text;
}

TEST_F(WriteLogFixture, AddressRangeLinesNameFrameRoutineAndStateUpToTheCap) {
  std::string path = tmp.file("range.txt");
  setenv("VELLICOR_WLOG_ADDR", ("10:11:" + path).c_str(), 1);
  setenv("VELLICOR_WLOG_ADDR_CAP", "3", 1);
  setenv("VELLICOR_WLOG_STATE", "1", 1);
  cpu_wlog_reload();
  regs(0x0001, 0x0002, 0x0003);
  RecompStackPush("Writer");
  cpu_write8(&g_cpu, 0x7e, 0x000f, 1);       // below the range
  cpu_write8(&g_cpu, 0x00, 0x0010, 2);       // in it, through the mirror
  cpu_write16(&g_cpu, 0x7e, 0x000f, 0x0403);  // a word whose high byte is in it
  cpu_write8(&g_cpu, 0x7e, 0x0012, 5);       // above
  cpu_write8(&g_cpu, 0x7f, 0x0010, 6);       // bank $7F is another offset
  cpu_write8(&g_cpu, 0x7e, 0x0011, 7);       // in range
  cpu_write8(&g_cpu, 0x7e, 0x0011, 8);       // past the cap of three
  RecompStackPop();
  close_logs();
  std::string text = test_read_text(path);
  EXPECT_NE(text.find("g_ram[00010]=02 w1 func=Writer"), std::string::npos) << text;
  EXPECT_NE(text.find("g_ram[0000F]=0403 w2 func=Writer"), std::string::npos) << text;
  EXPECT_NE(text.find("g_ram[00011]=07 w1"), std::string::npos) << text;
  EXPECT_EQ(text.find("=08 "), std::string::npos) << text;
  EXPECT_EQ(text.find("=06 "), std::string::npos) << text;
  EXPECT_NE(text.find(" A=0001 X=0002 Y=0003 S="), std::string::npos) << "state appended\n" << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

static void postmortem() { fprintf(stderr, "post-mortem hook ran\n"); }

TEST_F(WriteLogFixture, HaltStopsWithStatus42OnlyAtTheThreshold) {
  setenv("VELLICOR_WLOG_ADDR_HALT", "20:80", 1);
  cpu_wlog_reload();
  cpu_wlog_set_postmortem_hook(postmortem);
  cpu_write8(&g_cpu, 0x7e, 0x0020, 0x7f);  // below the minimum: runs on
  cpu_write8(&g_cpu, 0x7e, 0x0021, 0xff);  // another offset
  EXPECT_EQ(m.ram[0x20], 0x7f);
  EXPECT_EXIT(cpu_write16(&g_cpu, 0x7e, 0x001f, 0x8000), testing::ExitedWithCode(42),
              "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[0020\\] at frame=[0-9]+ func=.* IPC=[0-9A-F]{6} -- "
              "exiting for post-mortem\npost-mortem hook ran");
  cpu_wlog_set_postmortem_hook(nullptr);
}

TEST_F(WriteLogFixture, PacedAccessesPrintTheirSpeed) {
  setenv("VELLICOR_PACELOG", "1", 1);
  cpu_wlog_reload();
  testing::internal::CaptureStderr();
  cpu_read8_paced(&g_cpu, 0x00, 0x4016);   // 12-cycle region
  cpu_write16_paced(&g_cpu, 0x7e, 0x0000, 1);  // 8 + 8
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("r8 b=$00 a=$4016 sp=12\n"), std::string::npos) << err;
  EXPECT_NE(err.find("w16 b=$7E a=$0000 sp=16\n"), std::string::npos) << err;
}

TEST_F(WriteLogFixture, OffByDefault) {
  cpu_wlog_reload();
  EXPECT_FALSE(g_cpu_wlog_on);
  EXPECT_FALSE(g_cpu_pacelog_on);
  testing::internal::CaptureStderr();
  RecompStackPush("Quiet");
  cpu_write8_paced(&g_cpu, 0x7e, 0x0000, 1);
  RecompStackPop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
