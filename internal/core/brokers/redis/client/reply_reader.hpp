// The replies a Redis server sends (the RESP2 text protocol), read incrementally from the bytes as
// they arrive. A reply is bounded before memory is taken for it: a claimed length or element
// count over the budget fails at once, and strings and arrays grow only with the bytes received,
// never to a claimed size ahead of them. Nesting is bounded as well. The replies one reader reads
// (those of one exchange, a pipeline's included) share the bounds, as they are held together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/answer_budget.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::redis::client {

// One reply, owned. An error reply of a pipeline or a transaction keeps its text in `str`.
struct Reply {
  enum class Type { kNil, kString, kStatus, kInteger, kArray, kError };
  Type type = Type::kNil;
  std::string str;
  int64_t integer = 0;
  std::vector<Reply> elements;

  bool IsNil() const { return type == Type::kNil; }
  bool IsError() const { return type == Type::kError; }
  // The reply as a text: a string, a status, or an integer in decimal.
  std::string Text() const;
  // The reply as an integer: an integer, or a string holding one (0 otherwise).
  int64_t Int() const;
  // An array of alternating names and values (HGETALL, XINFO) as the value under `name`, or null.
  const Reply* Field(std::string_view name) const;
};

class ReplyReader {
 public:
  explicit ReplyReader(std::size_t max_bytes = limits::kMaxAnswerBytes,
                       std::size_t max_elements = limits::kMaxAnswerElements,
                       std::size_t max_depth = limits::kMaxAnswerDepth);

  // Reads `data`, appending each reply it completes to `out`. A malformed reply or one over the
  // bounds is the error; the reader is of no further use after one.
  Status Feed(std::string_view data, std::vector<Reply>& out);
  // True between replies (no part of one held).
  bool Idle() const { return state_ == State::kHeader && header_.empty() && stack_.empty(); }

 private:
  enum class State { kHeader, kLine, kLineEnd, kBulk, kBulkEnd };
  struct Frame {
    Reply* array;
    int64_t left;
  };
  Result<Reply*> Place(Reply::Type type);
  Status Header(std::vector<Reply>& out);
  Status Grow(std::string& s, std::size_t need, std::size_t most);
  void Finish(std::vector<Reply>& out);

  const std::size_t max_depth_;
  limits::AnswerBudget budget_;
  State state_ = State::kHeader;
  std::string header_;
  Reply root_;
  std::vector<Frame> stack_;
  Reply* target_ = nullptr;  // the string being read
  std::size_t bulk_left_ = 0;
  std::size_t end_seen_ = 0;  // bytes of a closing "\r\n" seen
};

}  // namespace vorn::redis::client
