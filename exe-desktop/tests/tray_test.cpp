// The tray icon, the tray window under it, the offer badge, the two tray commands and the
// two images, on the testing backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "exe_desktop/app.hpp"
#include "exe_desktop/config.hpp"
#include "exe_desktop/tray.hpp"
#include "webview/testing.hpp"
#include "webview/testing_tray.hpp"

namespace {

namespace wt = webview::testing;
using webview::MouseButton;
using webview::MouseButtonState;
using webview::TrayIconEvent;
using webview::TrayIconEventKind;

// A single 2880 × 1800 monitor whose work area starts 50 pixels down; only the scale changes
// between uses.
webview::Monitor monitor(double scale) {
  webview::Monitor m;
  m.name = "test";
  m.size = {2880, 1800};
  m.work_area_size = {2880, 1750};
  m.work_area_position = {0, 50};
  m.scale_factor = scale;
  return m;
}

// By default a released left click on a 48 × 48 physical-pixel icon at (2400, 0), with the id of
// the application's tray icon.
TrayIconEvent event(TrayIconEventKind kind, MouseButton button = MouseButton::Left,
                    MouseButtonState state = MouseButtonState::Up,
                    webview::Rect rect = {webview::PhysicalPosition{2400, 0}, webview::PhysicalSize{48, 48}}) {
  TrayIconEvent e;
  e.id = "tray";
  e.kind = kind;
  e.button = button;
  e.button_state = state;
  e.rect = rect;
  return e;
}

TrayIconEvent left_click(webview::Rect rect = {webview::PhysicalPosition{2400, 0}, webview::PhysicalSize{48, 48}}) {
  return event(TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up, rect);
}

// When decoding fails, this records the failure and returns an empty icon, so the comparisons that
// follow fail instead of reading a missing value.
webview::Icon decoded(std::span<const std::uint8_t> png) {
  auto icon = exe_desktop::decode_png(png);
  EXPECT_TRUE(icon.has_value());
  return icon ? *icon : webview::Icon{};
}

// The application after its setup hook, on a monitor of scale 2: the tray window is 660
// physical pixels wide.
class TrayApp : public ::testing::Test {
 protected:
  // The monitor is set before start so that setup already sees scale 2, and the final drain
  // applies what setup posted.
  void SetUp() override {
    ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
    auto built = exe_desktop::make_builder(webview::testing::builder())
                     .build(exe_desktop::build_generated_context(exe_desktop::embedded_asset_store()));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    app_.emplace(std::move(*built));
    wt::set_monitors(app(), {monitor(2.0)});
    auto started = wt::start(*app_, [this](const webview::AppHandle& a, const webview::RunEvent& e) {
      // Counts Exit run events before passing each event on, so a test can see whether the loop
      // was left.
      if (e.kind == webview::RunEventKind::Exit) ++exits_;
      exe_desktop::on_run_event(a, e);
    });
    ASSERT_TRUE(started.has_value()) << started.error().message;
    wt::drain(app());
  }

  webview::AppHandle app() const { return app_->handle(); }
  webview::WebviewWindow window(const char* label) const { return *app().get_webview_window(label); }
  // Draining after every event applies the resulting show, hide or move before the test reads the
  // window.
  void send(const TrayIconEvent& e) {
    wt::tray_event(app(), e);
    wt::drain(app());
  }
  bool tray_visible() const { return window("tray").is_visible().value(); }
  webview::PhysicalPosition tray_position() const { return window("tray").outer_position().value(); }

  std::optional<webview::App> app_;
  int exits_ = 0;
};

TEST_F(TrayApp, SetupBuildsTheIconWithThePlainTemplateImage) {
  auto state = wt::tray_state(app(), "tray");
  ASSERT_TRUE(state.exists);
  ASSERT_TRUE(state.icon.has_value());
  EXPECT_EQ(state.icon->rgba, decoded(exe_desktop::TRAY_ICON_PNG).rgba);
  // The icon is given as a template image, so the platform draws it in the menu bar's colours.
  EXPECT_TRUE(state.icon_as_template);
}

TEST_F(TrayApp, OnlyAReleasedLeftClickActs) {
  const TrayIconEvent ignored[] = {
      event(TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Up),
      event(TrayIconEventKind::Click, MouseButton::Middle, MouseButtonState::Up),
      event(TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down),
      event(TrayIconEventKind::DoubleClick, MouseButton::Left),
      event(TrayIconEventKind::Enter),
      event(TrayIconEventKind::Move),
      event(TrayIconEventKind::Leave),
  };
  // Every ignored event has to leave the tray window hidden and where it was.
  const auto before = tray_position();
  for (const auto& e : ignored) {
    send(e);
    EXPECT_FALSE(tray_visible());
    EXPECT_EQ(tray_position().x, before.x);
    EXPECT_EQ(tray_position().y, before.y);
  }
  // Nor do they close the window once it is open.
  send(left_click());
  ASSERT_TRUE(tray_visible());
  for (const auto& e : ignored) {
    send(e);
    EXPECT_TRUE(tray_visible());
  }
}

TEST_F(TrayApp, LeftClicksOpenTheWindowCentredUnderTheIconAndCloseIt) {
  window("cage").set_focus();
  send(left_click());
  EXPECT_TRUE(tray_visible());
  // x = 2400 + (48 − 660) / 2 = 2094 centres the 660-pixel window under the icon; y = 0 + 48 is
  // the icon's bottom edge.
  EXPECT_EQ(tray_position().x, 2094);
  EXPECT_EQ(tray_position().y, 48);
  // Opening the window moves the focus from the cage to it.
  EXPECT_EQ(wt::focused_window(app()), "tray");

  send(left_click());
  // A second released left click closes the window.
  EXPECT_FALSE(tray_visible());

  // x = 2401 + (47 - 660) / 2 = 2094.5, rounded away from zero.
  window("cage").set_focus();
  send(left_click({webview::PhysicalPosition{2401, 0}, webview::PhysicalSize{47, 48}}));
  EXPECT_TRUE(tray_visible());
  EXPECT_EQ(tray_position().x, 2095);
  EXPECT_EQ(tray_position().y, 48);
  EXPECT_EQ(wt::focused_window(app()), "tray");

  // A rectangle in logical points is scaled by the window's factor first.
  send(left_click());
  // The click before this one closes the window that was left open, so this one opens it again;
  // (1200, 10) and 24 × 24 at factor 2 become (2400, 20) and 48 × 48, so x = 2400 + (48 − 660) / 2
  // = 2094 and y = 20 + 48 = 68.
  send(left_click({webview::LogicalPosition{1200, 10}, webview::LogicalSize{24, 24}}));
  EXPECT_EQ(tray_position().x, 2094);
  EXPECT_EQ(tray_position().y, 68);
}

TEST(TraySetup, AnIconThatCannotBeBuiltFailsTheSetupHook) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  auto built = exe_desktop::make_builder(webview::testing::builder())
                   .build(exe_desktop::build_generated_context(exe_desktop::embedded_asset_store()));
  ASSERT_TRUE(built.has_value());
  // The id is taken, so the hook's icon cannot be built.
  ASSERT_TRUE(webview::TrayIconBuilder("tray").build(built->handle()).has_value());
  // start returns the hook's error as its own failure.
  auto started = wt::start(*built, exe_desktop::on_run_event);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "a tray icon with the id `tray` exists already");
  // The later steps did not run: the indicator stays hidden.
  EXPECT_FALSE(built->handle().get_webview_window("indicator")->is_visible().value());
}

TEST(TrayWindowPosition, RoundsHalvesAwayFromZeroClampsAndZeroesNaN) {
  using webview::LogicalPosition;
  using webview::PhysicalPosition;
  using webview::PhysicalSize;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    webview::Rect rect;
    double scale;
    std::uint32_t width;
    std::int32_t x, y;
  };
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  // Traced: (−1, 0) at width 0 stays (−1, 0); logical (−0.25, 0.25) at scale 2 is (−0.5, 0.5),
  // which rounds away from zero to (−1, 1); a NaN x becomes 0, while y = 3 + 4 = 7; infinite
  // values and ±1e12 clamp to the int32 limits.
  const Case cases[] = {
      {{PhysicalPosition{2400, 0}, PhysicalSize{48, 48}}, 2, 660, 2094, 48},
      {{PhysicalPosition{2401, 0}, PhysicalSize{47, 48}}, 2, 660, 2095, 48},
      {{PhysicalPosition{-1, 0}, PhysicalSize{0, 0}}, 1, 0, -1, 0},
      {{LogicalPosition{-0.25, 0.25}, PhysicalSize{0, 0}}, 2, 0, -1, 1},  // -0.5 and 0.5
      {{LogicalPosition{nan, 3}, PhysicalSize{0, 4}}, 1, 0, 0, 7},
      {{LogicalPosition{inf, -inf}, PhysicalSize{0, 0}}, 1, 0, max, min},
      {{LogicalPosition{1e12, -1e12}, PhysicalSize{0, 0}}, 1, 0, max, min},
  };
  for (const auto& c : cases) {
    // Each case gives the icon's rectangle, the scale factor and the window's physical width; the
    // result is the window's top-left corner in physical pixels.
    auto p = exe_desktop::tray_window_position(c.rect, c.scale, c.width);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

TEST_F(TrayApp, TheBadgeFollowsTheLastOfferEvent) {
  const auto plain = decoded(exe_desktop::TRAY_ICON_PNG).rgba;
  const auto badge = decoded(exe_desktop::TRAY_ICON_BADGE_PNG).rgba;
  // The two images must differ, or the checks below could not tell them apart.
  ASSERT_NE(plain, badge);
  // Draining first applies the image change that each emit posted, then returns the icon's pixels,
  // or nothing when there is no icon.
  auto shown = [&] {
    wt::drain(app());
    auto state = wt::tray_state(app(), "tray");
    EXPECT_TRUE(state.icon_as_template);
    return state.icon ? state.icon->rgba : std::vector<std::uint8_t>{};
  };
  const int sets_at_start = wt::tray_state(app(), "tray").image_sets;

  // A withdrawal without any offer sets the plain image again.
  ASSERT_TRUE(app().emit("update-withdrawn", "null").has_value());
  EXPECT_EQ(shown(), plain);
  // The withdrawal sets the image again even though the plain image was already shown, so the
  // count of sets rises by one.
  EXPECT_EQ(wt::tray_state(app(), "tray").image_sets, sets_at_start + 1);

  // Repeated offers keep the badge on.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(app().emit("update-offered", R"({"version":"0.2.0"})").has_value());
    EXPECT_EQ(shown(), badge);
  }
  ASSERT_TRUE(app().emit_to("update", "update-withdrawn", "null").has_value());  // any target counts
  EXPECT_EQ(shown(), plain);

  // From the update thread: the icon changes once the main thread has run the posted work.
  std::thread([a = app()] { (void)a.emit("update-offered", R"({"version":"0.2.0"})"); }).join();
  // Before the main thread drains, the posted change has not run yet, so the icon is still plain.
  EXPECT_EQ(wt::tray_state(app(), "tray").icon->rgba, plain);
  EXPECT_EQ(shown(), badge);
}

TEST_F(TrayApp, AnImageThatDoesNotDecodeLeavesTheIconAsItWas) {
  auto icon = webview::TrayIconBuilder("spare").icon(decoded(exe_desktop::TRAY_ICON_PNG)).build(app());
  ASSERT_TRUE(icon.has_value());
  const std::uint8_t broken[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  // The bytes start like a PNG signature but do not decode, so swap_tray_icon leaves the icon
  // untouched.
  exe_desktop::swap_tray_icon(*icon, broken);
  wt::drain(app());
  auto state = wt::tray_state(app(), "spare");
  // Only the builder's image counts as a set, and the template flag, never set on this spare icon,
  // stays off.
  EXPECT_EQ(state.image_sets, 1);
  EXPECT_FALSE(state.icon_as_template);
}

TEST_F(TrayApp, OpenCageWindowShowsAndFocusesTheCageForTheTrayPageOnly) {
  // The cage starts hidden so that its becoming visible shows the command had an effect.
  ASSERT_TRUE(window("cage").hide().has_value());
  auto refused = wt::invoke(app(), "cage", "open_cage_window", webview::Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "the command open_cage_window is accepted only from the tray window, not from `cage`");
  EXPECT_FALSE(window("cage").is_visible().value());

  auto opened = wt::invoke(app(), "tray", "open_cage_window", webview::Json::object());
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(opened.text, "null");
  EXPECT_TRUE(window("cage").is_visible().value());
  EXPECT_EQ(wt::focused_window(app()), "cage");

  // Closed from its title bar, the cage is only hidden, with its page: it opens again.
  wt::listen_page(app(), "cage", "sessions-changed");
  // A close request hides the cage but keeps the window and its page alive.
  wt::window_event(app(), "cage", webview::WindowEventKind::CloseRequested);
  ASSERT_TRUE(app().get_webview_window("cage").has_value());
  EXPECT_FALSE(window("cage").is_visible().value());
  wt::clear_sent_events(app());
  ASSERT_TRUE(app().emit("sessions-changed", R"({"version":1,"sessions":[]})").has_value());
  // Only the page registered by listen_page receives the emitted event, which proves the hidden
  // page is still loaded.
  EXPECT_EQ(wt::sent_events(app()).size(), 1u) << "the hidden cage's page still hears the sessions";
  auto again = wt::invoke(app(), "tray", "open_cage_window", webview::Json::object());
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_TRUE(window("cage").is_visible().value());
  EXPECT_EQ(wt::focused_window(app()), "cage");
}

// Pretends that the tray window's last hide by focus loss happened a second earlier.
void age_focus_loss(const webview::AppHandle& app) {
  auto* focus = app.state<exe_desktop::TrayFocusState>();
  ASSERT_NE(focus, nullptr);
  auto data = focus->data.lock();
  if (data->hidden_on_focus_out) *data->hidden_on_focus_out -= std::chrono::seconds(1);
}

TEST_F(TrayApp, LosingTheFocusClosesTheWindowAndTheClickThatTookItDoesNotReopenIt) {
  // FocusLost: the focus leaves for a window of another program (the tray's panel takes it
  // on a press on the icon); FocusToOurs: another window of this program takes it.
  enum class Step { Press, Release, FocusLost, FocusToOurs, Later };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool visible;  // after the steps
  };
  using enum Step;
  const Case cases[] = {
      {"the press took the focus first", {FocusLost, Press, Release}, false},
      {"the focus went between press and release", {Press, FocusLost, Release}, false},
      {"a release without its press", {FocusLost, Release}, false},
      {"the focus went long before the click", {FocusLost, Later, Press, Release}, true},
      {"the focus stayed: the click closes", {Press, Release}, false},
      // The main window, opened from the tray window or clicked, took the focus; closed at
      // once, the next click on the icon comes within moments of that focus loss.
      {"another window of ours took the focus just before the click", {FocusToOurs, Press, Release}, true},
  };
  // A pressed left button; only its release toggles the window.
  const auto press = event(TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with the window opened by a full click and holding the focus.
    send(press);
    send(left_click());
    ASSERT_TRUE(tray_visible());
    ASSERT_EQ(wt::focused_window(app()), "tray");
    for (Step step : c.steps) {
      if (step == Press) send(press);
      if (step == Release) send(left_click());
      if (step == Later) age_focus_loss(app());
      if (step == FocusLost) {
        // A focus loss hides the window and records the time; a release shortly after that hide
        // does not reopen it, whether or not its press came first.
        wt::window_event(app(), "tray", webview::WindowEventKind::Unfocused);
        EXPECT_FALSE(tray_visible()) << "losing the focus closes the tray window";
      }
      if (step == FocusToOurs) {
        // The focus goes to the cage, which hides the tray window; hiding the cage again means the
        // next click opens the tray window.
        ASSERT_TRUE(window("cage").set_focus().has_value());
        EXPECT_FALSE(tray_visible()) << "losing the focus closes the tray window";
        ASSERT_TRUE(window("cage").hide().has_value());
      }
    }
    EXPECT_EQ(tray_visible(), c.visible);
    // The next click toggles as usual.
    age_focus_loss(app());
    send(press);
    send(left_click());
    EXPECT_EQ(tray_visible(), !c.visible);
    if (tray_visible()) send(left_click());
    ASSERT_FALSE(tray_visible());
  }
}

TEST_F(TrayApp, TheWindowsThatItsItemsOpenTakeTheFocusAndCloseTheTrayWindow) {
  const std::pair<const char*, const char*> items[] = {
      {"update_window_open", "update"},  // "Update Available..."
      {"open_cage_window", "cage"},       // "Open BladeCage"
  };
  for (const auto& [command, opened] : items) {
    SCOPED_TRACE(command);
    // The target starts hidden, so its becoming visible comes from the command.
    ASSERT_TRUE(window(opened).hide().has_value());
    send(left_click());
    ASSERT_TRUE(tray_visible());
    auto answer = wt::invoke(app(), "tray", command, webview::Json::object());
    ASSERT_TRUE(answer.ok) << answer.text;
    wt::drain(app());
    // The opened window takes the focus, and that focus loss hides the tray window.
    EXPECT_FALSE(tray_visible());
    EXPECT_TRUE(window(opened).is_visible().value());
    EXPECT_EQ(wt::focused_window(app()), opened);
    // Ageing the focus loss stops the next item's opening click from being swallowed.
    age_focus_loss(app());
  }
}

TEST_F(TrayApp, QuitApplicationLeavesThroughTheLoopsExitForTheTrayPageOnly) {
  // Refused from any page other than the tray window, and no Exit event follows.
  auto refused = wt::invoke(app(), "indicator", "quit_application", webview::Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "the command quit_application is accepted only from the tray window, not from `indicator`");
  EXPECT_EQ(exits_, 0);

  auto quit = wt::invoke(app(), "tray", "quit_application", webview::Json::object());
  EXPECT_TRUE(quit.ok) << quit.text;
  // Quitting goes through the event loop's exit, which the wrapper in SetUp counts.
  EXPECT_EQ(exits_, 1);
}

TEST_F(TrayApp, TheTrayPageHasNoFrameworkWindowRights) {
  // The tray page is not allowed to call the framework's window plugin, even for its own window.
  auto refused = wt::invoke(app(), "tray", "plugin:window|outer_position", webview::Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "plugin:window|outer_position not allowed on window \"tray\"");
}

// ---- the two images ----------------------------------------------------------------------

struct Chunk {
  // The chunk's four-letter type and its data, without the length and CRC fields.
  std::string type;
  std::vector<std::uint8_t> data;
};

// Returns nothing when the 8-byte PNG signature is missing; otherwise it reads chunks of 4 length
// bytes, 4 type bytes, the data and a 4-byte CRC, so each takes 12 + length bytes. It stops when
// fewer than 12 bytes remain or a chunk would run past the end, and it does not check CRCs.
std::vector<Chunk> chunks(std::span<const std::uint8_t> png) {
  std::vector<Chunk> out;
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 || !std::equal(signature, signature + 8, png.begin())) return out;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    // The chunk length is read as a big-endian 32-bit value.
    std::uint32_t length = (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (at + 12 + length > png.size()) break;
    out.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                   std::vector<std::uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  // Any bytes left after the last complete chunk fail this check.
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  return out;
}

TEST(TrayImages, AreMinimal64By64RgbaPngsOfBlackPixels) {
  for (auto png : {exe_desktop::TRAY_ICON_PNG, exe_desktop::TRAY_ICON_BADGE_PNG}) {
    auto list = chunks(png);
    // Each image holds exactly one header, one data chunk and the end chunk, with no extra
    // metadata chunks.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].type, "IHDR");
    EXPECT_EQ(list[1].type, "IDAT");
    EXPECT_EQ(list[2].type, "IEND");
    // width 64, height 64, depth 8, colour type 6 (RGBA), deflate, adaptive filters, no interlace
    const std::vector<std::uint8_t> header = {0, 0, 0, 64, 0, 0, 0, 64, 8, 6, 0, 0, 0};
    EXPECT_EQ(list[0].data, header);

    auto icon = decoded(png);
    ASSERT_EQ(icon.width, 64u);
    ASSERT_EQ(icon.height, 64u);
    int partial = 0;
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      // Every pixel's red, green and blue are zero, so only alpha draws the shape, as a template
      // image needs.
      EXPECT_EQ(icon.rgba[i] | icon.rgba[i + 1] | icon.rgba[i + 2], 0) << "pixel " << i / 4 << " is not black";
      if (icon.rgba[i + 3] != 0 && icon.rgba[i + 3] != 255) ++partial;
    }
    // More than 40 pixels with an alpha between 0 and 255 show that the edges are smoothed.
    EXPECT_GT(partial, 40) << "the edges are anti-aliased";
  }
}

TEST(TrayImages, DrawTheFourSquaresAndTheBadgeDotWithItsGap) {
  const auto plain = decoded(exe_desktop::TRAY_ICON_PNG);
  const auto badge = decoded(exe_desktop::TRAY_ICON_BADGE_PNG);
  // Reads a pixel's alpha at index (y × 64 + x) × 4 + 3; for example, (52, 12) reads byte 3283.
  auto alpha = [](const webview::Icon& icon, int x, int y) { return icon.rgba[(y * 64 + x) * 4 + 3]; };
  struct Probe {
    int x, y;
    int plain, badge;
    const char* where;
  };
  const Probe probes[] = {
      {15, 15, 255, 255, "inside the filled top-left square"},
      {2, 15, 255, 255, "its left edge, x 2"},
      {1, 15, 0, 0, "left of it"},
      {28, 15, 255, 255, "its right edge, x 28"},
      {29, 15, 0, 0, "right of it"},
      {15, 3, 255, 255, "its top edge, y 3"},
      {15, 2, 0, 0, "above it"},
      {2, 3, 0, 0, "its rounded corner"},
      {31, 15, 0, 0, "between the top squares"},
      {15, 31, 0, 0, "between the left squares"},
      {48, 48, 255, 255, "inside the filled bottom-right square"},
      {35, 48, 255, 255, "its left edge, x 35"},
      {34, 48, 0, 0, "left of it"},
      {48, 61, 255, 255, "its bottom edge, y 61"},
      {48, 62, 0, 0, "below it"},
      {2, 48, 255, 255, "the bottom-left outline's left stroke"},
      {0, 48, 255, 255, "which reaches the image's edge"},
      {15, 48, 0, 0, "the bottom-left outline's hollow"},
      {15, 61, 255, 255, "its bottom stroke"},
      {35, 15, 255, 255, "the top-right outline's left stroke"},
      {33, 15, 255, 255, "its left edge, x 33"},
      {32, 15, 0, 0, "left of it"},
      {45, 23, 0, 0, "its hollow, below the dot"},
      {61, 25, 255, 255, "its right stroke below the cut"},
      {40, 1, 255, 255, "its top stroke left of the cut"},
      {52, 12, 0, 255, "the badge dot's centre"},
      {44, 12, 0, 255, "the dot's left part"},
      {59, 12, 255, 255, "the dot's right edge over the stroke"},
      {61, 12, 255, 0, "the gap right of the dot"},
      {62, 12, 255, 0, "still the gap, two pixels on"},
      {52, 1, 255, 0, "the gap above the dot"},
      {52, 22, 0, 0, "below the dot, in the hollow"},
  };
  for (const auto& p : probes) {
    EXPECT_EQ(alpha(plain, p.x, p.y), p.plain) << "plain: " << p.where << " (" << p.x << ", " << p.y << ")";
    EXPECT_EQ(alpha(badge, p.x, p.y), p.badge) << "badge: " << p.where << " (" << p.x << ", " << p.y << ")";
  }
  // Apart from the top-right corner, the two images are the same.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (x < 33 || y > 30) EXPECT_EQ(alpha(plain, x, y), alpha(badge, x, y)) << x << ", " << y;
}

}  // namespace
