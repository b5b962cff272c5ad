/*
 * Tests run against real programs. The cases cover exit codes and signals, arguments passed
 * without a shell, separate raw streams, empty stdin, large simultaneous output, start errors and
 * descriptor inheritance.
 */
#include "process/run.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using process::run;

// On failure, the failed expectation is recorded and a default Output is returned, so the
// remaining cases still run.
process::Output run_sh(const std::string& script) {
  auto result = run("/bin/sh", {"-c", script});
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return result.value_or(process::Output{});
}

TEST(ProcessRun, ExitStatusKeepsCodeOrSignal) {
  struct Case {
    const char* script;
    std::optional<int> code;
    std::optional<int> signal;
    bool success;
  };
  // exit 255 shows the whole status byte is kept. kill $$ makes the shell end by its own signal,
  // so only signal is set.
  const Case cases[] = {
      {"exit 0", 0, std::nullopt, true},
      {"exit 3", 3, std::nullopt, false},
      {"exit 255", 255, std::nullopt, false},
      {"kill -TERM $$", std::nullopt, SIGTERM, false},
      {"kill -KILL $$", std::nullopt, SIGKILL, false},
  };
  for (const auto& c : cases) {
    const auto output = run_sh(c.script);
    EXPECT_EQ(output.status.code, c.code) << c.script;
    EXPECT_EQ(output.status.signal, c.signal) << c.script;
    EXPECT_EQ(output.status.success(), c.success) << c.script;
  }
}

TEST(ProcessRun, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // printf reuses its format for each argument, so each argument is followed by a bar, and the
  // empty one gives two bars in a row.
  auto output = run("/usr/bin/printf", {"%s|", "a  b", "", "$HOME", "*", "x;y"});
  ASSERT_TRUE(output.has_value()) << output.error().message();
  EXPECT_EQ(output->stdout_bytes, "a  b||$HOME|*|x;y|");
  EXPECT_TRUE(output->status.success());
}

TEST(ProcessRun, SeparatesTheStreamsAndKeepsRawBytes) {
  // The octal escapes 377 and 000 are the bytes 0xff and NUL. The expected string is built with
  // length 6 because it holds a NUL.
  const auto output = run_sh("printf 'out\\377\\000x'; printf 'err\\n' >&2; exit 1");
  EXPECT_EQ(output.stdout_bytes, std::string("out\xff\0x", 6));
  EXPECT_EQ(output.stderr_bytes, "err\n");
  EXPECT_EQ(output.status.code, 1);
}

TEST(ProcessRun, StandardInputIsEmpty) {
  const auto output = run_sh("cat; echo done");
  EXPECT_EQ(output.stdout_bytes, "done\n");
}

// Several MiB on both streams at once: reading one stream to its end before the other
// would leave the child blocked on the full pipe of the other.
TEST(ProcessRun, LargeOutputsOnBothStreamsDoNotDeadlock) {
  // Both sizes are multiples of 16, the length of each yes line, so the streams hold whole lines
  // for the checks below.
  constexpr std::size_t kOut = 5u << 20;
  constexpr std::size_t kErr = 3u << 20;
  // The stderr writer runs in the background while stdout is written, so both pipes fill at once.
  // wait keeps the shell alive until both writers end.
  const auto output = run_sh("yes 0123456789abcde | head -c " + std::to_string(kErr) +
                             " >&2 & yes fedcba987654321 | head -c " + std::to_string(kOut) +
                             "; wait");
  ASSERT_EQ(output.stdout_bytes.size(), kOut);
  ASSERT_EQ(output.stderr_bytes.size(), kErr);
  for (std::size_t i = 0; i < kOut; i += 16) {
    ASSERT_EQ(output.stdout_bytes.compare(i, 16, "fedcba987654321\n"), 0) << i;
  }
  for (std::size_t i = 0; i < kErr; i += 16) {
    ASSERT_EQ(output.stderr_bytes.compare(i, 16, "0123456789abcde\n"), 0) << i;
  }
  EXPECT_TRUE(output.status.success());
}

TEST(ProcessRun, StartFailuresAreTheSystemsErrors) {
  auto missing = run("/nonexistent/bladecage-program", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  // A bare name is a path relative to the working directory: no PATH search.
  auto bare = run("sh", {"-c", "exit 0"});
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error(), std::errc::no_such_file_or_directory);

  char path[] = "/tmp/bladecage-run-XXXXXX";
  const int fd = ::mkstemp(path);  // mode 0600: no execute bit for anyone
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto not_executable = run(path, {});
  ::unlink(path);
  ASSERT_FALSE(not_executable.has_value());
  EXPECT_EQ(not_executable.error(), std::errc::permission_denied);
}

TEST(ProcessRun, ChildInheritsNoOtherDescriptor) {
  const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Descriptors 0, 1 and 2 are taken, so the new one is at least 3, and the child's closing of
  // everything from 3 up must close it.
  ASSERT_GE(fd, 3);
  const auto n = std::to_string(fd);
  const auto output =
      run_sh("if [ -e /proc/self/fd/" + n + " ]; then echo open; else echo closed; fi");
  ::close(fd);
  EXPECT_EQ(output.stdout_bytes, "closed\n");
}

}  // namespace
