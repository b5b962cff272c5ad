/*
 * Tests how a pid domain string is built from a machine id and a pid-namespace link, and that the
 * process's own domain matches what its files give.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "process/pid_domain.hpp"

namespace process {
namespace {

// A trailing newline is dropped; an empty, blank or space-holding id is refused; and the link must
// have the form pid:[digits].
TEST(PidDomain, IsBuiltFromTheMachineIdAndThePidNamespaceLink) {
  const struct {
    const char* machine_id;
    const char* link;
    std::optional<std::string> domain;
  } cases[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", "pid:[4026531836]", "linux:3d1219c7c4c5404aaa1f6d2a48adfda4:pid:[4026531836]"},
      {"3d1219c7c4c5404aaa1f6d2a48adfda4", "pid:[1]", "linux:3d1219c7c4c5404aaa1f6d2a48adfda4:pid:[1]"},
      {"", "pid:[4026531836]", std::nullopt},
      {"\n", "pid:[4026531836]", std::nullopt},
      {"3d12 19c7\n", "pid:[4026531836]", std::nullopt},
      {"3d1219c7", "net:[4026531836]", std::nullopt},
      {"3d1219c7", "pid:[]", std::nullopt},
      {"3d1219c7", "pid:[40265x1836]", std::nullopt},
      {"3d1219c7", "pid:4026531836", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pid_domain_of(c.machine_id, c.link), c.domain) << c.machine_id << c.link;
}

TEST(PidDomain, OwnDomainIsThisMachinesAndThisNamespaces) {
  std::ifstream in("/etc/machine-id");
  if (!in) GTEST_SKIP() << "no /etc/machine-id";
  std::stringstream id;
  id << in.rdbuf();
  char link[64] = {};
  // readlink adds no terminator, so the zeroed buffer and the size minus one leave a final zero.
  ASSERT_GT(::readlink("/proc/self/ns/pid", link, sizeof link - 1), 0);
  EXPECT_EQ(own_pid_domain(), pid_domain_of(id.str(), link));
  EXPECT_TRUE(own_pid_domain().has_value());
}

}  // namespace
}  // namespace process
