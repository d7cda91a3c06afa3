/*
 * Exercises the process-wide main queue, mostly on a virtual clock where time moves only when a
 * test calls advance(), so due times can be predicted without waiting. The fixture resets that
 * shared queue before and after each test, because it outlives them. Work items and timers go onto
 * the same queue and report by appending to the log or by changing captured locals. The last two
 * tests switch to the real clock and let run() block until an item or the signal handler calls
 * stop().
 */
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {
namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue.reset();
    queue.useVirtualClock();
  }
  // The queue outlives the fixture, and the SIGTERM test installs a handler that captures its own
  // locals by reference, so the handler is cleared before anything could call it again.
  void TearDown() override {
    queue.reset();
    queue.useVirtualClock();
    queue.setTerminationSignalHandler(nullptr);
  }
  MainQueue& queue = MainQueue::main();
  std::vector<std::string> log;
  // Schedules `name` after `delay`, recording the time it saw.
  WorkItemPtr at(double delay, std::string name) {
    return queue.asyncAfter(delay, [this, name] { log.push_back(name + "@" + std::to_string(queue.now())); });
  }
};

TEST_F(DispatchTest, DueTimeThenSchedulingOrderEachSeeingItsDueTime) {
  at(0.3, "c");
  at(0.1, "a1");
  at(0.2, "b");
  at(0.1, "a2");
  queue.async([this] { log.push_back("now@" + std::to_string(queue.now())); });
  EXPECT_EQ(queue.pendingCount(), 5u);
  EXPECT_DOUBLE_EQ(queue.nextDueTime(), 0.0);
  queue.advance(0.25);
  // During an advance now() is the due time of the running item, not the target: "b" saw 0.2
  // although the clock ends at 0.25.
  EXPECT_EQ(log, (std::vector<std::string>{"now@0.000000", "a1@0.100000", "a2@0.100000", "b@0.200000"}));
  EXPECT_DOUBLE_EQ(queue.now(), 0.25);
  EXPECT_DOUBLE_EQ(queue.nextDueTime(), 0.3);
  queue.advance(1);
  EXPECT_EQ(log.back(), "c@0.300000");
  EXPECT_EQ(queue.pendingCount(), 0u);
  // Negative means nothing is pending; zero could not say so, as it was a real due time above.
  EXPECT_LT(queue.nextDueTime(), 0);
}

TEST_F(DispatchTest, IntegerNanosecondsMakeChainedDelaysLandExactly) {
  // 0.12 + 0.15 + 0.12 in doubles is 0.39000000000000007; in nanoseconds it is exact.
  bool ran = false;
  queue.asyncAfter(0.12, [&] {
    queue.asyncAfter(0.15, [&] { queue.asyncAfter(0.12, [&] { ran = true; }); });
  });
  // The third item is due at 120,000,000 + 150,000,000 + 120,000,000 = 390,000,000 ns, exactly the
  // target. Summed as doubles it would fall just past 0.39 and not run.
  queue.advance(0.39);
  EXPECT_TRUE(ran);
  EXPECT_EQ(queue.now(), 0.39);
}

TEST_F(DispatchTest, CancelledItemsDoNotRunAndAreNotPending) {
  auto a = at(0.1, "a");
  at(0.2, "b");
  a->cancel();
  // Cancelling takes effect on the count and the next due time at once, not when 0.1 is reached.
  EXPECT_EQ(queue.pendingCount(), 1u);
  EXPECT_DOUBLE_EQ(queue.nextDueTime(), 0.2);
  queue.advance(1);
  EXPECT_EQ(log, (std::vector<std::string>{"b@0.200000"}));
  // A cancelled item never runs, even performed by hand.
  a->perform();
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(DispatchTest, WorkScheduledFromWorkRunsWhenDueWithinTheSameAdvance) {
  queue.asyncAfter(0.1, [this] {
    at(0, "zero-delay");
    at(0.2, "inside");  // due 0.3: inside the advance
    at(0.5, "outside");  // due 0.6: not yet
    auto cancelled = at(0.1, "cancelled");
    cancelled->cancel();
  });
  at(0.1, "sibling");  // same due time, scheduled earlier than zero-delay
  queue.advance(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"sibling@0.100000", "zero-delay@0.100000", "inside@0.300000"}));
  EXPECT_EQ(queue.pendingCount(), 1u);
  // The clock stands at 0.5 and "outside" is due at 0.6, so drain() runs nothing and the log keeps
  // its three entries.
  queue.drain();
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(DispatchTest, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
  queue.advance(0.05);  // created at 0.05: first firing at 0.55
  std::vector<double> firings;
  auto timer = Timer::timerWithTimeInterval(0.5, true, [&](Timer& t) {
    firings.push_back(queue.now());
    if (firings.size() == 3) t.invalidate();
  });
  timer->setTolerance(0.1);
  EXPECT_DOUBLE_EQ(timer->tolerance(), 0.1);
  EXPECT_FALSE(timer->isScheduled());
  queue.addTimer(timer, RunLoopMode::Common);
  EXPECT_TRUE(timer->isScheduled());
  EXPECT_EQ(timer->mode(), RunLoopMode::Common);
  EXPECT_EQ(queue.pendingCount(), 1u);
  queue.advance(10);
  // The third firing invalidates the timer from inside its own callback, so there is no fourth at
  // 2.05 although the advance goes on to 10.05. The tolerance of 0.1 does not shift any firing.
  EXPECT_EQ(firings, (std::vector<double>{0.55, 1.05, 1.55}));
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(DispatchTest, TimerInvalidatedFromOutsideStopsAndOneShotFiresOnce) {
  int repeating = 0, once = 0;
  auto every = Timer::timerWithTimeInterval(0.5, true, [&](Timer&) { ++repeating; });
  auto single = Timer::timerWithTimeInterval(0.3, false, [&](Timer&) { ++once; });
  queue.addTimer(every, RunLoopMode::Default);
  queue.addTimer(single, RunLoopMode::Default);
  // Up to 1.2 the repeating timer fires at 0.5 and 1.0, with 1.5 still ahead; the one-shot fires
  // at 0.3 and is then invalid without a call to invalidate().
  queue.advance(1.2);
  EXPECT_EQ(repeating, 2);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(single->isValid());
  every->invalidate();
  EXPECT_EQ(queue.pendingCount(), 0u);
  queue.advance(5);
  EXPECT_EQ(repeating, 2);
}

TEST_F(DispatchTest, ResetDropsEverythingAndRewindsTheClock) {
  at(1, "x");
  auto timer = Timer::timerWithTimeInterval(1, true, [](Timer&) {});
  queue.addTimer(timer, RunLoopMode::Default);
  queue.advance(0.5);
  queue.reset();
  EXPECT_EQ(queue.pendingCount(), 0u);
  EXPECT_EQ(queue.now(), 0.0);
  queue.advance(5);
  EXPECT_TRUE(log.empty());
}

TEST_F(DispatchTest, RealClockRunSleepsUntilDueWorkAndStopsFromAnItem) {
  queue.useRealClock();
  double start = queue.now();
  double ranAt = -1;
  queue.asyncAfter(0.05, [&] {
    ranAt = queue.now();
    EXPECT_TRUE(queue.isRunning());
    queue.stop();
  });
  queue.run();
  EXPECT_FALSE(queue.isRunning());
  // Only a lower bound is checked, since a real clock may wake the queue late but must not run the
  // item early.
  EXPECT_GE(ranAt - start, 0.05);
}

TEST_F(DispatchTest, SigtermDuringRealClockRunReachesTheTerminationHandler) {
  queue.useRealClock();
  int received = 0;
  // Must be installed before the signal is sent, because the default action of SIGTERM would end
  // the test process.
  queue.setTerminationSignalHandler([&](int signo) {
    received = signo;
    queue.stop();
  });
  queue.asyncAfter(0.01, [] { kill(getpid(), SIGTERM); });
  auto fallback = queue.asyncAfter(5.0, [&] { queue.stop(); });  // keeps a broken test from hanging
  queue.run();
  fallback->cancel();
  EXPECT_EQ(received, SIGTERM);
}

}  // namespace
}  // namespace platform
