# Installs the build into a fresh folder and checks what a desktop needs:
# the program, the icon its entries name, the desktop entry and the opt-in
# autostart entry, both starting the installed program.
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
set(program ${PREFIX}/bin/velquin-x11)
if(NOT EXISTS ${program} OR IS_DIRECTORY ${program})
  message(FATAL_ERROR "no installed program at ${program}")
endif()
execute_process(COMMAND test -x ${program} RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "${program} is not executable")
endif()
foreach(file share/icons/hicolor/scalable/apps/org.velquin.Velquin.svg
             share/applications/org.velquin.Velquin.desktop
             share/velquin/autostart/org.velquin.Velquin.desktop)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(entry share/applications/org.velquin.Velquin.desktop share/velquin/autostart/org.velquin.Velquin.desktop)
  file(STRINGS ${PREFIX}/${entry} lines)
  foreach(expected "Type=Application" "Exec=velquin-x11" "Icon=org.velquin.Velquin")
    list(FIND lines "${expected}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${entry} lacks ${expected}")
    endif()
  endforeach()
endforeach()
# Starting at login is opt-in: unless asked for, nothing goes where every
# user's session would start it.
file(GLOB_RECURSE everyone ${STAGING}/etc/xdg/autostart/*)
if(VELQUIN_INSTALL_AUTOSTART AND NOT everyone)
  message(FATAL_ERROR "VELQUIN_INSTALL_AUTOSTART=ON installed no autostart entry for everyone")
elseif(NOT VELQUIN_INSTALL_AUTOSTART AND everyone)
  message(FATAL_ERROR "installed for every user's login without being asked: ${everyone}")
endif()
file(REMOVE_RECURSE ${STAGING})
