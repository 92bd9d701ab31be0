// The chat-bot sender: posts a feedback review to a configured chat of the bot API, as a text
// message or as a series of file messages whose first carries the review text as its caption.
// Sending is best effort; failures are logged, never with the bot token.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/base/temp_file.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::service::telegram {

inline constexpr std::string_view kDefaultAPIBase = "https://api.telegram.org";

// One attached file: its content in memory, or in a temporary file when `file` is set.
struct Attachment {
  std::string file_name;
  std::string data;
  std::shared_ptr<const TempFile> file = nullptr;

  int64_t Size() const { return file ? file->Size() : static_cast<int64_t>(data.size()); }
};

inline constexpr int64_t kPhotoLimit = 8294400;
inline constexpr int64_t kVideoLimit = 53913600;
inline constexpr int64_t kTotalLimit = 207360000;

enum class FileKind { kPhoto, kVideo, kDocument };
// By the extension: the text after the last "." when no "/" follows it, letter case aside.
FileKind KindOf(std::string_view file_name);

struct Config {
  bool enabled = true;
  std::string token;     // secret: never logged
  std::string chat_id;
  std::string username;  // not used by any request
  std::string api_base = std::string(kDefaultAPIBase);  // scheme and host of the bot API
  std::chrono::milliseconds timeout{15000};              // per request, in total
};

class Service {
 public:
  Service(Config cfg, log::Logger& logger);

  // Names, emptiness and size limits, attachment by attachment, then the total.
  Status ValidateAddReview(const std::vector<Attachment>& attachments) const;
  // Whether the review's message reached the chat (its first call went through): disabled or
  // unconfigured sending is logged as a warning, failed calls as errors. A stop request ends the
  // call in progress and skips the rest.
  bool SendReview(const models::ReviewDto* review, const std::vector<Attachment>& attachments,
                  const std::stop_token& stop = {});
  // The chat message (HTML): the rate's label, the comment HTML-escaped and the time now.
  std::string FormatReviewMessage(const models::ReviewDto* review) const;

  Status SendText(std::string_view text, const std::stop_token& stop = {});
  Status SendFile(const Attachment& file, std::string_view caption, const std::stop_token& stop = {});

  // The clock of the message's time; the local time now by default.
  void SetClockForTest(std::function<Time()> now) { now_ = std::move(now); }

 private:
  struct Part {
    std::string name;
    std::string_view value;
    std::string file_name;           // a file part when not empty
    const TempFile* file = nullptr;  // the file part's content instead of `value`
  };
  Status Post(std::string_view method, const std::string* form, const std::vector<Part>* parts,
              const std::stop_token& stop);
  // An error text with every occurrence of the token masked.
  std::string Mask(std::string text) const;

  Config cfg_;
  log::Logger& logger_;
  std::function<Time()> now_;
};

// "<", ">", "&" and the quotes as HTML character references.
std::string EscapeHTML(std::string_view s);

}  // namespace vorn::core::service::telegram
