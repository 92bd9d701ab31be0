#include "internal/core/brokers/redis/client/reply_reader.hpp"

#include <algorithm>
#include <charconv>

namespace vorn::redis::client {
namespace {

// A header line ("$12", "*3", ":-7") longer than this is no header.
constexpr std::size_t kMaxHeader = 32;

Error Malformed(std::string_view what) {
  return Error(fmt::format("redis: malformed reply: {}", what));
}

}  // namespace

std::string Reply::Text() const {
  if (type == Type::kInteger) return std::to_string(integer);
  return str;
}

int64_t Reply::Int() const {
  if (type == Type::kInteger) return integer;
  int64_t v = 0;
  std::from_chars(str.data(), str.data() + str.size(), v);
  return v;
}

const Reply* Reply::Field(std::string_view name) const {
  for (size_t i = 0; i + 1 < elements.size(); i += 2) {
    if (elements[i].str == name) return &elements[i + 1];
  }
  return nullptr;
}

ReplyReader::ReplyReader(std::size_t max_bytes, std::size_t max_elements, std::size_t max_depth)
    : max_depth_(max_depth), budget_(max_bytes, max_elements) {}

Status ReplyReader::Grow(std::string& s, std::size_t need, std::size_t most) {
  const std::size_t cap = s.capacity();
  if (need <= cap) return {};
  std::size_t next = std::max({need, 2 * cap, std::size_t{64}});
  next = std::min(next, std::max(need, most));
  // The old buffer is held until the new one has its bytes: both count.
  if (!budget_.TakeBytes(next)) {
    return Failf("redis: the reply is over the limit of {} bytes", budget_.max_bytes());
  }
  // A fresh string takes exactly the capacity asked for; reserve() on a full one may double it.
  std::string grown;
  grown.reserve(next);
  grown.append(s);
  s.swap(grown);
  budget_.GiveBytes(cap);
  return {};
}

Result<Reply*> ReplyReader::Place(Reply::Type type) {
  if (!budget_.TakeElements(1, 0)) {
    return Failf("redis: the reply has more than {} elements", budget_.max_elements());
  }
  Reply* placed = nullptr;
  if (stack_.empty()) {
    if (!budget_.TakeBytes(sizeof(Reply))) {
      return Failf("redis: the reply is over the limit of {} bytes", budget_.max_bytes());
    }
    root_ = Reply{};
    placed = &root_;
  } else {
    Frame& f = stack_.back();
    std::vector<Reply>& items = f.array->elements;
    if (items.size() == items.capacity()) {
      // Grown with the elements received, up to the count the array announced.
      const std::size_t cap = items.capacity();
      const std::size_t next =
          std::min(std::max<std::size_t>(4, 2 * cap), cap + static_cast<std::size_t>(f.left));
      if (!budget_.TakeBytes(next * sizeof(Reply))) {
        return Failf("redis: the reply is over the limit of {} bytes", budget_.max_bytes());
      }
      items.reserve(next);
      budget_.GiveBytes(cap * sizeof(Reply));
    }
    items.emplace_back();
    --f.left;
    placed = &items.back();
  }
  placed->type = type;
  return placed;
}

void ReplyReader::Finish(std::vector<Reply>& out) {
  state_ = State::kHeader;
  target_ = nullptr;
  while (!stack_.empty() && stack_.back().left == 0) stack_.pop_back();
  if (!stack_.empty()) return;
  out.push_back(std::move(root_));
  root_ = Reply{};
}

Status ReplyReader::Header(std::vector<Reply>& out) {
  // header_ holds the type byte, the number and the '\r'.
  if (header_.size() < 3 || header_.back() != '\r') return Fail(Malformed("a header without CRLF"));
  const char type = header_[0];
  const char* first = header_.data() + 1;
  const char* last = header_.data() + header_.size() - 1;
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || ptr != last) {
    return Fail(Malformed(fmt::format("the length or number \"{}\"",
                                      std::string_view(first, static_cast<size_t>(last - first)))));
  }
  header_.clear();
  if (type == ':') {
    VORN_ASSIGN_OR_RETURN(Reply * r, Place(Reply::Type::kInteger));
    r->integer = n;
    Finish(out);
    return {};
  }
  if (n == -1) {
    VORN_TRY(Place(Reply::Type::kNil));
    Finish(out);
    return {};
  }
  if (n < 0) return Fail(Malformed(fmt::format("the length {}", n)));
  const auto count = static_cast<uint64_t>(n);
  if (type == '$') {
    if (count > budget_.max_bytes() - budget_.bytes()) {
      return Failf("redis: a reply string of {} bytes is over the limit of {} bytes", count,
                   budget_.max_bytes());
    }
    VORN_ASSIGN_OR_RETURN(target_, Place(Reply::Type::kString));
    bulk_left_ = static_cast<std::size_t>(count);
    end_seen_ = 0;
    state_ = count == 0 ? State::kBulkEnd : State::kBulk;
    return {};
  }
  // An array: its elements are counted as they come; the claim is only checked against the bounds.
  if (!budget_.Fits(static_cast<std::size_t>(std::min<uint64_t>(count, SIZE_MAX)), sizeof(Reply))) {
    return Failf("redis: a reply array of {} elements is over the limit of {} elements or {} bytes",
                 count, budget_.max_elements(), budget_.max_bytes());
  }
  if (count > 0 && stack_.size() >= max_depth_) {
    return Failf("redis: the reply is nested deeper than {} levels", max_depth_);
  }
  VORN_ASSIGN_OR_RETURN(Reply * array, Place(Reply::Type::kArray));
  if (count == 0) {
    Finish(out);
    return {};
  }
  stack_.push_back(Frame{array, n});
  return {};
}

Status ReplyReader::Feed(std::string_view data, std::vector<Reply>& out) {
  static constexpr std::string_view kCrlf = "\r\n";
  std::size_t i = 0;
  while (i < data.size()) {
    switch (state_) {
      case State::kHeader: {
        if (header_.empty()) {
          const char c = data[i];
          if (c == '+' || c == '-') {
            VORN_ASSIGN_OR_RETURN(target_,
                                  Place(c == '+' ? Reply::Type::kStatus : Reply::Type::kError));
            state_ = State::kLine;
            ++i;
            break;
          }
          if (c != '$' && c != '*' && c != ':') {
            return Fail(Malformed(
                fmt::format("a reply beginning with byte {:#04x}", static_cast<unsigned char>(c))));
          }
        }
        const std::size_t nl = data.find('\n', i);
        const std::size_t end = nl == std::string_view::npos ? data.size() : nl;
        if (header_.size() + (end - i) > kMaxHeader) return Fail(Malformed("a header too long"));
        header_.append(data.substr(i, end - i));
        i = end;
        if (nl != std::string_view::npos) {
          ++i;
          VORN_TRY(Header(out));
        }
        break;
      }
      case State::kLine: {
        const std::size_t cr = data.find('\r', i);
        const std::size_t end = cr == std::string_view::npos ? data.size() : cr;
        std::string& s = target_->str;
        VORN_TRY(Grow(s, s.size() + (end - i), budget_.max_bytes()));
        s.append(data.substr(i, end - i));
        i = end;
        if (cr != std::string_view::npos) {
          ++i;
          state_ = State::kLineEnd;
        }
        break;
      }
      case State::kLineEnd:
        if (data[i++] != '\n') return Fail(Malformed("a line not ended by CRLF"));
        Finish(out);
        break;
      case State::kBulk: {
        const std::size_t take = std::min(bulk_left_, data.size() - i);
        std::string& s = target_->str;
        VORN_TRY(Grow(s, s.size() + take, s.size() + bulk_left_));
        s.append(data.substr(i, take));
        i += take;
        bulk_left_ -= take;
        if (bulk_left_ == 0) state_ = State::kBulkEnd;
        break;
      }
      case State::kBulkEnd:
        if (data[i++] != kCrlf[end_seen_]) return Fail(Malformed("a string not ended by CRLF"));
        if (++end_seen_ == kCrlf.size()) Finish(out);
        break;
    }
  }
  return {};
}

}  // namespace vorn::redis::client
