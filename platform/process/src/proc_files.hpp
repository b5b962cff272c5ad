#pragma once
// Reading the small text files of /proc (and the like) whole; shared by this library's parts.
#include <optional>
#include <string>

namespace process::detail {

// Reads an open file whole, from its start: the kernel builds a /proc text anew for a read
// at offset 0, so a file kept open reads as fresh as one just opened. line: the file is one
// line that the kernel writes whole (as /proc/PID/stat), so a read that ends in its newline
// and leaves room in the buffer has it all, and the read that would answer its end is spared.
std::optional<std::string> read_open_file(int fd, bool line);

// Reads a whole file; none when it cannot be opened or read.
std::optional<std::string> read_proc_file(const char* path, bool line = false);

}  // namespace process::detail
