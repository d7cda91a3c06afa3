/*
 * Runs a test's body in a forked child and brings its string back to the parent through a pipe.
 * The body itself calls the functions that drop privileges or limit file size, since both change
 * the whole process. Files are handed over before that, while the process may still be root.
 */
#include "tests/support/restricted_child.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace velquin::testing {

void giveToOrdinaryUser(const std::filesystem::path& tree) {
  if (::geteuid() != 0) return;
  auto give = [](const std::filesystem::path& path) {
    // lchown changes a symbolic link itself, not its target, which may lie outside the tree.
    if (::lchown(path.c_str(), kOrdinaryUser, kOrdinaryUser) != 0)
      throw std::filesystem::filesystem_error("lchown", path, std::error_code(errno, std::generic_category()));
  };
  // The iterator yields only the contents, so the top directory is given separately.
  give(tree);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) give(entry.path());
}

bool becomeOrdinaryUser() {
  if (::geteuid() != 0) return true;
  // Groups go first: once the user ID is dropped, the process may no longer change them.
  if (::setgroups(0, nullptr) != 0) return false;
  if (::setresgid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0) return false;
  if (::setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0) return false;
  return ::geteuid() == kOrdinaryUser && ::setresuid(0, 0, 0) != 0;  // and there is no way back
}

bool limitFileSize(std::size_t bytes) {
  if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return false;
  rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

std::string inChild(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "child failed: no pipe";
  pid_t child = ::fork();
  if (child < 0) return "child failed: no fork";
  if (child == 0) {
    ::close(channel[0]);
    std::string said;
    try {
      said = body();
    } catch (const std::exception& e) {
      said = std::string("child failed: ") + e.what();
    }
    const char* data = said.data();
    std::size_t left = said.size();
    while (left > 0) {
      ssize_t n = ::write(channel[1], data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  // Read to the end before waiting: a child whose text exceeds the pipe's buffer blocks in write
  // until someone reads it.
  std::string said;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The status is the raw wait value: _exit(1) appears as 256 on Linux.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed: status " + std::to_string(status) + " after \"" + said + "\"";
  return said;
}

}  // namespace velquin::testing
