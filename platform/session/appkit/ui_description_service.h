// A read-only description of what the program shows, on the session bus
// (at the program's name org.velquin.Velquin, object /org/velquin/Inspector, interface
// org.velquin.Inspector), as assistive tools read a desktop program:
//   Dump()     the retained dump of every visible window and the status menu,
//              the same text the tests of the retained tree read;
//   Controls() one line per control on screen: kind, name, x, y, width,
//              height, enabled (1/0), tab-separated, in global coordinates;
//              also table rows, open pop-up lists, the open status menu, the
//              open panel and the about panel with its texts.
#pragma once

namespace platform::session {

class WidgetPeers;

namespace Inspector {

void registerOnSessionBus(WidgetPeers& peers);

}  // namespace Inspector

}  // namespace platform::session
