/*
 * Matches what a window says of itself to an installed desktop entry, and lists the entries a menu
 * can offer. A declared id is taken at its word without a scan; otherwise one list of the
 * installed entries is searched by class and instance, from the strictest test to the loosest, and
 * a window that matches none is known by a program identifier. Both scans copy GLib's strings
 * before freeing the list that owns them, so no result points into GLib. Nothing is kept between
 * calls.
 */
#include "platform/session/workspace/desktop_entries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <memory>
#include <vector>

namespace platform::session {

namespace {

constexpr std::string_view kSuffix = ".desktop";

// Hints come with or without the suffix: "org.gnome.Terminal" and "org.gnome.Terminal.desktop"
// both give the latter.
std::string withSuffix(std::string id) {
  if (!id.ends_with(kSuffix)) id += kSuffix;
  return id;
}

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a
  // signed char gives bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Entry {
  std::string id;
  std::string name;
  std::string startupWMClass;
};

std::vector<Entry> installedEntries() {
  std::vector<Entry> entries;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    auto* info = G_APP_INFO(item->data);
    if (!G_IS_DESKTOP_APP_INFO(info)) continue;
    const char* id = g_app_info_get_id(info);
    if (!id) continue;
    const char* name = g_app_info_get_name(info);
    const char* wmClass = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info));
    entries.push_back(Entry{id, name ? name : "", wmClass ? wmClass : ""});
  }
  g_list_free_full(all, g_object_unref);
  return entries;
}

// Nothing when no entry has this id or GLib cannot load it; the caller then names the window by
// its class.
std::optional<std::string> installedName(const std::string& id) {
  std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(g_desktop_app_info_new(id.c_str()),
                                                                    &g_object_unref);
  if (!info) return std::nullopt;
  const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
  if (!name) return std::nullopt;
  return std::string(name);
}

// The result points into `entries`, so it holds only while that vector lives unchanged.
template <typename Pred>
const Entry* findEntry(const std::vector<Entry>& entries, Pred pred) {
  auto found = std::find_if(entries.begin(), entries.end(), pred);
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

ResolvedApplication resolveApplication(const WindowIdentity& window) {
  std::optional<std::string> fallbackName = window.wmClass;
  // An empty class counts as none, so that the name comes back absent and not blank.
  if (fallbackName && fallbackName->empty()) fallbackName.reset();

  // The first non-empty hint decides, even when its entry is not installed: the id is returned all
  // the same, with the class as its name.
  for (const auto& declared : {window.gtkApplicationId, window.kdeDesktopFile}) {
    if (!declared || declared->empty()) continue;
    std::string id = withSuffix(*declared);
    auto name = installedName(id);
    return ResolvedApplication{id, name ? name : fallbackName};
  }

  const auto entries = installedEntries();
  // Empty names must stay out: an entry without StartupWMClass is stored with "" and would match
  // one.
  std::vector<std::string> names;
  for (const auto& candidate : {window.wmClass, window.wmInstance})
    if (candidate && !candidate->empty()) names.push_back(*candidate);

  // Each pass tries the class and then the instance before a looser test begins, and a match stops
  // the rest. An instance equal to some StartupWMClass thus beats a class equal to a file name.
  const Entry* match = nullptr;
  for (const auto& name : names)
    if (!match) match = findEntry(entries, [&](const Entry& e) { return e.startupWMClass == name; });
  for (const auto& name : names)
    if (!match) match = findEntry(entries, [&](const Entry& e) { return e.id == withSuffix(name); });
  // Class "Firefox" finds "firefox.desktop" only here, since the pass above compares case.
  for (const auto& name : names)
    if (!match) match = findEntry(entries, [&](const Entry& e) { return lower(e.id) == lower(withSuffix(name)); });

  if (!match) {
    auto program = programIdentifier(window);
    return ResolvedApplication{program, program ? programNameOf(*program) : fallbackName};
  }
  return ResolvedApplication{match->id, match->name.empty() ? fallbackName : match->name};
}

namespace {

std::string text(const char* value) { return value ? value : ""; }

}  // namespace

std::optional<std::string> programIdentifier(const WindowIdentity& window) {
  if (window.wmClass && !window.wmClass->empty()) return std::string(kWindowClassPrefix) + *window.wmClass;
  if (window.executable && !window.executable->empty()) return std::string(kExecutablePrefix) + *window.executable;
  return std::nullopt;
}

std::vector<LaunchableApplication> launchableApplications() {
  std::vector<LaunchableApplication> applications;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    auto* info = G_APP_INFO(item->data);
    if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info)) continue;
    auto* desktop = G_DESKTOP_APP_INFO(info);
    const char* id = g_app_info_get_id(info);
    const char* path = g_desktop_app_info_get_filename(desktop);
    if (!id || !path) continue;
    // The entry's own Name, as a rule made from it is named (GLib's name of a
    // nameless entry is a placeholder of its own).
    std::unique_ptr<char, decltype(&g_free)> name(g_desktop_app_info_get_locale_string(desktop, "Name"), &g_free);
    // A null from GLib becomes an empty string through text(); building a std::string from null is
    // undefined.
    LaunchableApplication app{id, path, text(name.get()),
                              text(g_desktop_app_info_get_generic_name(desktop)), {}, {}};
    if (const char* const* keywords = g_desktop_app_info_get_keywords(desktop))
      for (; *keywords; ++keywords) app.keywords.emplace_back(*keywords);
    if (GIcon* icon = g_app_info_get_icon(info)) {
      if (G_IS_THEMED_ICON(icon)) {
        // A themed icon lists its names in order of preference, so the first is taken.
        if (const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon)); names && *names)
          app.icon = *names;
      } else if (G_IS_FILE_ICON(icon)) {
        // The path is a fresh allocation to be freed here; it is null for a file without a local
        // path, which leaves the icon empty.
        if (char* file = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
          app.icon = file;
          g_free(file);
        }
      }
    }
    applications.push_back(std::move(app));
  }
  g_list_free_full(all, g_object_unref);
  return applications;
}

}  // namespace platform::session
