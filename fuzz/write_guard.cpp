// The write guard interposes the libc entry points that reach the file system
// or the network. The program and every library it links (libstdc++'s
// filesystem and streams, SQLite's file layer) call them through the dynamic
// linker, which resolves them here first because the executable defines them;
// each hook checks its path and then calls the real function it found with
// RTLD_NEXT.
#include "fuzz/write_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Starts false, so hooked calls made before the first armWriteGuard(), such as a harness creating
// its temporary folder, go straight to libc.
bool armed = false;
std::string allowed;  // resolved folder, without a trailing slash

// Looks the name up in the objects after this executable, so a hook gets libc's function and not
// itself, which would recurse forever. F is cast unchecked and must match the C signature exactly.
// Each hook keeps the result in a function-local static, so the lookup happens once, on its first
// call.
template <typename F>
F real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    std::fprintf(stderr, "write guard: no libc function %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

// `path` made absolute against `dirfd` (or the working directory) and
// normalised without touching the file system.
std::string absolute(int dirfd, const char* path) {
  std::filesystem::path p(path);
  // An absolute path ignores dirfd, as the *at() calls themselves do.
  if (p.is_relative()) {
    char base[4096] = {};
    if (dirfd == AT_FDCWD) {
      // If the base folder can't be found, the path comes back still relative. It can't match the
      // absolute allowed folder, so check() aborts instead of letting the call through.
      if (!getcwd(base, sizeof base - 1)) return path;
    } else {
      // The kernel exposes each open descriptor as a link to its file, which gives the folder a
      // dirfd stands for. readlink() adds no terminator; the zeroed buffer and the byte held back
      // supply it.
      std::string link = "/proc/self/fd/" + std::to_string(dirfd);
      if (readlink(link.c_str(), base, sizeof base - 1) < 0) return path;
    }
    p = std::filesystem::path(base) / p;
  }
  // Folding ".." matters for the prefix test in check(): with /tmp/h allowed, /tmp/h/../x becomes
  // /tmp/x and is caught.
  return p.lexically_normal().string();
}

// Returns when the call may proceed and aborts otherwise, so hooks must call it before the real
// function, while nothing has changed yet. A null path is left for libc to judge.
void check(const char* call, int dirfd, const char* path) {
  if (!armed || !path) return;
  const std::string target = absolute(dirfd, path);
  // The slash test keeps siblings with a longer name out: with /tmp/h allowed, /tmp/h/a passes,
  // but /tmp/h2/a has '2' at index 6 and is refused.
  if (target == allowed || (target.starts_with(allowed) && target[allowed.size()] == '/')) return;
  if (target == "/dev/null") return;
  std::fprintf(stderr, "write guard: %s(\"%s\") writes outside %s\n", call, target.c_str(), allowed.c_str());
  std::abort();
}

// The access mode is a two-bit field in which O_RDONLY is 0, so it has to be masked and compared.
// O_RDONLY | O_CREAT still counts as writing because it can create the file.
bool writes(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// "r" and "rb" only read; "r+", "w" and "a" each contain one of the three characters.
bool writes(const char* mode) { return mode && std::strpbrk(mode, "wa+") != nullptr; }

mode_t modeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, unsigned int)) : 0;
}

}  // namespace

namespace fuzz {

// canonical() throws when the folder is missing, before armed is set. Resolving links here matters
// because later paths are compared as text.
void armWriteGuard(const std::filesystem::path& folder) {
  allowed = std::filesystem::canonical(folder).string();
  armed = true;
}

void disarmWriteGuard() { armed = false; }

}  // namespace fuzz

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (writes(flags)) check("open", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, int, ...)>("open");
  // Passing mode on every time is harmless: libc ignores it unless the flags can create a file.
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (writes(flags)) check("open64", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, int, ...)>("open64");
  return next(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (writes(flags)) check("openat", dirfd, path);
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  return next(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (writes(flags)) check("openat64", dirfd, path);
  static auto next = real<int (*)(int, const char*, int, ...)>("openat64");
  return next(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  check("creat", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, mode_t)>("creat");
  return next(path, mode);
}

// Hooked separately because libc's fopen opens the file internally, without coming back through
// the open hook above.
FILE* fopen(const char* __restrict path, const char* __restrict mode) {
  if (writes(mode)) check("fopen", AT_FDCWD, path);
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen");
  return next(path, mode);
}

FILE* fopen64(const char* __restrict path, const char* __restrict mode) {
  if (writes(mode)) check("fopen64", AT_FDCWD, path);
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen64");
  return next(path, mode);
}

int mkdir(const char* path, mode_t mode) noexcept {
  check("mkdir", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, mode_t)>("mkdir");
  return next(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) noexcept {
  check("mkdirat", dirfd, path);
  static auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
  return next(dirfd, path, mode);
}

// Both ends count: the old name disappears from its folder, and the new one may replace an
// existing file.
int rename(const char* from, const char* to) noexcept {
  check("rename", AT_FDCWD, from);
  check("rename", AT_FDCWD, to);
  static auto next = real<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) noexcept {
  check("renameat", fromfd, from);
  check("renameat", tofd, to);
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  return next(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) noexcept {
  check("renameat2", fromfd, from);
  check("renameat2", tofd, to);
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return next(fromfd, from, tofd, to, flags);
}

int unlink(const char* path) noexcept {
  check("unlink", AT_FDCWD, path);
  static auto next = real<int (*)(const char*)>("unlink");
  return next(path);
}

// Relative names here are resolved against dirfd, so deleting "a" through a descriptor on an
// allowed subfolder passes.
int unlinkat(int dirfd, const char* path, int flags) noexcept {
  check("unlinkat", dirfd, path);
  static auto next = real<int (*)(int, const char*, int)>("unlinkat");
  return next(dirfd, path, flags);
}

int rmdir(const char* path) noexcept {
  check("rmdir", AT_FDCWD, path);
  static auto next = real<int (*)(const char*)>("rmdir");
  return next(path);
}

int remove(const char* path) noexcept {
  check("remove", AT_FDCWD, path);
  static auto next = real<int (*)(const char*)>("remove");
  return next(path);
}

// Only the new name is checked, since that is the folder entry being created.
int link(const char* from, const char* to) noexcept {
  check("link", AT_FDCWD, to);
  static auto next = real<int (*)(const char*, const char*)>("link");
  return next(from, to);
}

// The target is merely text stored in the link, so only the link's own location is checked.
int symlink(const char* target, const char* path) noexcept {
  check("symlink", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, const char*)>("symlink");
  return next(target, path);
}

int truncate(const char* path, off_t length) noexcept {
  check("truncate", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, off_t)>("truncate");
  return next(path, length);
}

// Checked with the placeholder X's still in place; libc replaces only those trailing characters,
// so the folder is already final.
int mkstemp(char* pattern) {
  check("mkstemp", AT_FDCWD, pattern);
  static auto next = real<int (*)(char*)>("mkstemp");
  return next(pattern);
}

int mkostemp(char* pattern, int flags) {
  check("mkostemp", AT_FDCWD, pattern);
  static auto next = real<int (*)(char*, int)>("mkostemp");
  return next(pattern, flags);
}

char* mkdtemp(char* pattern) noexcept {
  check("mkdtemp", AT_FDCWD, pattern);
  static auto next = real<char* (*)(char*)>("mkdtemp");
  return next(pattern);
}

// Only internet families are judged; local sockets, for example, pass through.
int connect(int fd, const sockaddr* address, socklen_t length) {
  if (armed && address && (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
    // The privacy check's probe is the only connection the program may try,
    // and the network sandbox refuses even that one.
    bool probe = false;
    // The length is tested before the address is read as sockaddr_in. An IPv6 address never counts
    // as the probe, so even ::1 aborts.
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(address);
      probe = in->sin_addr.s_addr == htonl(INADDR_LOOPBACK) && in->sin_port == htons(9);
    }
    if (!probe) {
      std::fprintf(stderr, "write guard: connect to an internet address other than the loopback probe\n");
      std::abort();
    }
  }
  static auto next = real<int (*)(int, const sockaddr*, socklen_t)>("connect");
  return next(fd, address, length);
}

}  // extern "C"
