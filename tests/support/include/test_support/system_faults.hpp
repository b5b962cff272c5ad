#pragma once
// System calls that fail as a test asks, for faults that this machine cannot make: the
// flock of a network file system's client (Linux's NFS client emulates it with a lock on
// the whole file, and an exclusive one needs a descriptor opened for writing: EBADF),
// any other flock error, and the unlink of one name. Unasked, each is the system call
// itself. Linked into a test program (the object library test_support_faults), its flock
// and unlinkat stand in for the C library's in the whole program.
#include <atomic>

namespace test_support::faults {

inline std::atomic<bool> nfs_flock{false};
inline std::atomic<int> flock_error{0};                // every flock fails with it when set
inline std::atomic<const char*> unlink_refused{nullptr};  // unlinkat of this name fails with EBUSY

// Sets a fault for as long as it lives.
template <typename T>
class Scoped {
 public:
  Scoped(std::atomic<T>& fault, T value) : fault_(fault), saved_(fault.exchange(value)) {}
  ~Scoped() { fault_ = saved_; }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

 private:
  std::atomic<T>& fault_;
  T saved_;
};

}  // namespace test_support::faults
