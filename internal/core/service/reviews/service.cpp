#include "internal/core/service/reviews/service.hpp"

namespace vorn::core::service::reviews {

Result<models::ReviewDto> Service::AddReview(std::string_view rate, std::string_view comment) {
  if (!models::Rate::IsValid(rate)) return Fail(kErrInvalidRate);
  if (comment.empty()) return Fail(kErrCommentRequired);
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  model::ReviewEntity review;
  review.company = company_;
  review.author = user.login;
  review.creation_date = Time::Now();
  review.rate = std::string(rate);
  review.comment = std::string(comment);
  VORN_TRY(repo_->Create(&review));
  models::ReviewDto out;
  out.author = review.author;
  out.comment = review.comment;
  out.company = review.company;
  out.creation_date = review.creation_date;
  out.id = review.id;
  out.rate = models::Rate(review.rate);
  return out;
}

}  // namespace vorn::core::service::reviews
