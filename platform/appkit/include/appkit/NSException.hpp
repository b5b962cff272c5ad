#pragma once
// Objective-C exceptions as AppKit raises them: an object with a name and a reason.
#include <string>

#include "appkit/types.hpp"

namespace appkit {

inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSRangeException = "NSRangeException";

objc::Class NSException_class();
Id NSException_new(const std::string& name, const std::string& reason);  // one reference
std::string NSException_name(Id exception);
std::string NSException_reason(Id exception);
// Raises a new exception (the exception object is not released: it ends with the raise).
[[noreturn]] void NSException_raise(const std::string& name, const std::string& reason);

}  // namespace appkit
