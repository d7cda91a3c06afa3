// Stand-in for Dispatch's main queue, NSTimer and the main run loop.
//
// Everything runs on one thread. Work is ordered by due time, then by the order
// in which it was scheduled. The clock is either real (monotonic; the run loop
// sleeps until the next due item or a termination signal) or virtual (tests
// advance it and due work runs in order, each item seeing its own due time as
// "now").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A cancellable block of work (DispatchWorkItem).
class DispatchWorkItem {
 public:
  explicit DispatchWorkItem(std::function<void()> block);
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  // Runs the block unless cancelled.
  void perform();

 private:
  std::function<void()> block_;
  bool cancelled_ = false;
};
using WorkItemPtr = std::shared_ptr<DispatchWorkItem>;

class Timer;
using TimerPtr = std::shared_ptr<Timer>;

// The run loop modes the program uses.
enum class RunLoopMode { Default, Common };

// The main queue and main run loop, one per process.
class MainQueue {
 public:
  static MainQueue& main();

  // Seconds since the clock's origin (process start for the real clock, 0 for a
  // fresh virtual clock).
  double now() const;

  // DispatchQueue.main.asyncAfter: runs `item` `delay` seconds from now.
  void asyncAfter(double delaySeconds, WorkItemPtr item);
  WorkItemPtr asyncAfter(double delaySeconds, std::function<void()> block);
  // DispatchQueue.main.async.
  void async(std::function<void()> block);

  // NSRunLoop addTimer:forMode:. The first firing is one interval after the
  // timer was created.
  void addTimer(const TimerPtr& timer, RunLoopMode mode);

  // Runs until stop() is called. On the real clock it sleeps between due items;
  // SIGINT and SIGTERM call the termination handler (or stop when none is set).
  void run();
  void stop();
  bool isRunning() const;
  void setTerminationSignalHandler(std::function<void(int signal)> handler);

  // A loaded machine: each delayed item (a delay above 0) and each timer
  // firing runs up to `maxSeconds` late, drawn from a generator seeded with
  // `seed`; 0 turns it off. The rule of order holds for the late due times.
  void setLateness(double maxSeconds, std::uint64_t seed);
  // The same with a chosen lateness for each delay (in seconds), for tests.
  void setLatenessForTesting(std::function<double(double delaySeconds)> lateness);

  // Virtual time, for tests and simulations.
  void useVirtualClock();
  void useRealClock();
  // Runs everything due within the next `seconds`, in order, then sets the
  // clock to now + seconds. Work scheduled meanwhile runs too if it falls due.
  void advance(double seconds);
  // Runs work due now (a zero advance).
  void drain() { advance(0); }
  // Drops every pending item and timer, resets the virtual clock to 0 and
  // turns lateness off.
  void reset();
  // Number of pending (not cancelled) items and valid timers.
  std::size_t pendingCount() const;
  // Due time of the next pending item, or a negative value when idle.
  double nextDueTime() const;

  struct Impl;

 private:
  MainQueue();
  std::unique_ptr<Impl> impl_;
};

// NSTimer: a repeating or one-shot timer that fires on the main run loop.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  static TimerPtr timerWithTimeInterval(double intervalSeconds, bool repeats,
                                        std::function<void(Timer&)> block);
  void setTolerance(double seconds) { tolerance_ = seconds; }
  double tolerance() const { return tolerance_; }
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }
  void invalidate() { valid_ = false; }
  bool isValid() const { return valid_; }
  // The mode it was added in, once added.
  RunLoopMode mode() const { return mode_; }
  bool isScheduled() const { return scheduled_; }

  // Called by the run loop.
  void fire();
  double createdAt() const { return createdAt_; }
  void markScheduled(RunLoopMode mode) { mode_ = mode; scheduled_ = true; }

 private:
  Timer(double interval, bool repeats, std::function<void(Timer&)> block, double createdAt);
  double interval_;
  bool repeats_;
  std::function<void(Timer&)> block_;
  double tolerance_ = 0;
  bool valid_ = true;
  bool scheduled_ = false;
  RunLoopMode mode_ = RunLoopMode::Default;
  double createdAt_;
};

}  // namespace platform
