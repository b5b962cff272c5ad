#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "app_updater/update_state.hpp"

namespace {

using namespace app_updater_test;

// Taking the pending update empties its slot: the first taker gets it, a second one
// nothing; no state and a poisoned lock give nothing and leave the slot as it is.
TEST(TakePendingUpdate, TheFirstTakerGetsItAndLeavesTheSlotEmpty) {
  struct Case {
    const char* what;
    bool with_state;
    bool pending;
    bool poisoned;
    std::optional<std::string> taken;
  };
  const std::vector<Case> cases = {
      {"no state", false, false, false, std::nullopt},
      {"nothing pending", true, false, false, std::nullopt},
      {"pending", true, true, false, "1.5.0"},
      {"poisoned", true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    updater_test::TempDir dir;
    UpdateApp app(dir, Json::object(), c.with_state);
    if (c.pending) app.set_pending("1.5.0", std::nullopt, {7, 8});
    if (c.poisoned) app.state().pending.poison();
    auto taken = app_updater::take_pending_update(app.handle());
    EXPECT_EQ(taken ? std::optional<std::string>(taken->update.version) : std::nullopt, c.taken) << c.what;
    if (taken) EXPECT_EQ(taken->bytes, (std::vector<std::uint8_t>{7, 8})) << c.what;
    EXPECT_FALSE(app_updater::take_pending_update(app.handle()).has_value()) << c.what << ": taken twice";
    if (c.poisoned) EXPECT_TRUE(app.state().pending.lock()->has_value()) << c.what << ": left in its slot";
  }
}

}  // namespace
