/*
 * Tests panel installation on a TestApp whose windows have real window objects. It covers the
 * class swap and settings, the window hints the webview reports, the panel registry, the card's
 * delegate and tracking area, and how mouse messages are forwarded. It also checks the events
 * object's slot reentry and handler lifetimes. Two death tests, run with the threadsafe style,
 * cover a taken class name and installing off the main thread.
 */
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <memory>
#include <new>

#include "app_indicator/hover.hpp"
#include "app_indicator/install.hpp"
#include "app_indicator/panel_events.hpp"
#include "appkit/NSArray.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "objc_bridge/runtime.hpp"
#include "test_app.hpp"

namespace {

// Allocations made while one lives are not reported as leaks (builds with AddressSanitizer).
struct LeakCheckOff {
#if defined(__SANITIZE_ADDRESS__)
  // These exist only in AddressSanitizer builds; elsewhere the struct is empty and does nothing.
  LeakCheckOff() { __lsan_disable(); }
  ~LeakCheckOff() { __lsan_enable(); }
#endif
};

using objc::Id;
using objc::Sel;
using Strings = std::vector<std::string>;

class Panels : public ::testing::Test {
 protected:
  Panels()
      : app_({indicator_test::window("indicator", 28, 120), indicator_test::window("blade-details", 172, 172)},
             {indicator_test::monitor(0, 0, 1920, 1080, 1.0)}) {}
  // Assumes the window exists and has a window object; value access fails the test otherwise.
  Id ns(const std::string& label) { return static_cast<Id>(*app_.window(label).ns_window()); }
  indicator_test::TestApp app_;
};

TEST_F(Panels, TheIndicatorBecomesANonActivatingPanelOnEveryDesktop) {
  Id window = ns("indicator");
  // The resizable bit is set beforehand so the check below can show that install keeps existing
  // bits.
  appkit::NSUInteger mask_before = appkit::NSWindow_styleMask(window) | appkit::NSWindowStyleMaskResizable;
  appkit::NSWindow_setStyleMask(window, mask_before);
  app_indicator::install_indicator_panel(app_.window("indicator"));

  objc::Class cls = objc::object_class(window);
  EXPECT_STREQ(objc::class_name(cls), "IndicatorPanel");
  EXPECT_EQ(objc::superclass_of(cls), appkit::NSPanel_class());
  EXPECT_EQ(appkit::NSWindow_level(window), 4);
  EXPECT_EQ(appkit::NSWindow_styleMask(window), mask_before | 0x80);
  EXPECT_EQ(appkit::NSWindow_collectionBehavior(window), 0x101u);
  EXPECT_TRUE(appkit::NSWindow_preventsActivation(window));
  EXPECT_EQ(appkit::NSWindow_delegate(window), nullptr);  // no delegate of ours

  // The webview's view of the same window: kept above, on every desktop, off the taskbar, never
  // taking focus.
  auto hints = webview::testing::window_hints(app_.handle(), "indicator").value();
  EXPECT_TRUE(hints.keep_above);
  EXPECT_TRUE(hints.on_all_desktops);
  EXPECT_TRUE(hints.skip_taskbar_and_pager);
  EXPECT_FALSE(hints.takes_focus);
  ASSERT_TRUE(app_.window("indicator").set_focus().has_value());
  // Asking for focus succeeds, but the indicator never becomes the focused window, since its class
  // answers no for becoming key.
  EXPECT_NE(webview::testing::focused_window(app_.handle()), std::optional<std::string>("indicator"));

  auto registered = panel::get_panel(app_.handle(), "indicator");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->ns_panel(), window);
  // The registry remembers the class the window had before the swap.
  EXPECT_EQ(registered->previous_class(), appkit::NSWindow_class());
  // Each direct subview of the content view resizes with it.
  Id subviews = appkit::NSView_subviews(appkit::NSWindow_contentView(window));
  ASSERT_EQ(appkit::NSArray_count(subviews), 1u);
  EXPECT_EQ(appkit::NSView_autoresizingMask(appkit::NSArray_objectAtIndex(subviews, 0)), 18u);
}

TEST_F(Panels, PanelClassesAnswerNoForKeyAndYesForFloatingAsClassAndAsInstance) {
  app_indicator::install_indicator_panel(app_.window("indicator"));
  app_indicator::install_blade_details_panel(app_.handle(), app_.window("blade-details"));
  for (const char* name : {"IndicatorPanel", "BladeDetailsPanel"}) {
    objc::Class cls = objc::get_class(name);
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_EQ(objc::send_class<objc::Bool>(cls, objc::sel<"canBecomeKeyWindow">()), objc::No) << name;
    EXPECT_EQ(objc::send_class<objc::Bool>(cls, objc::sel<"isFloatingPanel">()), objc::Yes) << name;
    // Panel classes also implement the four mouse messages, which forward to the delegate, as a
    // test below shows.
    EXPECT_EQ(objc::method_names(cls), (Strings{"canBecomeKeyWindow", "isFloatingPanel", "mouseEntered:",
                                                "mouseExited:", "mouseMoved:", "cursorUpdate:"}))
        << name;
    EXPECT_EQ(objc::method_names(objc::metaclass_of(cls)), (Strings{"canBecomeKeyWindow", "isFloatingPanel"})) << name;
    EXPECT_EQ(objc::method_types(cls, objc::sel<"canBecomeKeyWindow">()), "c@:");
    EXPECT_EQ(objc::method_types(cls, objc::sel<"mouseMoved:">()), "v@:@");
    // Panel classes add no instance variables; only the events class below has them.
    EXPECT_TRUE(objc::ivar_names(cls).empty());
  }
  EXPECT_FALSE(appkit::NSWindow_canBecomeKeyWindow(ns("indicator")));
  EXPECT_TRUE(appkit::NSWindow_isFloatingPanel(ns("blade-details")));

  objc::Class events = app_indicator::blade_details_panel_events_class();
  EXPECT_EQ(objc::superclass_of(events), appkit::NSObject_class());
  EXPECT_EQ(objc::method_names(events),
            (Strings{"dealloc", "mouseEntered:", "mouseExited:", "mouseMoved:", "cursorUpdate:"}));
  // These names are the ones HeldRecord registers for the record and the flag.
  EXPECT_EQ(objc::ivar_names(events), (Strings{"ivars", "drop_flag"}));
}

TEST_F(Panels, TheCardPanelReportsEnterAndLeaveToTheHoverControllerButNotMoves) {
  Id window = ns("blade-details");
  app_indicator::install_blade_details_panel(app_.handle(), app_.window("blade-details"));
  EXPECT_STREQ(objc::class_name(objc::object_class(window)), "BladeDetailsPanel");
  EXPECT_EQ(appkit::NSWindow_level(window), 4);
  EXPECT_EQ(appkit::NSWindow_collectionBehavior(window), 0x101u);
  Id delegate = appkit::NSWindow_delegate(window);
  ASSERT_NE(delegate, nullptr);
  EXPECT_STREQ(objc::class_name(objc::object_class(delegate)), "BladeDetailsPanelEvents");
  // The panel object holds the only reference to its delegate.
  EXPECT_EQ(appkit::NSObject_retainCount(delegate), 1u);

  Id content = appkit::NSWindow_contentView(window);
  Id areas = appkit::NSView_trackingAreas(content);
  ASSERT_EQ(appkit::NSArray_count(areas), 1u);
  Id area = appkit::NSArray_objectAtIndex(areas, 0);
  EXPECT_EQ(appkit::NSTrackingArea_options(area), 0x281u);
  // The tracking area belongs to the content view, not to the window.
  EXPECT_EQ(appkit::NSTrackingArea_owner(area), content);

  auto* hover = app_.handle().state<app_indicator::HoverState>();
  auto over = [&] { return hover->data.lock()->over_details; };
  webview::testing::pointer_event(app_.handle(), "blade-details", webview::testing::PointerKind::Enter, 20, 30);
  EXPECT_TRUE(over());
  // over_details is reset between events, so each check shows whether that one event wrote it.
  hover->data.lock()->over_details = false;
  webview::testing::pointer_event(app_.handle(), "blade-details", webview::testing::PointerKind::Motion, 40, 50);
  // Install fills only the entered and exited slots, so the moved slot is empty.
  EXPECT_FALSE(over());  // moving inside calls nothing
  hover->data.lock()->over_details = true;
  webview::testing::pointer_event(app_.handle(), "blade-details", webview::testing::PointerKind::Leave, 0, 0);
  EXPECT_FALSE(over());
}

TEST_F(Panels, AStyleMaskSentToAWindowThatIsGoneBecomesAnErrorAndTheRestGoesOn) {
  // Panel classes live as long as the process, as the program's own do.
  static panel::PanelClass gone_class({.name = "GonePanel"}), stale_class({.name = "StalePanel"});
  auto converted = panel::to_panel(app_.handle(), app_.window("indicator"), gone_class);
  ASSERT_TRUE(converted.has_value());
  Id window = (*converted)->ns_panel();
  // The window object outlives the destroyed window because the conversion result still refers to
  // it.
  webview::testing::window_event(app_.handle(), "indicator", webview::WindowEventKind::Destroyed);
  auto added = (*converted)->add_style_mask(0x80);
  ASSERT_FALSE(added.has_value());
  // The exception the framework raises comes back as an error message instead of unwinding.
  EXPECT_NE(added.error().message.find("NSInternalInconsistencyException"), std::string::npos);
  (*converted)->set_collection_behavior(0x101);
  EXPECT_EQ(appkit::NSWindow_collectionBehavior(window), 0x101u);
  // A conversion of a window that is gone fails with the framework's text behind it.
  auto stale = app_.window("blade-details");
  webview::testing::window_event(app_.handle(), "blade-details", webview::WindowEventKind::Destroyed);
  // The handle was taken before the window was destroyed, so the conversion finds no window behind
  // it.
  auto failed = panel::to_panel(app_.handle(), stale, stale_class);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "Failed to get NSWindow: the window `blade-details` does not exist");
}

// A delegate that answers only mouseEntered:.
int entered_calls = 0;
objc::Class entering_delegate_class() {
  // Once keeps the class from being registered a second time when tests run repeatedly in one
  // process.
  static objc::Once once;
  static objc::Class cls;
  once([] {
    cls = objc::allocate_class_pair(appkit::NSObject_class(), "PanelsTestDelegate");
    objc::add_method(cls, objc::sel<"mouseEntered:">(), objc::imp(+[](Id, Sel, Id) { ++entered_calls; }), "v@:@");
    objc::register_class_pair(cls);
  });
  return cls;
}

TEST_F(Panels, PanelsForwardAMouseMessageOnlyToADelegateThatRespondsToIt) {
  static panel::PanelClass cls({.name = "ForwardingTestPanel"});
  auto converted = panel::to_panel(app_.handle(), app_.window("indicator"), cls);
  ASSERT_TRUE(converted.has_value());
  Id window = (*converted)->ns_panel();
  Id event = appkit::NSObject_init(appkit::NSObject_alloc(appkit::NSObject_class()));
  entered_calls = 0;
  // With no delegate set, the panel drops the message.
  objc::send(window, objc::sel<"mouseEntered:">(), event);  // no delegate: dropped
  EXPECT_EQ(entered_calls, 0);
  Id delegate = appkit::NSObject_init(appkit::NSObject_alloc(entering_delegate_class()));
  (*converted)->set_delegate(delegate);
  // Our reference is dropped right after setting, so the next check sees only the panel's.
  appkit::NSObject_release(delegate);
  EXPECT_EQ(appkit::NSObject_retainCount(delegate), 1u);  // the panel object keeps it
  objc::send(window, objc::sel<"mouseEntered:">(), event);
  objc::send(window, objc::sel<"mouseExited:">(), event);  // not implemented: dropped
  objc::send(window, objc::sel<"cursorUpdate:">(), event);
  // Only mouseEntered: reached the delegate. The other two messages, which it does not implement,
  // were dropped.
  EXPECT_EQ(entered_calls, 1);
  appkit::NSObject_release(event);
}

TEST(PanelEvents, AHandlerThatReentersItsMethodRunsOnceAndSurvivesItsReplacement) {
  Id events = app_indicator::BladeDetailsPanelEvents_new();
  int runs = 0;
  auto replacement_alive = std::make_shared<int>(0);
  std::weak_ptr<int> replacement_watch = replacement_alive;
  app_indicator::BladeDetailsPanelEvents_set(events, app_indicator::PanelEventSlot::MouseEntered, [&](Id event) {
    ++runs;
    // call_slot has moved the handler out, so this nested send finds an empty slot and the count
    // stays at 1.
    objc::send(events, objc::sel<"mouseEntered:">(), event);  // finds the slot empty
    // The replacement takes the only shared owner, so its destruction expires the weak watch.
    app_indicator::BladeDetailsPanelEvents_set(events, app_indicator::PanelEventSlot::MouseEntered,
                                               [keep = std::move(replacement_alive)](Id) { ++*keep; });
  });
  objc::send(events, objc::sel<"mouseEntered:">(), static_cast<Id>(nullptr));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(replacement_watch.expired());  // the replacement was destroyed
  // call_slot put the original handler back, so this send runs it again.
  objc::send(events, objc::sel<"mouseEntered:">(), static_cast<Id>(nullptr));
  EXPECT_EQ(runs, 2);  // the one that ran is still in its slot
  objc::send(events, objc::sel<"mouseMoved:">(), static_cast<Id>(nullptr));  // an empty slot
  appkit::NSObject_release(events);
}

TEST(PanelEvents, ReleasingAnObjectWhoseDropFlagIsZeroDestroysNoHandlers) {
  objc::Class cls = app_indicator::blade_details_panel_events_class();
  auto watched = std::make_shared<int>(0);
  // Allocated without BladeDetailsPanelEvents_new, so construct never ran and the ivars are
  // zero-filled by alloc.
  Id events = appkit::NSObject_alloc(cls);
  auto* record = objc::ivar_at<app_indicator::PanelEventHandlers>(events, objc::ivar_offset(cls, "ivars"));
  {
    // These handlers are meant never to be destroyed; the leak checker is told so.
    LeakCheckOff off;
    // A record placed by hand holds a copy of watched, bringing its count to 2.
    new (record) app_indicator::PanelEventHandlers{[watched](Id) {}, {}, {}, {}};
  }
  EXPECT_EQ(*objc::ivar_at<unsigned char>(events, objc::ivar_offset(cls, "drop_flag")), 0);
  appkit::NSObject_release(events);
  // destroy skipped the record because the flag is zero, so the copy inside it still lives.
  EXPECT_EQ(watched.use_count(), 2);  // the handler was not destroyed
  // With the flag set, the handlers go with the object.
  Id made = app_indicator::BladeDetailsPanelEvents_new();
  // BladeDetailsPanelEvents_new, through construct, leaves the flag at 15.
  EXPECT_EQ(*objc::ivar_at<unsigned char>(made, objc::ivar_offset(cls, "drop_flag")), 15);
  app_indicator::BladeDetailsPanelEvents_set(made, app_indicator::PanelEventSlot::MouseExited, [watched](Id) {});
  EXPECT_EQ(watched.use_count(), 3);
  appkit::NSObject_release(made);
  // Releasing the object destroyed its record, and with it the copy held by the exited slot.
  EXPECT_EQ(watched.use_count(), 2);
}

TEST(PanelsDeath, ATakenPanelClassNameEndsTheProcess) {
  // The threadsafe style re-runs the test binary for each death test, so the child starts with
  // fresh statics and fresh runtime classes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        objc::Class taken = objc::allocate_class_pair(appkit::NSPanel_class(), "IndicatorPanel");
        objc::register_class_pair(taken);
        indicator_test::TestApp app({indicator_test::window("indicator", 28, 120)});
        app_indicator::install_indicator_panel(app.window("indicator"));
      },
      "a class named IndicatorPanel exists already");
}

TEST(PanelsDeath, TheCardPanelOffTheMainThreadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child installs from a detached thread. The main thread loops forever, draining posted
  // work, so the conversion's query can finish before the main-thread check ends the process.
  EXPECT_DEATH(
      {
        indicator_test::TestApp app({indicator_test::window("blade-details", 172, 172)});
        auto window = app.window("blade-details");
        // Asked for on the main thread first, so that the conversion's query does not wait.
        (void)window.ns_window();
        auto handle = app.handle();
        std::thread([&] {
          // Off the main thread the query is posted: run it there meanwhile.
          app_indicator::install_blade_details_panel(handle, window);
        }).detach();
        for (;;) webview::testing::drain(handle);
      },
      "Must be on main thread");
}

}  // namespace
