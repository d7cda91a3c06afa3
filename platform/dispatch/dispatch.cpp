// The main queue and run loop of the stand-in: one ordered set of pending
// entries (work items and timers) keyed by (due time in nanoseconds, scheduling
// sequence number), driven either by a virtual clock (advance) or by the real
// monotonic clock (run, which sleeps in poll() on a signalfd).
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/seeded_random.h"

#include "platform/dispatch/real_clock_loop.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace platform {

namespace {

using Nanos = std::int64_t;

// The real clock's origin: process start (static initialisation of this file).
const std::chrono::steady_clock::time_point kRealOrigin = std::chrono::steady_clock::now();

// Longest delay honoured; longer ones (DispatchTime.distantFuture and the like)
// are clamped so due times never overflow. About 31 years.
constexpr double kMaxDelaySeconds = 1e9;
// NSTimer treats an interval of zero or less as 0.1 ms.
constexpr double kMinTimerIntervalSeconds = 0.0001;

Nanos toNanos(double seconds) {
  if (!(seconds > 0)) return 0;  // negative and NaN count as "now"
  if (seconds > kMaxDelaySeconds) seconds = kMaxDelaySeconds;
  return static_cast<Nanos>(std::llround(seconds * 1e9));
}

double toSeconds(Nanos ns) { return static_cast<double>(ns) / 1e9; }

Nanos realNowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - kRealOrigin).count();
}

}  // namespace

// ---------------------------------------------------------------------------
// DispatchWorkItem

DispatchWorkItem::DispatchWorkItem(std::function<void()> block) : block_(std::move(block)) {}

void DispatchWorkItem::perform() {
  if (cancelled_ || !block_) return;
  block_();
}

// ---------------------------------------------------------------------------
// MainQueue

struct MainQueue::Impl final : detail::RealClockQueue {
  struct Entry {
    WorkItemPtr item;
    TimerPtr timer;
    bool isPending() const { return item ? !item->isCancelled() : (timer && timer->isValid()); }
  };
  using Key = std::pair<Nanos, std::uint64_t>;  // (due, sequence)

  using Pending = std::map<Key, Entry>;
  using Node = Pending::node_type;

  bool isVirtual = false;
  Nanos virtualNow = 0;
  std::uint64_t nextSequence = 0;
  Pending pending;
  bool running = false;
  bool stopRequested_ = false;
  std::function<void(int)> terminationHandler;
  std::function<double(double)> lateness;

  // How late work scheduled `delay` from now runs on a loaded machine.
  Nanos lateBy(Nanos delay) const {
    if (!lateness || delay <= 0) return 0;
    return toNanos(lateness(toSeconds(delay)));
  }

  Nanos nowNanos() const { return isVirtual ? virtualNow : realNowNanos(); }

  void schedule(Nanos due, Entry entry) {
    pending.emplace(Key{due, nextSequence++}, std::move(entry));
    if (running && !isVirtual) detail::wakeRealClockLoop();
  }

  // Takes out the first entry due at or before `limit` (an empty node when
  // there is none), dropping cancelled items and invalidated timers on the way.
  Node popDue(Nanos limit) {
    while (!pending.empty()) {
      auto first = pending.begin();
      if (!first->second.isPending()) {
        pending.erase(first);
        continue;
      }
      if (first->first.first > limit) return {};
      return pending.extract(first);
    }
    return {};
  }

  static Nanos dueOf(const Node& node) { return node.key().first; }

  void perform(Node node) {
    Entry& entry = node.mapped();
    if (entry.item) {
      entry.item->perform();
      return;
    }
    const TimerPtr& timer = entry.timer;
    timer->fire();
    if (!timer->isValid()) return;  // one-shot, or invalidated by its block
    Nanos interval = toNanos(timer->timeInterval());
    Nanos next = dueOf(node) + interval + lateBy(interval);
    // A late real-clock run loop skips the firings it missed, as NSTimer does.
    if (Nanos now = nowNanos(); next <= now && !isVirtual) next += ((now - next) / interval + 1) * interval;
    // The timer goes back in its own node: a repeating timer allocates nothing.
    node.key() = Key{next, nextSequence++};
    pending.insert(std::move(node));
  }

  std::optional<Nanos> nextDue() const {
    for (const auto& [key, entry] : pending)
      if (entry.isPending()) return key.first;
    return std::nullopt;
  }

  // Moves every pending due time by the same amount, so switching clocks keeps
  // each item's remaining delay.
  void rebase(Nanos delta) {
    std::map<Key, Entry> moved;
    for (auto& [key, entry] : pending) moved.emplace(Key{key.first + delta, key.second}, std::move(entry));
    pending = std::move(moved);
  }

  // Runs, in order, everything due at or before `limit`, work scheduled
  // meanwhile included, until stop() is asked for.
  void runDue(Nanos limit) {
    while (!stopRequested_) {
      auto node = popDue(limit);
      if (!node) return;
      if (isVirtual && dueOf(node) > virtualNow) virtualNow = dueOf(node);
      perform(std::move(node));
    }
  }

  void runDueNow() override { runDue(realNowNanos()); }
  std::optional<long long> nanosUntilNextDue() const override {
    auto next = nextDue();
    if (!next) return std::nullopt;
    Nanos wait = *next - realNowNanos();
    return wait > 0 ? wait : 0;
  }
  bool stopRequested() const override { return stopRequested_; }
  void terminationSignal(int signal) override {
    if (terminationHandler) {
      auto handler = terminationHandler;  // the handler may replace itself
      handler(signal);
    } else {
      stopRequested_ = true;
    }
  }
};

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) {}

MainQueue& MainQueue::main() {
  // Never destroyed: pending blocks may refer to objects torn down at exit.
  static MainQueue* queue = new MainQueue();
  return *queue;
}

double MainQueue::now() const { return toSeconds(impl_->nowNanos()); }

void MainQueue::asyncAfter(double delaySeconds, WorkItemPtr item) {
  if (!item) return;
  const Nanos delay = toNanos(delaySeconds);
  impl_->schedule(impl_->nowNanos() + delay + impl_->lateBy(delay), Impl::Entry{std::move(item), nullptr});
}

WorkItemPtr MainQueue::asyncAfter(double delaySeconds, std::function<void()> block) {
  auto item = std::make_shared<DispatchWorkItem>(std::move(block));
  asyncAfter(delaySeconds, item);
  return item;
}

void MainQueue::async(std::function<void()> block) { asyncAfter(0.0, std::move(block)); }

void MainQueue::addTimer(const TimerPtr& timer, RunLoopMode mode) {
  if (!timer || !timer->isValid() || timer->isScheduled()) return;
  timer->markScheduled(mode);
  Nanos created = static_cast<Nanos>(std::llround(timer->createdAt() * 1e9));
  impl_->schedule(created + toNanos(timer->timeInterval()), Impl::Entry{nullptr, timer});
}

void MainQueue::run() {
  if (impl_->running) return;  // the main run loop does not nest
  impl_->running = true;
  impl_->stopRequested_ = false;
  struct Finish {
    Impl& impl;
    ~Finish() {
      impl.running = false;
      impl.stopRequested_ = false;
    }
  } finish{*impl_};
  // Nothing outside the queue can make work appear on a virtual clock, so an
  // idle queue ends the run instead of waiting forever.
  if (impl_->isVirtual) impl_->runDue(std::numeric_limits<Nanos>::max());
  else detail::runRealClockLoop(*impl_);
}

void MainQueue::stop() {
  if (!impl_->running) return;
  impl_->stopRequested_ = true;
  if (!impl_->isVirtual) detail::wakeRealClockLoop();
}

bool MainQueue::isRunning() const { return impl_->running; }

void MainQueue::setTerminationSignalHandler(std::function<void(int signal)> handler) {
  impl_->terminationHandler = std::move(handler);
}

void MainQueue::useVirtualClock() {
  if (impl_->isVirtual) return;
  Nanos realNow = realNowNanos();
  impl_->isVirtual = true;
  impl_->virtualNow = 0;
  impl_->rebase(-realNow);
}

void MainQueue::useRealClock() {
  if (!impl_->isVirtual) return;
  Nanos virtualNow = impl_->virtualNow;
  impl_->isVirtual = false;
  impl_->rebase(realNowNanos() - virtualNow);
}

void MainQueue::advance(double seconds) {
  Impl& impl = *impl_;
  // The real clock cannot be moved: there it runs only what is already due.
  Nanos end = impl.isVirtual ? impl.virtualNow + toNanos(seconds) : realNowNanos();
  impl.runDue(end);
  if (impl.isVirtual && end > impl.virtualNow) impl.virtualNow = end;
}

void MainQueue::setLateness(double maxSeconds, std::uint64_t seed) {
  if (!(maxSeconds > 0)) {
    impl_->lateness = nullptr;
    return;
  }
  impl_->lateness = [maxSeconds, random = SeededRandom(seed)](double) mutable { return random.uniform(0, maxSeconds); };
}

void MainQueue::setLatenessForTesting(std::function<double(double)> lateness) {
  impl_->lateness = std::move(lateness);
}

void MainQueue::reset() {
  impl_->lateness = nullptr;
  for (auto& [key, entry] : impl_->pending)
    if (entry.timer) entry.timer->invalidate();
  impl_->pending.clear();
  impl_->virtualNow = 0;
  impl_->nextSequence = 0;
}

std::size_t MainQueue::pendingCount() const {
  std::size_t count = 0;
  for (const auto& [key, entry] : impl_->pending)
    if (entry.isPending()) ++count;
  return count;
}

double MainQueue::nextDueTime() const {
  auto next = impl_->nextDue();
  return next ? toSeconds(*next) : -1.0;
}

// ---------------------------------------------------------------------------
// Timer

Timer::Timer(double interval, bool repeats, std::function<void(Timer&)> block, double createdAt)
    : interval_(interval > 0 ? interval : kMinTimerIntervalSeconds),
      repeats_(repeats),
      block_(std::move(block)),
      createdAt_(createdAt) {}

TimerPtr Timer::timerWithTimeInterval(double intervalSeconds, bool repeats, std::function<void(Timer&)> block) {
  return TimerPtr(new Timer(intervalSeconds, repeats, std::move(block), MainQueue::main().now()));
}

void Timer::fire() {
  if (!valid_) return;
  if (!block_) {
    if (!repeats_) valid_ = false;
    return;
  }
  // The block runs from a local so that it may invalidate the timer (which
  // then lets go of the block) without destroying itself mid-call.
  auto block = std::move(block_);
  block_ = nullptr;
  block(*this);
  if (!repeats_) valid_ = false;
  if (valid_) block_ = std::move(block);
}

}  // namespace platform
