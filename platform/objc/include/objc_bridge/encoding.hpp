#pragma once
// Objective-C type encodings derived from C++ types at compile time, so that a method's
// encoding always matches the function that implements it.
//
//   objc::method_encoding<void, Id>   -> "v@:@"  (returns void, takes self, _cmd and an id)
//   objc::ivar_encoding<unsigned char> -> "C"
//
// Encoding<T> names the code of T. This header knows void, the runtime's id, Class, SEL
// and BOOL, C strings, the integers, float, double and pointers; a struct gets its code
// from a specialisation next to its definition, written with StructCode:
//
//   template <> struct objc::Encoding<NSPoint> : objc::StructCode<"NSPoint", double, double> {};
//
// A method whose return or argument type has no code does not compile. An instance
// variable of such a type (a C++ record) is encoded "?", a pointer to one "^v".
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "objc_bridge/runtime.hpp"

namespace objc {

// A type code: N characters and a terminating NUL, usable as a template argument.
template <std::size_t N>
struct Code {
  char text[N + 1] = {};

  constexpr Code() = default;
  constexpr Code(const char (&s)[N + 1]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i <= N; ++i) text[i] = s[i];
  }
  [[nodiscard]] constexpr const char* c_str() const { return text; }
};
template <std::size_t M>
Code(const char (&)[M]) -> Code<M - 1>;

template <std::size_t A, std::size_t B>
constexpr Code<A + B> operator+(const Code<A>& a, const Code<B>& b) {
  Code<A + B> joined;
  for (std::size_t i = 0; i < A; ++i) joined.text[i] = a.text[i];
  for (std::size_t i = 0; i < B; ++i) joined.text[A + i] = b.text[i];
  return joined;
}

// The code of T; specialised for every type that has one.
template <class T>
struct Encoding;

template <class T>
concept Encodable = requires { Encoding<T>::value; };

// Encoding<T> : Codes<"x"> gives T the code "x".
template <Code C>
struct Codes {
  static constexpr auto value = C;
};

// The code of a struct: its name and the codes of its fields, in order.
template <Code Name, Encodable... Fields>
struct StructCode {
  static constexpr auto value =
      ((Code{"{"} + Name + Code{"="}) + ... + Encoding<Fields>::value) + Code{"}"};
};

template <> struct Encoding<void> : Codes<"v"> {};
template <> struct Encoding<Id> : Codes<"@"> {};
template <> struct Encoding<Class> : Codes<"#"> {};
template <> struct Encoding<Sel> : Codes<":"> {};
// AppKit declares BOOL as a signed char.
template <> struct Encoding<Bool> : Codes<"c"> {};
template <> struct Encoding<const char*> : Codes<"*"> {};
template <> struct Encoding<char*> : Codes<"*"> {};
template <> struct Encoding<bool> : Codes<"B"> {};
template <> struct Encoding<char> : Codes<"c"> {};
template <> struct Encoding<signed char> : Codes<"c"> {};
template <> struct Encoding<unsigned char> : Codes<"C"> {};
template <> struct Encoding<short> : Codes<"s"> {};
template <> struct Encoding<unsigned short> : Codes<"S"> {};
template <> struct Encoding<int> : Codes<"i"> {};
template <> struct Encoding<unsigned> : Codes<"I"> {};
// A 64-bit long is encoded as long long, as Apple's compilers do (NSInteger is "q").
template <> struct Encoding<long> : std::conditional_t<sizeof(long) == 8, Codes<"q">, Codes<"l">> {};
template <> struct Encoding<unsigned long> : std::conditional_t<sizeof(long) == 8, Codes<"Q">, Codes<"L">> {};
template <> struct Encoding<long long> : Codes<"q"> {};
template <> struct Encoding<unsigned long long> : Codes<"Q"> {};
template <> struct Encoding<float> : Codes<"f"> {};
template <> struct Encoding<double> : Codes<"d"> {};
// The runtime sees an atomic integer as the plain one.
template <Encodable T>
struct Encoding<std::atomic<T>> : Encoding<T> {};
// A pointer to a type with a code names it; any other pointer is an untyped one.
template <class T>
struct Encoding<T*> {
  static constexpr auto value = [] {
    if constexpr (Encodable<std::remove_cv_t<T>>)
      return Code{"^"} + Encoding<std::remove_cv_t<T>>::value;
    else
      return Code{"^v"};
  }();
};

// The encoding of a method returning R and taking A... after self and _cmd.
template <Encodable R, Encodable... A>
inline constexpr auto method_encoding =
    ((Encoding<R>::value + Encoding<Id>::value + Encoding<Sel>::value) + ... + Encoding<A>::value);

// The encoding of an instance variable of type T.
template <class T>
inline constexpr auto ivar_encoding = [] {
  if constexpr (Encodable<T>)
    return Encoding<T>::value;
  else
    return Code{"?"};
}();

}  // namespace objc
