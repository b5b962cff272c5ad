/*
 * Runs the bridge against the real runtime. Two classes are built once per process behind Once
 * guards: a root class declaring isa and value, and a child that overrides name and adds a super
 * send. The tests then check typed and super sends, class-pair introspection, swapping an object's
 * class, catching exceptions through C++ frames, Once across threads and main-thread detection.
 * The classes are registered under fixed names and shared by all tests, so a second allocation
 * under a taken name answers nullptr.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "objc_bridge/runtime.hpp"

namespace {

using objc::Id;
using objc::Sel;

// A root class of the test's own: isa first, then one integer.
objc::Class root_class() {
  static objc::Once once;
  static objc::Class cls = nullptr;
  once([] {
    // With no superclass, the class must declare isa itself as its first variable, at offset 0,
    // where the runtime reads an object's class.
    cls = objc::allocate_class_pair(nullptr, "BridgeTestRoot");
    objc::add_ivar(cls, "isa", sizeof(void*), alignof(void*), "#");
    objc::add_ivar(cls, "value", sizeof(long), alignof(long), "q");
    // Added to the metaclass, so sending class to the class object answers the class itself.
    objc::add_class_method(cls, objc::sel<"class">(), objc::imp(+[](Id self, Sel) { return self; }), "#@:");
    objc::add_method(cls, objc::sel<"value">(), objc::imp(+[](Id self, Sel) {
                       // The offset is looked up by name through the object's class on each call.
                       // ivar_offset also searches superclasses, so child instances work too.
                       return *objc::ivar_at<long>(self, objc::ivar_offset(objc::object_class(self), "value"));
                     }), "q@:");
    // Adds n to the stored value and answers the new total. create_instance zero-fills, so a fresh
    // object goes 0 → 40 → 42.
    objc::add_method(cls, objc::sel<"add:">(), objc::imp(+[](Id self, Sel, long n) {
                       auto* v = objc::ivar_at<long>(self, objc::ivar_offset(objc::object_class(self), "value"));
                       *v += n;
                       return *v;
                     }), "q@:q");
    objc::add_method(cls, objc::sel<"name">(), objc::imp(+[](Id, Sel) { return "root"; }), "*@:");
    objc::register_class_pair(cls);
  });
  return cls;
}

objc::Class child_class() {
  static objc::Once once;
  static objc::Class cls = nullptr;
  once([] {
    // Calling root_class first makes sure the superclass is registered before the child is
    // allocated on it.
    cls = objc::allocate_class_pair(root_class(), "BridgeTestChild");
    objc::add_method(cls, objc::sel<"name">(), objc::imp(+[](Id, Sel) { return "child"; }), "*@:");
    objc::add_method(cls, objc::sel<"superName">(), objc::imp(+[](Id self, Sel) {
                       // The lookup starts at the root class, so this answers "root" even though
                       // the object overrides name.
                       return objc::send_super<const char*>(self, root_class(), objc::sel<"name">());
                     }), "*@:");
    objc::register_class_pair(cls);
  });
  return cls;
}

TEST(ObjcBridge, SendsTypedMessagesAndSuperMessages) {
  Id object = objc::create_instance(child_class());
  // The argument is written as 40L so A deduces long, matching the "q" the method was added with
  // and the lambda's real type.
  EXPECT_EQ(objc::send<long>(object, objc::sel<"add:">(), 40L), 40);
  EXPECT_EQ(objc::send<long>(object, objc::sel<"add:">(), 2L), 42);
  EXPECT_STREQ(objc::send<const char*>(object, objc::sel<"name">()), "child");
  EXPECT_STREQ(objc::send<const char*>(object, objc::sel<"superName">()), "root");
  // A nil receiver answers zero without a lookup.
  EXPECT_EQ(objc::send<long>(nullptr, objc::sel<"value">()), 0);
  objc::dispose_instance(object);
}

TEST(ObjcBridge, ClassPairHelpersReportWhatTheRuntimeHolds) {
  objc::Class cls = child_class();
  EXPECT_EQ(objc::get_class("BridgeTestChild"), cls);
  EXPECT_EQ(objc::superclass_of(cls), root_class());
  EXPECT_STREQ(objc::class_name(cls), "BridgeTestChild");
  // Lists only the child's own methods, in the order they were added. add: belongs to the root and
  // is absent.
  EXPECT_EQ(objc::method_names(cls), (std::vector<std::string>{"name", "superName"}));
  EXPECT_EQ(objc::method_types(cls, objc::sel<"superName">()), "*@:");
  EXPECT_EQ(objc::ivar_names(root_class()), (std::vector<std::string>{"isa", "value"}));
  // class_responds searches superclasses, so add: from the root counts.
  EXPECT_TRUE(objc::class_responds(cls, objc::sel<"add:">()));
  EXPECT_FALSE(objc::class_responds(cls, objc::sel<"missing">()));
  // A taken name gives no second class.
  EXPECT_EQ(objc::allocate_class_pair(root_class(), "BridgeTestChild"), nullptr);
  EXPECT_FALSE(objc::add_protocol(cls, "NoSuchProtocolAnywhere"));
}

TEST(ObjcBridge, ChangesTheClassOfAnObjectInPlace) {
  Id object = objc::create_instance(root_class());
  // The object keeps its memory layout, and the child adds no variables. Later sends are looked up
  // through the child class.
  EXPECT_EQ(objc::set_object_class(object, child_class()), root_class());
  EXPECT_STREQ(objc::send<const char*>(object, objc::sel<"name">()), "child");
  objc::dispose_instance(object);
}

TEST(ObjcBridge, CatchesObjectiveCExceptionsThroughCppFrames) {
  Id thrown = objc::create_instance(root_class());
  bool destroyed = false;
  struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
  };
  auto caught = objc::catch_exception([&] {
    Guard guard{&destroyed};
    std::string on_the_way = "unwound";
    objc::throw_exception(thrown);
  });
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(*caught, thrown);
  EXPECT_TRUE(destroyed);
  // A function that returns normally gives no value.
  EXPECT_FALSE(objc::catch_exception([] {}).has_value());
  objc::dispose_instance(thrown);
}

TEST(ObjcBridge, OnceRunsOneTimeAcrossThreads) {
  objc::Once once;
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  // Eight threads race into one guard, and only one of them runs the body.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once([&] { runs++; }); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
}

TEST(ObjcBridge, MainThreadTest) {
  // Assumes the test body runs on the process's main thread.
  EXPECT_TRUE(objc::is_main_thread());
  bool other = true;
  std::thread([&] { other = objc::is_main_thread(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace
