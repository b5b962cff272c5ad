/*
 * Defines flock and unlinkat with C linkage so that calls in the program land here. Each first
 * checks the fault settings and fails with the chosen errno, and otherwise asks the kernel
 * directly through syscall.
 */
#include "test_support/system_faults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace faults = test_support::faults;

extern "C" int flock(int fd, int operation) noexcept {
  if (const int error = faults::flock_error; error != 0) {
    errno = error;
    return -1;
  }
  if (faults::nfs_flock && (operation & LOCK_EX) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  // Calling ::flock here would reach this same function again, so the raw system call is used.
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int unlinkat(int dir, const char* name, int flags) noexcept {
  if (const char* refused = faults::unlink_refused; refused != nullptr && std::strcmp(name, refused) == 0) {
    errno = EBUSY;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_unlinkat, dir, name, flags));
}
