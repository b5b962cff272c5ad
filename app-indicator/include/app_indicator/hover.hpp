#pragma once
// The blade-details hover controller: which session's card is shown beside the indicator,
// where, and when it appears (100 ms after a light is pointed) and goes (300 ms after the
// pointer has left both the lights and the card).
//
// The two commands may be called on any thread; the state's lock is held only to store the
// input and run the transition, never while a window is asked or an event is sent.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "runtime/mutex.hpp"
#include "webview/webview.hpp"

namespace app_indicator {

inline constexpr std::chrono::milliseconds kShowDelay{100};
inline constexpr std::chrono::milliseconds kHideDelay{300};

struct PointedBlade {
  std::string session;  // the identifier of the blade's session
  double light_middle = 0;  // CSS pixels from the top of the indicator page
  bool operator==(const PointedBlade&) const = default;
};

enum class HoverMode : std::uint8_t { ShowPending = 0, HidePending = 1, Settled = 2 };

struct HoverData {
  std::optional<PointedBlade> pointed;
  std::optional<PointedBlade> shown;
  HoverMode mode = HoverMode::Settled;
  std::uint64_t token = 0;
  std::uint64_t generation = 0;
  bool over_details = false;
};

// The managed state of the controller.
struct HoverState {
  HoverState() = default;
  HoverState(HoverState&& other) : data(std::move(*other.data.lock())) {}
  HoverState& operator=(HoverState&&) = delete;
  runtime::Mutex<HoverData> data;
};

namespace hover_action {
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
struct Show {
  PointedBlade blade;
  bool operator==(const Show&) const = default;
};
struct Hide {
  bool operator==(const Hide&) const = default;
};
struct Schedule {
  std::uint64_t token = 0;
  std::chrono::milliseconds delay{0};
  bool operator==(const Schedule&) const = default;
};
}  // namespace hover_action
using HoverAction = std::variant<hover_action::Nothing, hover_action::Show, hover_action::Hide, hover_action::Schedule>;

// The command `point_blade`: both present give a pointed blade, either missing gives none.
void point_blade(const webview::AppHandle& app, std::optional<std::string> session, std::optional<double> light_middle);
// The command `point_blade_details`, also called by the card panel's pointer handlers.
void point_blade_details(const webview::AppHandle& app, bool over);

// One step of the controller, on the locked state.
HoverAction hover_transition(HoverData& state);
// Carries an action out (shows, hides, or starts a timer thread).
void apply_hover_action(const webview::AppHandle& app, const HoverAction& action);
// The body of a timer thread: sleeps, then acts unless it has been overtaken.
void hover_timer_thread(webview::AppHandle app, std::chrono::milliseconds delay, std::uint64_t token);

// Where the card goes, in logical points: its right edge 8 points left of the indicator,
// its middle level with the light's, kept inside the work area's height.
struct CardPlacement {
  double indicator_x = 0, indicator_y = 0;  // the indicator's outer position
  double card_width = 0, card_height = 0;   // the card's outer size
  double work_area_top = 0, work_area_height = 0;
};
webview::LogicalPosition card_position(const CardPlacement& placement, double light_middle);

}  // namespace app_indicator
