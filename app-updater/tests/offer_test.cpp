#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "app_updater/offer.hpp"

namespace {

using namespace app_updater_test;
using app_updater::UpdateOffer;

TEST(UpdateOfferJson, CompactWithNotesLeftOutWhenAbsent) {
  EXPECT_EQ(*app_updater::serialize_update_offer({"1.5.0", std::nullopt}), R"({"version":"1.5.0"})");
  EXPECT_EQ(*app_updater::serialize_update_offer({"1.5.0", "Fixes \"quotes\"\nand lines"}),
            R"({"version":"1.5.0","notes":"Fixes \"quotes\"\nand lines"})");
}

TEST(CurrentOffer, FollowsThePendingUpdateTheSkippedVersionAndPutOff) {
  struct Case {
    const char* what;
    std::optional<std::string> pending;
    std::optional<Json> skipped;
    bool put_off;
    std::optional<std::string> offered;
  };
  const std::vector<Case> cases = {
      {"nothing pending", std::nullopt, std::nullopt, false, std::nullopt},
      {"pending", "1.5.0", std::nullopt, false, "1.5.0"},
      {"skipped the same", "1.5.0", Json("1.5.0"), false, std::nullopt},
      {"skipped an older", "1.5.1", Json("1.5.0"), false, "1.5.1"},
      {"skipped with a v: exact bytes", "1.5.0", Json("v1.5.0"), false, "1.5.0"},
      {"skipped with a space", "1.5.0", Json("1.5.0 "), false, "1.5.0"},
      {"skipped a number", "1.5.0", Json(150), false, "1.5.0"},
      {"skipped null", "1.5.0", Json(nullptr), false, "1.5.0"},
      {"skipped an object", "1.5.0", Json::object({{"v", "1.5.0"}}), false, "1.5.0"},
      {"put off", "1.5.0", std::nullopt, true, std::nullopt},
      {"put off and skipped", "1.5.0", Json("1.5.0"), true, std::nullopt},
  };
  for (const Case& c : cases) {
    updater_test::TempDir dir;
    UpdateApp app(dir);
    if (c.pending) app.set_pending(*c.pending);
    if (c.skipped) app.skip(*c.skipped);
    app.state().put_off = c.put_off;
    auto offer = app_updater::current_offer(app.handle());
    EXPECT_EQ(offer ? std::optional<std::string>(offer->version) : std::nullopt, c.offered) << c.what;
  }
}

TEST(CurrentOffer, NoStateOrAPoisonedLockGivesNone) {
  updater_test::TempDir dir;
  UpdateApp without(dir, Json::object(), /*with_state=*/false);
  EXPECT_FALSE(app_updater::current_offer(without.handle()).has_value());
  app_updater::renew_offer(without.handle());
  EXPECT_EQ(without.last()->event, app_updater::kUpdateWithdrawnEvent);

  updater_test::TempDir dir2;
  UpdateApp poisoned(dir2);
  poisoned.set_pending("1.5.0");
  poisoned.state().pending.poison();
  EXPECT_FALSE(app_updater::current_offer(poisoned.handle()).has_value());
}

TEST(CurrentOffer, AnUnopenableStoreCountsAsNoSkippedVersion) {
  updater_test::TempDir dir;
  UpdateApp app(dir, Json::object(), /*with_state=*/true, /*with_store=*/false);
  ASSERT_FALSE(app_updater::open_updates_store(app.handle()).has_value());
  app.set_pending("1.5.0", "notes");
  EXPECT_EQ(app_updater::current_offer(app.handle()), (UpdateOffer{"1.5.0", "notes"}));
  app.state().put_off = true;
  EXPECT_FALSE(app_updater::current_offer(app.handle()).has_value());
}

TEST(PublishOffer, OfferedOrWithdrawnAndRenewBringsBackAPutOffOffer) {
  updater_test::TempDir dir;
  UpdateApp app(dir);
  // Each answers the offer it worked out.
  EXPECT_EQ(app_updater::publish_offer(app.handle()), std::nullopt);
  ASSERT_EQ(app.published().size(), 1u);
  EXPECT_EQ(app.last()->event, "update-withdrawn");
  EXPECT_EQ(app.last()->payload, "null");

  app.set_pending("1.5.0");
  EXPECT_EQ(app_updater::publish_offer(app.handle()), (UpdateOffer{"1.5.0", std::nullopt}));
  EXPECT_EQ(app.last()->event, "update-offered");
  EXPECT_EQ(app.last()->payload, R"({"version":"1.5.0"})");

  app.state().put_off = true;
  EXPECT_EQ(app_updater::publish_offer(app.handle()), std::nullopt);
  EXPECT_EQ(app.last()->event, "update-withdrawn");
  EXPECT_EQ(app_updater::renew_offer(app.handle()), (UpdateOffer{"1.5.0", std::nullopt}));
  EXPECT_FALSE(app.state().put_off.load());
  EXPECT_EQ(app.last()->event, "update-offered");

  // A skipped version stays withdrawn through a renewal.
  app.skip(Json("1.5.0"));
  EXPECT_EQ(app_updater::renew_offer(app.handle()), std::nullopt);
  EXPECT_EQ(app.last()->event, "update-withdrawn");
}

TEST(UpdatesStore, OpenedOnceAndTheSkippedVersionOutlivesTheApplication) {
  updater_test::TempDir dir;
  {
    UpdateApp app(dir);
    auto a = app_updater::open_updates_store(app.handle());
    auto b = app_updater::open_updates_store(app.handle());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    (*a)->set("skipped_version", "1.5.0");
    ASSERT_TRUE((*a)->save().has_value());
  }
  UpdateApp again(dir);
  again.set_pending("1.5.0");
  EXPECT_FALSE(app_updater::current_offer(again.handle()).has_value());
  EXPECT_TRUE(std::filesystem::exists(again.data_dir() / "updates.json"));
}

}  // namespace
