/*
 * Runs the hover controller. Each command goes through hover_input: under the state's lock it
 * stores its input into HoverData and runs hover_transition, then it releases the lock and hands
 * the resulting action to apply_hover_action. A Schedule action starts a detached thread running
 * hover_timer_thread. That thread sleeps, locks again and acts only if the mode is still pending
 * and its token matches the stored one. Every schedule raises generation and every settle zeroes
 * the token, so an overtaken timer finds a mismatch and does nothing. A Show positions the card
 * with card_position, sends its session to the card page, then makes the card visible.
 */
#include "app_indicator/hover.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runtime/thread.hpp"

namespace app_indicator {
namespace {

constexpr const char* kIndicator = "indicator";
constexpr const char* kBladeDetails = "blade-details";

// Runs one input through the transition under the lock, then acts on the result.
template <class Store>
void hover_input(const webview::AppHandle& app, Store store) {
  auto* state = app.state<HoverState>();
  // With no HoverState managed by the app, the command does nothing at all.
  if (state == nullptr) return;
  HoverAction action;
  {
    auto guard = state->data.lock();
    // A poisoned lock drops the input before it is stored, so the state is left exactly as it was.
    if (guard.poisoned()) return;
    store(*guard);
    // Storing and transitioning under one lock means no other input or timer can slip in between
    // the two steps.
    action = hover_transition(*guard);
  }
  // The guard's scope has ended here, so window queries and events never run while the lock is
  // held.
  apply_hover_action(app, action);
}

HoverAction settle(HoverData& s) {
  s.mode = HoverMode::Settled;
  // A zero token disarms every running timer, because schedule hands out tokens from 1 upward.
  s.token = 0;
  return hover_action::Nothing{};
}

HoverAction schedule(HoverData& s, HoverMode mode, std::chrono::milliseconds delay) {
  // The generation rises before it is used. For example, generation 4 becomes 5, the token becomes
  // 5, and the action is Schedule{5, delay}.
  s.generation += 1;
  s.mode = mode;
  s.token = s.generation;
  return hover_action::Schedule{s.token, delay};
}

void show_card(const webview::AppHandle& app, const PointedBlade& blade) {
  auto indicator = app.get_webview_window(kIndicator);
  auto details = app.get_webview_window(kBladeDetails);
  // Each query below that fails ends the show silently: the card is neither moved nor sent its
  // session.
  if (!indicator || !details) return;
  auto indicator_scale = indicator->scale_factor();
  if (!indicator_scale) return;
  auto monitor = indicator->current_monitor();
  if (!monitor) return;
  // With no current monitor, the card keeps its old position but still gets its session and is
  // shown.
  if (monitor->has_value()) {
    const webview::Monitor& m = **monitor;
    auto position = indicator->outer_position();
    if (!position) return;
    auto size = details->outer_size();
    if (!size) return;
    auto details_scale = details->scale_factor();
    if (!details_scale) return;
    // Physical pixels are divided by each window's own scale factor, and the work area by the
    // monitor's. At scale 2, an indicator at (3784, 960) becomes (1892, 480).
    CardPlacement placement{
        .indicator_x = position->x / *indicator_scale,
        .indicator_y = position->y / *indicator_scale,
        .card_width = size->width / *details_scale,
        .card_height = size->height / *details_scale,
        .work_area_top = m.work_area_position.y / m.scale_factor,
        .work_area_height = m.work_area_size.height / m.scale_factor,
    };
    // If moving the card fails, the session is not sent and the card stays hidden.
    if (!details->set_position(card_position(placement, blade.light_middle))) return;
  }
  // The session is sent as a compact JSON string, so s-1 arrives as "s-1" in quotes. Invalid
  // characters are replaced rather than failing the dump.
  if (!app.emit_to(kBladeDetails, "blade-details-session", webview::Json(blade.session).dump(-1, ' ', false,
                                                                                            webview::Json::error_handler_t::replace)))
    return;
  (void)details->show();
}

}  // namespace

webview::LogicalPosition card_position(const CardPlacement& p, double light_middle) {
  // The card sits 8 points left of the indicator. With the indicator at 1892 and a 172-wide card,
  // x = 1892 - 8 - 172 = 1712.
  double x = p.indicator_x - 8.0 - p.card_width;
  // fmin and fmax answer the other operand when one is not a number.
  double y = std::fmax(std::fmin(p.indicator_y + light_middle - 0.5 * p.card_height,
                                 p.work_area_top + p.work_area_height - p.card_height),
                       p.work_area_top);
  // The bottom clamp is applied first and the top clamp last, so when the card is taller than the
  // work area its top edge wins.
  return {x, y};
}

HoverAction hover_transition(HoverData& s) {
  // This check comes first: while the pointer is on the card, every input settles. That disarms
  // any pending show or hide and keeps the card as it is.
  if (s.over_details) return settle(s);
  if (!s.pointed && !s.shown) return settle(s);
  if (!s.pointed) {
    // A hide already pending keeps its token and its original deadline; a repeated report does not
    // restart it.
    if (s.mode == HoverMode::HidePending) return hover_action::Nothing{};
    return schedule(s, HoverMode::HidePending, kHideDelay);
  }
  if (!s.shown) {
    // Likewise, a pending show is not restarted. The blade that gets shown is whichever is pointed
    // when the timer fires.
    if (s.mode == HoverMode::ShowPending) return hover_action::Nothing{};
    return schedule(s, HoverMode::ShowPending, kShowDelay);
  }
  // A changed light middle of the same blade does not move the card.
  if (s.pointed->session == s.shown->session) return settle(s);
  // This settles exactly as settle does, but shown is updated before the window work, so later
  // inputs compare against the new session.
  s.mode = HoverMode::Settled;
  s.token = 0;
  s.shown = s.pointed;
  return hover_action::Show{*s.pointed};
}

void apply_hover_action(const webview::AppHandle& app, const HoverAction& action) {
  // A Nothing action falls through every branch and does nothing.
  if (std::holds_alternative<hover_action::Hide>(action)) {
    if (auto details = app.get_webview_window(kBladeDetails)) (void)details->hide();
  } else if (const auto* show = std::get_if<hover_action::Show>(&action)) {
    show_card(app, show->blade);
  } else if (const auto* timer = std::get_if<hover_action::Schedule>(&action)) {
    // Each thread gets its own copy of the handle, the delay and the token, and outlives this
    // call.
    auto spawned = runtime::spawn_thread({.detached = true}, [app, delay = timer->delay, token = timer->token] {
      hover_timer_thread(app, delay, token);
    });
    // Failing to start a timer ends the process after writing the reason to stderr.
    if (!spawned) {
      std::fprintf(stderr, "failed to spawn thread: %s\n", spawned.error().message().c_str());
      std::fflush(stderr);
      std::abort();
    }
  }
}

void hover_timer_thread(webview::AppHandle app, std::chrono::milliseconds delay, std::uint64_t token) {
  // sleep_for resumes after a signal for the time that is left.
  std::this_thread::sleep_for(delay);
  HoverAction action = hover_action::Nothing{};
  if (auto* state = app.state<HoverState>()) {
    auto guard = state->data.lock();
    // The timer acts only if the state exists, the lock is not poisoned, a show or hide is still
    // pending and no later schedule or settle has replaced its token.
    if (!guard.poisoned() && guard->mode != HoverMode::Settled && guard->token == token) {
      HoverMode pending = guard->mode;
      // Settling here means a second timer carrying the same token can never act twice.
      guard->mode = HoverMode::Settled;
      guard->token = 0;
      if (pending == HoverMode::HidePending) {
        guard->shown.reset();
        action = hover_action::Hide{};
      } else {
        // The show uses the blade pointed now, which may differ from the one pointed when the
        // timer started. If nothing is pointed, no Show is produced.
        guard->shown = guard->pointed;
        if (guard->shown) action = hover_action::Show{*guard->shown};
      }
    }
  }
  // The guard was released at the end of its block, so the window work runs unlocked. An overtaken
  // timer applies Nothing.
  apply_hover_action(app, action);
}

void point_blade(const webview::AppHandle& app, std::optional<std::string> session, std::optional<double> light_middle) {
  hover_input(app, [&](HoverData& s) {
    // Both values are needed for a pointed blade. If either is missing, pointed is cleared. An
    // identical repeated report leaves the state unchanged and finds the show already pending.
    if (session && light_middle)
      s.pointed = PointedBlade{*session, *light_middle};
    else
      s.pointed.reset();
  });
}

void point_blade_details(const webview::AppHandle& app, bool over) {
  // Entering the card settles the controller. Leaving it with no light pointed while a card is
  // shown schedules the hide.
  hover_input(app, [&](HoverData& s) { s.over_details = over; });
}

}  // namespace app_indicator
