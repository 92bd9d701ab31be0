#include "internal/core/service/telegram/service.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <memory>

#include "internal/platform/base/answer_body.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/httpclient/client.hpp"

namespace vorn::core::service::telegram {
namespace {

constexpr std::array<std::string_view, 7> kPhotoExt = {"jpg", "jpeg", "gif", "png",
                                                       "bmp", "tiff", "webp"};
constexpr std::array<std::string_view, 36> kVideoExt = {
    "webm", "mkv", "flv", "vob", "ogv", "ogg", "rrc", "gifv", "mng", "mov", "avi",  "qt",
    "wmv",  "yuv", "rm",  "asf", "amv", "mp4", "m4p", "m4v",  "mpg", "mp2", "mpeg", "mpe",
    "mpv",  "svi", "3gp", "3g2", "mxf", "roq", "nsv", "f4v",  "f4p", "f4a", "f4b",  "mod"};

template <size_t N>
bool In(const std::array<std::string_view, N>& table, std::string_view ext) {
  for (std::string_view e : table) {
    if (e == ext) return true;
  }
  return false;
}

// The bot's HTTP client: a connection per request, proxies from the environment.
const httpclient::Client& Http() {
  static const auto client =
      httpclient::Client::New({.pool = false, .proxy_from_environment = true});
  return *client;
}

// A path segment: everything but unreserved characters and ":" percent-encoded.
std::string EscapeSegment(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string FormEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string RateLabel(const models::ReviewDto* review) {
  if (review == nullptr || !review->rate) return "UNKNOWN";
  const std::string& r = review->rate->str();
  if (r == models::Rate::kExcellent) return "Отлично";
  if (r == models::Rate::kGood) return "Хорошо";
  if (r == models::Rate::kFair) return "Нормально";
  if (r == models::Rate::kPoor) return "Плохо";
  if (r == models::Rate::kVaryPoor) return "Очень плохо";
  return EscapeHTML(r);
}

}  // namespace

FileKind KindOf(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || file_name.find('/', dot) != std::string_view::npos) {
    return FileKind::kDocument;
  }
  std::string ext = text::AsciiLower(file_name.substr(dot + 1));
  if (In(kPhotoExt, ext)) return FileKind::kPhoto;
  if (In(kVideoExt, ext)) return FileKind::kVideo;
  return FileKind::kDocument;
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Service::Service(Config cfg, log::Logger& logger)
    : cfg_(std::move(cfg)), logger_(logger), now_([] { return Time::Now(); }) {
  if (cfg_.api_base.empty()) cfg_.api_base = std::string(kDefaultAPIBase);
  while (!cfg_.api_base.empty() && cfg_.api_base.back() == '/') cfg_.api_base.pop_back();
}

Status Service::ValidateAddReview(const std::vector<Attachment>& attachments) const {
  int64_t total = 0;
  for (const auto& a : attachments) {
    if (a.file_name.empty()) return Fail("file must be named");
    const int64_t size = a.Size();
    if (size == 0) return Failf("file {} is empty", a.file_name);
    FileKind kind = KindOf(a.file_name);
    if (kind == FileKind::kPhoto && size >= kPhotoLimit) {
      return Failf("file {} must be less than {} bytes", a.file_name, kPhotoLimit);
    }
    if (kind == FileKind::kVideo && size >= kVideoLimit) {
      return Failf("file {} must be less than {} bytes", a.file_name, kVideoLimit);
    }
    total += size;
  }
  if (total >= kTotalLimit) {
    return Failf("files summary size must be less than {} bytes", kTotalLimit);
  }
  return {};
}

std::string Service::FormatReviewMessage(const models::ReviewDto* review) const {
  // "2026-03-05T14:07:09+03:00" read back as 05.03.2026 14:07.
  std::string when = FormatRFC3339(now_(), false);
  std::string date = fmt::format("{}.{}.{} {}:{}", when.substr(8, 2), when.substr(5, 2),
                                 when.substr(0, 4), when.substr(11, 2), when.substr(14, 2));
  std::string comment = review != nullptr && review->comment ? *review->comment : "";
  return fmt::format("📝 <b>Новый отзыв</b>\n\nОценка: <b>{}</b>\nКомментарий: {}\n📓 Дата: {}",
                     RateLabel(review), EscapeHTML(comment), date);
}

bool Service::SendReview(const models::ReviewDto* review,
                         const std::vector<Attachment>& attachments, const std::stop_token& stop) {
  if (!cfg_.enabled) {
    logger_.Warn("telegram bot disabled, skip feedback send");
    return false;
  }
  if (cfg_.token.empty() || cfg_.chat_id.empty()) {
    logger_.Warn(
        "telegram config missing, skip feedback send",
        {log::F("tokenEmpty", cfg_.token.empty()), log::F("chatEmpty", cfg_.chat_id.empty())});
    return false;
  }
  std::string message = FormatReviewMessage(review);
  if (attachments.empty()) {
    if (auto st = SendText(message, stop); !st) {
      logger_.Error("telegram send text failed", {log::F("error", Mask(st.error().Text()))});
      return false;
    }
    return true;
  }
  bool sent = true;
  if (auto st = SendFile(attachments[0], message, stop); !st) {
    logger_.Error("telegram send first file failed", {log::F("error", Mask(st.error().Text()))});
    sent = false;
  }
  for (size_t i = 1; i < attachments.size() && !stop.stop_requested(); ++i) {
    if (auto st = SendFile(attachments[i], "", stop); !st) {
      logger_.Error("telegram send file failed", {log::F("index", static_cast<int64_t>(i)),
                                                  log::F("error", Mask(st.error().Text()))});
    }
  }
  return sent;
}

Status Service::SendText(std::string_view text, const std::stop_token& stop) {
  std::string form =
      "chat_id=" + FormEscape(cfg_.chat_id) + "&parse_mode=HTML&text=" + FormEscape(text);
  return Post("sendMessage", &form, nullptr, stop);
}

Status Service::SendFile(const Attachment& file, std::string_view caption,
                         const std::stop_token& stop) {
  std::string_view method = "sendDocument", field = "document";
  switch (KindOf(file.file_name)) {
    case FileKind::kPhoto:
      method = "sendPhoto";
      field = "photo";
      break;
    case FileKind::kVideo:
      method = "sendVideo";
      field = "video";
      break;
    case FileKind::kDocument:
      break;
  }
  std::vector<Part> parts = {{"chat_id", cfg_.chat_id, ""}, {"parse_mode", "HTML", ""}};
  if (!caption.empty()) parts.push_back({"caption", caption, ""});
  parts.push_back({std::string(field), file.data, file.file_name, file.file.get()});
  return Post(method, nullptr, &parts, stop);
}

std::string Service::Mask(std::string text) const {
  if (cfg_.token.empty()) return text;
  for (const std::string& secret : {cfg_.token, EscapeSegment(cfg_.token)}) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "***");
      at += 3;
    }
  }
  return text;
}

Status Service::Post(std::string_view method, const std::string* form,
                     const std::vector<Part>* parts, const std::stop_token& stop) {
  if (stop.stop_requested()) return Fail(kErrCanceled);
  httpclient::Request req;
  req.method = "POST";
  req.url = cfg_.api_base + "/bot" + EscapeSegment(cfg_.token) + "/" + std::string(method);
  req.timeout = cfg_.timeout;
  // The transfer ends as soon as the caller's stop token fires (client gone, deadline passed).
  req.stops = {stop};
  if (form != nullptr) {
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = *form;
  } else {
    for (const Part& p : *parts) {
      req.form.push_back(
          {p.name, std::string(p.value), p.file != nullptr ? p.file->Path() : "", p.file_name});
    }
  }
  // No "Expect: 100-continue" round trip before large bodies.
  req.omit = {"Expect"};
  auto got = Http().Do(req);
  if (!got) return Fail("telegram: " + got.error().Text());
  if (got->end != httpclient::End::kDone) {
    std::string reason =
        got->end == httpclient::End::kTooLarge ? limits::AnswerTooLarge().Text() : got->error;
    return Fail(Mask(
        fmt::format("Post \"{}\": {}", cfg_.api_base + "/bot***/" + std::string(method), reason)));
  }
  if (got->status >= 400) {
    return Fail(Mask(fmt::format("telegram api status {}: {}", got->status, got->body)));
  }
  return {};
}

}  // namespace vorn::core::service::telegram
