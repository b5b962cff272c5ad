// The framework on the testing backend: managed state, events, routing of commands,
// main-thread posting, run events and window operations.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "core.hpp"
#include "test_support/test_app.hpp"
#include "webview/testing.hpp"
#include "webview/webview.hpp"

namespace webview {
namespace {

using namespace std::chrono_literals;
namespace wt = webview::testing;

// Sizes here are logical: with the default monitor's scale of 2.0, the cage's 1216 by 264 comes
// back from outer_size as 2432 by 528.
WindowConfig window(const std::string& label, double w, double h) { return test_support::window_config(label, w, h); }

Grant local(std::string_view label) {
  Grant g;
  g.windows.push_back(*Pattern::compile(label));
  return g;
}

// Four configured windows, but "later" has create set to false, so only cage, tray and update
// exist once started. Listen and unlisten are granted on those three windows. Emit, emit_to and
// outer_position are granted on the cage only. Any command with no entry here, such as the
// updater's check, is refused on every window.
Context context() {
  Context ctx;
  ctx.package.name = "Test";
  ctx.config.product_name = "Test";
  ctx.config.identifier = "dev.test.app";
  auto cage = window("cage", 1216, 264);
  auto tray = window("tray", 330, 314);
  tray.visible = false;
  auto later = window("later", 10, 10);
  later.create = false;
  auto update = window("update", 480, 420);
  update.visible = false;
  update.center = true;
  // The created windows keep this order, so window_labels answers cage, tray, update, with later
  // left out.
  ctx.config.windows = {cage, tray, later, update};
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"})
    ctx.authority.allowed.push_back({key, {local("cage"), local("tray"), local("update")}});
  for (const char* key : {"plugin:event|emit", "plugin:event|emit_to", "plugin:window|outer_position"})
    ctx.authority.allowed.push_back({key, {local("cage")}});
  return ctx;
}

// The work area starts 50 pixels below the top and is 50 shorter. For example, monitor(0, 2880,
// 1800, 2.0) gives a work area of 2880 by 1750 at (0, 50), and update is centred inside it.
Monitor monitor(std::int32_t x, std::uint32_t w, std::uint32_t h, double scale) {
  return Monitor{"m", {x, 0}, {w, h}, {x, 50}, {w, h - 50}, scale};
}

// An application on the testing backend, started on this thread.
struct Started {
  // Build errors and start errors are thrown with their message, so the test fails at once with
  // that text.
  explicit Started(Builder builder = wt::builder(), Context ctx = context(),
                   std::vector<Monitor> monitors = {monitor(0, 2880, 1800, 2.0)}) {
    auto built = builder.build(std::move(ctx));
    if (!built) throw std::runtime_error(built.error().message);
    app.emplace(std::move(*built));
    handle.emplace(app->handle());
    // Set before start, so geometry decided at window creation, such as update's centring, uses
    // these monitors.
    wt::set_monitors(*handle, std::move(monitors));
    // The callback captures this, so a Started must stay where it was built while its application
    // runs. It keeps only each event's kind.
    auto started = wt::start(*app, [this](const AppHandle&, const RunEvent& e) { events.push_back(e.kind); });
    if (!started) throw std::runtime_error(started.error().message);
  }
  std::optional<App> app;
  std::optional<AppHandle> handle;
  std::vector<RunEventKind> events;
};

// Copies of a Resolver share one answered state: whichever copy answers first wins, and every
// later resolve or reject through any copy is dropped.
TEST(Resolver, TakesOnlyTheFirstAnswer) {
  std::vector<std::pair<bool, std::string>> answers;
  Resolver r([&](bool ok, std::string text) { answers.emplace_back(ok, text); });
  EXPECT_FALSE(r.answered());
  Resolver copy = r;
  copy.resolve("1");
  r.reject("late");
  r.resolve("2");
  // True on the original although only the copy answered, which shows that the state is shared.
  EXPECT_TRUE(r.answered());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::make_pair(true, std::string("1")));

  // Racing answers from several threads still give exactly one.
  std::atomic<int> count{0};
  Resolver raced([&](bool, std::string) { ++count; });
  std::vector<std::thread> threads;
  // Each thread captures its own copy, so the single answer is decided across copies as well as
  // across threads.
  for (int i = 0; i < 8; ++i) threads.emplace_back([raced]() mutable { raced.resolve("null"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 1);
  // A default-built Resolver has no sink, and resolving it does not even mark it answered.
  Resolver empty;
  empty.resolve("null");  // no sink: nothing happens
  EXPECT_FALSE(empty.answered());
}

// manage stores one value per type and returns false for a second value of the same type, keeping
// the first. state<T> answers nullptr until a value of that type is stored.
TEST(ManagedState, OneValuePerTypeKeptFirst) {
  Started s;
  struct Counter { int n; };
  EXPECT_EQ(s.handle->state<Counter>(), nullptr);
  EXPECT_TRUE(s.handle->manage(Counter{1}));
  EXPECT_FALSE(s.handle->manage(Counter{2}));
  ASSERT_NE(s.handle->state<Counter>(), nullptr);
  EXPECT_EQ(s.handle->state<Counter>()->n, 1);
  EXPECT_TRUE(s.handle->manage(std::string("text")));  // another type
  // The same value through every handle and every thread.
  AppHandle other = s.app->handle();
  Counter* seen = nullptr;
  // A second handle, read on another thread, gives the very same pointer, not a copy.
  std::thread([&] { seen = other.state<Counter>(); }).join();
  EXPECT_EQ(seen, s.handle->state<Counter>());
}

// A page listener with no target hears broadcasts and events aimed at its own window. The one
// restricted to its label hears only emit_to its label. The broadcast "1" therefore reaches the
// cage alone, "2" reaches only the tray, "3" only the cage, and "4" reaches no one, because update
// listens for "other".
TEST(Events, TargetsDecideWhichPagesHear) {
  Started s;
  wt::listen_page(*s.handle, "cage", "e");                    // any target
  wt::listen_page(*s.handle, "tray", "e", true);              // only its own label
  wt::listen_page(*s.handle, "update", "other");
  ASSERT_TRUE(s.handle->emit("e", "1"));
  ASSERT_TRUE(s.handle->emit_to("tray", "e", "2"));
  ASSERT_TRUE(s.handle->emit_to("cage", "e", "3"));
  ASSERT_TRUE(s.handle->emit_to("update", "e", "4"));
  auto sent = wt::sent_events(*s.handle);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : sent) got.emplace_back(e.window_label, e.payload_json);
  std::vector<std::pair<std::string, std::string>> want{{"cage", "1"}, {"tray", "2"}, {"cage", "3"}};
  EXPECT_EQ(got, want);
  // clear_sent_events empties the record of page deliveries, so later checks start from zero.
  wt::clear_sent_events(*s.handle);
  EXPECT_TRUE(wt::sent_events(*s.handle).empty());
}

// Native listeners run synchronously on the emitting thread, after the event has been handed to
// the pages. They hear the event whatever its target.
TEST(Events, NativeListenersRunInsideTheCallAfterPages) {
  Started s;
  wt::listen_page(*s.handle, "cage", "ping");
  std::vector<std::string> heard;
  std::thread::id thread;
  std::size_t pages_before = 0;
  AppHandle h = *s.handle;
  ListenerId id = h.listen("ping", [&](std::string_view payload) {
    heard.emplace_back(payload);
    thread = std::this_thread::get_id();
    // Counting page deliveries inside the listener shows whether pages were served before it ran.
    pages_before = wt::sent_events(h).size();
  });
  std::thread::id worker;
  std::thread([&] {
    worker = std::this_thread::get_id();
    // No window is labelled "nobody", yet the emit succeeds and the native listener still runs.
    ASSERT_TRUE(h.emit_to("nobody", "ping", R"({"a":1})"));  // natives hear any target
    EXPECT_EQ(heard.size(), 1u);                            // already inside the call
  }).join();
  EXPECT_EQ(thread, worker);
  EXPECT_EQ(pages_before, 0u);  // sent to "nobody": no page
  ASSERT_TRUE(h.emit("ping", "null"));
  // The count taken inside the listener already includes the cage page's delivery of this
  // broadcast.
  EXPECT_EQ(pages_before, 1u);  // the page had it before the listener ran
  h.unlisten(id);
  ASSERT_TRUE(h.emit("ping", "null"));
  EXPECT_EQ(heard, (std::vector<std::string>{R"({"a":1})", "null"}));
  // A listener may register further listeners without deadlocking.
  h.listen("nest", [&](std::string_view) { h.listen("nest", [](std::string_view) {}); });
  EXPECT_TRUE(h.emit("nest", "null"));
}

TEST(Events, InvalidPayloadIsRefused) {
  Started s;
  wt::listen_page(*s.handle, "cage", "e");
  bool heard = false;
  s.handle->listen("e", [&](std::string_view) { heard = true; });
  // Each of these payloads is refused before delivery, so neither the native listener nor the page
  // hears anything.
  for (const char* bad : {"", "{", "undefined", "\"\xff\""}) EXPECT_FALSE(s.handle->emit("e", bad)) << bad;
  EXPECT_FALSE(heard);
  EXPECT_TRUE(wt::sent_events(*s.handle).empty());
}

// Returning true means the handler took the command. Returning false gives "Command … not found",
// unless the resolver was already answered, and then that answer stands.
Builder echo_builder() {
  Builder b = wt::builder();
  b.invoke_handler([](const AppHandle&, InvokeRequest& r) {
    if (r.command == "echo") {
      r.resolver.resolve(std::get<Json>(r.payload).dump());
      return true;
    }
    if (r.command == "later") {  // answered from a worker
      // The resolver copy travels to a detached worker and rejects after 5 ms. The invoke helper
      // still sees an answer, so it waits for answers that come late and from other threads.
      std::thread([res = r.resolver, label = r.window_label]() mutable {
        std::this_thread::sleep_for(5ms);
        res.reject("from " + label);
      }).detach();
      return true;
    }
    if (r.command == "declined") {
      r.resolver.resolve("\"ignored\"");  // answered, yet returns false: the answer stands
      return false;
    }
    return false;
  });
  return b;
}

// Names are matched exactly, so "Echo" and "ech" are not found. For plugin commands the grant is
// checked before availability: the tray gets "not allowed", while the cage, which is granted
// outer_position, gets "not available" because nothing provides it here. Unlisten with an unknown
// id still answers null.
TEST(Commands, RouteToHandlerOrAnswerNotFound) {
  Started s(echo_builder());
  struct Case {
    const char* label;
    const char* command;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"tray", "echo", true, R"({"x":1})"},
      {"update", "later", false, "from update"},
      {"cage", "declined", true, "\"ignored\""},
      {"cage", "Echo", false, "Command Echo not found"},
      {"tray", "ech", false, "Command ech not found"},
      {"cage", "plugin:window|outer_position", false,
       "the command plugin:window|outer_position is not available in this application"},
      {"tray", "plugin:window|outer_position", false, "plugin:window|outer_position not allowed on window \"tray\""},
      {"cage", "plugin:updater|check", false, "plugin:updater|check not allowed on window \"cage\""},
      {"cage", "plugin:event|unlisten", true, "null"},
  };
  for (const auto& c : cases) {
    // Unlisten needs an event and an eventId. Every other command receives {"x":1}.
    Json payload = std::string(c.command) == "plugin:event|unlisten" ? Json{{"event", "x"}, {"eventId", 99}}
                                                                      : Json{{"x", 1}};
    auto answer = wt::invoke(*s.handle, c.label, c.command, payload);
    ASSERT_TRUE(answer.answered) << c.command;
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.text, c.text) << c.command;
  }
}

// With no invoke handler registered, any non-plugin name falls through to the not-found answer.
TEST(Commands, WithoutHandlerEveryNameIsNotFound) {
  Started s;
  auto answer = wt::invoke(*s.handle, "cage", "read_sessions", Json::object());
  EXPECT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Command read_sessions not found");
}

// Listen answers the new listener's id as text, which is parsed back later for unlisten. A null
// target hears broadcasts, while the target {label:"update"} hears only emits aimed at update.
TEST(Commands, EventCommandsListenUnlistenAndEmit) {
  Started s;
  auto listen = wt::invoke(*s.handle, "tray", "plugin:event|listen", Json{{"event", "e"}, {"target", nullptr}});
  ASSERT_TRUE(listen.ok) << listen.text;
  auto own = wt::invoke(*s.handle, "update", "plugin:event|listen",
                        Json{{"event", "e"}, {"target", {{"label", "update"}}}});
  ASSERT_TRUE(own.ok) << own.text;
  std::string native;
  s.handle->listen("e", [&](std::string_view p) { native = p; });

  // The payload reaches the native listener as compact JSON. Among the pages only the tray gets
  // it, since update's listener is restricted to its own label.
  auto emit = wt::invoke(*s.handle, "cage", "plugin:event|emit", Json{{"event", "e"}, {"payload", {1, 2}}});
  ASSERT_TRUE(emit.ok) << emit.text;
  EXPECT_EQ(native, "[1,2]");
  auto emit_to = wt::invoke(*s.handle, "cage", "plugin:event|emit_to",
                            Json{{"target", "update"}, {"event", "e"}, {"payload", "u"}});
  ASSERT_TRUE(emit_to.ok) << emit_to.text;
  auto sent = wt::sent_events(*s.handle);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].window_label, "tray");
  EXPECT_EQ(sent[0].payload_json, "[1,2]");
  EXPECT_EQ(sent[1].window_label, "update");
  EXPECT_EQ(sent[1].payload_json, "\"u\"");

  // A page stops only its own listener.
  auto foreign = wt::invoke(*s.handle, "update", "plugin:event|unlisten",
                            Json{{"event", "e"}, {"eventId", std::stoull(listen.text)}});
  EXPECT_TRUE(foreign.ok);
  auto mine = wt::invoke(*s.handle, "tray", "plugin:event|unlisten",
                         Json{{"event", "e"}, {"eventId", std::stoull(listen.text)}});
  EXPECT_TRUE(mine.ok);
  wt::clear_sent_events(*s.handle);
  ASSERT_TRUE(s.handle->emit("e", "0"));
  EXPECT_TRUE(wt::sent_events(*s.handle).empty());

  // Malformed arguments and the bytes payload are refused with a text.
  for (const Json& bad : {Json::object(), Json{{"event", 3}}, Json{{"event", "e"}, {"target", 5}}}) {
    auto a = wt::invoke(*s.handle, "cage", "plugin:event|listen", bad);
    EXPECT_FALSE(a.ok) << bad.dump();
    EXPECT_TRUE(a.text.starts_with("plugin:event|listen: ")) << a.text;
  }
  // A bytes payload is refused for event commands, which read only JSON arguments.
  auto bytes = wt::invoke(*s.handle, "cage", "plugin:event|listen", std::vector<std::uint8_t>{1});
  EXPECT_FALSE(bytes.ok);
}

// Messages from pages as they arrive: the id picks the answer, and a payload nested too
// deeply is refused before anything walks it (writing it out again recurses per level).
TEST(Commands, PageMessagesAndTheirNestingLimit) {
  Started s;
  std::string native;
  s.handle->listen("deep", [&](std::string_view p) { native = p; });
  // Builds levels opening brackets, then inner, then as many closing brackets. For example,
  // nested(2, '[', ']', "1") gives [[1]].
  auto nested = [](std::size_t levels, char open, char close, const std::string& inner) {
    return std::string(levels, open) + inner + std::string(levels, close);
  };
  // Wraps the payload as the emit arguments inside a page envelope. The envelope object and the
  // arguments object are two levels above the payload.
  auto emit = [&](std::uint64_t id, const std::string& payload) {
    return wt::page_message(*s.handle, "cage",
                            R"({"id":)" + std::to_string(id) + R"(,"cmd":"plugin:event|emit","payload":{"event":"deep","payload":)" +
                                payload + "}}",
                            id);
  };
  // With those two levels, kMaxPageMessageDepth - 2 arrays bring the message to exactly the limit,
  // and it is accepted.
  auto fine = emit(1, nested(kMaxPageMessageDepth - 2, '[', ']', "1"));
  EXPECT_TRUE(fine.answered && fine.ok) << fine.text;
  // The listener receives the arrays as written: 2 × (kMaxPageMessageDepth - 2) brackets plus the
  // "1".
  EXPECT_EQ(native.size(), 2 * (kMaxPageMessageDepth - 2) + 1);

  const std::string refused = "the request is nested deeper than " + std::to_string(kMaxPageMessageDepth) + " levels";
  native.clear();
  // One more array than allowed, 100,000 empty arrays, and deep arrays under an object member all
  // get the same refusal.
  for (const std::string& deep : {nested(kMaxPageMessageDepth - 1, '[', ']', "1"), nested(100'000, '[', ']', ""),
                                  "{\"a\":" + nested(100'000, '[', ']', "{}") + "}"}) {
    auto answer = emit(2, deep);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, refused);
  }
  // None of the refused messages reached the native listener.
  EXPECT_EQ(native, "");
  // Deep arrays in a command name or elsewhere in the message are refused the same way.
  auto elsewhere = wt::page_message(*s.handle, "cage", R"({"id":3,"cmd":"x","extra":)" + nested(50'000, '[', ']', "") + "}", 3);
  EXPECT_EQ(elsewhere.text, refused);

  // The envelope: no id, no answer; no command, a clear refusal.
  auto no_command = wt::page_message(*s.handle, "cage", R"({"id":4,"payload":{}})", 4);
  EXPECT_EQ(no_command.text, "the request names no command");
  // A message without an id gets no answer at all.
  auto no_id = wt::page_message(*s.handle, "cage", R"({"cmd":"plugin:event|emit","payload":{"event":"deep"}})", 5, 50);
  EXPECT_FALSE(no_id.answered);
}

// Changes posted from a worker return as soon as they are queued. Queries posted from a worker
// block until the main thread serves them, and wt::drain runs what is queued.
TEST(MainThread, QueryWaitsChangeDoesNot) {
  Started s;
  auto cage = s.handle->get_webview_window("cage");
  ASSERT_TRUE(cage);
  // A change from a worker is posted and returns before the main thread runs it.
  auto done = std::async(std::launch::async, [&] { return cage->hide(); });
  ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(done.get());
  // Asked on the main thread, the query is answered directly, and the answer still shows the hide
  // as not yet applied.
  EXPECT_TRUE(*cage->is_visible());  // main thread: at once, change not yet applied
  wt::drain(*s.handle);
  EXPECT_FALSE(*cage->is_visible());

  // A query from a worker waits until the main thread answers it.
  auto asked = std::async(std::launch::async, [&] { return cage->outer_size(); });
  EXPECT_EQ(asked.wait_for(50ms), std::future_status::timeout);
  while (asked.wait_for(1ms) != std::future_status::ready) wt::drain(*s.handle);
  auto size = asked.get();
  ASSERT_TRUE(size);
  // The cage's logical width of 1216 times the scale of 2.0 gives 2432.
  EXPECT_EQ(size->width, 2432u);

  // run_on_main_thread: at once on the main thread, queued from elsewhere.
  int runs = 0;
  // On the main thread the closure runs inside the call, so runs is already 1.
  s.handle->run_on_main_thread([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  // From another thread the closure is queued. It runs only at the next drain.
  std::thread([h = *s.handle, &runs] { h.run_on_main_thread([&runs] { ++runs; }); }).join();
  EXPECT_EQ(runs, 1);
  wt::drain(*s.handle);
  EXPECT_EQ(runs, 2);

  // A worker's query still queued when the loop ends is dropped, and fails instead of
  // waiting for ever; after the exit, a new one fails at once.
  auto queued = std::async(std::launch::async, [&] { return cage->outer_size(); });
  EXPECT_EQ(queued.wait_for(50ms), std::future_status::timeout);
  // Stopping the loop drops the queued query. The waiting worker then gets an error instead of
  // blocking for ever.
  wt::stop(*s.handle);
  ASSERT_EQ(queued.wait_for(2s), std::future_status::ready);
  auto dropped = queued.get();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().message, "the event loop is not running");
  // After the exit, a new query from a worker fails without being queued.
  auto late = std::async(std::launch::async, [&] { return cage->outer_size(); });
  ASSERT_EQ(late.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(late.get());
}

TEST(Windows, CreatedFromConfigurationWithGeometry) {
  Started s;
  EXPECT_EQ(s.handle->window_labels(), (std::vector<std::string>{"cage", "tray", "update"}));
  // "later" is configured but never created, so no window is found for it.
  EXPECT_FALSE(s.handle->get_webview_window("later"));
  auto cage = *s.handle->get_webview_window("cage");
  auto update = *s.handle->get_webview_window("update");
  EXPECT_TRUE(*cage.is_visible());
  EXPECT_FALSE(*update.is_visible());
  EXPECT_EQ(*cage.scale_factor(), 2.0);
  // 264 logical pixels times 2.0 gives 528 physical pixels.
  EXPECT_EQ(cage.outer_size()->height, 528u);
  // Centred in the work area (0,50 2880x1750) at creation.
  auto pos = *update.outer_position();
  EXPECT_EQ(pos.x, (2880 - 960) / 2);
  EXPECT_EQ(pos.y, 50 + (1750 - 840) / 2);
  EXPECT_EQ(wt::focused_window(*s.handle), "cage");
  // The testing backend has no native window, so this answers nullptr.
  EXPECT_EQ(cage.native_window(), nullptr);

  // A logical position is scaled by the window's factor, a physical one is kept.
  ASSERT_TRUE(update.set_position(LogicalPosition{1412, 402.5}));
  EXPECT_EQ(update.outer_position()->x, 2824);
  EXPECT_EQ(update.outer_position()->y, 805);
  // A physical position is stored as given, negatives included.
  ASSERT_TRUE(update.set_position(PhysicalPosition{-5, 7}));
  EXPECT_EQ(update.outer_position()->x, -5);
  ASSERT_TRUE(update.show());
  ASSERT_TRUE(update.set_focus());
  EXPECT_EQ(wt::focused_window(*s.handle), "update");
  ASSERT_TRUE(update.hide());
  // Hiding the focused window leaves no window focused.
  EXPECT_FALSE(wt::focused_window(*s.handle));
  // center recomputes from the current monitor, so x returns to 960.
  ASSERT_TRUE(update.center());
  EXPECT_EQ(update.outer_position()->x, (2880 - 960) / 2);
}

TEST(Windows, MovingTheFocusTellsTheWindowThatLostItAndTheOneThatGotIt) {
  Started s;
  auto cage = *s.handle->get_webview_window("cage");
  auto update = *s.handle->get_webview_window("update");
  ASSERT_EQ(wt::focused_window(*s.handle), "cage");
  std::vector<std::pair<std::string, WindowEventKind>> seen;
  // A listener may act on windows: the cage hides itself when it loses the focus.
  cage.on_window_event([&](const WindowEvent& e) {
    seen.emplace_back("cage", e.kind);
    if (e.kind == WindowEventKind::Unfocused) (void)cage.hide();
  });
  update.on_window_event([&](const WindowEvent& e) { seen.emplace_back("update", e.kind); });

  ASSERT_TRUE(update.show());
  ASSERT_TRUE(update.set_focus());
  // The window losing focus hears Unfocused before the one gaining it hears Focused.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, WindowEventKind>>{{"cage", WindowEventKind::Unfocused},
                                                                         {"update", WindowEventKind::Focused}}));
  EXPECT_FALSE(*cage.is_visible());
  EXPECT_EQ(wt::focused_window(*s.handle), "update");

  // Focusing the focused window again moves nothing and tells nobody.
  seen.clear();
  ASSERT_TRUE(update.set_focus());
  EXPECT_TRUE(seen.empty());
}

TEST(Windows, MonitorsAndPrimary) {
  // The second monitor spans x from 1920 to 4480 at a scale of 1.5. The first monitor in the list
  // is the one answered as primary.
  Started s(wt::builder(), context(), {monitor(0, 1920, 1080, 1.0), monitor(1920, 2560, 1440, 1.5)});
  auto cage = *s.handle->get_webview_window("cage");
  EXPECT_EQ((*cage.primary_monitor())->position.x, 0);
  // x 2500 falls inside the second monitor's span, so that monitor becomes current.
  ASSERT_TRUE(cage.set_position(PhysicalPosition{2500, 100}));
  auto current = *cage.current_monitor();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->position.x, 1920);
  EXPECT_EQ(current->scale_factor, 1.5);
  // Without a primary monitor, primary_monitor answers an empty optional rather than an error.
  // current_monitor still works from position.
  wt::clear_primary_monitor(*s.handle);
  EXPECT_FALSE(*cage.primary_monitor());
  EXPECT_TRUE(*cage.current_monitor());
  // With no monitors at all, no current monitor is found.
  wt::set_monitors(*s.handle, {});
  EXPECT_FALSE(*cage.current_monitor());
}

TEST(Windows, CloseRequestPreventedOrDestroyed) {
  Started s;
  auto update = *s.handle->get_webview_window("update");
  std::vector<WindowEventKind> seen;
  // Calling prevent_close in the CloseRequested listener keeps the window. Only CloseRequested is
  // reported, with no Destroyed.
  update.on_window_event([&](const WindowEvent& e) {
    seen.push_back(e.kind);
    if (e.kind == WindowEventKind::CloseRequested) {
      e.prevent_close();
      (void)update.hide();
    }
  });
  wt::window_event(*s.handle, "update", WindowEventKind::CloseRequested);
  EXPECT_TRUE(s.handle->get_webview_window("update"));
  EXPECT_EQ(seen, (std::vector{WindowEventKind::CloseRequested}));

  auto cage = *s.handle->get_webview_window("cage");
  wt::listen_page(*s.handle, "cage", "e");
  std::vector<WindowEventKind> cage_seen;
  cage.on_window_event([&](const WindowEvent& e) { cage_seen.push_back(e.kind); });
  // Without prevent_close, the close goes through: CloseRequested and then Destroyed are reported,
  // and the window leaves the registry.
  wt::window_event(*s.handle, "cage", WindowEventKind::CloseRequested);
  EXPECT_EQ(cage_seen, (std::vector{WindowEventKind::CloseRequested, WindowEventKind::Destroyed}));
  EXPECT_FALSE(s.handle->get_webview_window("cage"));
  EXPECT_FALSE(cage.show());  // the old handle reports the missing window
  ASSERT_TRUE(s.handle->emit("e", "null"));
  // The destroyed window's page listeners are removed along with it.
  EXPECT_TRUE(wt::sent_events(*s.handle).empty());  // its page listeners are gone
  // Closing the last windows does not end the application.
  EXPECT_EQ(std::count(s.events.begin(), s.events.end(), RunEventKind::Exit), 0);
}

// Records initialize with the plugin's config section, and each run event except window events, so
// the log holds only the lifecycle steps compared.
struct Recorder final : Plugin {
  Recorder(std::string n, std::vector<std::string>& log) : name_(std::move(n)), log_(log) {}
  std::string name() const override { return name_; }
  Result<void> initialize(const AppHandle&, const Json& config) override {
    log_.push_back("init " + name_ + " " + config.dump());
    return {};
  }
  void on_run_event(const AppHandle&, const RunEvent& e) override {
    if (e.kind != RunEventKind::WindowEvent) log_.push_back(name_ + " " + std::to_string(int(e.kind)));
  }
  std::string name_;
  std::vector<std::string>& log_;
};

// Plugins initialize during build, in registration order, each with its own section of
// config.plugins, or null when it has none. Setup runs at start with the three created windows.
// Each run event goes to the plugins in registration order, then to the app's callback.
TEST(App, PluginsSetupAndRunEventsInOrder) {
  std::vector<std::string> log;
  Builder b = wt::builder();
  b.plugin(std::make_unique<Recorder>("updater", log)).plugin(std::make_unique<Recorder>("store", log));
  b.setup([&](App& app) -> Result<void> {
    log.push_back("setup windows=" + std::to_string(app.handle().window_labels().size()));
    return {};
  });
  auto ctx = context();
  ctx.config.plugins = Json{{"updater", {{"pubkey", "k"}}}};
  auto app = b.build(ctx);
  ASSERT_TRUE(app);
  EXPECT_EQ(log, (std::vector<std::string>{R"(init updater {"pubkey":"k"})", "init store null"}));
  EXPECT_NE(app->handle().plugin("store"), nullptr);
  EXPECT_EQ(app->handle().plugin("panel"), nullptr);
  log.clear();
  ASSERT_TRUE(wt::start(*app, [&](const AppHandle&, const RunEvent& e) {
    if (e.kind != RunEventKind::WindowEvent) log.push_back("app " + std::to_string(int(e.kind)));
  }));
  // On the main thread, exit takes effect inside the call. The later stop keeps the first code, 3,
  // instead of 9.
  app->handle().exit(3);  // main thread: at once
  EXPECT_EQ(wt::stop(app->handle(), 9), 3);  // already exited: keeps the first code
  EXPECT_EQ(log, (std::vector<std::string>{"setup windows=3", "updater 0", "store 0", "app 0", "updater 1", "store 1",
                                           "app 1", "updater 2", "store 2", "app 2"}));
}

// A failing setup makes start return the setup's error, and Ready is never delivered.
TEST(App, SetupErrorAndRunLoop) {
  Builder failing = wt::builder();
  failing.setup([](App&) -> Result<void> { return std::unexpected(Error{"no tray"}); });
  auto app = failing.build(context());
  ASSERT_TRUE(app);
  bool ready = false;
  auto started = wt::start(*app, [&](const AppHandle&, const RunEvent& e) { ready |= e.kind == RunEventKind::Ready; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "no tray");
  EXPECT_FALSE(ready);

  // Run by the loop, a failing setup hook ends the process with the message.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Builder fresh = wt::builder();
        fresh.setup([](App&) -> Result<void> { return std::unexpected(Error{"no tray"}); });
        fresh.build(context())->run([](const AppHandle&, const RunEvent&) {});
      },
      ::testing::ExitedWithCode(1), "^Failed to setup app: no tray\n$");

  // run() blocks until an exit requested from another thread, then answers its code.
  Builder b = wt::builder();
  // The detached worker asks for exit after 10 ms while run() blocks. run() then answers 4, after
  // exactly three events with ExitRequested and Exit last.
  b.setup([](App& a) -> Result<void> {
    std::thread([h = a.handle()] {
      std::this_thread::sleep_for(10ms);
      h.exit(4);
    }).detach();
    return {};
  });
  auto running = b.build(context());
  ASSERT_TRUE(running);
  std::vector<RunEvent> events;
  int code = running->run([&](const AppHandle&, const RunEvent& e) { events.push_back(e); });
  EXPECT_EQ(code, 4);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].kind, RunEventKind::ExitRequested);
  EXPECT_EQ(events[2].kind, RunEventKind::Exit);
  EXPECT_EQ(events[2].exit_code, 4);
}

// An exit asked for during setup is held until Ready has been delivered. Then ExitRequested and
// Exit follow with code 5.
TEST(App, ExitAskedInsideSetupFollowsReady) {
  Builder b = wt::builder();
  b.setup([](App& a) -> Result<void> {
    a.handle().exit(5);
    return {};
  });
  auto app = b.build(context());
  ASSERT_TRUE(app);
  std::vector<RunEvent> events;
  int code = app->run([&](const AppHandle&, const RunEvent& e) { events.push_back(e); });
  EXPECT_EQ(code, 5);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, RunEventKind::Ready);
  EXPECT_EQ(events[1].kind, RunEventKind::ExitRequested);
  EXPECT_EQ(events[2].exit_code, 5);
}

// One environment for the data folder, looked up on this thread or another one.
struct DataDirCase {
  const char* xdg_data_home;  // nullptr: unset
  const char* home;           // nullptr: unset
  bool from_other_thread;
  std::string expected;
};

// Ends the process with 0 when the application's data folder is the expected one.
[[noreturn]] void check_data_dir(const DataDirCase& c) {
  if (c.xdg_data_home != nullptr) setenv("XDG_DATA_HOME", c.xdg_data_home, 1); else unsetenv("XDG_DATA_HOME");
  if (c.home != nullptr) setenv("HOME", c.home, 1); else unsetenv("HOME");
  Started s;
  std::optional<std::string> dir;
  // The lookup must also work away from the main thread.
  if (c.from_other_thread) std::thread([&] { dir = s.handle->app_data_dir(); }).join();
  else dir = s.handle->app_data_dir();
  std::fprintf(stderr, "data folder: %s\n", dir.value_or("(none)").c_str());
  std::exit(dir == c.expected ? 0 : 1);
}

TEST(App, DataDirectoryAndInfo) {
  // The folder is read once per process: each environment gets a process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The user database entry gives the home folder expected when HOME is unset.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const DataDirCase cases[] = {
      {"/xdg", "/home/u", false, "/xdg/dev.test.app"},
      // Only an absolute XDG_DATA_HOME counts; an empty or relative one is ignored.
      {"relative", "/home/u", false, "/home/u/.local/share/dev.test.app"},
      {"", "/home/u", false, "/home/u/.local/share/dev.test.app"},
      {nullptr, "/home/u", false, "/home/u/.local/share/dev.test.app"},
      // Without HOME, the user database's home folder, looked up from another thread too.
      {nullptr, nullptr, true, std::string(pw->pw_dir) + "/.local/share/dev.test.app"},
      {"relative", nullptr, true, std::string(pw->pw_dir) + "/.local/share/dev.test.app"},
  };
  // The regex is empty, so only the exit code decides each case.
  for (const DataDirCase& c : cases)
    EXPECT_EXIT(check_data_dir(c), ::testing::ExitedWithCode(0), "")
        << "XDG_DATA_HOME " << (c.xdg_data_home ? c.xdg_data_home : "unset") << ", HOME "
        << (c.home ? c.home : "unset");
  Started s;
  EXPECT_EQ(s.handle->package_info().name, "Test");
  // config() answers the configuration as given, with all four windows, including "later", which
  // was never created.
  EXPECT_EQ(s.handle->config().windows.size(), 4u);
}

}  // namespace
}  // namespace webview

namespace webview {
namespace {

// A restart asked for from a worker ends the loop through ExitRequested and Exit, like an
// exit, and is recorded; on the testing backend nothing is started again.
TEST(Restart, EndsTheLoopThroughItsExitEventsAndIsRecorded) {
  // The application is started with wt::start, so the loop is driven by drain from this thread.
  auto app = wt::builder().build(context());
  ASSERT_TRUE(app);
  std::vector<RunEventKind> kinds;
  ASSERT_TRUE(wt::start(*app, [&](const AppHandle&, const RunEvent& e) { kinds.push_back(e.kind); }));
  AppHandle h = app->handle();
  EXPECT_FALSE(wt::restart_requested(h));
  // restart from a worker is posted. Until it is drained, the application has not exited.
  std::thread([h] { h.restart(); }).join();
  EXPECT_FALSE(wt::exited(h));  // posted to the main thread
  wt::drain(h);
  EXPECT_TRUE(wt::restart_requested(h));
  EXPECT_TRUE(wt::exited(h));
  // The restart ends the loop through the same three events as an exit.
  EXPECT_EQ(kinds, (std::vector{RunEventKind::Ready, RunEventKind::ExitRequested, RunEventKind::Exit}));
}

}  // namespace
}  // namespace webview
