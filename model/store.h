// Keeps the configuration between runs: its JSON document as one data value
// under one key of the user's defaults.
#pragma once

#include <memory>
#include <string_view>

#include "model/configuration.h"
#include "platform/foundation/error.h"
#include "platform/foundation/user_defaults.h"

namespace velquin {

class Store {
 public:
  static constexpr std::string_view key = "configuration.v1";

  // The standard user defaults when `defaults` is null.
  explicit Store(std::shared_ptr<platform::UserDefaults> defaults = nullptr);
  // Shared by reference; a copy would be a second owner of the same key.
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  // Virtual so that a check of the code that relies on a store can be given a
  // faulty one.
  virtual ~Store() = default;

  // The default configuration when nothing (or something other than data) is
  // stored under `key`; otherwise the decoded document or its decoding error.
  // A read that fails (the file locked or unreadable, memory exhausted) is an
  // error too, never the default configuration. Never writes, so a document
  // that cannot be read is left for the user.
  virtual platform::Result<Configuration> load() const;
  // Replaces the stored document with `configuration`'s. On an encoding or
  // write error the earlier document stays.
  virtual platform::Result<void> save(const Configuration& configuration);

  const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

 private:
  std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace velquin
