// Typing on KWin, which offers no virtual-keyboard protocol (wtype's): key
// presses through KWin's fake input (org_kde_kwin_fake_input), as evdev key
// codes on KWin's own keyboard and keymap (us). KWin offers the interface
// only to a program whose desktop entry names it in X-KDE-Wayland-Interfaces
// (the KWin rig writes one for this program).
//   kwin_typist TEXT...   types each TEXT (lower-case letters, digits, space;
//                         "\n" for Return) with DELAY ms between keys
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void announced(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void removed(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kListener{announced, removed};

// The evdev code of a character on a us keyboard; 0 for one it cannot type.
uint32_t keyOf(char c) {
  static const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint32_t firsts[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
  for (int row = 0; row < 4; ++row)
    if (const char* at = std::strchr(rows[row], c); at && c) return firsts[row] + static_cast<uint32_t>(at - rows[row]);
  if (c == ' ') return KEY_SPACE;
  if (c == '\n') return KEY_ENTER;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "kwin_typist: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, nullptr);
  wl_display_roundtrip(display);
  if (!fakeInput) {
    std::fprintf(stderr, "kwin_typist: the compositor offers this program no fake input (version 4)\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "kwin_typist", "typing in the tests' private session");
  for (int i = 1; i < argc; ++i) {
    for (const char* c = argv[i]; *c; ++c) {
      const uint32_t key = keyOf(*c);
      if (!key) {
        std::fprintf(stderr, "kwin_typist: cannot type '%c'\n", *c);
        return 2;
      }
      org_kde_kwin_fake_input_keyboard_key(fakeInput, key, WL_KEYBOARD_KEY_STATE_PRESSED);
      org_kde_kwin_fake_input_keyboard_key(fakeInput, key, WL_KEYBOARD_KEY_STATE_RELEASED);
      wl_display_roundtrip(display);
      usleep(25 * 1000);
    }
  }
  wl_display_disconnect(display);
  return 0;
}
