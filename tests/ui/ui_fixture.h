// A launched controller on a fresh desktop, and what the menu bar and
// settings window suites need around it: finding controls the way a user sees
// them, counting the writes of the stored configuration, and small .app
// bundles to add.
#pragma once

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/configuration.h"
#include "model/store.h"
#include "platform/appkit/appkit.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/user_defaults.h"
#include "switching/app_delegate.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace velquin {

inline void PrintTo(const Rule& rule, std::ostream* out) {
  *out << "{" << rule.bundleID << ", \"" << rule.name << "\", " << rawValue(rule.mode) << "}";
}

namespace testing {

// Every write of the stored configuration, in order, whichever connection
// makes it. The defaults keep each value as one row of their SQLite table;
// triggers on that table copy each written configuration value aside, so a
// test sees how many saves an action made and what each one wrote, not only
// the last state.
class SaveLog {
 public:
  SaveLog() {
    // Lets the defaults create their database and table first.
    auto made = platform::UserDefaults::standardUserDefaults()->setString("x", "velquin.tests.probe");
    EXPECT_TRUE(made) << "the defaults database could not be created";
    exec(
        "CREATE TABLE IF NOT EXISTS test_saves (value BLOB);"
        "CREATE TRIGGER IF NOT EXISTS test_save_inserted AFTER INSERT ON defaults"
        " WHEN NEW.key = 'configuration.v1' BEGIN INSERT INTO test_saves VALUES (NEW.value); END;"
        "CREATE TRIGGER IF NOT EXISTS test_save_updated AFTER UPDATE ON defaults"
        " WHEN NEW.key = 'configuration.v1' BEGIN INSERT INTO test_saves VALUES (NEW.value); END;");
  }

  // The configurations written so far, decoded.
  std::vector<Configuration> saves() const {
    std::vector<Configuration> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(platform::UserDefaults::databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
      ADD_FAILURE() << "cannot open the defaults database";
      sqlite3_close(db);
      return out;
    }
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM test_saves ORDER BY rowid", -1, &select, nullptr);
    while (select && sqlite3_step(select) == SQLITE_ROW) {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 0));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 0));
      auto decoded = Configuration::decodeJSON(std::span<const std::uint8_t>(bytes, size));
      if (!decoded) {
        ADD_FAILURE() << "a saved configuration does not decode: " << decoded.error().localizedDescription;
        continue;
      }
      out.push_back(*decoded);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return out;
  }
  std::size_t count() const { return saves().size(); }

 private:
  static void exec(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(platform::UserDefaults::databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }
};

// The Info.plist of an application fixture; absent keys are left out.
struct AppInfo {
  std::optional<std::string> identifier;
  std::optional<std::string> displayName;
  std::optional<std::string> name;
};

enum class PlistFormat { xml, binary };

inline std::string infoPlistBytes(const AppInfo& info, PlistFormat format) {
  plist_t dict = plist_new_dict();
  if (info.identifier) plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(info.identifier->c_str()));
  if (info.displayName) plist_dict_set_item(dict, "CFBundleDisplayName", plist_new_string(info.displayName->c_str()));
  if (info.name) plist_dict_set_item(dict, "CFBundleName", plist_new_string(info.name->c_str()));
  char* bytes = nullptr;
  uint32_t length = 0;
  std::string out;
  if (format == PlistFormat::binary) {
    plist_to_bin(dict, &bytes, &length);
    out.assign(bytes, length);
    plist_to_bin_free(bytes);
  } else {
    plist_to_xml(dict, &bytes, &length);
    out.assign(bytes, length);
    plist_to_xml_free(bytes);
  }
  plist_free(dict);
  return out;
}

// A controller launched the way the entry point launches it, normal launch.
class LaunchedTest : public FreshDesktopTest {
 protected:
  void TearDown() override {
    controller.reset();
    FreshDesktopTest::TearDown();
  }

  // A new desktop, HOME and controller, for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }

  // Stores `configuration` first, as an earlier run would have.
  void launch(const std::optional<Configuration>& stored = std::nullopt) {
    if (stored) {
      ASSERT_TRUE(Store().save(*stored));
    }
    platform::ProcessInfo::processInfo().setArguments({"velquin"});
    controller = AppDelegate::create();
    platform::Application::sharedApplication().setDelegate(controller);
    platform::Application::sharedApplication().finishLaunching();
    ASSERT_TRUE(controller->window);
    ASSERT_TRUE(controller->item);
  }

  platform::Application& application() { return platform::Application::sharedApplication(); }
  platform::Menu& menu() { return *controller->item->menu(); }
  std::string statusTitle() { return controller->item->button()->title(); }

  // The stored configuration as the next launch would read it.
  Configuration stored() {
    auto loaded = Store().load();
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : Configuration{};
  }

  // The first view of the settings window, in tree order, that `match` accepts.
  template <typename T>
  std::shared_ptr<T> find(const std::function<bool(const T&)>& match) {
    std::function<std::shared_ptr<T>(const std::shared_ptr<platform::View>&)> walk =
        [&](const std::shared_ptr<platform::View>& view) -> std::shared_ptr<T> {
      if (auto typed = std::dynamic_pointer_cast<T>(view); typed && match(*typed)) return typed;
      for (const auto& subview : view->subviews())
        if (auto found = walk(subview)) return found;
      return nullptr;
    };
    return walk(controller->window->contentView());
  }
  // A push button of the settings window by its title.
  platform::Button& button(const std::string& title) {
    auto found = find<platform::Button>([&](const platform::Button& b) { return b.title() == title; });
    if (!found) throw std::runtime_error("no button titled " + title);
    return *found;
  }
  platform::Button& refreshButton() {
    auto found = find<platform::Button>([](const platform::Button& b) { return b.action() == "refreshClicked"; });
    if (!found) throw std::runtime_error("no refresh button");
    return *found;
  }

  // Titles and represented objects of a pop-up's items, "title=object".
  static std::vector<std::string> items(const platform::PopUpButton& popUp) {
    std::vector<std::string> out;
    for (const auto& item : popUp.itemArray())
      out.push_back(item->title() + (item->representedObject() ? "=" + *item->representedObject() : ""));
    return out;
  }

  // An .app folder under HOME/Applications with Contents/Info.plist holding `bytes`.
  std::filesystem::path app(const std::string& fileName, const std::string& bytes) {
    auto root = home->path() / "Applications" / fileName;
    std::filesystem::create_directories(root / "Contents");
    std::ofstream(root / "Contents/Info.plist", std::ios::binary) << bytes;
    return root;
  }
  std::filesystem::path app(const std::string& fileName, const AppInfo& info,
                            PlistFormat format = PlistFormat::xml) {
    return app(fileName, infoPlistBytes(info, format));
  }

  // Presses "添加应用…" and answers the panel with `paths`.
  void addApplications(const std::vector<std::filesystem::path>& paths) {
    ASSERT_TRUE(button("添加应用…").performClick());
    auto panel = platform::OpenPanel::current();
    ASSERT_TRUE(panel) << "no open panel came up";
    ASSERT_TRUE(panel->answer(paths));
  }

  std::vector<Rule> rules() const { return controller->config.rules; }

  std::shared_ptr<AppDelegate> controller;
};

}  // namespace testing
}  // namespace velquin
