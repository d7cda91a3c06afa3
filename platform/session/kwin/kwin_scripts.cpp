/*
 * Builds the source text of the two KWin scripts, with each value from the caller put in through
 * quoted() as a complete JavaScript literal.
 */
#include "platform/session/kwin/kwin_scripts.h"

namespace platform::session::kwin {

namespace {

// A JavaScript string literal; the values come from the bus (our own unique
// name, a window id KWin gave), but none may end the literal early.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up are copied unchanged; as negative chars they would
  // pass the test for control bytes.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string frontScript(const std::string& service) {
  const std::string target = quoted(service) + ", " + quoted(kCallbackPath) + ", " + quoted(kCallbackInterface);
  // The handlers are connected before the existing windows are listed, and the active window comes
  // last, after its own Window call. With none active, report stops at its null check.
  return "function report(method, client) {\n"
         "  if (!client) return;\n"
         "  callDBus(" + target + ", method, String(client.internalId),\n"
         "           String(client.desktopFileName || \"\"), String(client.resourceClass || \"\"), String(client.pid));\n"
         "}\n"
         "workspace.clientAdded.connect(function (client) { report(\"Window\", client); });\n"
         "workspace.clientActivated.connect(function (client) { report(\"Activated\", client); });\n"
         "workspace.clientRemoved.connect(function (client) {\n"
         "  if (client) callDBus(" + target + ", \"Removed\", String(client.internalId));\n"
         "});\n"
         "var clients = workspace.clientList();\n"
         "for (var i = 0; i < clients.length; ++i) report(\"Window\", clients[i]);\n"
         "report(\"Activated\", workspace.activeClient);\n";
}

std::string activationScript(const std::string& windowId) {
  // Compares ids in the String(internalId) form that frontScript reports; without a match the
  // active window stays as it is.
  return "var target = " + quoted(windowId) + ";\n" +
         "var clients = workspace.clientList();\n"
         "for (var i = 0; i < clients.length; ++i) {\n"
         "  if (String(clients[i].internalId) === target) {\n"
         "    workspace.activeClient = clients[i];\n"
         "    break;\n"
         "  }\n"
         "}\n";
}

}  // namespace platform::session::kwin
