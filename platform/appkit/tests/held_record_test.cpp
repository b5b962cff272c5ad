/*
 * Checks HeldRecord, which keeps a C++ object inside an Objective-C object in one instance
 * variable, with a second flag variable that marks whether the object was constructed. Records are
 * made with construct, read with of or find, and ended with destroy. The holder class's dealloc
 * calls destroy, and Held's destructor logs its name so the tests can see each record end exactly
 * once. bind lets a second HeldRecord find the same two variables on a class that is already
 * registered.
 */
#include "appkit/held_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appkit/NSObject.hpp"

namespace {

using objc::Id;
using objc::Sel;
using namespace appkit;

// Each destruction of a Held writes its name here.
std::vector<std::string> destroyed;

// Its destructor is the only thing that writes to destroyed.
struct Held {
  std::string name;
  int count = 0;
  ~Held() { destroyed.push_back(name); }
};

HeldRecord<Held> held{"held", "held_flag"};
// Whether the record was still there when dealloc ran, before destroy.
std::vector<bool> found_at_dealloc;

// Logs whether a record was found, then destroys it before the superclass dealloc frees the
// object.
void holder_dealloc(Id self, Sel) {
  found_at_dealloc.push_back(held.find(self) != nullptr);
  held.destroy(self);
  held.destroy(self);  // a second call finds no record
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}

objc::Class holder_class() {
  static const objc::Class cls = register_subclass({
      .super = NSObject_class(),
      .name = "AppkitTestRecordHolder",
      .methods = {method<"dealloc">(holder_dealloc)},
      .ivars = {held.record_ivar(), held.flag_ivar()},
  });
  return cls;
}

class HeldRecordTest : public ::testing::Test {
 protected:
  // Registers the holder class, and with it the two offsets that held uses, before the logs are
  // cleared.
  void SetUp() override {
    ASSERT_NE(holder_class(), nullptr);
    destroyed.clear();
    found_at_dealloc.clear();
  }
};

TEST_F(HeldRecordTest, AConstructedRecordIsReadInPlaceAndDestroyedOnceAtDealloc) {
  Id a = NSObject_init(NSObject_alloc(holder_class()));
  Id b = NSObject_init(NSObject_alloc(holder_class()));
  // The arguments after the object go to Held's constructor; b below gets the default count 0.
  Held& made = held.construct(a, "a", 1);
  held.construct(b, "b");
  EXPECT_EQ(&made, &held.of(a));
  EXPECT_EQ(held.find(a), &held.of(a));
  // The record lives inside the object, in its own instance variable.
  EXPECT_EQ(reinterpret_cast<char*>(&held.of(a)), reinterpret_cast<char*>(a) + held.record_ivar().offset());
  // Construction sets the flag variable.
  EXPECT_NE(held.flag_ivar().of(a), 0);
  held.of(a).count += 41;
  EXPECT_EQ(held.of(a).count, 42);
  EXPECT_EQ(held.of(b).name, "b");
  EXPECT_EQ(held.of(b).count, 0);

  NSObject_retain(a);
  // Retained to two and released to one, so dealloc has not run.
  NSObject_release(a);  // not the last reference: nothing destroyed
  EXPECT_TRUE(destroyed.empty());
  NSObject_release(a);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a"}));
  NSObject_release(b);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"}));
  // Both objects still had a record when dealloc ran.
  EXPECT_EQ(found_at_dealloc, (std::vector<bool>{true, true}));
}

TEST_F(HeldRecordTest, AnObjectWhoseRecordWasNeverMadeDestroysNothing) {
  Id bare = NSObject_init(NSObject_alloc(holder_class()));
  // A fresh object's flag is zero, so find answers null and dealloc destroys nothing.
  EXPECT_EQ(held.flag_ivar().of(bare), 0);
  EXPECT_EQ(held.find(bare), nullptr);
  NSObject_release(bare);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(found_at_dealloc, (std::vector<bool>{false}));
}

TEST_F(HeldRecordTest, ARecordDestroyedBeforeDeallocIsNotDestroyedAgain) {
  Id early = NSObject_init(NSObject_alloc(holder_class()));
  held.construct(early, "early");
  // An early destroy ends the record at once and clears it, so the dealloc below finds nothing to
  // end.
  held.destroy(early);
  EXPECT_EQ(held.find(early), nullptr);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"early"}));
  NSObject_release(early);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"early"}));
}

TEST_F(HeldRecordTest, BindFindsBothVariablesOfAClassRegisteredElsewhere) {
  HeldRecord<Held> again{"held", "held_flag"};
  // The names match the holder's variables, so bind takes the same offsets as held.
  EXPECT_TRUE(again.bind(holder_class()));
  EXPECT_EQ(again.record_ivar().offset(), held.record_ivar().offset());
  EXPECT_EQ(again.flag_ivar().offset(), held.flag_ivar().offset());
  // A record made through one reads through the other.
  Id object = NSObject_init(NSObject_alloc(holder_class()));
  again.construct(object, "shared", 7);
  EXPECT_EQ(held.of(object).count, 7);
  NSObject_release(object);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"shared"}));

  HeldRecord<Held> missing_flag{"held", "no_such_flag"};
  // Binding fails when either name is missing.
  EXPECT_FALSE(missing_flag.bind(holder_class()));
  HeldRecord<Held> missing_record{"no_such_record", "held_flag"};
  EXPECT_FALSE(missing_record.bind(holder_class()));
}

}  // namespace
