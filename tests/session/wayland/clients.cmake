# The Wayland sessions' own clients, for their tests and benchmarks alike: a
# GTK program with two windows and a Qt one, each with a line to type into,
# a Wayland display that offers no global, and a typist for KWin (through its
# fake input; the protocol's XML comes with plasma-wayland-protocols).
if(NOT TARGET gtk_two_window_client)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
  add_executable(gtk_two_window_client ${CMAKE_CURRENT_LIST_DIR}/gtk_two_window_client.cpp)
  target_link_libraries(gtk_two_window_client PRIVATE PkgConfig::GTK3)
  add_executable(qt_line_edit_client ${CMAKE_CURRENT_LIST_DIR}/qt_line_edit_client.cpp)
  target_link_libraries(qt_line_edit_client PRIVATE Qt6::Widgets)
  add_executable(bare_wayland_display ${CMAKE_CURRENT_LIST_DIR}/bare_wayland_display.cpp)
  target_link_libraries(bare_wayland_display PRIVATE PkgConfig::WAYLAND_SERVER)

  enable_language(C)
  find_file(VELQUIN_FAKE_INPUT_XML fake-input.xml PATHS /usr/share/plasma-wayland-protocols REQUIRED NO_DEFAULT_PATH)
  find_program(VELQUIN_WAYLAND_SCANNER wayland-scanner REQUIRED)
  pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/kwin_typist_protocol)
  add_custom_command(OUTPUT ${generated}/fake-input-client-protocol.h ${generated}/fake-input-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND ${VELQUIN_WAYLAND_SCANNER} client-header ${VELQUIN_FAKE_INPUT_XML} ${generated}/fake-input-client-protocol.h
    COMMAND ${VELQUIN_WAYLAND_SCANNER} private-code ${VELQUIN_FAKE_INPUT_XML} ${generated}/fake-input-protocol.c
    DEPENDS ${VELQUIN_FAKE_INPUT_XML})
  add_executable(kwin_typist ${CMAKE_CURRENT_LIST_DIR}/../kwin/kwin_typist.cpp ${generated}/fake-input-protocol.c
    ${generated}/fake-input-client-protocol.h)
  target_include_directories(kwin_typist PRIVATE ${generated})
  target_link_libraries(kwin_typist PRIVATE PkgConfig::WAYLAND_CLIENT)
endif()
