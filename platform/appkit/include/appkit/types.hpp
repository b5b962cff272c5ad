/*
 * Geometry structs whose members start at zero, the run-time type codes that let method<> build
 * encodings for methods taking or returning them, and option constants that callers OR together
 * and test with &.
 */
#pragma once
// Geometry and the option bits of the AppKit subset, with AppKit's values.
#include <cstdint>

#include "objc_bridge/encoding.hpp"
#include "objc_bridge/runtime.hpp"

namespace appkit {

using objc::Id;
using NSInteger = long;
using NSUInteger = unsigned long;

// Members default to zero, so NSRect{} is the empty rectangle at the origin, which NSView's plain
// init uses as its frame.
struct NSPoint {
  double x = 0, y = 0;
};
struct NSSize {
  double width = 0, height = 0;
};
struct NSRect {
  NSPoint origin;
  NSSize size;
};

}  // namespace appkit

// The geometry's type codes, for the methods that take or answer it.
template <> struct objc::Encoding<appkit::NSPoint> : objc::StructCode<"NSPoint", double, double> {};
template <> struct objc::Encoding<appkit::NSSize> : objc::StructCode<"NSSize", double, double> {};
// NSRect's code nests the two codes above in member order, origin before size; reordering the
// struct's members without changing this would give a wrong encoding.
template <> struct objc::Encoding<appkit::NSRect> : objc::StructCode<"NSRect", appkit::NSPoint, appkit::NSSize> {};

namespace appkit {

// Window levels.
inline constexpr NSInteger NSNormalWindowLevel = 0;
inline constexpr NSInteger NSFloatingWindowLevel = 3;

// Style mask bits.
inline constexpr NSUInteger NSWindowStyleMaskBorderless = 0;
inline constexpr NSUInteger NSWindowStyleMaskTitled = 1u << 0;
inline constexpr NSUInteger NSWindowStyleMaskClosable = 1u << 1;
inline constexpr NSUInteger NSWindowStyleMaskMiniaturizable = 1u << 2;
inline constexpr NSUInteger NSWindowStyleMaskResizable = 1u << 3;
inline constexpr NSUInteger NSWindowStyleMaskNonactivatingPanel = 1u << 7;

// Collection behaviour bits.
inline constexpr NSUInteger NSWindowCollectionBehaviorCanJoinAllSpaces = 1u << 0;
inline constexpr NSUInteger NSWindowCollectionBehaviorFullScreenAuxiliary = 1u << 8;

// Autoresizing mask bits.
inline constexpr NSUInteger NSViewWidthSizable = 2;
inline constexpr NSUInteger NSViewHeightSizable = 16;

// Tracking-area options.
inline constexpr NSUInteger NSTrackingMouseEnteredAndExited = 0x01;
inline constexpr NSUInteger NSTrackingMouseMoved = 0x02;
inline constexpr NSUInteger NSTrackingCursorUpdate = 0x04;
inline constexpr NSUInteger NSTrackingActiveWhenFirstResponder = 0x10;
inline constexpr NSUInteger NSTrackingActiveInKeyWindow = 0x20;
inline constexpr NSUInteger NSTrackingActiveInActiveApp = 0x40;
inline constexpr NSUInteger NSTrackingActiveAlways = 0x80;
inline constexpr NSUInteger NSTrackingInVisibleRect = 0x200;

// Event types.
inline constexpr NSUInteger NSEventTypeMouseMoved = 5;
inline constexpr NSUInteger NSEventTypeMouseEntered = 8;
inline constexpr NSUInteger NSEventTypeMouseExited = 9;
inline constexpr NSUInteger NSEventTypeCursorUpdate = 17;

}  // namespace appkit
