// Application bundles on a Linux desktop are desktop entries: the identifier
// is the desktop-entry id, the display name the localized Name, the bundle
// name the plain Name. Read with GLib's key-file parser.
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/session/workspace/program_identifier.h"

namespace platform {

namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

std::optional<std::string> stringValue(GKeyFile* file, const char* key, bool localized) {
  GText value(localized ? g_key_file_get_locale_string(file, kGroup, key, nullptr, nullptr)
                        : g_key_file_get_string(file, kGroup, key, nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

bool booleanValue(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  return value;
}

// The desktop-entry id, as the workspace reports the application in front:
// the path below an XDG data directory's "applications" folder with "/"
// turned into "-" (e.g. "org.gnome.Terminal.desktop"); a file elsewhere is
// known by its file name.
std::string desktopEntryID(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> roots{std::filesystem::path(g_get_user_data_dir()) / "applications"};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
    roots.push_back(std::filesystem::path(*dir) / "applications");
  const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
  std::string relative = absolute.filename().string();
  for (const auto& root : roots) {
    const auto below = absolute.lexically_relative(root.lexically_normal());
    if (!below.empty() && *below.begin() != "..") {
      relative = below.generic_string();
      break;
    }
  }
  for (char& c : relative)
    if (c == '/') c = '-';
  return relative;
}

}  // namespace

std::optional<Bundle> Bundle::initWithURL(const std::filesystem::path& bundlePath) {
  // A program without a desktop entry, as the application chooser hands it
  // on: its identifier stands for it, and names it.
  if (auto name = session::programNameOf(bundlePath.string()))
    return fromInfoDictionary({{"CFBundleIdentifier", bundlePath.string()}, {"CFBundleName", *name}}, bundlePath);
  if (bundlePath.extension() != ".desktop") return std::nullopt;
  std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file.get(), bundlePath.c_str(), G_KEY_FILE_NONE, &error)) {
    g_error_free(error);
    return std::nullopt;
  }
  // Only applications; an entry marked Hidden counts as deleted.
  if (stringValue(file.get(), G_KEY_FILE_DESKTOP_KEY_TYPE, false) != G_KEY_FILE_DESKTOP_TYPE_APPLICATION)
    return std::nullopt;
  if (booleanValue(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN)) return std::nullopt;
  std::map<std::string, std::string> values{{"CFBundleIdentifier", desktopEntryID(bundlePath)}};
  if (auto name = stringValue(file.get(), G_KEY_FILE_DESKTOP_KEY_NAME, true)) values["CFBundleDisplayName"] = *name;
  if (auto name = stringValue(file.get(), G_KEY_FILE_DESKTOP_KEY_NAME, false)) values["CFBundleName"] = *name;
  return fromInfoDictionary(values, bundlePath);
}

// The launchable entries, as the application chooser offers them: what GLib
// takes for an application (Type=Application, not Hidden, TryExec found) that
// is also shown here (not NoDisplay, OnlyShowIn/NotShowIn).
std::optional<std::string> Bundle::whyNotAddable(const std::filesystem::path& bundlePath) {
  const std::string path = bundlePath.string();
  if (session::programNameOf(path)) return std::nullopt;
  const std::string file = bundlePath.filename().string();
  if (bundlePath.extension() != ".desktop") return "“" + file + "”不是桌面文件";
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), &g_key_file_free);
  if (!g_key_file_load_from_file(keys.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
    return "“" + file + "”无法读取，或不是桌面文件";
  auto value = [&](const char* key) {
    std::unique_ptr<gchar, decltype(&g_free)> v(
        g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr), &g_free);
    return v ? std::optional<std::string>(v.get()) : std::nullopt;
  };
  if (value(G_KEY_FILE_DESKTOP_KEY_TYPE) != G_KEY_FILE_DESKTOP_TYPE_APPLICATION)
    return "“" + file + "”不是应用（Type=" + value(G_KEY_FILE_DESKTOP_KEY_TYPE).value_or("") + "）";
  if (value(G_KEY_FILE_DESKTOP_KEY_HIDDEN) == "true") return "“" + file + "”已被删除（Hidden=true）";
  if (value(G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY) == "true") return "“" + file + "”不在应用菜单中（NoDisplay=true）";
  std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
      g_desktop_app_info_new_from_filename(path.c_str()), &g_object_unref);
  if (!info) {
    if (auto tryExec = value(G_KEY_FILE_DESKTOP_KEY_TRY_EXEC))
      return "“" + file + "”的程序未安装（TryExec=" + *tryExec + "）";
    return "“" + file + "”不是可启动的应用";
  }
  if (!g_app_info_should_show(G_APP_INFO(info.get()))) return "“" + file + "”不在当前桌面显示（OnlyShowIn/NotShowIn）";
  return std::nullopt;
}

}  // namespace platform
