// A second program chosen while the refresh for the first is under way: the
// program the user chose last is the one in front once things settle, and it
// types with its rule's method. The race is made to happen every time: fcitx5
// is held (SIGSTOP) from just after the first program came to the front, so
// the refresh for it, once its select reaches fcitx5, is known to have found
// the first program in front; the user's choice of the second then lands
// before the refresh asks for its sync window, as the window manager carries
// it out first when the user is quick (about 0.12 s after the first).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

using namespace std::chrono_literals;

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string statusLine() {
  std::istringstream lines(shell("dbus-send --session --print-reply=literal --dest=org.velquin.Velquin "
                                 "/org/velquin/Inspector org.velquin.Inspector.Dump")
                               .output);
  for (std::string line; std::getline(lines, line);)
    if (line.find("NSTextField wrappingLabel") != std::string::npos) return line;
  return {};
}

// The user's choice of a window, as a pager or taskbar makes it (the EWMH
// request, source indication 2), and the active window, on a connection of
// the test's own.
class Desktop {
 public:
  Desktop() {
    connection_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    auto cookie = xcb_intern_atom(connection_, 0, 18, "_NET_ACTIVE_WINDOW");
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    activeAtom_ = reply->atom;
    std::free(reply);
  }
  ~Desktop() { xcb_disconnect(connection_); }

  void choose(const std::string& window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(std::stoul(window));
    message.type = activeAtom_;
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }
  std::string active() {
    auto cookie = xcb_get_property(connection_, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    std::string window = "0";
    if (reply && xcb_get_property_value_length(reply) == 4)
      window = std::to_string(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
    std::free(reply);
    return window;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t activeAtom_;
};

// Every call to fcitx5's controller on the session bus, as dbus-monitor
// prints it, counted.
class ControllerCalls {
 public:
  explicit ControllerCalls(const std::string& log)
      : log_(log),
        monitor_("stdbuf -oL dbus-monitor --session \"type='method_call',interface='org.fcitx.Fcitx.Controller1'\" > " +
                 log) {
    // Seen once it prints a call of the test's own.
    eventually([&] {
      shell("dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller "
            "org.fcitx.Fcitx.Controller1.CurrentInputMethod");
      return count() > 0;
    });
  }
  int count() const {
    int calls = 0;
    std::istringstream lines(fileText(log_));
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("method call")) ++calls;
    return calls;
  }

 private:
  std::string log_;
  Process monitor_;
};

// fcitx5 stopped while it lives; continued when it goes.
class HeldFcitx {
 public:
  HeldFcitx() {
    auto reply = shell("dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "
                       "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.fcitx.Fcitx5")
                     .output;
    // "   uint32 N"
    std::istringstream words(reply);
    std::string type;
    words >> type >> pid_;
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  ~HeldFcitx() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  HeldFcitx(const HeldFcitx&) = delete;
  HeldFcitx& operator=(const HeldFcitx&) = delete;
  bool held() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

TEST(SecondProgramTest, TheProgramChosenDuringTheRefreshForTheFirstEndsInFrontWithItsMethod) {
  SessionRig& rig = SessionRig::shared();
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "discord.desktop", "name": "Discord", "mode": "traditional"},
                {"bundleID": "wechat.desktop", "name": "WeChat", "mode": "simplified"},
                {"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  struct Try {
    const char* first;
    const char* second;
    const char* method;
  };
  const Try tries[] = {{"DISCORD", "WECHAT", "pinyin"}, {"WECHAT", "DISCORD", "chewing"},
                       {"DISCORD", "WECHAT", "pinyin"}, {"WECHAT", "DISCORD", "chewing"},
                       {"DISCORD", "WECHAT", "pinyin"}, {"WECHAT", "DISCORD", "chewing"}};
  Desktop desktop;
  int n = 0;
  for (const Try& t : tries) {
    SCOPED_TRACE("try " + std::to_string(++n) + ": " + t.first + " then " + t.second);
    const std::string log = rig.directory() + "/second-program-" + std::to_string(n);
    rig.resetClients({t.first, t.second, "FINDER"});
    Process program(std::string(VELQUIN_X11_BINARY) + " > " + log + ".log 2>&1");
    // The settings window it opens at a plain start, then the Files client
    // switched and verified: the program follows the front.
    ASSERT_TRUE(eventually([] { return !statusLine().empty(); }, 10)) << fileText(log + ".log");
    desktop.choose(rig.window("FINDER"));
    ASSERT_TRUE(eventually([&] { return statusLine().find("Files →") != std::string::npos; }, 10)) << statusLine();

    ControllerCalls calls(log + "-calls.log");
    const int before = calls.count();
    desktop.choose(rig.window(t.first));
    ASSERT_TRUE(eventually([&] { return desktop.active() == rig.window(t.first); }));
    {
      HeldFcitx fcitx;
      ASSERT_TRUE(fcitx.held());
      // The refresh for the first program has found it in front and waits
      // on its select.
      ASSERT_TRUE(eventually([&] { return calls.count() > before; })) << "no refresh for " << t.first;
      desktop.choose(rig.window(t.second));
      ASSERT_TRUE(eventually([&] { return desktop.active() == rig.window(t.second); }));
    }
    const std::string second = t.second == std::string("WECHAT") ? "WeChat →" : "Discord →";
    EXPECT_TRUE(eventually([&] { return statusLine().find(second) != std::string::npos; }, 6))
        << statusLine() << "; active " << desktop.active() << ", " << t.second << " is " << rig.window(t.second);
    EXPECT_EQ(desktop.active(), rig.window(t.second));
    auto focus = rig.focusedInputContext();
    EXPECT_EQ(focus.program + " " + focus.method, SessionRig::programOf(t.second) + " " + t.method);
  }
}

}  // namespace
}  // namespace velquin::session_testing
