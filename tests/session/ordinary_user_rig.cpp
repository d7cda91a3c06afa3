/*
 * Prepares a fresh folder under /tmp, copies the rig script and its client programs into it, and
 * runs the script there as the ordinary user with its output going to rig.log. If the script
 * succeeds, its env file is parsed into the returned map. Callers can find the copies and the log
 * in the parent folder of the returned dir.
 */
#include "tests/session/ordinary_user_rig.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/session/session_rig.h"
#include "tests/support/restricted_child.h"

namespace velquin::session_testing {

bool becomeOrdinaryUserIn(const std::string& folder) {
  // The rights change first, so chdir fails if the ordinary user cannot enter the folder.
  return testing::becomeOrdinaryUser() && chdir(folder.c_str()) == 0;
}

OrdinaryUserRig startRigAsOrdinaryUser(const std::string& script, const std::string& name,
                                       const std::vector<std::string>& programs) {
  std::string pattern = "/tmp/velquin-" + name + "-XXXXXX";
  const std::string parent = mkdtemp(pattern.data());
  OrdinaryUserRig rig{parent + "/session", {}};
  // The rig and everything it starts run as the ordinary user, who must own
  // the folder and be able to read the script.
  const std::string copy = parent + "/" + std::filesystem::path(script).filename().string();
  std::filesystem::copy_file(script, copy);
  for (const auto& program : programs)
    std::filesystem::copy_file(program, parent + "/" + std::filesystem::path(program).filename().string());
  testing::giveToOrdinaryUser(parent);
  const std::string log = parent + "/rig.log";
  pid_t child = fork();
  if (child == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || !becomeOrdinaryUserIn(parent)) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    execl("/bin/bash", "bash", copy.c_str(), "start", rig.dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // Waits for the script alone, so its start command has to return while the session it launched
  // keeps running.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the %s session did not start:\n%s\n", name.c_str(),
                 shell("cat " + log + " " + rig.dir + "/*.log").output.c_str());
    std::abort();
  }
  std::ifstream env(rig.dir + "/env");
  for (std::string line; std::getline(env, line);) {
    auto equals = line.find('=');
    // Splits at the first equals sign: A=b=c gives key A and value b=c.
    if (equals != std::string::npos) rig.env[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return rig;
}

}  // namespace velquin::session_testing
