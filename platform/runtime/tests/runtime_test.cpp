#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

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
