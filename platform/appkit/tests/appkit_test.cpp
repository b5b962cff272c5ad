/*
 * Exercises the appkit subset end to end: reference counts, raised exceptions, window settings
 * reaching a host, and the dispatch of pointer reports to tracking areas. That dispatch is checked
 * for every edge pixel of flipped and unflipped views and for repeated motion reports. FakeHost
 * records each value the window pushes and lets a test kill it, make it key or resize it. A
 * recorder class appends "selector x,y" for each event to the global received list, which each
 * test clears before the reports it checks.
 */
#include <gtest/gtest.h>

#include <memory>

#include "appkit/NSArray.hpp"
#include "appkit/NSEvent.hpp"
#include "appkit/NSException.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "appkit/subclass.hpp"

namespace {

using objc::Id;
using objc::Sel;
using namespace appkit;

// The content size defaults to 100 by 50, so window y is 50 minus toolkit y.
struct FakeHost final : WindowHost {
  bool alive_ = true, key = false, above = false, all = false, auxiliary = false, takes = true;
  NSSize size{100, 50};
  [[nodiscard]] bool alive() const override { return alive_; }
  [[nodiscard]] NSSize content_size() const override { return size; }
  [[nodiscard]] bool is_key() const override { return key; }
  void set_keep_above(bool v) override { above = v; }
  void set_on_all_desktops(bool v) override { all = v; }
  void set_auxiliary(bool v) override { auxiliary = v; }
  void set_takes_focus(bool v) override { takes = v; }
};

// An owner that records the selectors it receives, with the location of each event.
std::vector<std::string> received;
// Coordinates are truncated to int. They are window coordinates, counted from the bottom.
void record_event(Id, Sel sel, Id event) {
  NSPoint p = NSEvent_locationInWindow(event);
  received.push_back(std::string(objc::selector_name(sel)) + " " + std::to_string(int(p.x)) + "," +
                     std::to_string(int(p.y)));
}
objc::Class recorder_class() {
  static const objc::Class cls = register_subclass({
      .super = NSObject_class(),
      .name = "AppkitTestRecorder",
      .methods = {method<"mouseEntered:">(record_event), method<"mouseExited:">(record_event),
                  method<"mouseMoved:">(record_event)},
  });
  return cls;
}

TEST(AppKit, ReferenceCountsEndInDeallocAndUnknownSelectorsRaise) {
  Id view = NSView_initWithFrame(NSObject_alloc(NSView_class()), NSRect{{0, 0}, {1, 1}});
  // A fresh view holds one reference. The retain below raises it to two, and the release brings it
  // back to one.
  EXPECT_EQ(NSObject_retainCount(view), 1u);
  NSObject_retain(view);
  EXPECT_EQ(NSObject_retainCount(view), 2u);
  NSObject_release(view);
  EXPECT_TRUE(NSObject_respondsToSelector(view, objc::sel<"addTrackingArea:">()));
  EXPECT_FALSE(NSObject_respondsToSelector(view, objc::sel<"noSuchThing">()));
  // The class object, passed as an id, answers class methods such as alloc.
  EXPECT_TRUE(NSObject_respondsToSelector(reinterpret_cast<Id>(NSView_class()), objc::sel<"alloc">()));
  // An unknown selector raises NSInvalidArgumentException. catch_exception hands the exception
  // back, and the test releases it.
  auto raised = objc::catch_exception([&] { objc::send(view, objc::sel<"noSuchThing">()); });
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(NSException_name(*raised), NSInvalidArgumentException);
  NSObject_release(*raised);
  Id subviews = NSView_subviews(view);
  // The new view has no subviews, so index 0 is out of range.
  auto range = objc::catch_exception([&] { NSArray_objectAtIndex(subviews, 0); });
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(NSException_name(*range), NSRangeException);
  NSObject_release(*range);
  NSObject_release(view);
}

TEST(AppKit, WindowSettingsReachTheHostAndAGoneHostRaisesOnStyleMask) {
  auto host = std::make_shared<FakeHost>();
  Id window = NSWindow_newWithHost(host, {.style_mask = NSWindowStyleMaskTitled, .level = 0});
  NSWindow_setLevel(window, 4);
  NSWindow_setCollectionBehavior(window, 0x101);
  // The level and behaviour above were pushed as they were set; this mask adds the nonactivating
  // bit, which alone turns focus off.
  NSWindow_setStyleMask(window, NSWindowStyleMaskTitled | NSWindowStyleMaskNonactivatingPanel);
  EXPECT_TRUE(host->above && host->all && host->auxiliary);
  EXPECT_FALSE(host->takes);
  NSWindow_setStyleMask(window, NSWindowStyleMaskTitled);
  EXPECT_TRUE(host->takes);
  objc::send(window, objc::sel<"_setPreventsActivation:">(), objc::Yes);
  // With the mask back to titled, preventing activation alone turns focus off again.
  EXPECT_FALSE(host->takes);
  NSWindow_setLevel(window, 0);
  EXPECT_FALSE(host->above);
  // The page's view fills the content view and follows its size by its mask.
  Id content = NSWindow_contentView(window);
  Id page = NSArray_objectAtIndex(NSView_subviews(content), 0);
  // The mask is set after the window made the page view, and it governs how the resize below
  // changes the page.
  NSView_setAutoresizingMask(page, NSViewWidthSizable | NSViewHeightSizable);
  host->size = {120, 80};
  NSWindow_hostResized(window);
  // The 100 by 50 content grows to 120 by 80, and the page follows.
  EXPECT_DOUBLE_EQ(NSView_frame(page).size.width, 120);
  EXPECT_DOUBLE_EQ(NSView_bounds(content).size.height, 80);

  host->alive_ = false;
  // With the host gone, setStyleMask: raises rather than storing the mask.
  auto raised = objc::catch_exception([&] { NSWindow_setStyleMask(window, 0); });
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(NSException_name(*raised), NSInternalInconsistencyException);
  NSObject_release(*raised);
  NSObject_release(window);
}

TEST(AppKit, TrackingAreasReportEnterMoveAndExitByTheirOptions) {
  auto host = std::make_shared<FakeHost>();
  Id window = NSWindow_newWithHost(host, {});
  Id content = NSWindow_contentView(window);
  Id owner = NSObject_init(NSObject_alloc(recorder_class()));
  Id all = NSTrackingArea_initWithRect(NSObject_alloc(NSTrackingArea_class()), NSRect{}, 0x283, owner, nullptr);
  NSView_addTrackingArea(content, all);
  NSObject_release(all);
  // Without an activity condition or an owner there is no area.
  EXPECT_EQ(NSTrackingArea_initWithRect(NSObject_alloc(NSTrackingArea_class()), NSRect{}, 0x01, owner, nullptr), nullptr);
  EXPECT_EQ(NSTrackingArea_initWithRect(NSObject_alloc(NSTrackingArea_class()), NSRect{}, 0x81, nullptr, nullptr), nullptr);
  // An area only for the key window, over the top half (window coordinates from the bottom).
  Id keyed = NSTrackingArea_initWithRect(NSObject_alloc(NSTrackingArea_class()), NSRect{{0, 25}, {100, 25}}, 0x21,
                                         owner, nullptr);
  // The content view now has two areas, all first and keyed second, which fixes the order of
  // events within one report.
  NSView_addTrackingArea(content, keyed);
  NSObject_release(keyed);

  received.clear();
  // The window is not key, so only the first area reports; the keyed area still records that the
  // pointer is inside at y 40.
  NSWindow_pointerEvent(window, PointerKind::Enter, 10, 10, 0);  // y 40 from the bottom
  // Toolkit y 40 is window y 10. The first area reports a move, and the keyed area leaves its top
  // half silently.
  NSWindow_pointerEvent(window, PointerKind::Motion, 20, 40, 0);
  NSWindow_pointerEvent(window, PointerKind::Leave, 20, 40, 0);
  EXPECT_EQ(received, (std::vector<std::string>{"mouseEntered: 10,40", "mouseMoved: 20,10", "mouseExited: 20,10"}));

  received.clear();
  host->key = true;
  // The leave above cleared both areas, so with the window key both report an entry at y 40.
  NSWindow_pointerEvent(window, PointerKind::Enter, 10, 10, 0);
  // At window y 10 the first area moves and the keyed area exits.
  NSWindow_pointerEvent(window, PointerKind::Motion, 10, 40, 0);  // out of the top half
  EXPECT_EQ(received, (std::vector<std::string>{"mouseEntered: 10,40", "mouseEntered: 10,40", "mouseMoved: 10,10",
                                                "mouseExited: 10,10"}));
  NSObject_release(window);
  NSObject_release(owner);
}

// Built once with the runtime's class-pair calls, as an NSView subclass whose isFlipped answers
// yes.
objc::Class flipped_view_class() {
  static objc::Once once;
  static objc::Class cls;
  once([] {
    cls = objc::allocate_class_pair(NSView_class(), "AppkitTestFlippedView");
    objc::add_method(cls, objc::sel<"isFlipped">(), objc::imp(+[](Id, Sel) -> objc::Bool { return objc::Yes; }), "c@:");
    objc::register_class_pair(cls);
  });
  return cls;
}

// The toolkit reports pixel rows 0..height-1 from the top and columns 0..width-1: each of
// them is inside a tracking area that covers the view, whether or not the view is
// flipped, and the rows and columns just beyond are outside.
TEST(AppKit, EveryEdgePixelOfAViewIsInsideItsTrackingArea) {
  struct Case {
    double x, y;
    bool inside;
  };
  // Toolkit coordinates in a 100 by 50 window: the corners and the middle, a fractional point in
  // the last pixel, and one row or column beyond each edge.
  const std::vector<Case> cases{{0, 0, true},    {99, 49, true},   {0, 49, true},    {99, 0, true},
                                {50, 25, true},  {99.5, 0.5, true}, {50, -1, false}, {50, 50, false},
                                {-1, 25, false}, {100, 25, false}};
  for (bool flipped : {false, true}) {
    auto host = std::make_shared<FakeHost>();  // 100 x 50
    Id window = NSWindow_newWithHost(host, {});
    Id content = NSWindow_contentView(window);
    // Unflipped, the area sits on the content view itself; flipped, it sits on a subview with the
    // same frame.
    Id tracked = content;
    if (flipped) {
      tracked = NSView_initWithFrame(NSObject_alloc(flipped_view_class()), NSRect{{0, 0}, {100, 50}});
      NSView_addSubview(content, tracked);
      NSObject_release(tracked);
    }
    Id owner = NSObject_init(NSObject_alloc(recorder_class()));
    Id area = NSTrackingArea_initWithRect(NSObject_alloc(NSTrackingArea_class()), NSRect{}, 0x283, owner, nullptr);
    NSView_addTrackingArea(tracked, area);
    NSObject_release(area);
    for (const Case& c : cases) {
      received.clear();
      NSWindow_pointerEvent(window, PointerKind::Enter, c.x, c.y, 0);
      // An inside point gives an entry and an exit, and an outside one gives nothing. The leave
      // also resets the state for the next case.
      NSWindow_pointerEvent(window, PointerKind::Leave, c.x, c.y, 0);
      EXPECT_EQ(received.size(), c.inside ? 2u : 0u) << (flipped ? "flipped " : "") << c.x << "," << c.y;
    }
    // Moving from the middle onto the top row and the bottom row stays inside; one row
    // further leaves.
    received.clear();
    NSWindow_pointerEvent(window, PointerKind::Enter, 50, 25, 0);
    NSWindow_pointerEvent(window, PointerKind::Motion, 50, 0, 0);
    NSWindow_pointerEvent(window, PointerKind::Motion, 50, 49, 0);
    NSWindow_pointerEvent(window, PointerKind::Motion, 50, -1, 0);
    // Toolkit rows 25, 0, 49 and -1 are window y 25, 50, 1 and 51. Only the last is outside,
    // whichever view is tracked.
    EXPECT_EQ(received, (std::vector<std::string>{"mouseEntered: 50,25", "mouseMoved: 50,50", "mouseMoved: 50,1",
                                                  "mouseExited: 50,51"}))
        << (flipped ? "flipped" : "not flipped");
    NSObject_release(window);
    NSObject_release(owner);
  }
}

// The toolkit follows an entry with a motion at the same point: that is no move.
TEST(AppKit, AMotionReportWhereThePointerAlreadyIsIsNoMove) {
  auto host = std::make_shared<FakeHost>();
  Id window = NSWindow_newWithHost(host, {});
  Id owner = NSObject_init(NSObject_alloc(recorder_class()));
  Id area = NSTrackingArea_initWithRect(NSObject_alloc(NSTrackingArea_class()), NSRect{}, 0x283, owner, nullptr);
  NSView_addTrackingArea(NSWindow_contentView(window), area);
  NSObject_release(area);
  received.clear();
  NSWindow_pointerEvent(window, PointerKind::Enter, 10, 10, 0);
  // The same point as the entry, so it is dropped.
  NSWindow_pointerEvent(window, PointerKind::Motion, 10, 10, 0);
  NSWindow_pointerEvent(window, PointerKind::Motion, 11, 10, 0);
  // The same point as the motion before it, so it is dropped.
  NSWindow_pointerEvent(window, PointerKind::Motion, 11, 10, 0);
  NSWindow_pointerEvent(window, PointerKind::Leave, 11, 10, 0);
  // After a leave, a report at the same point again is an entry.
  NSWindow_pointerEvent(window, PointerKind::Motion, 11, 10, 0);
  EXPECT_EQ(received, (std::vector<std::string>{"mouseEntered: 10,40", "mouseMoved: 11,40", "mouseExited: 11,40",
                                                "mouseEntered: 11,40"}));
  NSObject_release(window);
  NSObject_release(owner);
}

TEST(AppKit, ConvertsPointsBetweenWindowAndNestedViews) {
  Id outer = NSView_initWithFrame(NSObject_alloc(NSView_class()), NSRect{{0, 0}, {200, 100}});
  Id inner = NSView_initWithFrame(NSObject_alloc(NSView_class()), NSRect{{50, 20}, {40, 30}});
  NSView_addSubview(outer, inner);
  // Neither view is flipped: (60, 25) less the inner origin (50, 20) gives (10, 5). Converting
  // back from inner to outer restores the point.
  NSPoint p = NSView_convertPointFromView(inner, {60, 25}, nullptr);
  EXPECT_DOUBLE_EQ(p.x, 10);
  EXPECT_DOUBLE_EQ(p.y, 5);
  NSPoint back = NSView_convertPointFromView(outer, p, inner);
  EXPECT_DOUBLE_EQ(back.x, 60);
  EXPECT_DOUBLE_EQ(back.y, 25);
  EXPECT_EQ(NSView_superview(inner), outer);
  NSObject_release(inner);
  NSObject_release(outer);
}

}  // namespace
