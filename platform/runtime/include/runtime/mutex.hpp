#pragma once
// A mutex that owns the value it guards and carries a poison flag: a guard that is
// destroyed while an exception leaves its scope marks the mutex poisoned, and every
// later lock() reports it, so that users can fall back instead of trusting a value
// that may have been left half-written.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace runtime {

template <class T>
class Mutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() { release(); }

    // True when an earlier holder left abnormally while holding the lock.
    [[nodiscard]] bool poisoned() const { return was_poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // Unlocks early; the guard is empty afterwards.
    void release() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class Mutex;
    explicit Guard(Mutex* owner)
        : owner_(owner), exceptions_(std::uncaught_exceptions()),
          was_poisoned_(owner->poisoned_.load()) {}
    Mutex* owner_;
    int exceptions_;
    bool was_poisoned_ = false;
  };

  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  Guard lock() {
    mutex_.lock();
    return Guard(this);
  }
  [[nodiscard]] bool is_poisoned() const { return poisoned_.load(); }
  // Marks the mutex poisoned as if a holder had failed (used by tests of the fallbacks).
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace runtime
