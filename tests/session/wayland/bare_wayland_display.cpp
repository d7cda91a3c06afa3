// A Wayland display that offers no global at all: a session whose compositor
// gives this program neither the foreign-toplevel protocol nor KWin's
// scripting. Listens on SOCKET (a name in $XDG_RUNTIME_DIR), says "ready"
// once it does, and serves until it is ended.
//   bare_wayland_display SOCKET
#include <wayland-server-core.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_wayland_display SOCKET\n");
    return 2;
  }
  wl_display* display = wl_display_create();
  if (!display || wl_display_add_socket(display, argv[1]) != 0) {
    std::perror("bare_wayland_display: cannot listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
