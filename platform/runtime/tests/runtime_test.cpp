#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "runtime/fd.hpp"
#include "runtime/mutex.hpp"
#include "runtime/pool.hpp"
#include "runtime/thread.hpp"

TEST(Mutex, GuardLeftByExceptionPoisonsLaterLocks) {
  runtime::Mutex<int> m(1);
  {
    auto g = m.lock();
    EXPECT_FALSE(g.poisoned());
    *g = 2;
  }
  EXPECT_FALSE(m.is_poisoned());
  try {
    auto g = m.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  auto g = m.lock();
  EXPECT_TRUE(g.poisoned());
  EXPECT_EQ(*g, 2);
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// One holder at a time: moving hands the descriptor on, and whatever a holder held before
// is closed when it takes another or goes.
TEST(Fd, MovesHandTheDescriptorOnAndCloseWhatTheTargetHeld) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  {
    runtime::Fd a(ends[0]);
    runtime::Fd b(std::move(a));
    EXPECT_EQ(a.get(), -1);
    EXPECT_EQ(b.get(), ends[0]);
    runtime::Fd c(ends[1]);
    c = std::move(b);  // c's own end is closed
    EXPECT_FALSE(is_open(ends[1]));
    EXPECT_EQ(c.get(), ends[0]);
    EXPECT_EQ(b.get(), -1);
    auto& same = c;
    c = std::move(same);  // onto itself: still held
    EXPECT_EQ(c.get(), ends[0]);
    EXPECT_TRUE(is_open(ends[0]));
  }
  EXPECT_FALSE(is_open(ends[0]));
}

TEST(Thread, StackSizeAndNameAreApplied) {
  std::promise<std::pair<std::size_t, std::string>> seen;
  auto t = runtime::spawn_thread({.name = "a-long-thread-name-here", .stack_size = 8u << 20}, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value({size, name});
  });
  ASSERT_TRUE(t.has_value());
  auto [size, name] = seen.get_future().get();
  EXPECT_GE(size, 8u << 20);
  EXPECT_EQ(name, "a-long-thread-n");
  EXPECT_TRUE(t->join().has_value());
  EXPECT_FALSE(t->join().has_value());
  EXPECT_TRUE(runtime::is_main_thread());
}

TEST(Pool, TasksRunConcurrently) {
  // Two tasks that wait for each other finish only when they run at the same time.
  std::promise<void> a, b;
  std::atomic<int> done{0};
  runtime::spawn([&] { a.set_value(); b.get_future().wait(); ++done; });
  runtime::spawn([&] { b.set_value(); a.get_future().wait(); ++done; });
  while (done.load() < 2) std::this_thread::yield();
  EXPECT_GE(runtime::pool_size(), 4u);
}
