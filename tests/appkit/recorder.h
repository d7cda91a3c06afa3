// An action target that records what it was sent, for the AppKit suites.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/object.h"

namespace velquin::testing {

class ActionRecorder : public platform::Object {
 public:
  explicit ActionRecorder(std::set<std::string> selectors) : selectors_(std::move(selectors)) {}
  std::string className() const override { return "Recorder"; }
  bool performSelector(const std::string& selector, const std::shared_ptr<platform::Object>& sender) override {
    if (!selectors_.count(selector)) return false;
    received.emplace_back(selector, sender);
    return true;
  }

  std::vector<std::pair<std::string, std::shared_ptr<platform::Object>>> received;

 private:
  std::set<std::string> selectors_;
};

}  // namespace velquin::testing
