// The windowed commands rendered under a virtual X screen: a screenshot that shows the road,
// a motorcycle in the centre and the HUD. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Files of a command are named by the test too: tests that run the same command run at once.
std::string testName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

bool haveXvfb() {
  return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") == 0;
}

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // RGB
  const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 3]; }
};

Image load(const std::string& path) {
  Image img;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
  if (data) {
    img.px.assign(data, data + static_cast<size_t>(img.w) * img.h * 3);
    stbi_image_free(data);
  }
  return img;
}

// Share of pixels in the box that satisfy `pred`.
template <class P>
double share(const Image& img, int x0, int y0, int x1, int y1, P pred) {
  long hit = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++all) hit += pred(img.at(x, y));
  return all ? static_cast<double>(hit) / static_cast<double>(all) : 0;
}

// Files a test makes, removed when it ends however it ends.
struct RemovedAtEnd {
  std::vector<std::string> files;
  ~RemovedAtEnd() {
    for (const auto& f : files) std::filesystem::remove(f);
  }
};

// Runs a shell command under a virtual screen; its output goes to `out`.
int inXvfb(const std::string& command, std::string* out) {
  // One log per command: the parameterised tests may run at the same time.
  const std::string log =
      (std::filesystem::temp_directory_path() /
       ("ostrel_viewer_test_" + std::to_string(std::hash<std::string>{}(testName() + command)) + ".log"))
          .string();
  // Mesa's GL driver leaks a few bytes at exit; a sanitizer build must not fail on that.
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s \"-screen 0 1280x720x24\" " + command +
                          " >" + log + " 2>&1";
  const int rc = std::system(cmd.c_str());
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
  }
  std::filesystem::remove(log);
  return rc;
}

// `limits`: shell commands run before the program alone (not the X server), e.g. a ulimit.
int run(const std::string& args, std::string* out, const std::string& limits = "") {
  const std::string program = std::string(OSTREL_PROGRAM) + " " + args;
  return inXvfb(limits.empty() ? program : "sh -c \"" + limits + " exec " + program + "\"", out);
}

// Runs a windowed command for a few fixed-length frames and loads its last frame.
Image shoot(const std::string& args, std::string* out) {
  const std::string png =
      (std::filesystem::temp_directory_path() /
       ("ostrel_shot_" + std::to_string(std::hash<std::string>{}(testName() + args)) + ".png"))
          .string();
  std::filesystem::remove(png);
  const int rc = run(args + " --frame-time 0.02 --mute --screenshot " + png, out);
  return rc == 0 ? load(png) : Image{};
}

}  // namespace

TEST(ViewerLook, RiderIsDrawnAsItsModelNotItsColliders) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  // The same run twice (same seed and frame time, so the same camera): once with the models,
  // once in the collider view. The rider's yellow shirt is a model part; no collider is yellow.
  std::string out;
  const Image model = shoot("ride --frames 30", &out);
  ASSERT_EQ(model.w, 1280) << out;
  const Image debug = shoot("ride --frames 30 --debug-view", &out);
  ASSERT_EQ(debug.w, 1280) << out;
  auto shirt = [](const unsigned char* p) {
    return p[0] > 120 && p[1] > 120 && p[2] * 2 < std::min(p[0], p[1]);
  };
  EXPECT_GT(share(model, 440, 180, 840, 540, shirt), 0.003);
  EXPECT_EQ(share(debug, 440, 180, 840, 540, shirt), 0.0);
  // The model's rims, fork and exhaust are light metal; the stand-in shapes had none.
  auto metal = [](const unsigned char* p) {
    return p[0] > 110 && p[0] < 235 && std::abs(p[0] - p[1]) < 14 && std::abs(p[1] - p[2]) < 20;
  };
  EXPECT_GT(share(model, 440, 180, 840, 540, metal), 0.002);
  // And the collider view does show the motorcycle's boxes there, in their layer colour.
  long changed = 0;
  for (int y = 180; y < 540; ++y)
    for (int x = 440; x < 840; ++x) changed += std::abs(model.at(x, y)[1] - debug.at(x, y)[1]) > 40;
  EXPECT_GT(changed, 500);
}

TEST(ViewerLook, SunShadowsDarkenTheRoadUnderTheRider) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  // Same run with and without shadows: the road beside the rider gets darker, nothing lighter.
  std::string out;
  const Image lit = shoot("ride --frames 30", &out);
  ASSERT_EQ(lit.w, 1280) << out;
  const Image flat = shoot("ride --frames 30 --no-shadows", &out);
  ASSERT_EQ(flat.w, 1280) << out;
  long darker = 0, lighter = 0;
  for (int y = 200; y < 720; ++y)
    for (int x = 320; x < 960; ++x) {
      const int a = lit.at(x, y)[0] + lit.at(x, y)[1] + lit.at(x, y)[2];
      const int b = flat.at(x, y)[0] + flat.at(x, y)[1] + flat.at(x, y)[2];
      darker += a * 10 < b * 8;  // at least a fifth darker
      lighter += a * 8 > b * 10;
    }
  EXPECT_GT(darker, 2000);
  EXPECT_LT(lighter, darker / 20);
}

TEST(ViewerLook, LaneLinesArePaintedOnTheRoad) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  std::string out;
  const Image img = shoot("ride --frames 30", &out);
  ASSERT_EQ(img.w, 1280) << out;
  // White paint on the dark road in the lower right, left of the speedometer's white text.
  auto paint = [](const unsigned char* p) {
    return p[0] > 185 && p[1] > 185 && p[2] > 185 && std::abs(p[0] - p[2]) < 25;
  };
  EXPECT_GT(share(img, 480, 360, 990, 720, paint), 0.003);
  const Image debug = shoot("ride --frames 30 --debug-view", &out);
  ASSERT_EQ(debug.w, 1280) << out;
  EXPECT_LT(share(debug, 480, 360, 990, 720, paint), 0.0005);
}

TEST(ViewerLook, TheSkyFadesIntoTheHazeBelowTheHorizonWithoutASeam) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  // The demo's platform floats in the sky: a column left of it shows sky from the top of the
  // picture to the bottom, through the horizon. Neighbouring rows differ only by the gradient.
  std::string out;
  const Image img = shoot("demo --view --frames 5", &out);
  ASSERT_EQ(img.w, 1280) << out;
  int step = 0, at = 0;
  for (int y = 1; y < img.h; ++y)
    for (int c = 0; c < 3; ++c)
      if (const int d = std::abs(img.at(100, y)[c] - img.at(100, y - 1)[c]); d > step) {
        step = d;
        at = y;
      }
  EXPECT_LE(step, 4) << "a step of " << step << " at row " << at;
}

TEST(ViewerLook, MultisamplingCanBeAskedForOnASoftwareGl) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  // Off by default on a software rasterizer (the virtual screen's), on when asked for.
  std::string out;
  const Image img = shoot("ride --frames 5 --msaa 4", &out);
  ASSERT_EQ(img.w, 1280) << out;
  EXPECT_NE(out.find("4x multisampling"), std::string::npos) << out;
  // The count said is the one the GL gives: the virtual screen's llvmpipe has only 4 samples,
  // so asking for 2 gets (and costs) 4.
  out.clear();
  ASSERT_EQ(shoot("ride --frames 5 --msaa 2", &out).w, 1280) << out;
  EXPECT_NE(out.find("4x multisampling"), std::string::npos) << out;
}

class ViewerScreenshot : public ::testing::TestWithParam<const char*> {};

TEST_P(ViewerScreenshot, ShowsRoadMotorcycleAndHud) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  const std::string png =
      (std::filesystem::temp_directory_path() /
       (std::string("ostrel_") + std::to_string(std::hash<std::string>{}(GetParam())) + ".png"))
          .string();
  std::filesystem::remove(png);
  std::string out;
  const int rc =
      run(std::string(GetParam()) + " --frames 90 --frame-time 0.02 --mute --screenshot " + png, &out);
  ASSERT_EQ(rc, 0) << out;
  const Image img = load(png);
  ASSERT_EQ(img.w, 1280) << out;
  ASSERT_EQ(img.h, 720);

  // Not blank: many distinct colours.
  std::vector<bool> seen(4096);
  int distinct = 0;
  for (size_t i = 0; i + 2 < img.px.size(); i += 3) {
    const int key = (img.px[i] >> 4) << 8 | (img.px[i + 1] >> 4) << 4 | img.px[i + 2] >> 4;
    if (!seen[key]) seen[key] = true, ++distinct;
  }
  EXPECT_GT(distinct, 40);
  // The road: dark grey asphalt over much of the lower half.
  auto asphalt = [](const unsigned char* p) {
    return p[0] < 90 && p[1] < 90 && p[2] < 100 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 16;
  };
  EXPECT_GT(share(img, 0, 360, 1280, 720, asphalt), 0.2);
  // A motorcycle in the centre: strongly coloured paint or shirt pixels.
  auto paint = [](const unsigned char* p) {
    const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    return mx - mn > 90;
  };
  // Seen from behind, the motorcycle is a narrow upright strip; the ride waits behind the start
  // line, in the shadow of the start gantry (duller colours).
  const bool ride = std::string(GetParam()) == "ride";
  EXPECT_GT(share(img, 440, 180, 840, 540, paint), 0.005);
  // The HUD's white text on its dark panel: the ride's lap panel at the upper left, the race
  // view's bars at the lower left.
  auto white = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  if (ride)
    EXPECT_GT(share(img, 16, 16, 436, 166, white), 0.02);
  else
    EXPECT_GT(share(img, 20, 460, 250, 700, white), 0.02);
  EXPECT_NE(out.find("frames/s"), std::string::npos) << out;
}

TEST(ViewerHud, RaceViewShowsLapAndPositionInTheRacePanel) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  std::string out;
  const Image img = shoot("race --view --riders 3 --frames 40", &out);
  ASSERT_EQ(img.w, 1280) << out;
  auto white = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  auto dark = [](const unsigned char* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; };
  // The panel hangs 16 px below the top-left corner; its rows are 30 px high from y = 24: lap,
  // best lap, position, name, policy. Lap and position carry text on the dark panel.
  const struct {
    const char* row;
    int y0;
  } rows[] = {{"lap", 24}, {"position", 84}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_GT(share(img, 28, r.y0 + 4, 200, r.y0 + 28, white), 0.05);
    EXPECT_GT(share(img, 28, r.y0, 360, r.y0 + 30, dark), 0.4);
  }
  // Between the panel's text and its right edge nothing is written.
  EXPECT_LT(share(img, 300, 84, 360, 114, white), 0.01);
}

TEST(Viewer, LogFileGetsTheRunsLogLines) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  const std::string logFile = (std::filesystem::temp_directory_path() / "ostrel_viewer_run.log").string();
  std::filesystem::remove(logFile);
  std::string out;
  // Without --mute the sound start is logged (a sound card, or the reason there is none).
  ASSERT_EQ(run("demo --view --frames 3 --frame-time 0.02 --log " + logFile, &out), 0) << out;
  std::ifstream f(logFile);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("audio"), std::string::npos) << text << "\n" << out;
  out.clear();
  EXPECT_NE(run("demo --view --frames 3 --log /no/such/folder/x.log", &out), 0);
  EXPECT_NE(out.find("--log /no/such/folder/x.log"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Commands, ViewerScreenshot, ::testing::Values("ride", "race --view"),
                         [](const auto& param) { return std::string(param.index == 0 ? "Ride" : "Race"); });

namespace {
// Runs the program with no display at all; stdout and stderr together.
int runWithoutDisplay(const std::string& args, std::string* out) {
  const std::string cmd =
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + OSTREL_PROGRAM + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[1024];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  return pclose(p);
}
}  // namespace

TEST(Viewer, WithoutADisplayItSaysSoAndTouchesNoFile) {
  const std::string wav = (std::filesystem::temp_directory_path() / "ostrel_kept.wav").string();
  std::ofstream(wav, std::ios::binary) << std::string(100'000, 'w');
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"ride --frames 1", "no display"},
      {"ride --frames 1 --audio-out " + wav, "no display"},
      {"race --view --frames 1", "--view needs a display"},
      {"race --view --riders 3 --watch 4 --frames 1", "--watch 4: the race has 3 riders (--riders)"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_NE(runWithoutDisplay(c.args, &out), 0) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(out.find("lap"), std::string::npos) << c.args << "\n" << out;  // no results table
  }
  EXPECT_EQ(std::filesystem::file_size(wav), 100'000u);
  std::filesystem::remove(wav);
}

TEST(Viewer, AScreenshotThatFailsToWriteFailsTheRunAndWritesNoSound) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  const auto tmp = std::filesystem::temp_directory_path();
  const std::string png = (tmp / "ostrel_viewer_failed_shot.png").string();
  const std::string wav = (tmp / "ostrel_viewer_failed_shot.wav").string();
  const RemovedAtEnd cleanup{{png, wav}};
  std::filesystem::remove(png);
  const std::string old(100'000, 'w');
  std::ofstream(wav, std::ios::binary) << old;
  // Both targets pass the check before the run; the file size limit then makes the screenshot's
  // write fail at the last frame, as a full disk would (its 1280 x 720 PNG is over 256 kB, five
  // frames of sound about 18 kB).
  std::string out;
  const int rc = run("ride --frames 5 --frame-time 0.02 --audio-out " + wav + " --screenshot " + png, &out,
                     "trap '' XFSZ; ulimit -f 256;");
  EXPECT_NE(rc, 0) << out;
  EXPECT_NE(out.find(png + ": cannot write the screenshot PNG (write failed (File too large))"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("--audio-out " + wav + ": not written, the run failed"), std::string::npos) << out;
  EXPECT_EQ(out.find("screenshot: " + png), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(png));
  std::ifstream f(wav, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()) == old)
      << "the old WAV file was replaced";
}

TEST(Viewer, ASignalEndsTheRunWithItsScreenshotAndSound) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
  const auto tmp = std::filesystem::temp_directory_path();
  const std::string png = (tmp / "ostrel_viewer_signal.png").string();
  const std::string wav = (tmp / "ostrel_viewer_signal.wav").string();
  const std::string log = (tmp / "ostrel_viewer_signal.log").string();
  const RemovedAtEnd cleanup{{png, wav, log}};
  for (const auto& f : cleanup.files) std::filesystem::remove(f);
  // The run's log file appears once the run has taken the signals over; a second later, with
  // frames drawn, it is sent SIGTERM. The frame count only bounds a run that would not stop.
  std::string out;
  const int rc =
      inXvfb("sh -c '" + std::string(OSTREL_PROGRAM) + " ride --frames 5000 --frame-time 0.02 --log " + log +
                 " --screenshot " + png + " --audio-out " + wav + " & p=$!; while [ ! -e " + log +
                 " ] && kill -0 $p 2>/dev/null; do sleep 0.1; done; sleep 1; kill -TERM $p; wait $p'",
             &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("stopped by SIGTERM"), std::string::npos) << out;
  EXPECT_NE(out.find("screenshot: " + png), std::string::npos) << out;
  EXPECT_NE(out.find("sound: " + wav), std::string::npos) << out;
  const Image img = load(png);
  EXPECT_EQ(img.w, 1280);
  EXPECT_EQ(img.h, 720);
  // A whole WAV file: its header's sizes agree with the file, and it holds some sound.
  std::ifstream f(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u) << out;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  EXPECT_EQ(u32(4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(u32(40), bytes.size() - 44);
}

TEST(Viewer, HelpAndReadmeListEveryKeyOfRideAndBike) {
  std::ifstream f(std::string(OSTREL_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(readme.empty());
  for (const char* command : {"play", "ride", "bike", "race"}) {
    std::string help;
    ASSERT_EQ(runWithoutDisplay(std::string(command) + " --help", &help), 0) << command;
    // The key block of --help is the README's block, line for line.
    const size_t at = help.find("Keys");
    ASSERT_NE(at, std::string::npos) << command << "\n" << help;
    const std::string block = help.substr(help.find('\n', at) + 1);
    size_t start = 0;
    while (start < block.size()) {
      const size_t end = block.find('\n', start);
      const std::string line = block.substr(start, end - start);
      if (!line.empty()) {
        EXPECT_NE(readme.find(line + "\n"), std::string::npos) << command << ": " << line;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}
