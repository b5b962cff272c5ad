// The agent's process start time on any bytes: the calendar text ("Www Mmm d hh:mm:ss yyyy",
// UTC) and the file key's two forms (that text, or clock ticks since boot).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "session_monitor/session_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto seconds = session_monitor::parse_proc_start(text);
  // Either form of the file's key: digits alone are ticks that read back to the same text
  // without its leading zeros; anything else is the calendar form.
  if (auto field = session_monitor::parse_proc_start_field(text)) {
    if (field->clock == session_monitor::ProcStart::Clock::BootTicks) {
      std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
      if (std::to_string(field->value) != digits) std::abort();
    } else if (field->value != seconds) {
      std::abort();
    }
  } else if (seconds) {
    std::abort();
  }
  // A time that the C library can write back must be read back to the same second.
  if (seconds && *seconds < (std::uint64_t{1} << 40)) {
    const auto t = static_cast<std::time_t>(*seconds);
    std::tm tm{};
    if (::gmtime_r(&t, &tm) != nullptr) {
      char buf[64];
      if (std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm) > 0) {
        auto again = session_monitor::parse_proc_start(buf);
        if (!again || *again != *seconds) std::abort();
      }
    }
  }
  return 0;
}
