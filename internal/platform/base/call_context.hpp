// The context a call runs under: a stop token (the request's or the service's) and values that
// travel with one chain of calls. A context is never changed; WithValue derives a new one, so a
// value set for one chain is not seen by a sibling chain.
#pragma once

#include <memory>
#include <stop_token>
#include <utility>

namespace vorn {

// A key of a context value, compared by address: define one per value, e.g.
//   inline const ContextKey<std::vector<int64_t>> kRestRequestStack{"restRequestStack"};
template <class T>
struct ContextKey {
  const char* name;
};

class CallContext {
 public:
  // A background context: never stopped, without values.
  CallContext() = default;
  explicit CallContext(std::stop_token stop) : stop_(std::move(stop)) {}

  // The same values under another stop token (a fork group's, which also fires with this one's).
  CallContext WithStop(std::stop_token stop) const {
    CallContext out = *this;
    out.stop_ = std::move(stop);
    return out;
  }

  bool Stopped() const { return stop_.stop_requested(); }
  const std::stop_token& StopToken() const { return stop_; }

  template <class T>
  CallContext WithValue(const ContextKey<T>& key, T value) const {
    CallContext out = *this;
    out.values_ = std::make_shared<const Node>(
        Node{values_, &key, std::make_shared<const T>(std::move(value))});
    return out;
  }

  // The value set under `key` most recently along this context's chain, or null.
  template <class T>
  const T* Value(const ContextKey<T>& key) const {
    for (const Node* n = values_.get(); n != nullptr; n = n->parent.get()) {
      if (n->key == &key) return static_cast<const T*>(n->value.get());
    }
    return nullptr;
  }

 private:
  struct Node {
    std::shared_ptr<const Node> parent;
    const void* key;
    std::shared_ptr<const void> value;
  };
  std::stop_token stop_;
  std::shared_ptr<const Node> values_;
};

}  // namespace vorn
