/*
 * Finds a process's program name in /proc, taking the kernel's short name first and then a fuller
 * one that begins with it.
 */
#include "platform/session/workspace/process_name.h"

#include <filesystem>
#include <fstream>

namespace platform::session {

std::optional<std::string> executableNameOf(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string comm;
  if (std::ifstream file(proc + "/comm"); !std::getline(file, comm) || comm.empty()) return std::nullopt;
  std::error_code error;
  const std::string exe = std::filesystem::read_symlink(proc + "/exe", error).filename().string();
  // A script fails this test: comm "backup.py" does not begin "python3", so the search goes on to
  // the argument "/usr/bin/backup.py".
  if (!error && exe.starts_with(comm)) return exe;
  // comm holds 15 bytes at most: the full name from the command line.
  std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
  for (std::string argument; std::getline(cmdline, argument, '\0');) {
    const std::string name = std::filesystem::path(argument).filename().string();
    if (name.starts_with(comm)) return name;
  }
  return comm;
}

}  // namespace platform::session
