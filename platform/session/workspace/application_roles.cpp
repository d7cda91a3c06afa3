// The scripted runs' roles on a Linux desktop, as desktop-entry ids: GNOME's
// file manager and terminal, Debian's Firefox, and the ids Discord's and
// WeChat's packages install.
#include "platform/workspace/application_roles.h"

namespace platform::roles {

std::string finder() { return "org.gnome.Nautilus.desktop"; }
std::string terminal() { return "org.gnome.Terminal.desktop"; }
std::string safari() { return "firefox-esr.desktop"; }
std::string discord() { return "discord.desktop"; }
std::string weChat() { return "wechat.desktop"; }

}  // namespace platform::roles
