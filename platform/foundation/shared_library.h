// A system library opened on first use rather than by the loader at start, so
// that a start which never calls into it does not pay for mapping and
// relocating it (and what it pulls in).
#pragma once

#include <string>

namespace platform::detail {

class SharedLibrary {
 public:
  // Opens the library by its soname; `resolve` then fills in its functions.
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // True when the library and every function asked for were found.
  bool usable() const { return error_.empty(); }
  // What is missing, in words a user can act on; empty when usable.
  const std::string& error() const { return error_; }

  template <class Function>
  void resolve(Function& function, const char* name) {
    function = reinterpret_cast<Function>(symbol(name));
  }

 private:
  void* symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform::detail
