/*
 * Drives the command dispatcher of a test application built from the generated context: argument
 * decoding and its exact error texts, exact command names, the sessions snapshot, access control
 * for plugin commands, and the effect of the hover commands on shared state. The fixture builds
 * and starts a fresh application for each test, and invoke sends a command as if it came from the
 * window with the given label.
 */
#include <gtest/gtest.h>

#include "app_indicator/hover.hpp"
#include "exe_desktop/app.hpp"
#include "exe_desktop/config.hpp"
#include "exe_desktop/dispatch.hpp"
#include "session_monitor/session.hpp"
#include "webview/testing.hpp"

using webview::Json;
using webview::Payload;
namespace args = exe_desktop::args;

namespace {

// Payload helpers: parsed JSON for ordinary calls, and a raw bytes payload that the argument
// decoders refuse.
Payload json(const char* text) { return Json::parse(text); }
Payload bytes() { return std::vector<std::uint8_t>{1, 2, 3}; }

}  // namespace

TEST(Arguments, DecodingTexts) {
  // point_blade: optional text and number.
  EXPECT_EQ(args::optional_text("point_blade", json("{}"), "session").value(), std::nullopt);
  // An absent key, an explicit null and a payload that is not an object all give no value for an
  // optional argument.
  EXPECT_EQ(args::optional_text("point_blade", json(R"({"session":null})"), "session").value(), std::nullopt);
  EXPECT_EQ(args::optional_text("point_blade", json("[1]"), "session").value(), std::nullopt);
  EXPECT_EQ(args::optional_text("point_blade", json(R"({"session":"s1"})"), "session").value(), "s1");
  EXPECT_EQ(args::optional_number("point_blade", json(R"({"lightMiddle":42})"), "lightMiddle").value(), 42.0);
  EXPECT_EQ(args::optional_number("point_blade", json(R"({"lightMiddle":-1.5})"), "lightMiddle").value(), -1.5);
  EXPECT_EQ(args::optional_number("point_blade", json(R"({"lightMiddle":null})"), "lightMiddle").value(), std::nullopt);
  EXPECT_EQ(args::required_bool("point_blade_details", json(R"({"over":true})"), "over").value(), true);
  EXPECT_EQ(args::required_text("focus_session", json(R"({"identifier":"x"})"), "identifier").value(), "x");
  // The agent is accepted both as a plain string and as a one-key map whose value is null.
  EXPECT_TRUE(args::required_agent("focus_session", json(R"({"agent":"claude-code"})"), "agent").has_value());
  EXPECT_TRUE(args::required_agent("focus_session", json(R"({"agent":{"claude-code":null}})"), "agent").has_value());

  struct Case { std::string error; const char* expected; };
  // Each error names the key and the command, then gives a detail; a number sent as a string is
  // refused, not converted, and a required key in a non-object payload counts as missing while an
  // explicit null is a type error.
  const Case cases[] = {
      {args::optional_number("point_blade", json(R"({"lightMiddle":"12"})"), "lightMiddle").error(),
       "invalid args `lightMiddle` for command `point_blade`: invalid type: string \"12\", expected f64"},
      {args::optional_text("point_blade", json(R"({"session":7})"), "session").error(),
       "invalid args `session` for command `point_blade`: invalid type: integer `7`, expected a string"},
      {args::optional_text("point_blade", json(R"({"session":true})"), "session").error(),
       "invalid args `session` for command `point_blade`: invalid type: boolean `true`, expected a string"},
      {args::optional_number("point_blade", json(R"({"lightMiddle":[1]})"), "lightMiddle").error(),
       "invalid args `lightMiddle` for command `point_blade`: invalid type: sequence, expected f64"},
      {args::required_bool("point_blade_details", json("{}"), "over").error(),
       "invalid args `over` for command `point_blade_details`: command point_blade_details missing required key over"},
      {args::required_bool("point_blade_details", json("3"), "over").error(),
       "invalid args `over` for command `point_blade_details`: command point_blade_details missing required key over"},
      {args::required_bool("point_blade_details", json(R"({"over":null})"), "over").error(),
       "invalid args `over` for command `point_blade_details`: invalid type: null, expected a boolean"},
      {args::required_bool("point_blade_details", json(R"({"over":{}})"), "over").error(),
       "invalid args `over` for command `point_blade_details`: invalid type: map, expected a boolean"},
      {args::required_bool("point_blade_details", json(R"({"over":1.5})"), "over").error(),
       "invalid args `over` for command `point_blade_details`: invalid type: floating point `1.5`, expected a boolean"},
      {args::optional_text("point_blade", bytes(), "session").error(),
       "invalid args `session` for command `point_blade`: command point_blade expected a value for key session but the IPC call used a bytes payload"},
      {args::required_bool("point_blade_details", bytes(), "over").error(),
       "invalid args `over` for command `point_blade_details`: command point_blade_details expected a value for key over but the IPC call used a bytes payload"},
      {args::required_agent("focus_session", json(R"({"agent":"codex"})"), "agent").error(),
       "invalid args `agent` for command `focus_session`: unknown variant `codex`, expected `claude-code`"},
      {args::required_agent("focus_session", json(R"({"identifier":"x"})"), "agent").error(),
       "invalid args `agent` for command `focus_session`: command focus_session missing required key agent"},
      {args::required_text("focus_session", json(R"({"agent":"claude-code","identifier":5})"), "identifier").error(),
       "invalid args `identifier` for command `focus_session`: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error, c.expected);
}

class Dispatcher : public ::testing::Test {
 protected:
  // The real invoke handler is installed on the test builder before build, so commands go through
  // the same dispatch as in the program.
  void SetUp() override {
    webview::Builder builder = webview::testing::builder();
    builder.invoke_handler(exe_desktop::handle_invoke);
    auto built = builder.build(exe_desktop::build_generated_context(exe_desktop::embedded_asset_store()));
    // A failed build aborts SetUp, so the test body never runs with an empty app_.
    ASSERT_TRUE(built.has_value()) << built.error().message;
    app_.emplace(std::move(*built));
    // Started with an empty callback; the test fails if starting fails.
    ASSERT_TRUE(webview::testing::start(*app_, [](auto&, auto&) {}).has_value());
  }
  webview::testing::Answer invoke(const char* label, const char* command, Payload payload) {
    return webview::testing::invoke(app_->handle(), label, command, std::move(payload));
  }
  // Empty until SetUp builds the application.
  std::optional<webview::App> app_;
};

TEST_F(Dispatcher, NamesMatchExactly) {
  // Near misses in case, plural, trailing space and separator are all unknown: the call is
  // answered, not ok, with a not-found text.
  for (const char* name : {"Read_sessions", "read_session", "read_sessions ", "READ_SESSIONS", "focus-session"}) {
    auto answer = invoke("cage", name, json("{}"));
    ASSERT_TRUE(answer.answered) << name;
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, std::string("Command ") + name + " not found");
  }
}

TEST_F(Dispatcher, ReadSessionsAnswersTheSnapshotFromEveryWindow) {
  // Without the state: version 0 and no sessions.
  auto empty = invoke("indicator", "read_sessions", json("{}"));
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, R"({"version":0,"sessions":[]})");

  session_monitor::SessionsState state;
  {
    auto data = state.data.lock();
    data->version = 3;
    // The session has no name and a pid; the expected answer leaves out both, adds the agent, and
    // writes the state in lower case.
    data->sessions.push_back({.identifier = "a", .workingDirectory = "/w/a", .name = std::nullopt,
                              .state = session_monitor::SessionState::Attention,
                              .stateChangedAt = 5, .startedAt = 1, .pid = 9});
  }
  // The state is added after the application started, and the following calls already see it.
  app_->handle().manage(std::move(state));
  // Every window label may read the snapshot.
  for (const char* label : {"cage", "tray", "indicator", "blade-details", "update"}) {
    auto answer = invoke(label, "read_sessions", json("{}"));
    EXPECT_TRUE(answer.ok) << label;
    EXPECT_EQ(answer.text,
              R"({"version":3,"sessions":[{"agent":"claude-code","identifier":"a","workingDirectory":"/w/a","state":"attention","stateChangedAt":5,"startedAt":1}]})");
  }
}

TEST_F(Dispatcher, FocusSessionDecodesAgentFirstThenIdentifier) {
  // Both arguments are wrong, but only the agent error is reported, which shows the agent is
  // decoded first.
  auto bad_both = invoke("cage", "focus_session", json(R"({"agent":"x","identifier":1})"));
  EXPECT_FALSE(bad_both.ok);
  EXPECT_EQ(bad_both.text, "invalid args `agent` for command `focus_session`: unknown variant `x`, expected `claude-code`");
  auto bad_id = invoke("tray", "focus_session", json(R"({"agent":"claude-code"})"));
  EXPECT_EQ(bad_id.text, "invalid args `identifier` for command `focus_session`: command focus_session missing required key identifier");
  // Both arguments decode, the agent in its map form, but no session matches, which gives an error
  // of its own.
  auto unknown = invoke("indicator", "focus_session", json(R"({"agent":{"claude-code":null},"identifier":"nope"})"));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "no open session has this key");
}

TEST_F(Dispatcher, BuiltInPluginCommandsFollowTheAccessControl) {
  // The tray window is refused a command only the cage window may call; the cage window is refused
  // the updater check, which no window may call; the update window may listen.
  auto refused = invoke("tray", "plugin:window|outer_position", json("{}"));
  ASSERT_TRUE(refused.answered);
  EXPECT_FALSE(refused.ok);
  auto plugin = invoke("cage", "plugin:updater|check", json("{}"));
  EXPECT_FALSE(plugin.ok);
  auto listen = invoke("update", "plugin:event|listen", json(R"({"event":"sessions-changed","target":null})"));
  EXPECT_TRUE(listen.ok) << listen.text;
}

TEST_F(Dispatcher, PointBladeRowsDecodeTheirArgumentsAndAnswerNull) {
  // The hover state is managed here, so the point commands have a place to write to.
  app_->handle().manage(app_indicator::HoverState{});
  auto* hover = app_->handle().state<app_indicator::HoverState>();
  // Reads the pointed blade under the lock each time it is called.
  auto pointed = [&] { return hover->data.lock()->pointed; };

  for (const char* empty : {"{}", R"({"session":null,"lightMiddle":null})"}) {
    // A stale value is set first, so the test sees the empty call clear it.
    hover->data.lock()->pointed = app_indicator::PointedBlade{"old", 1};
    auto answer = invoke("indicator", "point_blade", json(empty));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "null");
    EXPECT_FALSE(pointed().has_value()) << empty;
  }
  // With both arguments the blade is stored, the number read as 42.0, and the answer is still
  // null.
  EXPECT_EQ(invoke("indicator", "point_blade", json(R"({"session":"s","lightMiddle":42})")).text, "null");
  EXPECT_EQ(pointed(), (app_indicator::PointedBlade{"s", 42.0}));

  // A number sent as a string fails through the dispatcher with the same text as the argument
  // decoder alone.
  auto bad = invoke("indicator", "point_blade", json(R"({"session":"s","lightMiddle":"42"})"));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "invalid args `lightMiddle` for command `point_blade`: invalid type: string \"42\", expected f64");

  // point_blade_details has a required flag, so an empty object is refused.
  auto missing = invoke("blade-details", "point_blade_details", json("{}"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text,
            "invalid args `over` for command `point_blade_details`: command point_blade_details missing required key over");
  EXPECT_EQ(invoke("blade-details", "point_blade_details", json(R"({"over":true})")).text, "null");
  // A true flag ends up in the hover state.
  EXPECT_TRUE(hover->data.lock()->over_details);
}
