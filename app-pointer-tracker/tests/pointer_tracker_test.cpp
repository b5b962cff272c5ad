/*
 * Tests the tracker at two levels. First, the payload writer and the PointerOwner are driven
 * directly with synthetic events. Then install_pointer_tracker runs on windows of a
 * testing-backend application, where pointer_event feeds pointer input and sent_events logs what
 * each page received.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "app_pointer_tracker/macos_pointer_tracker.hpp"
#include "appkit/NSArray.hpp"
#include "appkit/NSEvent.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "webview/testing.hpp"

namespace {

using objc::Id;
using objc::Sel;
using webview::testing::PointerKind;

// Covers non-finite values becoming null, integral values gaining ".0", exponents losing "+" and
// padding, and 0.30000000000000004 keeping every digit its shortest round trip needs.
TEST(PointerPayload, ShortestRoundTripNumbersAndNullForNonFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    const char* json;
  };
  for (const Case& c : std::vector<Case>{{12.5, 40.0, "[12.5,40.0]"},
                                          {nan, 40.0, "[null,40.0]"},
                                          {-inf, inf, "[null,null]"},
                                          {0.1, -3.0, "[0.1,-3.0]"},
                                          {1e21, 1.5e-7, "[1e21,1.5e-7]"},
                                          {0.30000000000000004, 7, "[0.30000000000000004,7.0]"}})
    EXPECT_EQ(app_pointer_tracker::pointer_moved_payload(c.x, c.y), c.json);
}

// Records what the owner's emitters get.
struct Seen {
  std::vector<std::pair<double, double>> moves;
  int leaves = 0;
};

// The view starts at the origin and is 200 wide; only the height varies.
Id view_of_height(objc::Class cls, double height) {
  return appkit::NSView_initWithFrame(appkit::NSObject_alloc(cls), appkit::NSRect{{0, 0}, {200, height}});
}

// objc::Once registers the class once per process. Its isFlipped answers YES, with "c@:" as the
// method's type encoding.
objc::Class flipped_view_class() {
  static objc::Once once;
  static objc::Class cls;
  once([] {
    cls = objc::allocate_class_pair(appkit::NSView_class(), "PointerTestFlippedView");
    objc::add_method(cls, objc::sel<"isFlipped">(), objc::imp(+[](Id, Sel) -> objc::Bool { return objc::Yes; }), "c@:");
    objc::register_class_pair(cls);
  });
  return cls;
}

// The owner consumes the caller's reference to view. Moved and entered should each give one move
// and exited one leave. If no move arrived, it returns (-1, -1) so the coordinate checks fail
// instead of reading an empty vector.
std::pair<double, double> report(Id view, appkit::NSPoint in_window) {
  Seen seen;
  Id owner = app_pointer_tracker::PointerOwner_new(
      view, [&](double x, double y) { seen.moves.emplace_back(x, y); }, [&] { ++seen.leaves; });
  Id event = appkit::NSEvent_mouse(appkit::NSEventTypeMouseMoved, in_window, nullptr, 0);
  objc::send(owner, objc::sel<"mouseMoved:">(), event);
  objc::send(owner, objc::sel<"mouseEntered:">(), event);
  objc::send(owner, objc::sel<"mouseExited:">(), event);
  appkit::NSObject_release(event);
  appkit::NSObject_release(owner);
  EXPECT_EQ(seen.moves.size(), 2u);
  EXPECT_EQ(seen.leaves, 1);
  return seen.moves.empty() ? std::pair{-1.0, -1.0} : seen.moves.front();
}

TEST(PointerOwner, CountsYDownFromTheTopOfAViewThatIsNotFlipped) {
  // Window point (12.5, 30) in an unflipped view 100 high: x passes through, and y becomes 100 -
  // 30 = 70.
  auto [x, y] = report(view_of_height(appkit::NSView_class(), 100), {12.5, 30});
  EXPECT_DOUBLE_EQ(x, 12.5);
  EXPECT_DOUBLE_EQ(y, 70);
}

TEST(PointerOwner, AFlippedViewKeepsY) {
  // The window counts from the bottom; a flipped view that fills it counts from the top,
  // and the owner passes its y on unchanged.
  Id view = view_of_height(flipped_view_class(), 100);
  // The extra reference keeps the view alive after report releases the owner, so it can still be
  // converted below.
  appkit::NSObject_retain(view);  // the owner takes one reference
  auto [x, y] = report(view, {3, 30});
  // The conversion alone already yields 70 for the flipped view, so equal values show the owner
  // adds no second flip.
  EXPECT_DOUBLE_EQ(y, appkit::NSView_convertPointFromView(view, {3, 30}, nullptr).y);
  EXPECT_DOUBLE_EQ(y, 70);
  EXPECT_DOUBLE_EQ(x, 3);
  appkit::NSObject_release(view);
}

TEST(PointerOwner, ReleasingItReleasesTheViewAndTheEmitters) {
  Id view = view_of_height(appkit::NSView_class(), 10);
  appkit::NSObject_retain(view);
  auto watched = std::make_shared<int>(0);
  Id owner = app_pointer_tracker::PointerOwner_new(view, [watched](double, double) {}, [watched] {});
  EXPECT_EQ(objc::object_class(owner), objc::get_class(app_pointer_tracker::kPointerOwnerClassName));
  // Two references: this test's and the one the owner took over.
  EXPECT_EQ(appkit::NSObject_retainCount(view), 2u);
  // watched, plus one copy held by each stored lambda.
  EXPECT_EQ(watched.use_count(), 3);
  appkit::NSObject_release(owner);
  // Releasing the owner gives back both the view reference and the lambda copies.
  EXPECT_EQ(appkit::NSObject_retainCount(view), 1u);
  EXPECT_EQ(watched.use_count(), 1);
  appkit::NSObject_release(view);
  objc::Class cls = app_pointer_tracker::pointer_owner_class();
  // The names are listed in registration order, and the owner has exactly four methods and two
  // instance variables.
  EXPECT_EQ(objc::method_names(cls), (std::vector<std::string>{"dealloc", "mouseEntered:", "mouseMoved:", "mouseExited:"}));
  EXPECT_EQ(objc::ivar_names(cls), (std::vector<std::string>{"ivars", "drop_flag"}));
}

TEST(PointerOwnerDeath, AClassOfTheRegisteredNameIsTakenAsItIs) {
  // Runs in a child process, because registering a class under this name would affect every later
  // test in the same process. The "threadsafe" style re-runs the test binary for the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Another copy of the component registered the class first.
        objc::Class other = objc::allocate_class_pair(appkit::NSObject_class(), app_pointer_tracker::kPointerOwnerClassName);
        objc::add_ivar(other, "ivars", sizeof(app_pointer_tracker::PointerOwnerRecord),
                       alignof(app_pointer_tracker::PointerOwnerRecord), "?");
        objc::add_ivar(other, "drop_flag", 1, 1, "C");
        objc::register_class_pair(other);
        if (app_pointer_tracker::pointer_owner_class() != other) std::_Exit(2);
        Id owner = app_pointer_tracker::PointerOwner_new(nullptr, {}, {});
        std::_Exit(objc::object_class(owner) == other ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- installed on framework windows --------------------------------------------------------

class Tracker : public ::testing::Test {
 protected:
  // Two 28 x 120 windows, each page listening for both tracker events, so that what the tracker
  // sends is recorded for sent().
  Tracker() {
    webview::Context context;
    context.config.identifier = "dev.bladecage.test";
    for (const char* label : {"indicator", "cage"}) {
      webview::WindowConfig w;
      w.label = label;
      w.url = std::string("windows/") + label + ".html";
      w.width = 28;
      w.height = 120;
      context.config.windows.push_back(w);
    }
    app_.emplace(*webview::testing::builder().build(std::move(context)));
    EXPECT_TRUE(webview::testing::start(*app_, {}).has_value());
    for (const char* label : {"indicator", "cage"}) {
      webview::testing::listen_page(app_->handle(), label, "pointer-moved", true);
      webview::testing::listen_page(app_->handle(), label, "pointer-left", true);
    }
  }
  ~Tracker() override { webview::testing::stop(app_->handle()); }
  webview::AppHandle h() { return app_->handle(); }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // Entries are "label event payload", so the tests can compare plain strings.
    for (const auto& e : webview::testing::sent_events(h())) out.push_back(e.window_label + " " + e.event + " " + e.payload_json);
    return out;
  }
  std::optional<webview::App> app_;
};

// The Enter produces a move at its own point. The cage window has no tracker, so its Enter
// produces nothing.
TEST_F(Tracker, EnteringMovingAndLeavingReachOnlyTheTrackedWindowsPage) {
  app_pointer_tracker::install_pointer_tracker(*h().get_webview_window("indicator"));
  webview::testing::pointer_event(h(), "indicator", PointerKind::Enter, 14, 18);
  webview::testing::pointer_event(h(), "indicator", PointerKind::Motion, 14.5, 39.25);
  webview::testing::pointer_event(h(), "indicator", PointerKind::Leave, 30, 39);
  (void)h().get_webview_window("cage")->ns_window();
  webview::testing::pointer_event(h(), "cage", PointerKind::Enter, 1, 1);  // no tracker there
  EXPECT_EQ(sent(), (std::vector<std::string>{"indicator pointer-moved [14.0,18.0]",
                                              "indicator pointer-moved [14.5,39.25]",
                                              "indicator pointer-left null"}));
}

// Without a motion, the entry still produces one move, and the leave produces null.
TEST_F(Tracker, EnterAndLeaveWithoutAMoveGiveOneEventEach) {
  app_pointer_tracker::install_pointer_tracker(*h().get_webview_window("cage"));
  webview::testing::pointer_event(h(), "cage", PointerKind::Enter, 5, 6);
  webview::testing::pointer_event(h(), "cage", PointerKind::Leave, 5, 6);
  EXPECT_EQ(sent(), (std::vector<std::string>{"cage pointer-moved [5.0,6.0]", "cage pointer-left null"}));
}

// The toolkit reports an entry and then a motion at the entry point; the top and bottom
// rows and the outer columns of the 28 x 120 view are inside it, like any other.
TEST_F(Tracker, AnEntryAtAnyEdgeGivesOneMoveAtThatPoint) {
  app_pointer_tracker::install_pointer_tracker(*h().get_webview_window("indicator"));
  struct Case {
    double x, y;
    const char* moved;
  };
  // The cases are the top and bottom rows and the first and last columns. sent() is cleared before
  // each one, and each expects a single move for the Enter and Motion at the same point, then a
  // leave.
  for (const Case& c : std::vector<Case>{{14, 0, "[14.0,0.0]"}, {14, 119, "[14.0,119.0]"},
                                          {0, 60, "[0.0,60.0]"}, {27, 60, "[27.0,60.0]"}}) {
    webview::testing::clear_sent_events(h());
    webview::testing::pointer_event(h(), "indicator", PointerKind::Enter, c.x, c.y);
    webview::testing::pointer_event(h(), "indicator", PointerKind::Motion, c.x, c.y);
    webview::testing::pointer_event(h(), "indicator", PointerKind::Leave, c.x, c.y);
    EXPECT_EQ(sent(), (std::vector<std::string>{std::string("indicator pointer-moved ") + c.moved,
                                                "indicator pointer-left null"}));
  }
  // Moving from inside onto the top row is no leave.
  webview::testing::clear_sent_events(h());
  webview::testing::pointer_event(h(), "indicator", PointerKind::Enter, 14, 5);
  // Reaching row 0 from inside is reported as a move; there is no leave.
  webview::testing::pointer_event(h(), "indicator", PointerKind::Motion, 14, 0);
  EXPECT_EQ(sent(), (std::vector<std::string>{"indicator pointer-moved [14.0,5.0]", "indicator pointer-moved [14.0,0.0]"}));
}

TEST_F(Tracker, OffTheMainThreadOrWithoutNSWindowNothingIsInstalled) {
  auto indicator = *h().get_webview_window("indicator");
  // On this thread install returns at once, because it is not the main thread.
  std::thread([&] { app_pointer_tracker::install_pointer_tracker(indicator); }).join();
  webview::testing::withhold_ns_window(h(), "cage");
  // With the NSWindow withheld, install finds no native window and returns.
  app_pointer_tracker::install_pointer_tracker(*h().get_webview_window("cage"));
  webview::testing::pointer_event(h(), "indicator", PointerKind::Enter, 5, 6);
  webview::testing::pointer_event(h(), "cage", PointerKind::Enter, 5, 6);
  EXPECT_TRUE(sent().empty());
  // The tracking-area count confirms that nothing was added to the indicator's content view,
  // beyond the absence of events.
  EXPECT_EQ(appkit::NSArray_count(appkit::NSView_trackingAreas(
                appkit::NSWindow_contentView(static_cast<Id>(*indicator.ns_window())))),
            0u);
}

}  // namespace
