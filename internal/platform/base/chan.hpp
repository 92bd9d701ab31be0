// A bounded queue between tasks that can be closed: producers wait for room, consumers wait for a
// value, and both give up when the channel is closed or their stop token is asked to stop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace vorn {

template <class T>
class Chan {
 public:
  explicit Chan(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Waits for room. False, and `v` not queued, when the channel is (or becomes) closed or `stop`
  // is asked to stop first.
  bool Put(T v, std::stop_token stop = {}) {
    std::unique_lock lk(mu_);
    if (!not_full_.wait(lk, stop, [&] { return closed_ || items_.size() < capacity_; })) {
      return false;
    }
    if (closed_) return false;
    items_.push_back(std::move(v));
    not_empty_.notify_one();
    return true;
  }

  // Queues `v` only when there is room at once.
  bool TryPut(T v) {
    std::lock_guard lk(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(v));
    not_empty_.notify_one();
    return true;
  }

  // Waits for a value. Nothing once the channel is closed and drained, or when `stop` is asked to
  // stop first.
  std::optional<T> Take(std::stop_token stop = {}) {
    std::unique_lock lk(mu_);
    if (!not_empty_.wait(lk, stop, [&] { return closed_ || !items_.empty(); })) {
      return std::nullopt;
    }
    return PopLocked();
  }

  std::optional<T> TryTake() {
    std::lock_guard lk(mu_);
    return PopLocked();
  }

  // Wakes every waiter; later puts fail, values already queued can still be taken. Closing twice
  // changes nothing.
  void Close() {
    std::lock_guard lk(mu_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }
  size_t Size() const {
    std::lock_guard lk(mu_);
    return items_.size();
  }
  size_t Capacity() const { return capacity_; }

 private:
  std::optional<T> PopLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> v(std::move(items_.front()));
    items_.pop_front();
    not_full_.notify_one();
    return v;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any not_empty_;
  std::condition_variable_any not_full_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vorn
