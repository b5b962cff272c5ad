#include "process/stat_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "test_support/child.hpp"
#include "test_support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// Taken as the test program starts, after the process itself did.
const auto loaded = std::chrono::steady_clock::now();

TEST(StatFile, ReadsAChildsNameParentAndStartAndNothingOnceItIsGone) {
  test_support::TempDir dir("stat");
  auto program = test_support::copy_program(dir.path() / "a) b (c");
  const auto self = process::read_stat(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->ppid, static_cast<std::uint32_t>(::getppid()));

  test_support::Child child(program, {"a) b (c", "60"});
  const auto stat = process::read_stat(child.pid());
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->name, "a) b (c");
  EXPECT_EQ(stat->ppid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_NE(stat->state, 'Z');
  EXPECT_GE(stat->start_ticks, self->start_ticks);
  child.stop();
  EXPECT_FALSE(process::read_stat(child.pid()).has_value());
  EXPECT_FALSE(process::read_stat(0).has_value());
}

TEST(StatFile, OwnAgeCoversTheTimeSinceTheTestProgramWasLoaded) {
  const auto age = process::time_since_own_start();
  const auto since_loaded = std::chrono::steady_clock::now() - loaded;
  ASSERT_TRUE(age.has_value());
  // The start is known to a clock tick (10 ms); started at least as long ago as loaded,
  // and not minutes before.
  EXPECT_GE(*age + 10ms, since_loaded);
  EXPECT_LT(*age, since_loaded + 60s);
  const auto later = process::time_since_own_start();
  ASSERT_TRUE(later.has_value());
  EXPECT_GE(*later, *age);
}

}  // namespace
