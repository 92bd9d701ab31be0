// The feedback handler: the AddReview operation reads the multipart form (rate, comment and
// attached files), checks it, stores the review and hands it to the chat-bot sender. Sending never
// changes the answer, which is the stored review.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/service/reviews/service.hpp"
#include "internal/core/service/telegram/service.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::handler::reviews {

// The parts of a multipart form in order, as the request's multipart reader hands them.
class MultipartReader {
 public:
  struct Part {
    std::string form_name;  // the "name" of a "form-data" disposition; "" when there is none
    std::string file_name;  // the final path element of "filename"; "" when there is none
  };
  virtual ~MultipartReader() = default;
  // The next part, nothing at the end of the form.
  virtual Result<std::optional<Part>> NextPart() = 0;
  // The whole content of the part that NextPart gave last.
  virtual Result<std::string> ReadPart() = 0;
  // The same, kept in a temporary file instead of memory (an attached file).
  virtual Result<std::shared_ptr<const TempFile>> SavePart() = 0;
};

struct ReviewForm {
  std::string rate;     // trimmed
  std::string comment;  // as sent
  std::vector<service::telegram::Attachment> attachments;
};

// "rate", "comment" (a later part of the same name wins) and the named files of "attachments";
// other parts are read and dropped. Fails with "invalid multipart payload" or
// "failed to read multipart field".
Result<ReviewForm> ParseAddReviewMultipart(MultipartReader& form);

class Handler {
 public:
  // `sender` may be null: nothing is checked or sent then.
  Handler(std::shared_ptr<service::reviews::Service> reviews,
          std::shared_ptr<service::telegram::Service> sender, log::Logger& logger)
      : reviews_(std::move(reviews)), sender_(std::move(sender)), logger_(logger) {}

  // `body` is the request's multipart reader, null when the request has none. Refusals are HTTP
  // errors (their message is what the error handler answers).
  // `stop`: the request's stop token; sending to the chat ends when it fires.
  Result<models::ReviewDto> AddReview(MultipartReader* body, std::stop_token stop = {});

 private:
  std::shared_ptr<service::reviews::Service> reviews_;
  std::shared_ptr<service::telegram::Service> sender_;
  [[maybe_unused]] log::Logger& logger_;  // the handler logs nothing of its own
};

}  // namespace vorn::core::handler::reviews
