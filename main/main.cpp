/*
 * Passes the command line on to entryPoint and returns its result as the process exit status.
 */
#include "main/entry_point.h"

int main(int argc, char** argv) { return velquin::entryPoint(argc, argv); }
