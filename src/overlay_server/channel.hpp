#pragma once
// A bounded channel with one sending and one receiving end. Sending never waits; receiving waits
// until a value arrives or the sending end is gone.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace brevant::overlay_server {

template <class T>
class ChannelState {
 public:
  explicit ChannelState(std::size_t capacity) : ring_(capacity) {}

  // Copies the value into a free slot (no allocation); the receiver is woken after the lock is given back.
  bool try_send(const T& value) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_alive_ || count_ == ring_.size()) return false;
      ring_[(head_ + count_) % ring_.size()] = value;
      ++count_;
    }
    ready_.notify_one();
    return true;
  }

  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return count_ > 0 || !sender_alive_; });
    if (count_ == 0) return std::nullopt;
    return take();
  }

  // Waits for values as receive() does, then moves every value waiting to the end of `out`, oldest
  // first. False once the sender is gone and nothing is left.
  bool receive_all(std::vector<T>& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return count_ > 0 || !sender_alive_; });
    if (count_ == 0) return false;
    while (count_ > 0) out.push_back(take());
    return true;
  }

  void close_sender() {
    {
      std::lock_guard lock(mutex_);
      sender_alive_ = false;
    }
    ready_.notify_all();
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    while (count_ > 0) (void)take();
  }

 private:
  T take() {
    T value = std::move(ring_[head_]);
    ring_[head_] = T();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return value;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<T> ring_;  // a fixed ring: count_ values from head_ on
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool sender_alive_ = true;
  bool receiver_alive_ = true;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // Places a copy of the value, or refuses it when the channel is full or its receiver is gone.
  bool try_send(const T& value) { return state_ && state_->try_send(value); }

 private:
  void close() {
    if (state_) std::exchange(state_, nullptr)->close_sender();
  }
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (state_) state_->close_receiver();
  }

  // The next value; nothing once the sender is gone and every value was taken.
  std::optional<T> receive() { return state_->receive(); }
  // Every value waiting (after waiting for one), appended to `out`; false once closed and empty.
  bool receive_all(std::vector<T>& out) { return state_->receive_all(out); }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace brevant::overlay_server
