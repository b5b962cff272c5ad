// The tray icon on the testing backend: building, the main-thread rule of its operations
// and the delivery of its events.
#include <gtest/gtest.h>

#include <thread>

#include "webview/testing.hpp"
#include "webview/testing_tray.hpp"
#include "webview/tray.hpp"

namespace webview {
namespace {

namespace wt = webview::testing;

// Makes w×h pixels of four bytes each, colour bytes zero and every fourth byte the alpha; 4×2
// gives 32 bytes with alpha at indices 3, 7, up to 31.
Icon solid(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  Icon icon;
  icon.width = w;
  icon.height = h;
  icon.rgba.assign(std::size_t{w} * h * 4, 0);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) icon.rgba[i] = alpha;
  return icon;
}

// Each test gets an app built on the testing backend and started, so that operations from other
// threads have a main-thread queue to post to; app_ stays empty until SetUp builds it.
class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    Context ctx;
    ctx.config.identifier = "dev.test.tray";
    auto built = wt::builder().build(std::move(ctx));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    app_.emplace(std::move(*built));
    ASSERT_TRUE(wt::start(*app_, nullptr).has_value());
  }
  AppHandle handle() const { return app_->handle(); }
  std::optional<App> app_;
};

TEST_F(Tray, BuildsWithItsImageAndTemplateFlagAndRefusesATakenIdOrABadImage) {
  auto icon = TrayIconBuilder("tray").icon(solid(4, 2, 9)).icon_as_template(true).build(handle());
  ASSERT_TRUE(icon.has_value()) << icon.error().message;
  EXPECT_EQ(icon->id(), "tray");
  auto state = wt::tray_state(handle(), "tray");
  ASSERT_TRUE(state.exists);
  ASSERT_TRUE(state.icon.has_value());
  EXPECT_EQ(state.icon->width, 4u);
  EXPECT_EQ(state.icon->rgba, solid(4, 2, 9).rgba);
  EXPECT_TRUE(state.icon_as_template);

  // A second icon with a taken id is refused with this message.
  auto again = TrayIconBuilder("tray").build(handle());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "a tray icon with the id `tray` exists already");

  // A 4×4 icon needs 64 bytes; after pop_back it has 63, so the build is refused, no icon "other"
  // is registered, and set_icon on the existing icon refuses the same pixels.
  Icon short_pixels = solid(4, 4, 1);
  short_pixels.rgba.pop_back();
  auto bad = TrayIconBuilder("other").icon(short_pixels).build(handle());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "the icon's pixels do not match its size");
  EXPECT_FALSE(wt::tray_state(handle(), "other").exists);
  EXPECT_FALSE(icon->set_icon(short_pixels).has_value());
}

TEST_F(Tray, ChangesFromAnotherThreadArePostedToTheMainThread) {
  auto icon = TrayIconBuilder("tray").icon(solid(1, 1, 1)).build(handle());
  ASSERT_TRUE(icon.has_value());
  // Each call from the other thread reports success as soon as it is posted; the change itself
  // waits for the main thread.
  std::thread([copy = *icon] {
    EXPECT_TRUE(copy.set_icon(solid(2, 2, 200)).has_value());
    EXPECT_TRUE(copy.set_icon_as_template(true).has_value());
  }).join();
  // Nothing has run yet: the main thread has not drained its queue.
  EXPECT_EQ(wt::tray_state(handle(), "tray").icon->width, 1u);
  EXPECT_FALSE(wt::tray_state(handle(), "tray").icon_as_template);
  // Draining runs the posted changes on this thread; image_sets then reaches 2.
  wt::drain(handle());
  auto state = wt::tray_state(handle(), "tray");
  EXPECT_EQ(state.icon->width, 2u);
  EXPECT_TRUE(state.icon_as_template);
  EXPECT_EQ(state.image_sets, 2);

  // After the loop has ended, a posted change reports it.
  wt::stop(handle());
  std::thread([copy = *icon] {
    auto late = copy.set_icon(std::nullopt);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().message, "the event loop is not running");
  }).join();
}

TEST_F(Tray, EventsReachTheHandlerOnTheMainThreadWithTheApplication) {
  std::vector<TrayIconEvent> seen;
  std::thread::id main = std::this_thread::get_id();
  bool on_main = true;
  auto icon = TrayIconBuilder("tray")
                  .on_tray_icon_event([&](const AppHandle& app, const TrayIconEvent& e) {
                    on_main = on_main && std::this_thread::get_id() == main;
                    EXPECT_EQ(app.core(), handle().core());
                    seen.push_back(e);
                  })
                  .build(handle());
  ASSERT_TRUE(icon.has_value());
  TrayIconEvent click;
  click.id = "tray";
  click.button = MouseButton::Right;
  click.button_state = MouseButtonState::Down;
  click.rect = Rect{PhysicalPosition{10, 20}, PhysicalSize{30, 40}};
  // The event is raised from another thread, so the handler runs only when drain executes the
  // queued work.
  std::thread([&] { wt::tray_event(handle(), click); }).join();
  EXPECT_TRUE(seen.empty());
  wt::drain(handle());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(on_main);
  EXPECT_EQ(seen[0].button, MouseButton::Right);
  // Position and size are variants; std::get throws if the event arrives holding a different
  // alternative.
  EXPECT_EQ(std::get<PhysicalPosition>(seen[0].rect.position).y, 20);
  EXPECT_EQ(std::get<PhysicalSize>(seen[0].rect.size).width, 30u);
}

}  // namespace
}  // namespace webview
