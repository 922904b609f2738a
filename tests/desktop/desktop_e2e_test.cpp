// The game executable end to end, as a player runs it: a real X server
// (Xvfb), SDL's X11 video driver, the three presenters, SDL's disk audio
// driver, pacing, and the start-up failure paths.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/picture_files.h"
#include "support/png_image.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
extern char **environ;

static std::string cpu_rom(const char *name) {
  std::string dir = test_testroms_subdir("cpu");
  return dir.empty() ? std::string() : dir + "/" + name;
}

// ---- An X server for the test program ---------------------------------------------
class XServer {
 public:
  bool start() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    for (int n = 90; n < 110; n++) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (fs::exists(lock)) continue;
      char disp_text[16];
      snprintf(disp_text, sizeof disp_text, ":%d", n);
      std::string disp = disp_text;
      const char *argv[] = {"Xvfb", disp.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                            nullptr};
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      int rc = posix_spawn(&pid_, "/usr/bin/Xvfb", &fa, nullptr, const_cast<char **>(argv), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (rc != 0) return false;
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 100 && !fs::exists(sock); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fs::exists(sock)) {
        display_ = disp;
        return true;
      }
      stop();
    }
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~XServer() { stop(); }
  const std::string &display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

static XServer *g_x;

class DesktopEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_x = new XServer;
    if (!g_x->start()) {
      delete g_x;
      g_x = nullptr;
    }
  }
  void TearDown() override { delete g_x; }
};
static testing::Environment *const kEnv = testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// ---- Running the game ---------------------------------------------------------------
struct GameRun {
  int status = -1;
  std::string out, err;
  double seconds = 0;
};

// A copy of the game in its own folder (config, saves and keybinds are
// written next to it), with a config.ini of the test's choosing.
struct GameFolder {
  TestTempDir tmp;
  std::string exe;
  explicit GameFolder(const std::string &config_extra) {
    exe = tmp.file("GravenholmeRecomp");
    fs::copy_file(test_bin_dir() + "/GravenholmeRecomp", exe);
    test_write_text(tmp.file("config.ini"), "[General]\nAutosave = 0\n[Graphics]\nWindowScale = 3\n" +
                                                 config_extra + "\n[Sound]\nEnableAudio = 1\nAudioFreq = 44100\n");
  }
  GameRun run(const std::vector<std::string> &args, const std::vector<std::string> &env,
              int kill_after_ms = 0, std::string *xwd_out = nullptr) {
    std::vector<std::string> envs;
    for (char **e = environ; *e; e++) envs.push_back(*e);
    envs.push_back("VELLICOR_NO_DIALOGS=1");
    envs.push_back("SDL_AUDIO_DRIVER=disk");
    envs.push_back("SDL_AUDIO_DISK_OUTPUT_FILE=" + tmp.file("audio.raw"));
    if (g_x) {
      envs.push_back("DISPLAY=" + g_x->display());
      envs.push_back("SDL_VIDEO_DRIVER=x11");
    }
    for (auto &e : env) envs.push_back(e);
    std::vector<char *> envp;
    for (auto &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_s{exe};
    for (auto &a : args) argv_s.push_back(a);
    std::vector<char *> argv;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::string out_path = tmp.file("stdout.txt"), err_path = tmp.file("stderr.txt");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, tmp.path.c_str());
    GameRun r;
    pid_t pid;
    auto t0 = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) return r;
    posix_spawn_file_actions_destroy(&fa);
    if (kill_after_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
      if (xwd_out && g_x) {
        std::string dump = tmp.file("root.xwd");
        std::string cmd = "xwd -root -silent -display " + g_x->display() + " -out " + dump;
        if (system(cmd.c_str()) == 0) *xwd_out = dump;
      }
      kill(pid, SIGTERM);  // SDL turns it into a quit event
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = test_read_text(out_path);
    r.err = test_read_text(err_path);
    return r;
  }
};

// Components within one 5-bit step: the reference screens were saved by
// programs that widen colours slightly differently.
static size_t mismatches(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  size_t bad = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++)
    for (int s = 0; s < 24; s += 8) {
      int d = (int)((a[i] >> s) & 255) - (int)((b[i] >> s) & 255);
      if (d < -7 || d > 7) {
        bad++;
        break;
      }
    }
  return bad + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

static double logged_double(const std::string &text, const char *key) {
  std::smatch m;
  std::regex re(std::string(key) + "=([0-9.]+)");
  return std::regex_search(text, m, re) ? atof(m[1].str().c_str()) : -1;
}

#define NEED_X_AND_ROM(rom)                                                                      \
  if (!g_x) GTEST_SKIP() << "Xvfb is not available; desktop end-to-end tests skipped";          \
  if ((rom).empty()) GTEST_SKIP() << "conformance cartridges not found; test skipped"

// ---- Screens through each presenter --------------------------------------------------
class DesktopScreen : public testing::TestWithParam<int> {};

TEST_P(DesktopScreen, RunFramesAndScreenshotGiveTheReferencePicture) {
  std::string rom = cpu_rom("CPUADC.sfc");
  NEED_X_AND_ROM(rom);
  // Renderer "auto" picks OpenGL while Mode7Enabled is on; off, it picks the
  // SDL renderer.
  static const char *const kMethods[] = {"SDL", "SDL-Software", "OpenGL"};
  GameFolder g(std::string("OutputMethod = ") + kMethods[GetParam()] + "\nMode7Enabled = 0");
  std::string shot = g.tmp.file("shot.ppm");
  GameRun r = g.run({rom}, {"VELLICOR_RUN_FRAMES=120", "VELLICOR_SCREENSHOT=" + shot,
                            "VELLICOR_SCREENSHOT_FRAME=110"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 120 frames"), std::string::npos) << r.err;
  const char *name = GetParam() == 2 ? "opengl" : (GetParam() == 1 ? "sdl-software" : "sdl");
  EXPECT_NE(r.err.find(std::string("renderer initialized: ") + name), std::string::npos) << r.err;
  Picture pic;
  ASSERT_TRUE(read_ppm(shot, &pic)) << "no screenshot at " << shot << "\n" << r.err;
  TestImage want;
  ASSERT_TRUE(test_load_png(test_testroms_subdir("cpu") + "/CPUADC.png", &want));
  ASSERT_EQ(pic.width, want.width);
  ASSERT_EQ(pic.height, want.height);
  EXPECT_EQ(mismatches(pic.pixels, want.pixels), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presenters, DesktopScreen, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int> &i) {
                           return std::string(i.param == 2 ? "OpenGL" : (i.param == 1 ? "Software" : "SdlRenderer"));
                         });

// ---- The window itself, as the X server shows it ------------------------------------
// Reads an XWD dump of a 24/32-bit TrueColor root window.
static bool read_xwd(const std::string &path, int *w, int *h, std::vector<uint32_t> *px) {
  std::string d = test_read_text(path);
  if (d.size() < 100) return false;
  auto be32 = [&](size_t o) {
    return (uint32_t)(unsigned char)d[o] << 24 | (uint32_t)(unsigned char)d[o + 1] << 16 |
           (uint32_t)(unsigned char)d[o + 2] << 8 | (unsigned char)d[o + 3];
  };
  uint32_t header = be32(0), width = be32(16), height = be32(20), byte_order = be32(28);
  uint32_t bpp = be32(44), bpl = be32(48), ncolors = be32(76);
  if (bpp != 24 && bpp != 32) return false;
  uint32_t bytes = bpp / 8;
  size_t off = header + (size_t)ncolors * 12;
  if (d.size() < off + (size_t)bpl * height) return false;
  *w = (int)width;
  *h = (int)height;
  px->resize((size_t)width * height);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      const unsigned char *p = (const unsigned char *)d.data() + off + (size_t)y * bpl + x * bytes;
      uint32_t v = 0;
      for (uint32_t k = 0; k < bytes; k++)
        v |= (uint32_t)p[k] << (8 * (byte_order ? bytes - 1 - k : k));
      (*px)[(size_t)y * width + x] = v & 0xFFFFFF;
    }
  return true;
}

TEST(DesktopWindow, PictureFillsTheScaledWindowAtItsAspect) {
  std::string rom = cpu_rom("CPUADC.sfc");
  NEED_X_AND_ROM(rom);
  if (access("/usr/bin/xwd", X_OK) != 0) GTEST_SKIP() << "xwd is not installed";
  GameFolder g("OutputMethod = SDL\nMode7Enabled = 0");
  std::string dump;
  GameRun r = g.run({rom}, {}, 2500, &dump);
  ASSERT_FALSE(dump.empty()) << "xwd failed";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("exit: SDL_QUIT event"), std::string::npos) << r.err;
  int w, h;
  std::vector<uint32_t> px;
  ASSERT_TRUE(read_xwd(dump, &w, &h, &px));
  if (getenv("DESKTOP_E2E_KEEP")) fs::copy_file(dump, "/tmp/desktop_root.xwd", fs::copy_options::overwrite_existing);
  // The guest picture is blue with white text; find the blue area.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t p = px[(size_t)y * w + x];
      if ((p & 0xFFFF00) == 0 && (p & 0xFF) > 0xE0) {
        if (x < x0) x0 = x;
        if (y < y0) y0 = y;
        if (x > x1) x1 = x;
        if (y > y1) y1 = y;
      }
    }
  ASSERT_GE(x1, 0) << "no guest picture on screen";
  // Scale 3 of the 320 x 240 base window, and the picture at the default
  // aspect (256 pixels shown 8:7 wide) fills it exactly.
  EXPECT_EQ(x1 - x0 + 1, 960);
  EXPECT_EQ(y1 - y0 + 1, 720);
}

// ---- Pacing ---------------------------------------------------------------------------
TEST(DesktopPacing, PacedFramesFollowTheConsoleRateAndSleep) {
  std::string rom = cpu_rom("CPUADC.sfc");
  NEED_X_AND_ROM(rom);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "pacing is measured in the optimised build; a sanitized frame takes too long";
#endif
  // The software renderer has no swap interval: the host clock alone paces
  // (a 60 Hz vertical sync would hold the 60.0988 Hz console back).
  // At window scale 1 the software scaler's cost stays small next to the
  // frame period, so time spent asleep shows in the process's CPU time.
  GameFolder g("OutputMethod = SDL-Software\nMode7Enabled = 0\nWindowScale = 1");
  GameRun r = g.run({rom}, {"VELLICOR_RUN_FRAMES=600", "SDL_AUDIO_DRIVER=dummy"});
  ASSERT_EQ(r.status, 0) << r.err;
  double secs = logged_double(r.err, "frame service: implementation=HLE seconds");
  double cpu = logged_double(r.err, "cpu_seconds");
  double waits = logged_double(r.err, "clock_waits");
  printf("paced: 600 frames in %.3f s, %.3f s of CPU, %.0f clock waits\n", secs, cpu, waits);
  // A wait or a few per frame (the last millisecond and a half before a
  // deadline is spent in short yields); a loop that spins counts about a
  // thousand per frame. Neither depends on how busy the machine is.
  EXPECT_GT(waits, 500) << r.err;
  EXPECT_LT(waits, 600 * 50) << r.err;
  EXPECT_LT(cpu, secs * 0.5) << "the loop should sleep, not spin\n" << r.err;
  // The wall time can only be judged when the processor was not shared
  // with other work: a miss on a busy machine is reported, not failed.
  double expect = 599 / 60.098811862;  // the first frame runs at once
  bool on_time = std::fabs(secs - expect) <= expect * 0.01;
  double load = 0;
  if (FILE *f = fopen("/proc/loadavg", "r")) {
    if (fscanf(f, "%lf", &load) != 1) load = 0;
    fclose(f);
  }
  if (!on_time && load > 1.5)
    GTEST_SKIP() << "machine busy (load " << load << "): took " << secs << " s for " << expect
                 << " s of frames; wall-clock pacing not judged";
  EXPECT_TRUE(on_time) << secs << " s for " << expect << " s of frames\n" << r.err;
}

TEST(DesktopPacing, DisableFrameDelayRunsAsFastAsItCan) {
  std::string rom = cpu_rom("CPUADC.sfc");
  NEED_X_AND_ROM(rom);
  GameFolder g("OutputMethod = SDL-Software\nMode7Enabled = 0\n[General]\nDisableFrameDelay = 1");
  GameRun r = g.run({rom}, {"VELLICOR_RUN_FRAMES=600", "SDL_AUDIO_DRIVER=dummy"});
  ASSERT_EQ(r.status, 0) << r.err;
  double fps = logged_double(r.err, "fps");
  double cpu = logged_double(r.err, "cpu_seconds");
  printf("unpaced: %.1f frames per second (%.2fx real time), %.1f frames per CPU second\n", fps,
         fps / 60.0988, 600 / cpu);
  // Without pacing nothing waits for the clock: the loop goes straight from
  // one frame to the next. How fast that is depends on the machine (the
  // software renderer's scaling dominates), so the test judges the waiting,
  // not the speed.
  EXPECT_EQ(logged_double(r.err, "clock_waits"), 0) << r.err;
}

// ---- Diagnostic switches ---------------------------------------------------------------
static size_t count_lines(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST(DesktopDiagnostics, TimingFileProfileFrameBmpsAndSelfTests) {
  std::string rom = cpu_rom("CPUADC.sfc");
  NEED_X_AND_ROM(rom);
  GameFolder g("OutputMethod = SDL\nMode7Enabled = 0\n[General]\nDisableFrameDelay = 1\n[Sound]\nVolume = 50");
  fs::create_directory(g.tmp.file("bmp"));
  GameRun r = g.run({rom}, {"VELLICOR_RUN_FRAMES=120", "VELLICOR_FRAME_TIMING=" + g.tmp.file("timing.csv"),
                            "VELLICOR_HOST_PROFILE_START_FRAME=11", "VELLICOR_FRAME_BMP_DIR=" + g.tmp.file("bmp"),
                            "VELLICOR_FRAME_BMP_START=10", "VELLICOR_FRAME_BMP_END=100",
                            "VELLICOR_FRAME_BMP_STEP=45", "VELLICOR_FRAME_BMP=" + g.tmp.file("one.bmp"),
                            "VELLICOR_FRAME_BMP_FRAME=110", "VELLICOR_SCREENSHOT=" + g.tmp.file("shot.ppm"),
                            "VELLICOR_SCREENSHOT_FRAME=110", "VELLICOR_VOLUME_DEMO=5",
                            "VELLICOR_INGAME_LAUNCHER_SELFTEST=30", "GRAVENHOLME_MENU_TEST_FRAME=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Renderer: "), std::string::npos) << "the renderer line goes with FRAME_TIMING\n" << r.out;

  // One record per presentation from the start frame on, twelve columns each.
  std::string csv = test_read_text(g.tmp.file("timing.csv"));
  EXPECT_EQ(csv.rfind("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,"
                      "present_ms,trace_ms,hook_ms,events_ms,wait_ms\n", 0), 0u);
  EXPECT_EQ(count_lines(csv, "\n"), 1u + 110u);
  EXPECT_NE(csv.find("\n11,"), std::string::npos);
  EXPECT_EQ(csv.find("\n10,"), std::string::npos);
  EXPECT_NE(r.err.find("video profile window: first=11 last=120"), std::string::npos) << r.err;
  for (const char *stage : {"guest", "raster-capture", "surface-acquire", "compose", "upload-present", "state-trace"})
    EXPECT_NE(r.err.find(std::string("video profile: stage=") + stage + " count=110 "), std::string::npos)
        << stage << "\n" << r.err;

  // The series dumps frames 10, 55 and 100; the single file frame 110, which
  // is the picture the screenshot of the same frame shows.
  for (const char *f : {"frame_000010.bmp", "frame_000055.bmp", "frame_000100.bmp"})
    EXPECT_TRUE(fs::exists(g.tmp.file(std::string("bmp/") + f))) << f;
  EXPECT_EQ(std::distance(fs::directory_iterator(g.tmp.file("bmp")), fs::directory_iterator{}), 3);
  Picture bmp, ppm;
  ASSERT_TRUE(read_bmp32(g.tmp.file("one.bmp"), &bmp));
  ASSERT_TRUE(read_ppm(g.tmp.file("shot.ppm"), &ppm));
  EXPECT_EQ(bmp.width, ppm.width);
  EXPECT_EQ(bmp.height, ppm.height);
  for (uint32_t &p : bmp.pixels) p &= 0xFFFFFF;  // the dump writes alpha 255; the PPM has none
  EXPECT_EQ(bmp.pixels, ppm.pixels);

  // Volume 50: three steps down, three up, through the command path.
  for (const char *step : {"frame 5: volume 45", "frame 25: volume 40", "frame 45: volume 35",
                           "frame 65: volume 40", "frame 85: volume 45", "frame 105: volume 50"})
    EXPECT_NE(r.err.find(step), std::string::npos) << step << "\n" << r.err;
  EXPECT_NE(r.err.find("self-test: frame 30: in-game launcher requested"), std::string::npos);
  // Escape reaches the pause-menu request, and only once.
  EXPECT_EQ(count_lines(r.err, "pause menu requested:"), 1u) << r.err;
}

TEST(DesktopDiagnostics, MenuTestByVirtualPadRaisesThePauseMenuOnce) {
  std::string rom = cpu_rom("CPUADC.sfc");
  NEED_X_AND_ROM(rom);
  GameFolder g("OutputMethod = SDL\nMode7Enabled = 0\n[General]\nDisableFrameDelay = 1");
  GameRun r = g.run({rom}, {"VELLICOR_RUN_FRAMES=40", "GRAVENHOLME_MENU_TEST_FRAME=10",
                            "GRAVENHOLME_MENU_TEST_PAD=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("self-test: virtual pad attached"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("self-test: frame 10: pause menu by pad"), std::string::npos) << r.err;
  // Back + Start held for five frames is one request.
  EXPECT_EQ(count_lines(r.err, "pause menu requested:"), 1u) << r.err;
}

TEST(DesktopDiagnostics, FramedumpWritesEveryFrameIntoANewFolder) {
  std::string rom = cpu_rom("CPUADC.sfc");
  NEED_X_AND_ROM(rom);
  GameFolder g("OutputMethod = SDL\nMode7Enabled = 0\n[General]\nDisableFrameDelay = 1");
  std::string dir = g.tmp.file("dump/frames");  // two levels that do not exist yet
  GameRun r = g.run({"--framedump", dir, rom}, {"VELLICOR_RUN_FRAMES=3"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *f : {"frame_000001.bmp", "frame_000002.bmp", "frame_000003.bmp"}) {
    Picture pic;
    EXPECT_TRUE(read_bmp32(dir + "/" + f, &pic)) << f;
    EXPECT_EQ(pic.width, 256);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 3);
}

// ---- Failure paths ----------------------------------------------------------------------
TEST(DesktopFailure, NoRomAndNoChoiceEndsWithTheOwnershipLine) {
  GameFolder g("");
  GameRun r = g.run({}, {"SDL_VIDEO_DRIVER=dummy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[Launcher] No ROM selected - exiting."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("usage: "), std::string::npos);
  EXPECT_NE(r.err.find("\nYou must legally own a copy of Gravenholme.\n"), std::string::npos);
}

TEST(DesktopFailure, AFileThatIsNotARomIsTakenFromTheCommandLineThenRefusedByTheLoader) {
  GameFolder g("");
  std::string zip = g.tmp.file("game.zip");
  std::string bytes = "PK\x03\x04" + std::string(4096, '\0');
  test_write_file(zip, bytes.data(), bytes.size());
  GameRun r = g.run({zip}, {"SDL_VIDEO_DRIVER=dummy", "SDL_AUDIO_DRIVER=dummy", "VELLICOR_RUN_FRAMES=5"});
  // A command-line path is never refused by the launcher (with an expected
  // identity it warns and continues; this build carries none); the cartridge
  // loader then refuses the bytes and the program ends through its fatal path.
  EXPECT_NE(r.out.find("[Launcher] ROM: " + zip), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: unable to load rom\n"), std::string::npos) << r.err;
}

TEST(DesktopFailure, MissingVideoDriverEndsWithStatusOne) {
  std::string rom = cpu_rom("CPUADC.sfc");
  if (rom.empty()) GTEST_SKIP() << "conformance cartridges not found; test skipped";
  GameFolder g("");
  GameRun r = g.run({rom}, {"SDL_VIDEO_DRIVER=no-such-driver"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Failed to init SDL: "), std::string::npos) << r.out << r.err;
}
