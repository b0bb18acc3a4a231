#pragma once
// A bounded channel with one sending and one receiving end. Sending never waits; receiving waits
// until a value arrives or the sending end is gone.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brevant::overlay_server {

template <class T>
class ChannelState {
 public:
  explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

  bool try_send(T value) {
    std::lock_guard lock(mutex_);
    if (!receiver_alive_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(value));
    ready_.notify_one();
    return true;
  }

  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || !sender_alive_; });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_alive_ = false;
    ready_.notify_all();
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  std::size_t capacity_;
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

  // Places the value, or refuses it when the channel is full or its receiver is gone.
  bool try_send(T value) { return state_ && state_->try_send(std::move(value)); }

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

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace brevant::overlay_server
