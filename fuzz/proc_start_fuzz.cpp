// The agent's process start-time text ("Www Mmm d hh:mm:ss yyyy", UTC) on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "session_monitor/session_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto seconds = session_monitor::parse_proc_start(text);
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
