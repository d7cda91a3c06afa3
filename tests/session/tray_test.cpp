// The tray item where a desktop shows it, and where it cannot: in trayer (an
// XEmbed system tray) and under a StatusNotifierItem host on the private
// session, with no tray at all, and with a tray that goes away. The item's
// images are read off the screen as a user sees them; its menu is operated
// with real clicks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/session/session_rig.h"
#include "tests/session/tray_host.h"

namespace velquin::testing {
namespace {

using session_testing::CommandResult;
using session_testing::Process;
using session_testing::SessionRig;
using session_testing::shell;

constexpr const char* kNoTrayStatus = "桌面没有系统托盘，看不到Velquin的托盘图标：关闭此窗口即退出Velquin";
constexpr const char* kNoTrayLog =
    "velquin: 桌面没有系统托盘（既无 StatusNotifierItem 宿主，也无 XEmbed 托盘），看不到 Velquin 的托盘图标；"
    "关闭设置窗口即退出 Velquin。";
constexpr const char* kEnabled =
    R"({"enabled":true,"simplifiedID":"pinyin","traditionalID":"chewing","rules":[]})";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Waits serving this process's event loop: the tray host answers on it.
bool waitUntil(const std::function<bool()>& condition, double seconds = 5) {
  QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
  while (!deadline.hasExpired()) {
    if (condition()) return true;
    TrayHost::serve(0.05);
  }
  return condition();
}

// The tray icon's look, from its mean colour on screen.
enum class Look { Unknown, Blue, Grey, Red };

const char* name(Look look) {
  switch (look) {
    case Look::Blue: return "blue";
    case Look::Grey: return "grey";
    case Look::Red: return "red";
    case Look::Unknown: break;
  }
  return "unknown";
}

Look classify(int r, int g, int b) {
  if (r < 0 || g < 0 || b < 0) return Look::Unknown;
  if (b > r + 50 && b > g + 20) return Look::Blue;
  if (r > g + 60 && r > b + 60) return Look::Red;
  if (std::abs(r - g) < 25 && std::abs(g - b) < 25 && r < 170) return Look::Grey;
  return Look::Unknown;
}

// An image handed to a StatusNotifierItem host: the mean colour of its opaque
// pixels (ARGB32, network byte order).
Look lookOf(const TrayHost::Pixmap& pixmap) {
  long r = 0, g = 0, b = 0, weight = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(pixmap.argb.constData());
  for (qsizetype i = 0; i + 3 < pixmap.argb.size(); i += 4) {
    const int alpha = bytes[i];
    r += bytes[i + 1] * alpha, g += bytes[i + 2] * alpha, b += bytes[i + 3] * alpha, weight += alpha;
  }
  if (weight == 0) return Look::Unknown;
  return classify(static_cast<int>(r / weight), static_cast<int>(g / weight), static_cast<int>(b / weight));
}

// Kept as a PAM image for a person to look at (ImageMagick reads it).
void save(const TrayHost::Pixmap& pixmap, const std::string& name) {
  const std::string folder = std::string(VELQUIN_TEST_OUTPUT_DIR);
  shell("mkdir -p " + folder);
  std::ofstream out(folder + "/" + name + ".pam", std::ios::binary);
  out << "P7\nWIDTH " << pixmap.width << "\nHEIGHT " << pixmap.height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (qsizetype i = 0; i + 3 < pixmap.argb.size(); i += 4)
    out << pixmap.argb[i + 1] << pixmap.argb[i + 2] << pixmap.argb[i + 3] << pixmap.argb[i];
}

class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SessionRig::shared(); }

  void SetUp() override {
    SessionRig::shared().frontWithoutApplication();
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    log_ = SessionRig::shared().directory() + "/" + test + ".log";
  }

  void TearDown() override {
    program_.reset();
    trayer_.reset();
    host_.reset();
  }

  void startProgram(const std::string& arguments = "", int scale = 1) {
    program_ = std::make_unique<Process>("env QT_SCALE_FACTOR=" + std::to_string(scale) + " " + VELQUIN_X11_BINARY +
                                         " " + arguments + " > " + log_ + " 2>&1");
  }

  // trayer docked at the top right corner, as a bare window manager's panel,
  // twice as high for a program at twice the scale.
  void startTrayer(int scale = 1) {
    trayer_ = std::make_unique<Process>("trayer --edge top --align right --widthtype request --height " +
                                        std::to_string(24 * scale) +
                                        " --transparent false --tint 0xd8d8d8 --SetDockType true > " +
                                        SessionRig::shared().directory() + "/trayer.log 2>&1");
  }

  static std::string controls() { return SessionRig::inspect("Controls"); }
  static bool windowShown() { return controls().find("window\tVelquin 设置\t") != std::string::npos; }
  static std::string statusLine() { return SessionRig::statusLine(); }

  // The window trayer embedded for the program (class Velquin).
  std::string embeddedIcon() {
    const auto tree = shell("xwininfo -root -tree").output;
    std::istringstream lines(tree);
    bool inTrayer = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("(\"panel\" \"trayer\")") != std::string::npos) inTrayer = true;
      else if (inTrayer && line.find("(\"velquin-x11\" \"Velquin\")") != std::string::npos) {
        std::istringstream words(line);
        std::string id;
        words >> id;
        return id;
      }
    }
    return {};
  }

  // The icon's centre on the screen.
  std::pair<int, int> iconCentre(const std::string& id) {
    const auto info = shell("xwininfo -id " + id).output;
    auto number = [&](const std::string& key) {
      const auto at = info.find(key);
      return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
    };
    return {number("Absolute upper-left X:") + number("Width:") / 2, number("Absolute upper-left Y:") + number("Height:") / 2};
  }

  Look look(const std::string& id) {
    const auto mean =
        shell("import -window " + id + " png:- | convert png:- -scale '1x1!' -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:");
    lastMean_ = mean.output;
    int r = -1, g = -1, b = -1;
    std::istringstream(mean.output) >> r >> g >> b;
    return classify(r, g, b);
  }

  // The embedded window is looked up anew each time: the tray may embed the
  // item again (it does when the item's window is made again).
  bool waitForLook(Look expected, Look& seen) {
    return waitUntil([&] {
      const std::string id = embeddedIcon();
      return !id.empty() && (seen = look(id)) == expected;
    });
  }

  static void screenshot(const std::string& name) {
    const std::string folder = std::string(VELQUIN_TEST_OUTPUT_DIR);
    shell("mkdir -p " + folder + " && import -window root " + folder + "/" + name + ".png");
  }

  // A real click on the menu item titled `title` of the open menu; the
  // inspector reports Qt's device-independent pixels, `scale` screen pixels each.
  static bool clickMenuItem(const std::string& title, int scale = 1) {
    std::string line;
    if (!waitUntil([&] {
          std::istringstream lines(controls());
          for (std::string candidate; std::getline(lines, candidate);)
            if (candidate.rfind("menuItem\t" + title + "\t", 0) == 0) return !(line = candidate).empty();
          return false;
        }))
      return false;
    // kind, name, x, y, width, height, enabled
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    if (fields.size() < 6) return false;
    const int x = std::atoi(fields[2].c_str()), y = std::atoi(fields[3].c_str());
    const int width = std::atoi(fields[4].c_str()), height = std::atoi(fields[5].c_str());
    return shell("xdotool mousemove " + std::to_string((x + width / 2) * scale) + " " +
                 std::to_string((y + height / 2) * scale) +
                 " click 1").status == 0;
  }

  std::string log_;
  std::string lastMean_;  // the icon's mean colour as last read, for messages
  std::unique_ptr<Process> program_;
  std::unique_ptr<Process> trayer_;
  std::unique_ptr<TrayHost> host_;
};

// The program at 1× and 2× in a tray of the matching height.
class XEmbedTrayTest : public TrayTest, public ::testing::WithParamInterface<int> {
 protected:
  int scale() const { return GetParam(); }
  std::string suffix() const { return "-" + std::to_string(scale()) + "x"; }
};

TEST_P(XEmbedTrayTest, TheItemShowsEachStateAndItsMenuWorks) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  startTrayer(scale());
  startProgram("", scale());
  ASSERT_TRUE(SessionRig::waitForSettingsWindow()) << readFile(log_);
  std::string icon;
  ASSERT_TRUE(waitUntil([&] { return !(icon = embeddedIcon()).empty(); }, 10))
      << "trayer embedded no icon of the program\n" << shell("xwininfo -root -tree").output;
  Look seen = Look::Unknown;
  EXPECT_TRUE(waitForLook(Look::Blue, seen)) << name(seen) << " (" << lastMean_ << ")";
  EXPECT_EQ(occurrences(readFile(log_), "系统托盘"), 0u) << readFile(log_);
  screenshot("trayer-normal" + suffix());

  // A left click opens the menu; pausing from it turns the icon grey.
  const auto [x, y] = iconCentre(icon);
  ASSERT_EQ(shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").status, 0);
  ASSERT_TRUE(clickMenuItem("暂停自动切换", scale())) << controls();
  EXPECT_TRUE(waitUntil([&] { return statusLine().find("\"已暂停\"") != std::string::npos; })) << statusLine();
  EXPECT_TRUE(waitForLook(Look::Grey, seen)) << name(seen) << " (" << lastMean_ << ")";
  screenshot("trayer-paused" + suffix());

  // A right click opens the same menu, now offering to resume.
  ASSERT_EQ(shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3").status, 0);
  ASSERT_TRUE(clickMenuItem("恢复自动切换", scale())) << controls();
  EXPECT_TRUE(waitForLook(Look::Blue, seen)) << name(seen) << " (" << lastMean_ << ")";
}

TEST_P(XEmbedTrayTest, AProblemOnTheStatusLineMarksTheIcon) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration("{ not json"));
  startTrayer(scale());
  startProgram("", scale());
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  ASSERT_TRUE(waitUntil([&] { return !embeddedIcon().empty(); }, 10));
  Look seen = Look::Unknown;
  EXPECT_TRUE(waitForLook(Look::Red, seen)) << name(seen) << " (" << lastMean_ << ")";
  screenshot("trayer-problem" + suffix());
}

INSTANTIATE_TEST_SUITE_P(Scales, XEmbedTrayTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& scale) { return std::to_string(scale.param) + "x"; });

// A StatusNotifierItem host draws the images it is handed: one for each
// state, at the sizes a panel asks for, and larger at 2×.
class StatusNotifierTrayTest : public TrayTest, public ::testing::WithParamInterface<int> {
 protected:
  int scale() const { return GetParam(); }
  std::string suffix() const { return "-" + std::to_string(scale()) + "x"; }

  // The largest image handed, once it looks as expected.
  bool waitForLook(Look expected, const std::string& name) {
    Look seen = Look::Unknown;
    std::vector<TrayHost::Pixmap> pixmaps;
    const bool looked = waitUntil([&] {
      pixmaps = host_->iconPixmaps();
      return !pixmaps.empty() && (seen = lookOf(pixmaps.back())) == expected;
    });
    // Kept at the size a 22 px panel draws at this scale.
    for (const auto& pixmap : pixmaps)
      if (pixmap.width == 22 * scale()) save(pixmap, name + suffix());
    std::string sizes;
    for (const auto& pixmap : pixmaps) sizes += std::to_string(pixmap.width) + " ";
    if (!looked) ADD_FAILURE() << name << ": " << ::velquin::testing::name(seen) << ", sizes " << sizes;
    else sizes_ = sizes;
    return looked;
  }
  std::string sizes_;
};

TEST_P(StatusNotifierTrayTest, TheHostIsHandedEachStatesImage) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  host_ = std::make_unique<TrayHost>();
  ASSERT_TRUE(host_->ready());
  startProgram("", scale());
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  ASSERT_TRUE(host_->waitForItemOf(program_->pid(), 10));
  EXPECT_TRUE(waitForLook(Look::Blue, "sni-normal"));
  // Large enough for a panel at this scale without blowing a smaller one up.
  EXPECT_NE(sizes_.find(std::to_string(22 * scale()) + " "), std::string::npos) << sizes_;

  std::vector<TrayMenuEntry> menu;
  ASSERT_TRUE(waitUntil([&] { return (menu = host_->menu()).size() == 7; }));
  ASSERT_TRUE(host_->clickMenuEntry(menu[2].id));
  EXPECT_TRUE(waitForLook(Look::Grey, "sni-paused"));

  program_.reset();
  ASSERT_TRUE(SessionRig::shared().storeConfiguration("{ not json"));
  startProgram("", scale());
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  ASSERT_TRUE(host_->waitForItemOf(program_->pid(), 10));
  EXPECT_TRUE(waitForLook(Look::Red, "sni-problem"));
}

INSTANTIATE_TEST_SUITE_P(Scales, StatusNotifierTrayTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& scale) { return std::to_string(scale.param) + "x"; });

TEST_F(TrayTest, AProblemOnTheStatusLineIsTheItemsTooltip) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration("{ not json"));
  host_ = std::make_unique<TrayHost>();
  ASSERT_TRUE(host_->ready());
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  ASSERT_TRUE(host_->waitForItemOf(program_->pid(), 10));
  const std::string problem = "配置无法读取；已暂停，原配置未覆盖。";
  EXPECT_TRUE(waitUntil([&] { return host_->toolTipTitle().toStdString().find(problem) != std::string::npos; }))
      << host_->toolTipTitle().toStdString();
}

TEST_F(TrayTest, WithoutATrayTheProgramSaysSoOnceAndEndsWithItsWindow) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  EXPECT_TRUE(waitUntil([&] { return statusLine().find(kNoTrayStatus) != std::string::npos; })) << statusLine();
  EXPECT_NE(statusLine().find("color=systemRedColor"), std::string::npos) << statusLine();
  // Once, however long it runs.
  EXPECT_TRUE(waitUntil([&] { return occurrences(readFile(log_), kNoTrayLog) == 1; })) << readFile(log_);
  TrayHost::serve(2.5);  // past the next look at the XEmbed tray
  EXPECT_EQ(occurrences(readFile(log_), kNoTrayLog), 1u) << readFile(log_);
  screenshot("no-tray");

  const auto closed = shell(
      "window=$(xdotool search --onlyvisible --name 'Velquin 设置' | head -n 1) && xdotool windowactivate --sync \"$window\""
      " && xdotool key alt+F4");
  ASSERT_EQ(closed.status, 0) << closed.output;
  EXPECT_EQ(program_->waitForExit(5), 0) << "the program did not end with its window\n" << readFile(log_);
}

TEST_F(TrayTest, WhenTheXEmbedTrayGoesAwayTheProgramSaysSoAndDocksInTheNextOne) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  startTrayer();
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  ASSERT_TRUE(waitUntil([&] { return !embeddedIcon().empty(); }, 10));
  trayer_.reset();
  EXPECT_TRUE(waitUntil([&] { return statusLine().find(kNoTrayStatus) != std::string::npos; }, 8)) << statusLine();
  EXPECT_EQ(occurrences(readFile(log_), kNoTrayLog), 1u) << readFile(log_);

  startTrayer();
  EXPECT_TRUE(waitUntil([&] { return !embeddedIcon().empty(); }, 10)) << shell("xwininfo -root -tree").output;
  EXPECT_TRUE(program_->running());
}

TEST_F(TrayTest, AStatusNotifierHostThatComesLaterGetsTheItemAndOneThatLeavesIsSaid) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  EXPECT_TRUE(waitUntil([&] { return occurrences(readFile(log_), kNoTrayLog) == 1; })) << readFile(log_);

  // The host a panel brings after the program started (at login, the
  // program may start first): the item registers there; the next outcome
  // takes the line's place.
  host_ = std::make_unique<TrayHost>();
  ASSERT_TRUE(host_->ready());
  EXPECT_TRUE(host_->waitForItemOf(program_->pid(), 10));
  SessionRig::shared().bringToFront("FINDER");
  EXPECT_TRUE(waitUntil([&] { return statusLine().find(kNoTrayStatus) == std::string::npos; }, 8)) << statusLine();

  // The host leaves: said again, once.
  host_.reset();
  EXPECT_TRUE(waitUntil([&] { return statusLine().find(kNoTrayStatus) != std::string::npos; }, 8)) << statusLine();
  EXPECT_TRUE(waitUntil([&] { return occurrences(readFile(log_), kNoTrayLog) == 2; })) << readFile(log_);
  EXPECT_TRUE(program_->running());
}

// The window closed while a tray was there, then the tray leaves: with
// nowhere left to show the item, the window comes back with the reason, and
// closing it now ends the program. For either kind of tray.
class TrayLeavingTest : public TrayTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TrayLeavingTest, ATrayThatLeavesWhileTheWindowIsClosedBringsTheWindowBack) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  const bool xembed = GetParam() == "trayer";
  if (xembed) {
    startTrayer();
  } else {
    host_ = std::make_unique<TrayHost>();
    ASSERT_TRUE(host_->ready());
  }
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  if (xembed) ASSERT_TRUE(waitUntil([&] { return !embeddedIcon().empty(); }, 10));
  else ASSERT_TRUE(host_->waitForItemOf(program_->pid(), 10));

  const std::string closeWindow =
      "window=$(xdotool search --onlyvisible --name 'Velquin 设置' | head -n 1) && xdotool windowactivate --sync \"$window\""
      " && xdotool key alt+F4";
  ASSERT_EQ(shell(closeWindow).status, 0);
  ASSERT_TRUE(waitUntil([&] { return !windowShown(); })) << controls();
  ASSERT_TRUE(program_->running()) << readFile(log_);

  if (xembed) trayer_.reset();
  else host_.reset();
  EXPECT_TRUE(waitUntil([&] { return windowShown(); }, 8)) << "the window stayed hidden\n" << controls();
  EXPECT_TRUE(waitUntil([&] { return statusLine().find(kNoTrayStatus) != std::string::npos; }, 8)) << statusLine();
  EXPECT_EQ(occurrences(readFile(log_), kNoTrayLog), 1u) << readFile(log_);

  ASSERT_EQ(shell(closeWindow).status, 0);
  EXPECT_EQ(program_->waitForExit(5), 0) << "the program did not end with its window\n" << readFile(log_);
}

INSTANTIATE_TEST_SUITE_P(Trays, TrayLeavingTest, ::testing::Values("trayer", "sni"),
                         [](const ::testing::TestParamInfo<std::string>& tray) { return tray.param; });

TEST_F(TrayTest, AStartAtLoginShowsOnlyTheTrayItemUntilTheMenuOpensTheWindow) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  host_ = std::make_unique<TrayHost>();
  ASSERT_TRUE(host_->ready());
  startProgram("--background");
  // The item registers after the launch, which would have shown the window.
  ASSERT_TRUE(host_->waitForItemOf(program_->pid(), 20)) << readFile(log_);
  std::vector<TrayMenuEntry> menu;
  ASSERT_TRUE(waitUntil([&] { return (menu = host_->menu()).size() == 7; }));
  EXPECT_FALSE(windowShown()) << controls();

  // A second start at login finds it running and ends; no window opens.
  const CommandResult second = SessionRig::shared().runProgram("--background", 10);
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_FALSE(windowShown()) << controls();

  ASSERT_EQ(menu[3].label.toStdString(), "应用规则与输入法设置…");
  ASSERT_TRUE(host_->clickMenuEntry(menu[3].id));
  EXPECT_TRUE(waitUntil([&] { return windowShown(); })) << controls();
}

TEST_F(TrayTest, AStartAtLoginWithoutATrayOpensTheWindowWithTheReason) {
  ASSERT_TRUE(SessionRig::shared().storeConfiguration(kEnabled));
  startProgram("--background");
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 20)) << readFile(log_);
  EXPECT_TRUE(waitUntil([&] { return statusLine().find(kNoTrayStatus) != std::string::npos; })) << statusLine();
  EXPECT_EQ(occurrences(readFile(log_), kNoTrayLog), 1u) << readFile(log_);
}

}  // namespace
}  // namespace velquin::testing

int main(int argc, char** argv) {
  // The tray host is served by this event loop.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
