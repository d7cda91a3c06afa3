// The real-session program as a process on a private KWin (KDE Plasma's
// compositor, `kwin_wayland --virtual`) with fcitx5 started by KWin as its
// input method, as Plasma starts it, and real clients: the modes, and the
// input session refresh with a real client in front. What a client types
// with is read from fcitx5: the method of the input context that has the
// focus, and whose it is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/session/kwin/kwin_session.h"
#include "tests/session/session_rig.h"
#include "tests/session/wayland/program_on_wayland.h"

namespace velquin::session_testing {
namespace {

class ProgramOnKWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session.missing().empty()) GTEST_SKIP() << session.missing();
    static const bool clients = session.startClients();
    ASSERT_TRUE(clients) << "the rig's clients did not start";
    // Whichever client KWin gave the focus last: its input context has fcitx5's.
    ASSERT_TRUE(eventually([&] { return focusedInputContext().program != "-"; }))
        << "no input context has fcitx5's focus";
    front = focusedInputContext();
    ASSERT_TRUE(selectInFcitx5("keyboard-us"));
  }

  bool typesWith(const std::string& method) {
    auto focus = focusedInputContext();
    return focus.program == front.program && focus.method == method;
  }

  // The lines the front client confirmed: the GTK program's ("N: TEXT", N
  // its window, given as TEXT) or foot's.
  std::vector<std::string> typed() {
    std::istringstream file(
        shell("cat " + session.directory() + (front.program.empty() ? "/TERMINAL.typed" : "/NOTES.log")).output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
      lines.push_back(!front.program.empty() && line.size() > 3 && line[1] == ':' ? line.substr(3) : line);
    return lines;
  }

  KWinSession& session = KWinSession::shared();
  InputFocus front;
};

TEST_F(ProgramOnKWin, TheModesThatNeedNoWindowServeTheSession) {
  auto listed = runProgram("--list-sources");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output, "keyboard-us\tKeyboard - English (US)\npinyin\tPinyin\nchewing\tChewing\n");
  auto privacy = runProgram("--privacy-test");
  EXPECT_EQ(privacy.status, 0);
  EXPECT_EQ(privacy.output, "PASS: sandbox blocked outbound socket with EPERM, including loopback\n");
  auto selected = runProgram("--select-baseline chewing");
  EXPECT_EQ(selected.status, 0) << selected.output;
  EXPECT_TRUE(eventually([&] { return typesWith("chewing"); }))
      << "\"" << focusedInputContext().program << "\" types with " << focusedInputContext().method;
  // And the client really types with it: "su3" is 你 in Chewing, Return choosing it.
  const std::size_t before = typed().size();
  ASSERT_TRUE(session.type("su3\n\n"));
  EXPECT_TRUE(eventually([&] { return typed().size() > before; })) << "nothing typed";
  EXPECT_EQ(typed().back(), "你");
}

// The refresh through the program's own window on KWin: the client in front
// before it types with the method after it.
TEST_F(ProgramOnKWin, SelectSessionMakesTheClientInFrontTypeWithTheMethod) {
  auto refreshed = runProgram("--select-session pinyin");
  EXPECT_EQ(refreshed.status, 0) << refreshed.output;
  // Nothing said but Qt's note on the rig's runtime directory, which belongs
  // to the rig's user and not to the test's.
  std::string said = refreshed.output;
  if (said.starts_with("QStandardPaths: runtime directory")) said.erase(0, said.find('\n') + 1);
  EXPECT_EQ(said, "");
  EXPECT_TRUE(eventually([&] { return typesWith("pinyin"); }))
      << "\"" << focusedInputContext().program << "\" types with " << focusedInputContext().method;
}

}  // namespace
}  // namespace velquin::session_testing
