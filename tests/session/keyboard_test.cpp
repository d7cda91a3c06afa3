// The settings window as keyboard and assistive-tool users meet it: its
// accessible tree read by a real AT-SPI client (libatspi) on an accessibility
// bus of the test's own, and real key presses (XTest) with the focused
// accessible read back after each.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/user_defaults.h"
#include "tests/session/session_rig.h"

// Last: Xlib's macros (None, Status, Bool) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atspi/atspi.h>
#undef None
#undef Status
#undef Bool

namespace velquin::testing {
namespace {

using session_testing::eventually;
using session_testing::Process;
using session_testing::SessionRig;
using session_testing::shell;

// One accessible as the client sees it.
struct Node {
  std::string role;
  std::string name;
  bool focusable = false;
  bool focused = false;
  bool showing = false;
  int x = 0, y = 0, width = 0, height = 0;
  AtspiAccessible* object = nullptr;  // owned by the walk that found it
};

std::string take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Every accessible under `accessible`, in tree order. Holds a reference to
// each until it goes.
class Walk {
 public:
  explicit Walk(AtspiAccessible* root) { visit(static_cast<AtspiAccessible*>(g_object_ref(root)), 0); }
  ~Walk() {
    for (auto& node : nodes_) g_object_unref(node.object);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  const std::vector<Node>& nodes() const { return nodes_; }
  const Node* find(const std::string& role, const std::string& name) const {
    for (const auto& node : nodes_)
      if (node.role == role && node.name == name) return &node;
    return nullptr;
  }
  const Node* focused() const {
    for (const auto& node : nodes_)
      if (node.focused) return &node;
    return nullptr;
  }

 private:
  void visit(AtspiAccessible* accessible, int depth) {
    const std::string role = take(atspi_accessible_get_role_name(accessible, nullptr));
    Node node;
    node.role = role;
    node.name = take(atspi_accessible_get_name(accessible, nullptr));
    node.object = accessible;
    if (AtspiStateSet* states = atspi_accessible_get_state_set(accessible)) {
      node.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
      node.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
      node.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
      g_object_unref(states);
    }
    if (AtspiComponent* component = atspi_accessible_get_component_iface(accessible)) {
      if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        node.x = rect->x, node.y = rect->y, node.width = rect->width, node.height = rect->height;
        g_free(rect);
      }
      g_object_unref(component);
    }
    nodes_.push_back(node);
    // A table stands for its cells, a pop-up button for its list (which is
    // off screen until it opens).
    if (role == "table" || role == "combo box" || depth > 40) return;
    const gint count = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < count; ++i)
      if (AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr)) visit(child, depth + 1);
  }

  std::vector<Node> nodes_;
};

// Real key presses and clicks through the X server's XTest extension.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return display_ != nullptr; }
  void press(KeySym key, bool shift = false) {
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(display_, key);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    XSync(display_, False);
  }
  void doubleClick(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    for (int i = 0; i < 2; ++i) {
      XTestFakeButtonEvent(display_, 1, True, CurrentTime);
      XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    }
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// The controls of the settings window in reading order: AT-SPI role and name.
const std::vector<std::pair<std::string, std::string>> kControls = {
    {"check box", "自动切换"},      {"push button", "刷新输入法"},       {"combo box", "默认输入法"},
    {"combo box", "备用输入法"},    {"table", "应用规则"},               {"combo box", "规则使用的输入法"},
    {"push button", "添加应用…"}, {"push button", "修改所选规则"}, {"push button", "删除"},
};

class KeyboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SessionRig::shared();
    // The accessibility bus, announced on the rig's session bus; the
    // registry is started on it on demand.
    bus_ = new Process("/usr/libexec/at-spi-bus-launcher --launch-immediately");
    ready_ = eventually(
        [] {
          return shell("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress")
                     .status == 0;
        },
        10);
    if (ready_) ready_ = atspi_init() >= 0;
  }
  static void TearDownTestSuite() {
    atspi_exit();
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "no accessibility bus";
    ASSERT_TRUE(keyboard_.ready()) << "no X display";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      eventually([&] { return kill(pid_, 0) != 0; });
    }
  }

  // The program with `rules`, its bridge to the accessibility bus on.
  void start(const std::string& rules) {
    ASSERT_TRUE(SessionRig::shared().storeConfiguration(
        R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": )" + rules + "}"));
    pid_ = SessionRig::shared().startProgram("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    ASSERT_GT(pid_, 0) << "the program did not start";
    ASSERT_TRUE(eventually([&] { return (window_ = settingsWindow()) != nullptr; }, 10))
        << "the program's settings window is not on the accessibility bus";
  }

  // The program's frame titled "Velquin 设置" on the accessibility bus.
  AtspiAccessible* settingsWindow() {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps && !found; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!app) continue;
      if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid_) {
        const gint windows = atspi_accessible_get_child_count(app, nullptr);
        for (gint w = 0; w < windows && !found; ++w) {
          AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
          if (window && take(atspi_accessible_get_name(window, nullptr)) == "Velquin 设置") found = window;
          else if (window) g_object_unref(window);
        }
      }
      g_object_unref(app);
    }
    g_object_unref(desktop);
    if (window_ && found) g_object_unref(window_);
    return found;
  }

  // The focused control's role and name once it is `expected` (or whatever
  // it is after 5 s).
  std::pair<std::string, std::string> focusAfter(KeySym key, bool shift,
                                                 const std::pair<std::string, std::string>& expected) {
    keyboard_.press(key, shift);
    std::pair<std::string, std::string> seen;
    eventually([&] {
      Walk walk(window_);
      const Node* node = walk.focused();
      seen = node ? std::make_pair(node->role, node->name) : std::make_pair(std::string(), std::string());
      return seen == expected;
    });
    return seen;
  }

  // Tab until `control` has the focus; false when it never gets it.
  bool tabTo(const std::pair<std::string, std::string>& control) {
    for (std::size_t i = 0; i <= kControls.size() + 2; ++i) {
      {
        Walk walk(window_);
        const Node* node = walk.focused();
        if (node && node->role == control.first && node->name == control.second) return true;
      }
      const std::string before = focusedName();
      keyboard_.press(XK_Tab);
      eventually([&] { return focusedName() != before; });
    }
    return false;
  }

  std::string focusedName() {
    Walk walk(window_);
    const Node* node = walk.focused();
    return node ? node->role + " " + node->name : std::string();
  }

  // The screen's colour at (x, y): red, green, blue.
  static std::array<int, 3> pixel(int x, int y) {
    const auto out = shell("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                           " -depth 8 txt:- | tail -n1").output;
    std::array<int, 3> rgb{-1, -1, -1};
    const auto open = out.find('(');
    if (open != std::string::npos) std::sscanf(out.c_str() + open, "(%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]);
    return rgb;
  }
  // Whether the focus ring is drawn just left of the control: a blue that
  // the window's grey background is not.
  bool ringLeftOf(const Node& control) {
    const auto [r, g, b] = pixel(control.x - 2, control.y + control.height / 2);
    return b > r + 40 && b > g;
  }

  nlohmann::json storedRules() {
    platform::UserDefaults::resetForTesting();
    auto data = platform::UserDefaults::standardUserDefaults()->dataForKey("configuration.v1");
    if (!data) return nlohmann::json();
    return nlohmann::json::parse(data->begin(), data->end(), nullptr, false).value("rules", nlohmann::json());
  }

  static std::vector<std::string> ruleNames(const nlohmann::json& rules) {
    std::vector<std::string> names;
    for (const auto& rule : rules) names.push_back(rule.value("name", ""));
    return names;
  }

  // The table's selected row as the program holds it (the retained dump).
  static long selectedRow() {
    const std::string dump = SessionRig::inspect("Dump");
    const auto at = dump.find("NSTableView");
    const auto field = dump.find("selectedRow=", at);
    return at == std::string::npos || field == std::string::npos ? -2 : std::atol(dump.c_str() + field + 12);
  }

  static constexpr const char* kThreeRules = R"([
      {"bundleID": "a.desktop", "name": "Alpha", "mode": "traditional"},
      {"bundleID": "b.desktop", "name": "Beta", "mode": "simplified"},
      {"bundleID": "c.desktop", "name": "Gamma", "mode": "traditional"}])";

  static Process* bus_;
  static bool ready_;
  Keyboard keyboard_;
  AtspiAccessible* window_ = nullptr;
  int pid_ = -1;
};

Process* KeyboardTest::bus_ = nullptr;
bool KeyboardTest::ready_ = false;

// Every control is on the accessibility bus with its role and name, every
// focusable accessible has a name, and nothing shown reaches past the window.
TEST_F(KeyboardTest, EveryControlHasItsRoleAndNameOnTheAccessibilityBus) {
  start(kThreeRules);
  Walk walk(window_);
  std::string seen;
  for (const auto& node : walk.nodes()) seen += "\n  " + node.role + " \"" + node.name + "\"";
  for (const auto& [role, name] : kControls)
    EXPECT_NE(walk.find(role, name), nullptr) << role << " \"" << name << "\" is not among:" << seen;
  const Node& frame = walk.nodes().front();
  ASSERT_GT(frame.width, 0);
  for (const auto& node : walk.nodes()) {
    if (node.focusable) {
      EXPECT_FALSE(node.name.empty()) << "a " << node.role << " without a name";
    }
    if (!node.showing || node.width <= 0 || &node == &frame) continue;
    EXPECT_TRUE(node.x >= frame.x && node.y >= frame.y && node.x + node.width <= frame.x + frame.width &&
                node.y + node.height <= frame.y + frame.height)
        << node.role << " \"" << node.name << "\" at " << node.x << "," << node.y << " " << node.width << "x"
        << node.height << " reaches past the window at " << frame.x << "," << frame.y << " " << frame.width << "x"
        << frame.height;
  }
}

// Tab and Shift+Tab go round every control in reading order, through the
// table and out of it; a row is selected first (End, Home in the table) so that
// the rule buttons are enabled.
TEST_F(KeyboardTest, TabAndShiftTabReachEveryControlInReadingOrder) {
  start(kThreeRules);
  ASSERT_TRUE(tabTo({"table", "应用规则"})) << "Tab never reached the rules table";
  keyboard_.press(XK_End);
  keyboard_.press(XK_Home);
  ASSERT_TRUE(eventually([] { return selectedRow() == 0; })) << "End, Home in the table did not select the first row";

  const std::size_t table = 4;
  for (std::size_t step = 1; step <= kControls.size(); ++step) {
    const auto& expected = kControls[(table + step) % kControls.size()];
    EXPECT_EQ(focusAfter(XK_Tab, false, expected), expected) << "Tab number " << step << " from the table";
  }
  for (std::size_t step = 1; step <= kControls.size(); ++step) {
    const auto& expected = kControls[(table + kControls.size() - step) % kControls.size()];
    EXPECT_EQ(focusAfter(XK_Tab, true, expected), expected) << "Shift+Tab number " << step << " from the table";
  }

  // The focus is visible: a ring around the focused control, gone when the
  // focus moves on.
  ASSERT_TRUE(tabTo({"push button", "添加应用…"}));
  Walk walk(window_);
  const Node* add = walk.find("push button", "添加应用…");
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(eventually([&] { return ringLeftOf(*add); })) << "no focus ring around 添加应用…";
  keyboard_.press(XK_Tab);
  EXPECT_TRUE(eventually([&] { return !ringLeftOf(*add); })) << "the focus ring stayed on 添加应用…";
}

// Delete removes the selected rule, as 删除 does, and the selection stays
// on the same row, which now holds the next rule; on the last row it goes.
TEST_F(KeyboardTest, DeleteRemovesTheSelectedRuleAndTheSelectionStaysInPlace) {
  start(kThreeRules);
  ASSERT_TRUE(tabTo({"table", "应用规则"}));
  keyboard_.press(XK_Home);
  keyboard_.press(XK_Down);
  ASSERT_TRUE(eventually([] { return selectedRow() == 1; })) << selectedRow();

  keyboard_.press(XK_Delete);
  ASSERT_TRUE(eventually([&] { return ruleNames(storedRules()) == std::vector<std::string>{"Alpha", "Gamma"}; }))
      << storedRules().dump();
  EXPECT_EQ(selectedRow(), 1);
  Walk walk(window_);
  const Node* tableNode = walk.find("table", "应用规则");
  ASSERT_NE(tableNode, nullptr);
  AtspiTable* tableIface = atspi_accessible_get_table_iface(tableNode->object);
  ASSERT_NE(tableIface, nullptr);
  EXPECT_TRUE(eventually([&] { return atspi_table_is_row_selected(tableIface, 1, nullptr); }))
      << "the row the program holds as selected is not shown selected";
  EXPECT_FALSE(atspi_table_is_row_selected(tableIface, 0, nullptr));
  EXPECT_EQ(focusAfter(XK_Tab, true, {"combo box", "备用输入法"}), std::make_pair(std::string("combo box"), std::string("备用输入法")))
      << "the focus left the table with the deletion";
  keyboard_.press(XK_Tab);

  // Backspace is Delete too; the last row's deletion leaves no selection.
  ASSERT_TRUE(eventually([&] {
    Walk again(window_);
    return again.focused() && again.focused()->role == "table";
  }));
  keyboard_.press(XK_BackSpace);
  ASSERT_TRUE(eventually([&] { return ruleNames(storedRules()) == std::vector<std::string>{"Alpha"}; }))
      << storedRules().dump();
  EXPECT_TRUE(eventually([&] { return !atspi_table_is_row_selected(tableIface, 0, nullptr); }));
  // Delete without a selection: once the Shift+Tab after it has been
  // handled, so has the Delete.
  keyboard_.press(XK_Delete);
  EXPECT_EQ(focusAfter(XK_Tab, true, {"combo box", "备用输入法"}).second, "备用输入法");
  EXPECT_EQ(ruleNames(storedRules()), std::vector<std::string>{"Alpha"}) << "Delete without a selected rule removed one";
  g_object_unref(tableIface);
}

// A double-click on a row edits it as 修改所选规则 does: the rule takes the
// variant chosen below the table.
TEST_F(KeyboardTest, ADoubleClickOnARowChangesItsRuleToTheChosenVariant) {
  start(kThreeRules);
  ASSERT_TRUE(tabTo({"table", "应用规则"}));
  keyboard_.press(XK_End);
  keyboard_.press(XK_Home);
  ASSERT_TRUE(eventually([] { return selectedRow() == 0; }));
  // Alpha is traditional; the mode picker follows it, then is set to the
  // default variant with the keyboard.
  ASSERT_TRUE(tabTo({"combo box", "规则使用的输入法"}));
  keyboard_.press(XK_Up);
  ASSERT_TRUE(eventually([] { return SessionRig::inspect("Dump").find("accessibilityLabel=\"规则使用的输入法\"") != std::string::npos &&
                                     SessionRig::inspect("Dump").find("items=2 selected=0") != std::string::npos; }));

  Walk walk(window_);
  const Node* tableNode = walk.find("table", "应用规则");
  ASSERT_NE(tableNode, nullptr);
  AtspiTable* tableIface = atspi_accessible_get_table_iface(tableNode->object);
  ASSERT_NE(tableIface, nullptr);
  AtspiAccessible* cell = atspi_table_get_accessible_at(tableIface, 0, 0, nullptr);
  ASSERT_NE(cell, nullptr);
  AtspiComponent* component = atspi_accessible_get_component_iface(cell);
  ASSERT_NE(component, nullptr);
  AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  ASSERT_NE(rect, nullptr);
  keyboard_.doubleClick(rect->x + rect->width / 2, rect->y + rect->height / 2);
  EXPECT_TRUE(eventually([&] {
    const auto rules = storedRules();
    return rules.size() == 3 && rules[0].value("mode", "") == "simplified";
  })) << storedRules().dump();
  g_free(rect);
  g_object_unref(component);
  g_object_unref(cell);
  g_object_unref(tableIface);
}

}  // namespace
}  // namespace velquin::testing
