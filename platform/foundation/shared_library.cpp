#include "platform/foundation/shared_library.h"

#include <dlfcn.h>

namespace platform::detail {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  // Never closed: its functions are used until the process ends.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = "无法载入 " + soname_ + "：" + (why ? why : "未知错误");
  }
}

void* SharedLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* found = ::dlsym(handle_, name);
  if (!found && error_.empty()) error_ = soname_ + " 缺少 " + name + "（版本不符？）";
  return found;
}

}  // namespace platform::detail
