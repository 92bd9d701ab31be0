#include "internal/core/handler/reviews/handler.hpp"

#include "internal/platform/base/text.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::core::handler::reviews {

Result<ReviewForm> ParseAddReviewMultipart(MultipartReader& form) {
  ReviewForm out;
  while (true) {
    auto next = form.NextPart();
    if (!next) return Fail("invalid multipart payload");
    if (!next->has_value()) break;
    const MultipartReader::Part& part = **next;
    if (part.form_name.empty()) continue;
    if (part.form_name == "attachments" && !part.file_name.empty()) {
      auto file = form.SavePart();
      if (!file) return Fail("failed to read multipart field");
      out.attachments.push_back(
          service::telegram::Attachment{part.file_name, {}, std::move(*file)});
      continue;
    }
    auto data = form.ReadPart();
    if (!data) return Fail("failed to read multipart field");
    if (part.form_name == "rate") {
      out.rate = std::string(text::TrimSpace(*data));
    } else if (part.form_name == "comment") {
      out.comment = std::move(*data);
    }
  }
  return out;
}

Result<models::ReviewDto> Handler::AddReview(MultipartReader* body, std::stop_token stop) {
  if (!reviews_) return Fail(http::HttpError(500, "reviews service is not configured"));
  if (body == nullptr) return Fail(http::HttpError(400, "multipart body is required"));
  auto form = ParseAddReviewMultipart(*body);
  if (!form) return Fail(http::HttpError(400, form.error().Text()));
  if (!models::Rate::IsValid(form->rate)) return Fail(http::HttpError(400, "invalid rate"));
  if (text::TrimSpace(form->comment).empty()) {
    return Fail(http::HttpError(400, "comment is required"));
  }
  if (sender_) {
    if (auto st = sender_->ValidateAddReview(form->attachments); !st) {
      return Fail(http::HttpError(400, st.error().Text()));
    }
  }
  auto review = reviews_->AddReview(form->rate, form->comment);
  if (!review) return Fail(http::HttpError(500, review.error().Text()));
  review->sent = sender_ != nullptr && sender_->SendReview(&*review, form->attachments, stop);
  return review;
}

}  // namespace vorn::core::handler::reviews
