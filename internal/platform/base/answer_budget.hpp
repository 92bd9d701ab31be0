// What one answer may still take while a decoder builds it: the bytes of memory its values hold
// and the number of elements, both checked before the memory is taken. A decoder asks before it
// grows a buffer or adds an element and fails the answer when the budget says no.
#pragma once

#include <cstddef>

#include "internal/platform/base/answer_limits.hpp"

namespace vorn::limits {

class AnswerBudget {
 public:
  explicit AnswerBudget(std::size_t max_bytes = kMaxAnswerBytes,
                        std::size_t max_elements = kMaxAnswerElements)
      : max_bytes_(max_bytes), max_elements_(max_elements) {}

  // Takes `n` bytes; false (and nothing taken) when that would pass the bound.
  bool TakeBytes(std::size_t n) {
    if (n > max_bytes_ - bytes_) return false;
    bytes_ += n;
    return true;
  }
  // Gives back bytes taken before (a buffer replaced by a larger one).
  void GiveBytes(std::size_t n) { bytes_ -= n < bytes_ ? n : bytes_; }
  // Takes `n` elements of `each` bytes; false (and nothing taken) when either bound is passed.
  bool TakeElements(std::size_t n, std::size_t each) {
    if (n > max_elements_ - elements_) return false;
    if (each != 0 && n > (max_bytes_ - bytes_) / each) return false;
    elements_ += n;
    bytes_ += n * each;
    return true;
  }
  // Whether `n` more elements of `each` bytes would still fit, without taking them.
  bool Fits(std::size_t n, std::size_t each) const {
    if (n > max_elements_ - elements_) return false;
    return each == 0 || n <= (max_bytes_ - bytes_) / each;
  }

  std::size_t bytes() const { return bytes_; }
  std::size_t elements() const { return elements_; }
  std::size_t max_bytes() const { return max_bytes_; }
  std::size_t max_elements() const { return max_elements_; }

 private:
  std::size_t max_bytes_;
  std::size_t max_elements_;
  std::size_t bytes_ = 0;
  std::size_t elements_ = 0;
};

}  // namespace vorn::limits
