#include "model/store.h"

#include <optional>
#include <string>
#include <utility>

namespace velquin {

Store::Store(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : platform::UserDefaults::standardUserDefaults()) {}

platform::Result<Configuration> Store::load() const {
  std::optional<platform::Data> bytes = defaults_->dataForKey(std::string(key));
  if (!bytes) return Configuration{};
  return Configuration::decodeJSON(*bytes);
}

platform::Result<void> Store::save(const Configuration& configuration) {
  auto bytes = configuration.encodeJSON();
  if (!bytes) return std::unexpected(bytes.error());
  return defaults_->setData(*bytes, std::string(key));
}

}  // namespace velquin
