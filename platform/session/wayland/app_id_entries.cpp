/*
 * Asks GIO for the entry of exactly the app_id's name and falls back to resolveApplication, with
 * the app_id standing in for both X11 class strings; an empty app_id resolves to nothing.
 */
#include "platform/session/wayland/app_id_entries.h"

#include <gio/gdesktopappinfo.h>

#include <memory>

namespace platform::session {

ResolvedApplication resolveAppId(const std::string& appId) {
  if (appId.empty()) return {};
  const std::string id = appId + ".desktop";
  std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(g_desktop_app_info_new(id.c_str()),
                                                                    &g_object_unref);
  if (info) {
    const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
    // An entry without a name is shown by its app_id.
    return ResolvedApplication{id, name && *name ? std::string(name) : appId};
  }
  WindowIdentity identity;
  identity.wmInstance = appId;
  identity.wmClass = appId;
  return resolveApplication(identity);
}

}  // namespace platform::session
