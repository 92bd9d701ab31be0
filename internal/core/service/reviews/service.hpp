// Feedback reviews: a rate and a comment stored with the current user's login and the company.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::service::reviews {

inline const Error kErrInvalidRate = Error::Sentinel("invalid rate");
inline const Error kErrCommentRequired = Error::Sentinel("comment is required");

class Service {
 public:
  Service(std::shared_ptr<repository::ReviewsRepository> repo, std::shared_ptr<UserProvider> user,
          std::string company)
      : repo_(std::move(repo)), user_(std::move(user)), company_(std::move(company)) {}

  // The rate must be one of the five values exactly; the comment is stored as given (not empty).
  // Records nothing in the audit log.
  Result<models::ReviewDto> AddReview(std::string_view rate, std::string_view comment);

 private:
  std::shared_ptr<repository::ReviewsRepository> repo_;
  std::shared_ptr<UserProvider> user_;
  std::string company_;
};

}  // namespace vorn::core::service::reviews
