/*
 * Checks register_subclass and Ivar on a small counter class. Its instance and class methods get
 * encodings derived from their C++ signatures, its two variables get offsets past NSObject's, and
 * its methods run with struct arguments and results. Registering a name that is already taken
 * answers nil and writes no offset, and bind reads a variable's offset from a registered class.
 * The last test pins the encodings of some methods of the appkit classes.
 */
#include "appkit/subclass.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"

namespace {

using objc::Id;
using objc::Sel;
using namespace appkit;

struct Counter {
  double total = 0;
  NSRect last;
};

// Their offsets are written when a class listing them is registered, and of reads them afterwards.
Ivar<Counter> counter_ivar{"counter"};
Ivar<unsigned char> flag_ivar{"flag"};

// Adds width times height times the count: {3, 4} taken twice adds 24.
void counter_add_rect(Id self, Sel, NSRect rect, NSUInteger times) {
  Counter& c = counter_ivar.of(self);
  c.last = rect;
  c.total += rect.size.width * rect.size.height * static_cast<double>(times);
}
double counter_total(Id self, Sel) { return counter_ivar.of(self).total; }
NSRect counter_last(Id self, Sel) { return counter_ivar.of(self).last; }
objc::Bool counter_class_is_counter(Id, Sel) { return objc::Yes; }

objc::Class counter_class() {
  // The unknown protocol name does not stop registration; the test below expects a class.
  static const objc::Class cls = register_subclass({
      .super = NSObject_class(),
      .name = "AppkitTestCounter",
      .protocols = {"NoSuchProtocolAnywhere"},
      .methods = {method<"addRect:times:">(counter_add_rect), method<"total">(counter_total),
                  method<"last">(counter_last)},
      .class_methods = {method<"isCounter">(counter_class_is_counter)},
      .ivars = {counter_ivar, flag_ivar},
  });
  return cls;
}

TEST(Subclass, RegistersMethodsClassMethodsAndInstanceVariablesWithDerivedEncodings) {
  objc::Class cls = counter_class();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(objc::superclass_of(cls), NSObject_class());
  // The class method is not listed among the instance methods.
  EXPECT_EQ(objc::method_names(cls), (std::vector<std::string>{"addRect:times:", "total", "last"}));
  // The return type comes first, then self and _cmd, then NSRect spelled out from its fields, then
  // NSUInteger as Q.
  EXPECT_EQ(objc::method_types(cls, objc::sel<"addRect:times:">()), "v@:{NSRect={NSPoint=dd}{NSSize=dd}}Q");
  EXPECT_EQ(objc::method_types(cls, objc::sel<"total">()), "d@:");
  // The class method is looked up on the metaclass.
  EXPECT_EQ(objc::method_types(objc::metaclass_of(cls), objc::sel<"isCounter">()), "c@:");
  EXPECT_EQ(objc::ivar_names(cls), (std::vector<std::string>{"counter", "flag"}));
  // The offsets were written at registration; the variables follow the superclass's.
  EXPECT_EQ(counter_ivar.offset(), objc::ivar_offset(cls, "counter"));
  EXPECT_EQ(flag_ivar.offset(), objc::ivar_offset(cls, "flag"));
  EXPECT_GE(counter_ivar.offset(), static_cast<std::ptrdiff_t>(objc::instance_size(NSObject_class())));
  // flag follows counter, at least sizeof(Counter) further on.
  EXPECT_GE(flag_ivar.offset(), counter_ivar.offset() + static_cast<std::ptrdiff_t>(sizeof(Counter)));

  // The registered methods run with struct arguments and results.
  Id counter = NSObject_init(NSObject_alloc(cls));
  // The count is typed NSUInteger so the call matches the Q in the encoding.
  objc::send(counter, objc::sel<"addRect:times:">(), NSRect{{1, 2}, {3, 4}}, NSUInteger{2});
  EXPECT_EQ(objc::send<double>(counter, objc::sel<"total">()), 24);
  NSRect last = objc::send<NSRect>(counter, objc::sel<"last">());
  EXPECT_EQ(last.origin.y, 2);
  EXPECT_EQ(last.size.height, 4);
  EXPECT_EQ(objc::send_class<objc::Bool>(cls, objc::sel<"isCounter">()), objc::Yes);
  NSObject_release(counter);
}

TEST(Subclass, ATakenNameAnswersNilAndWritesNoOffset) {
  (void)counter_class();
  Ivar<int> unused{"unused"};
  // counter_class has already registered this name, so registration answers nil.
  EXPECT_EQ(register_subclass({.super = NSObject_class(), .name = "AppkitTestCounter", .ivars = {unused}}), nullptr);
  // An offset that was never written reads as -1.
  EXPECT_EQ(unused.offset(), -1);
  // A class registered elsewhere lends its variables to bind().
  EXPECT_FALSE(unused.bind(counter_class()));
  Ivar<Counter> again{"counter"};
  EXPECT_TRUE(again.bind(counter_class()));
  EXPECT_EQ(again.offset(), counter_ivar.offset());
}

// The classes of the subset carry the encodings AppKit declares for their methods.
TEST(Subclass, TheSubsetsMethodsCarryAppKitsEncodings) {
  struct Case {
    objc::Class cls;
    Sel sel;
    const char* types;
  };
  // Each row gives a class, a selector and the type string that its method must carry.
  const Case cases[] = {
      {NSView_class(), objc::sel<"frame">(), "{NSRect={NSPoint=dd}{NSSize=dd}}@:"},
      {NSView_class(), objc::sel<"convertPoint:fromView:">(), "{NSPoint=dd}@:{NSPoint=dd}@"},
      {NSView_class(), objc::sel<"setFrameSize:">(), "v@:{NSSize=dd}"},
      {NSTrackingArea_class(), objc::sel<"initWithRect:options:owner:userInfo:">(),
       "@@:{NSRect={NSPoint=dd}{NSSize=dd}}Q@@"},
      {NSWindow_class(), objc::sel<"setLevel:">(), "v@:q"},
      {NSWindow_class(), objc::sel<"_setPreventsActivation:">(), "v@:c"},
      {NSPanel_class(), objc::sel<"setFloatingPanel:">(), "v@:c"},
      {NSObject_class(), objc::sel<"class">(), "#@:"},
      {NSObject_class(), objc::sel<"respondsToSelector:">(), "c@::"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(objc::method_types(c.cls, c.sel), c.types) << objc::class_name(c.cls) << " " << objc::selector_name(c.sel);
}

}  // namespace
