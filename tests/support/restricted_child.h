// Running part of a test in a forked child under the limits an ordinary user
// meets: permission bits that bind (the suite may run as root, whom no
// permission bit stops) and a disk that fills up.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace velquin::testing {

// The user an unprivileged child runs as when the suite runs as root.
inline constexpr uid_t kOrdinaryUser = 65534;

// When running as root, hands every file under `tree` (the tree included) to
// kOrdinaryUser, as a user's own files are; otherwise they are the user's own
// already and nothing changes.
void giveToOrdinaryUser(const std::filesystem::path& tree);

// In a forked child: drops root's privileges for good (no supplementary
// groups, kOrdinaryUser as real, effective and saved user and group), so that
// permission bits bind. Does nothing when not root. False if it failed.
bool becomeOrdinaryUser();

// In a forked child: files may grow to `bytes` at most. SIGXFSZ is ignored, so
// a write past the limit fails with EFBIG, as a write to a full disk fails.
bool limitFileSize(std::size_t bytes);

// Runs `body` in a forked child and gives what it returned; a child that does
// not end normally gives "child failed: …". The child leaves with _exit, so
// nothing of the parent's (test state, atexit handlers) runs twice.
std::string inChild(const std::function<std::string()>& body);

}  // namespace velquin::testing
