// A rig script started as the ordinary user, for compositors that refuse to
// run as root: `SCRIPT start DIR` in a fresh folder of its own, and what the
// DIR/env file it writes sets.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velquin::session_testing {

struct OrdinaryUserRig {
  std::string dir;  // DIR; its parent folder is the rig's alone
  std::map<std::string, std::string> env;
};

// In a child about to run a rig's part: the ordinary user's rights, working in
// `folder` (one the ordinary user owns), since the test's own working
// directory may lie in a folder only root can enter (a clone under a private
// temporary folder), and programs that cannot enter it refuse to start.
bool becomeOrdinaryUserIn(const std::string& folder);

// `name` names the folder (/tmp/velquin-NAME-XXXXXX) and the rig in the
// message; `programs` (the rig's own clients, built in tests/) are copied
// beside the script, where the ordinary user can run them. A rig that does
// not start ends the test program with its logs: every test after it would
// fail the same way.
OrdinaryUserRig startRigAsOrdinaryUser(const std::string& script, const std::string& name,
                                       const std::vector<std::string>& programs = {});

}  // namespace velquin::session_testing
