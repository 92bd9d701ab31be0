#include "internal/core/service/telegram/service.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "internal/platform/base/answer_body.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::service::telegram {
namespace {

constexpr std::array<std::string_view, 7> kPhotoExt = {"jpg", "jpeg", "gif", "png",
                                                       "bmp", "tiff", "webp"};
constexpr std::array<std::string_view, 36> kVideoExt = {
    "webm", "mkv", "flv", "vob", "ogv", "ogg", "rrc", "gifv", "mng", "mov", "avi", "qt",
    "wmv",  "yuv", "rm",  "asf", "amv", "mp4", "m4p", "m4v",  "mpg", "mp2", "mpeg", "mpe",
    "mpv",  "svi", "3gp", "3g2", "mxf", "roq", "nsv", "f4v",  "f4p", "f4a", "f4b", "mod"};

template <size_t N>
bool In(const std::array<std::string_view, N>& table, std::string_view ext) {
  for (std::string_view e : table) {
    if (e == ext) return true;
  }
  return false;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer's body, kept within the answer bound.
struct Collected {
  std::string body;
  bool too_large = false;
};

size_t CollectBody(char* data, size_t size, size_t n, void* out) {
  auto* c = static_cast<Collected*>(out);
  if (!limits::AppendWithin(c->body, std::string_view(data, size * n))) {
    c->too_large = true;
    return 0;
  }
  return size * n;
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
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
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
  return fmt::format(
      "📝 <b>Новый отзыв</b>\n\nОценка: <b>{}</b>\nКомментарий: {}\n📓 Дата: {}",
      RateLabel(review), EscapeHTML(comment), date);
}

void Service::SendReview(const models::ReviewDto* review,
                         const std::vector<Attachment>& attachments, const std::stop_token& stop) {
  if (!cfg_.enabled) {
    logger_.Warn("telegram bot disabled, skip feedback send");
    return;
  }
  if (cfg_.token.empty() || cfg_.chat_id.empty()) {
    logger_.Warn("telegram config missing, skip feedback send",
                 {log::F("tokenEmpty", cfg_.token.empty()), log::F("chatEmpty", cfg_.chat_id.empty())});
    return;
  }
  std::string message = FormatReviewMessage(review);
  if (attachments.empty()) {
    if (auto st = SendText(message, stop); !st) {
      logger_.Error("telegram send text failed", {log::F("error", Mask(st.error().Text()))});
    }
    return;
  }
  if (auto st = SendFile(attachments[0], message, stop); !st) {
    logger_.Error("telegram send first file failed", {log::F("error", Mask(st.error().Text()))});
  }
  for (size_t i = 1; i < attachments.size() && !stop.stop_requested(); ++i) {
    if (auto st = SendFile(attachments[i], "", stop); !st) {
      logger_.Error("telegram send file failed",
                    {log::F("index", static_cast<int64_t>(i)),
                     log::F("error", Mask(st.error().Text()))});
    }
  }
}

Status Service::SendText(std::string_view text, const std::stop_token& stop) {
  std::string form = "chat_id=" + FormEscape(cfg_.chat_id) + "&parse_mode=HTML&text=" +
                     FormEscape(text);
  return Post("sendMessage", &form, nullptr, stop);
}

Status Service::SendFile(const Attachment& file, std::string_view caption, const std::stop_token& stop) {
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

namespace {

int StopRequested(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

Status Service::Post(std::string_view method, const std::string* form,
                     const std::vector<Part>* parts, const std::stop_token& stop) {
  if (stop.stop_requested()) return Fail(kErrCanceled);
  InitCurlOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Fail("telegram: cannot create an HTTP client");
  std::string url = cfg_.api_base + "/bot" + EscapeSegment(cfg_.token) + "/" + std::string(method);
  char errbuf[CURL_ERROR_SIZE] = {0};
  Collected answer;
  const std::string& body = answer.body;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(cfg_.timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  // The transfer ends as soon as the caller's stop token fires (client gone, deadline passed).
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StopRequested);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&stop));

  struct curl_slist* headers = nullptr;
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, &curl_mime_free);
  if (form != nullptr) {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
  } else {
    mime.reset(curl_mime_init(h));
    for (const Part& p : *parts) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.name.c_str());
      if (p.file != nullptr) {
        // Read from the file while it is sent, never held in memory whole.
        if (curl_mime_filedata(part, p.file->Path().c_str()) != CURLE_OK) {
          curl_slist_free_all(headers);
          return Fail("telegram: cannot read the attached file");
        }
      } else {
        curl_mime_data(part, p.value.data(), p.value.size());
      }
      if (!p.file_name.empty()) {
        curl_mime_filename(part, p.file_name.c_str());
        curl_mime_type(part, "application/octet-stream");
      }
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    if (answer.too_large) reason = limits::AnswerTooLarge().Text();
    return Fail(Mask(fmt::format("Post \"{}\": {}", cfg_.api_base + "/bot***/" + std::string(method), reason)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return Fail(Mask(fmt::format("telegram api status {}: {}", status, body)));
  return {};
}

}  // namespace vorn::core::service::telegram
