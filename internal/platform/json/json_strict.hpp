// A strict reader of one JSON object's members, for answers whose records are read field by
// field: a member of another type than its field ends the reading (the first failure is kept),
// absent and null members leave their fields as they are. How a mismatch is worded is the
// caller's.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::json {

class StrictObject {
 public:
  // The failure of the member `key` whose value `v` is not a `want`.
  using Mismatch = Error (*)(std::string_view key, const Value& v, std::string_view want);

  // The reader of `v`; one that is no object has to be failed by the caller (Failed).
  StrictObject(const Value& v, Mismatch mismatch) : v_(v), mismatch_(mismatch) {}

  // The member, or nullptr when absent, null or once the reading has failed.
  const Value* Get(std::string_view key) {
    if (!st_) return nullptr;
    const Value* m = v_.Find(key);
    return m == nullptr || m->is_null() ? nullptr : m;
  }
  void Str(std::string_view key, std::string& out) {
    if (const Value* m = Get(key)) {
      if (m->is_string()) {
        out = m->text();
      } else {
        Mismatched(key, *m, "string");
      }
    }
  }
  void Bool(std::string_view key, bool& out) {
    if (const Value* m = Get(key)) {
      if (m->is_bool()) {
        out = m->bool_value();
      } else {
        Mismatched(key, *m, "bool");
      }
    }
  }
  Status Done() const { return st_; }

 protected:
  // Keeps the first failure.
  void Mismatched(std::string_view key, const Value& v, std::string_view want) {
    if (st_) st_ = Fail(mismatch_(key, v, want));
  }
  void Failed(const Error& e) {
    if (st_) st_ = Fail(e);
  }
  const Value& value() const { return v_; }

 private:
  const Value& v_;
  Mismatch mismatch_;
  Status st_;
};

}  // namespace vorn::json
