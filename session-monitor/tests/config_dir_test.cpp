/*
 * Checks the order in which agent_config_dir picks the agent's folder. A set CLAUDE_CONFIG_DIR
 * wins exactly as written, even when empty or padded with spaces. When it is unset, HOME plus
 * .claude is used. When HOME is also unset or empty, the home folder from the user database is
 * used. Each case sets its variables through EnvVar, whose destructor puts the earlier values back
 * when the block ends.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "session_monitor/config_dir.hpp"

namespace session_monitor {
namespace {

// Sets or clears a variable for the scope of one test and restores it afterwards.
class EnvVar {
 public:
  // Saves the old value before changing anything so the destructor can restore it. A null value
  // unsets the variable rather than setting it to an empty string.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AgentConfigDir, VariableThenHomeThenUserDatabase) {
  {
    EnvVar dir("CLAUDE_CONFIG_DIR", " /srv/agent conf/ ");
    EnvVar home("HOME", "/home/someone");
    EXPECT_EQ(agent_config_dir(), std::filesystem::path(" /srv/agent conf/ "));  // taken as it stands
  }
  {
    EnvVar dir("CLAUDE_CONFIG_DIR", "");
    EnvVar home("HOME", "/home/someone");
    EXPECT_EQ(agent_config_dir(), std::filesystem::path(""));  // empty stays empty
  }
  {
    EnvVar dir("CLAUDE_CONFIG_DIR", nullptr);
    EnvVar home("HOME", "/home/someone");
    EXPECT_EQ(agent_config_dir(), std::filesystem::path("/home/someone/.claude"));
  }
  // The user-database fallback is checked only when this user has a non-empty home folder there.
  // Otherwise the test ends as skipped, after the earlier cases have already run.
  passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') GTEST_SKIP() << "no user database entry";
  const std::filesystem::path expected = std::filesystem::path(entry->pw_dir) / ".claude";
  // Both an unset HOME and an empty HOME must fall through to the user database.
  for (const char* home_value : {static_cast<const char*>(nullptr), ""}) {
    EnvVar dir("CLAUDE_CONFIG_DIR", nullptr);
    EnvVar home("HOME", home_value);
    EXPECT_EQ(agent_config_dir(), expected);
  }
}

}  // namespace
}  // namespace session_monitor
