// The program's entry: platform start-up, then the command-line dispatch.
#pragma once

namespace velquin {

// Returns the process exit status.
int entryPoint(int argc, char** argv);

// The dispatch over the recorded arguments, in its fixed order: the one-shot
// modes, else the menu-bar application.
int dispatchCommandLine();

// Starts the menu-bar application; returns the exit status when its run loop
// ends.
int runApplication();

}  // namespace velquin
