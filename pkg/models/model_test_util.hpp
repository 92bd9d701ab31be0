// Helpers of the model tests: reading and writing with failures shown as texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/platform/json/json_codec.hpp"

namespace vorn::models::testing {

// A union or variant record read from `json`; the read must succeed.
template <class T>
T Read(std::string_view json) {
  T v;
  auto s = v.UnmarshalJSON(json);
  EXPECT_TRUE(s) << json << ": " << (s ? "" : s.error().Text());
  return v;
}

// The text MarshalJSON writes, or "error: ..." when it fails.
template <class T>
std::string Write(const T& v) {
  auto r = v.MarshalJSON();
  return r ? *r : "error: " + r.error().Text();
}

// The text of a failed status or result, "ok" for success.
template <class S>
std::string ErrorText(const S& s) {
  return s ? std::string("ok") : s.error().Text();
}

// A plain record read from `json`; the read must succeed.
template <class T>
T Decode(std::string_view json) {
  T v;
  auto s = json::Decode(json, v);
  EXPECT_TRUE(s) << json << ": " << (s ? "" : s.error().Text());
  return v;
}

template <class T>
std::string Encode(const T& v) {
  auto r = json::Encode(v);
  return r ? *r : "error: " + r.error().Text();
}

}  // namespace vorn::models::testing
