// The yardstick for the program's start-up: a C++ program that writes one
// line through iostreams and exits. With --wait it stays until SIGTERM, as a
// baseline for peak memory.
#include <unistd.h>

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  std::cout << "trivial\n";
  std::cout.flush();
  if (argc > 1 && std::strcmp(argv[1], "--wait") == 0) pause();
  return 0;
}
