/* A GTK program with two top-level windows (or WINDOWS), each with an entry
 * of its own (so fcitx5's GTK module gives each window an input context),
 * titled "TITLE 1", "TITLE 2", … and shown in this order. PROGRAM is the
 * program name, which is both the Wayland app_id and the name fcitx5 lists
 * for its contexts. Prints "N: TEXT" for each line confirmed with Return in
 * window N.
 *   gtk_two_window_client TITLE PROGRAM [WINDOWS] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

/* Return by its key symbol: GTK's own binding for it (the entry's
 * "activate") looks the key up again in the keymap of the moment, and a
 * virtual keyboard's keymap (wtype's) may be gone by then. */
static gboolean pressed(GtkWidget* entry, GdkEventKey* key, gpointer window_number) {
  if (key->keyval != GDK_KEY_Return && key->keyval != GDK_KEY_KP_Enter) return FALSE;
  printf("%d: %s\n", GPOINTER_TO_INT(window_number), gtk_entry_get_text(GTK_ENTRY(entry)));
  fflush(stdout);
  gtk_entry_set_text(GTK_ENTRY(entry), "");
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: gtk_two_window_client TITLE PROGRAM [WINDOWS]\n");
    return 2;
  }
  const int windows = argc == 4 ? atoi(argv[3]) : 2;
  g_set_prgname(argv[2]);
  gtk_init(&argc, &argv);
  for (int n = 1; n <= windows; ++n) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    char* title = g_strdup_printf("%s %d", argv[1], n);
    gtk_window_set_title(GTK_WINDOW(window), title);
    g_free(title);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 80);
    GtkWidget* entry = gtk_entry_new();
    g_signal_connect(entry, "key-press-event", G_CALLBACK(pressed), GINT_TO_POINTER(n));
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
  }
  gtk_main();
  return 0;
}
