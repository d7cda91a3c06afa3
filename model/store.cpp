#include "model/store.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

namespace velquin {

Store::Store(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : platform::UserDefaults::standardUserDefaults()) {}

platform::Result<Configuration> Store::load() const {
  try {
    auto bytes = defaults_->readDataForKey(std::string(key));
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return Configuration{};
    return Configuration::decodeJSON(**bytes);
  } catch (const std::bad_alloc&) {
    // A stored document too large for the memory at hand is a load that
    // failed, not an absent one: the caller must not save over it.
    return platform::failure("NSCocoaErrorDomain", 256, "内存不足，无法读取已存储的配置");
  }
}

platform::Result<void> Store::save(const Configuration& configuration) {
  auto bytes = configuration.encodeJSON();
  if (!bytes) return std::unexpected(bytes.error());
  return defaults_->setData(*bytes, std::string(key));
}

}  // namespace velquin
