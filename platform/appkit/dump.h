// Readable text dumps of windows, view trees and menus, for tests and tools.
//
// The format is stable so that a dump can serve as a golden file: one line
// per view, indented by depth, each view numbered (#1 is the content view) in
// the order it is printed, followed by its class and the properties the
// program set, in a fixed order. Constraints are listed under their first
// item; other views are named by number. Table rows and cells follow their
// table; pop-up items follow their pop-up.
#pragma once

#include <string>

namespace platform {

class Menu;
class View;
class Window;

// The window's properties, then its content view tree.
std::string dumpViewTree(const Window& window);
// One view and everything under it, the view being #1.
std::string dumpView(const View& view);
// One line per item, with its index.
std::string dumpMenu(const Menu& menu);

}  // namespace platform
