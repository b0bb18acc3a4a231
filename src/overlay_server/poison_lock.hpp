#pragma once
// A mutex around a value that is marked poisoned once a holder leaves it by an exception, so that
// later holders learn the value may be half-changed.

#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace brevant::overlay_server {

struct LockPoisoned {};

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <class... Args>
  explicit PoisonLock(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  // Waits for the lock; refused (after it was taken and given back) when the value is poisoned.
  std::expected<Guard, LockPoisoned> lock() {
    Guard guard(*this);
    if (poisoned_) return std::unexpected(LockPoisoned{});
    return std::expected<Guard, LockPoisoned>(std::move(guard));
  }

  // Waits for the lock whether or not the value is poisoned, for clean-up that must run anyway.
  Guard lock_ignoring_poison() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;
};

}  // namespace brevant::overlay_server
