# The Wayland sessions' own clients, for their tests and benchmarks alike: a
# GTK program with two windows and a Qt one, each with a line to type into,
# and a Wayland display that offers no global.
if(NOT TARGET gtk_two_window_client)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
  add_executable(gtk_two_window_client ${CMAKE_CURRENT_LIST_DIR}/gtk_two_window_client.cpp)
  target_link_libraries(gtk_two_window_client PRIVATE PkgConfig::GTK3)
  add_executable(qt_line_edit_client ${CMAKE_CURRENT_LIST_DIR}/qt_line_edit_client.cpp)
  target_link_libraries(qt_line_edit_client PRIVATE Qt6::Widgets)
  add_executable(bare_wayland_display ${CMAKE_CURRENT_LIST_DIR}/bare_wayland_display.cpp)
  target_link_libraries(bare_wayland_display PRIVATE PkgConfig::WAYLAND_SERVER)
endif()
