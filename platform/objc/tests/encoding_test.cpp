/*
 * Checks that objc_bridge/encoding.hpp derives the expected runtime type codes for scalars, the
 * bridge's aliases, pointers, structs, method signatures and instance-variable types. Point and
 * Box are given struct encodings by specialisation. Opaque gets none, so a pointer to it encodes
 * as "^v" and the value itself as "?".
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "objc_bridge/encoding.hpp"

namespace {

struct Point {
  double x, y;
};
struct Box {
  Point corner;
  int count;
};
struct Opaque {
  std::string text;
};

}  // namespace

// StructCode takes the struct's name and its member types in order. Box lists Point as a member,
// so its code nests Point's code: {Box={Point=dd}i}.
template <> struct objc::Encoding<Point> : objc::StructCode<"Point", double, double> {};
template <> struct objc::Encoding<Box> : objc::StructCode<"Box", Point, int> {};

namespace {

using objc::Id;
using objc::Sel;

TEST(ObjcEncoding, DerivesTheCodesOfTypesMethodsAndInstanceVariables) {
  // A method code is the return type, then @ and : for self and the selector, then the arguments.
  // For example, method_encoding<objc::Bool, Sel> gives "c", "@", ":", ":" → "c@::". objc::Bool
  // encodes as "c" and unsigned char as "C", which keeps them apart.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {objc::Encoding<void>::value.c_str(), "v"},
      {objc::Encoding<Id>::value.c_str(), "@"},
      {objc::Encoding<objc::Class>::value.c_str(), "#"},
      {objc::Encoding<Sel>::value.c_str(), ":"},
      {objc::Encoding<objc::Bool>::value.c_str(), "c"},
      {objc::Encoding<const char*>::value.c_str(), "*"},
      {objc::Encoding<unsigned char>::value.c_str(), "C"},
      {objc::Encoding<int>::value.c_str(), "i"},
      {objc::Encoding<long>::value.c_str(), "q"},
      {objc::Encoding<unsigned long>::value.c_str(), "Q"},
      {objc::Encoding<double>::value.c_str(), "d"},
      {objc::Encoding<void*>::value.c_str(), "^v"},
      {objc::Encoding<const int*>::value.c_str(), "^i"},
      {objc::Encoding<Opaque*>::value.c_str(), "^v"},
      {objc::Encoding<std::atomic<std::size_t>>::value.c_str(), "Q"},
      {objc::Encoding<Box>::value.c_str(), "{Box={Point=dd}i}"},
      {objc::method_encoding<void>.c_str(), "v@:"},
      {objc::method_encoding<void, Id>.c_str(), "v@:@"},
      {objc::method_encoding<objc::Bool, Sel>.c_str(), "c@::"},
      {objc::method_encoding<Id, Box, unsigned long, Id, Id>.c_str(), "@@:{Box={Point=dd}i}Q@@"},
      {objc::method_encoding<Point, Point, Id>.c_str(), "{Point=dd}@:{Point=dd}@"},
      {objc::ivar_encoding<unsigned char>.c_str(), "C"},
      {objc::ivar_encoding<Opaque>.c_str(), "?"},
      {objc::ivar_encoding<Opaque*>.c_str(), "^v"},
  };
  for (const auto& [derived, expected] : cases) EXPECT_STREQ(derived, expected);
}

}  // namespace
