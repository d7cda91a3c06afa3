# Installs the build into a fresh folder and checks what a desktop needs:
# the program (and its old name), the icon its entries name, the desktop entry and the opt-in
# autostart entry, both starting the installed program by its path, and the
# AppStream metainfo; the entries and the metainfo pass the desktop's own
# validators (desktop-file-validate, appstreamcli validate).
# Usage: cmake -DBUILD_DIR=... -DSTAGING=... [-DVELQUIN_INSTALL_AUTOSTART=ON] -P check_install.cmake
# Everything goes below STAGING (DESTDIR), also what has an absolute
# destination, so the machine's own folders are never touched.
file(REMOVE_RECURSE ${STAGING})
set(ENV{DESTDIR} ${STAGING})
set(PREFIX ${STAGING}/usr/local)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr/local RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(program ${PREFIX}/bin/velquin-session)
if(NOT EXISTS ${program} OR IS_DIRECTORY ${program})
  message(FATAL_ERROR "no installed program at ${program}")
endif()
# The name of the X11-only days starts the same program.
file(READ_SYMLINK ${PREFIX}/bin/velquin-x11 old_name)
if(NOT old_name STREQUAL "velquin-session")
  message(FATAL_ERROR "bin/velquin-x11 is not a link to velquin-session: '${old_name}'")
endif()
execute_process(COMMAND test -x ${program} RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "${program} is not executable")
endif()
foreach(file share/icons/hicolor/scalable/apps/org.velquin.Velquin.svg
             share/icons/hicolor/22x22/apps/org.velquin.Velquin.png
             share/applications/org.velquin.Velquin.desktop
             share/velquin/autostart/org.velquin.Velquin.desktop
             share/metainfo/org.velquin.Velquin.metainfo.xml)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The menu's entry opens the window; the autostart entry starts at login
# without one. Both name the program where it is installed (the prefix, not
# the staging folder) and the class of its windows.
set(installed /usr/local/bin/velquin-session)
set(menu_entry share/applications/org.velquin.Velquin.desktop)
set(login_entry share/velquin/autostart/org.velquin.Velquin.desktop)
set(${menu_entry}_exec "Exec=${installed}")
set(${login_entry}_exec "Exec=${installed} --background")
foreach(entry ${menu_entry} ${login_entry})
  file(STRINGS ${PREFIX}/${entry} lines)
  foreach(expected "Type=Application" "${${entry}_exec}" "TryExec=${installed}" "Icon=org.velquin.Velquin"
                   "StartupWMClass=Velquin")
    list(FIND lines "${expected}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${entry} lacks ${expected}")
    endif()
  endforeach()
  execute_process(COMMAND desktop-file-validate ${PREFIX}/${entry} RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${entry}: ${valid}\n${said}")
  endif()
endforeach()
execute_process(COMMAND appstreamcli validate --no-net --explain ${PREFIX}/share/metainfo/org.velquin.Velquin.metainfo.xml
  RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate: ${valid}\n${said}")
endif()
# Starting at login is opt-in: unless asked for, nothing goes where every
# user's session would start it.
file(GLOB_RECURSE everyone ${STAGING}/etc/xdg/autostart/*)
if(VELQUIN_INSTALL_AUTOSTART AND NOT everyone)
  message(FATAL_ERROR "VELQUIN_INSTALL_AUTOSTART=ON installed no autostart entry for everyone")
elseif(NOT VELQUIN_INSTALL_AUTOSTART AND everyone)
  message(FATAL_ERROR "installed for every user's login without being asked: ${everyone}")
endif()
file(REMOVE_RECURSE ${STAGING})
