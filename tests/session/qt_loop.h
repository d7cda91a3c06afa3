// Running the Qt loop in a test until something holds: the window-system
// clients under test are served by it, as in the program.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>

namespace velquin::session_testing {

// Runs the loop until `condition` holds or `seconds` have passed.
inline bool spinQtLoopUntil(const std::function<bool()>& condition, double seconds) {
  QTimer wake;  // the loop waits at most this long between looks
  wake.start(10);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace velquin::session_testing
