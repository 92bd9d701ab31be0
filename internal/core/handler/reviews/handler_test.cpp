#include "internal/core/handler/reviews/handler.hpp"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "internal/core/service/service_test_support.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::handler::reviews {
namespace {

using service::telegram::Attachment;

constexpr const char* kToken = "123456:SECRET-bot-token";

// The attached files' temporary files of this test process.
std::string TempPrefix() { return "review-test-" + std::to_string(::getpid()); }
int TempFilesLeft() {
  int n = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (e.path().filename().string().rfind(TempPrefix() + "-", 0) == 0) ++n;
  }
  return n;
}

// A form given part by part; a part may fail to be read, the form may break after some parts.
class FakeForm : public MultipartReader {
 public:
  struct Item {
    std::string name, file_name, data;
    bool unreadable = false;
  };
  explicit FakeForm(std::vector<Item> items, bool broken_after = false)
      : items_(std::move(items)), broken_after_(broken_after) {}
  Result<std::optional<Part>> NextPart() override {
    if (next_ >= items_.size()) {
      if (broken_after_) return Fail("multipart: NextPart: EOF");
      return std::optional<Part>();
    }
    current_ = &items_[next_++];
    return std::optional<Part>(Part{current_->name, current_->file_name});
  }
  Result<std::string> ReadPart() override {
    if (current_->unreadable) return Fail("unexpected EOF");
    return current_->data;
  }
  Result<std::shared_ptr<const TempFile>> SavePart() override {
    if (current_->unreadable) return Fail("unexpected EOF");
    VORN_ASSIGN_OR_RETURN(std::shared_ptr<TempFile> f,
                          TempFile::Write(TempPrefix(), current_->data));
    return std::shared_ptr<const TempFile>(std::move(f));
  }

 private:
  std::vector<Item> items_;
  size_t next_ = 0;
  Item* current_ = nullptr;
  bool broken_after_;
};

// The bot API as a local fixture: records each call; the n-th call may be made to fail.
class FakeBotAPI {
 public:
  struct Call {
    std::string path, content_type, body;
  };
  FakeBotAPI() {
    app_.POST("/:bot/:method", [this](http::Context& c) {
      std::lock_guard lk(mu_);
      calls_.push_back(Call{c.Req().path, c.Req().headers.Get("Content-Type"), c.Req().body});
      if (calls_.size() == fail_call_) {
        return c.JSON(400, R"({"ok":false,"description":"Bad Request: chat not found"})");
      }
      return c.JSON(200, R"({"ok":true})");
    });
    http::ServerOptions o;
    o.port = "0";
    o.body_limit = 256ull << 20;
    server_ = std::make_unique<http::Server>(app_, o);
    EXPECT_TRUE(server_->Listen());
    server_->Start();
  }
  ~FakeBotAPI() { (void)server_->Shutdown(std::chrono::seconds(5)); }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
  std::vector<Call> Calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }
  void FailCall(size_t n) { fail_call_ = n; }

 private:
  http::App app_;
  std::unique_ptr<http::Server> server_;
  std::mutex mu_;
  std::vector<Call> calls_;
  size_t fail_call_ = 0;
};

struct FormPart {
  std::string disposition, content_type, data;
};
// The parts of a multipart/form-data body, split at the boundary its Content-Type names.
std::vector<FormPart> SplitForm(const std::string& content_type, const std::string& body) {
  std::string boundary = "--" + content_type.substr(content_type.find("boundary=") + 9);
  std::vector<FormPart> parts;
  size_t at = body.find(boundary);
  while (at != std::string::npos) {
    size_t start = at + boundary.size();
    if (body.compare(start, 2, "--") == 0) break;
    start += 2;  // CRLF
    size_t next = body.find(boundary, start);
    std::string raw = body.substr(start, next - start - 2);
    size_t head_end = raw.find("\r\n\r\n");
    std::string head = raw.substr(0, head_end);
    FormPart p;
    p.data = raw.substr(head_end + 4);
    for (size_t line = 0; line < head.size();) {
      size_t eol = head.find("\r\n", line);
      if (eol == std::string::npos) eol = head.size();
      std::string h = head.substr(line, eol - line);
      if (h.rfind("Content-Disposition: ", 0) == 0) p.disposition = h.substr(21);
      if (h.rfind("Content-Type: ", 0) == 0) p.content_type = h.substr(14);
      line = eol + 2;
    }
    parts.push_back(std::move(p));
    at = next;
  }
  return parts;
}

std::string FormValue(const std::string& body, const std::string& key) {
  auto at = body.find(key + "=");
  if (at == std::string::npos) return "<none>";
  auto end = body.find('&', at);
  return body.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos
                                                                   : end - at - key.size() - 1);
}

class FeedbackTest : public service::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    reviews_ = std::make_shared<service::reviews::Service>(
        std::make_shared<repository::ReviewsRepository>(db_), user_, "");
    Configure(true);
  }
  void Configure(bool enabled, std::string token = kToken) {
    service::telegram::Config cfg;
    cfg.enabled = enabled;
    cfg.token = std::move(token);
    cfg.chat_id = "-100500";
    cfg.api_base = bot_.Base();
    sender_ = std::make_shared<service::telegram::Service>(cfg, *logger_);
    sender_->SetClockForTest([] { return *ParseRFC3339("2026-03-05T14:07:09+03:00"); });
    handler_ = std::make_unique<Handler>(reviews_, sender_, *logger_);
  }
  Result<models::ReviewDto> Send(std::vector<FakeForm::Item> items) {
    FakeForm form(std::move(items));
    return handler_->AddReview(&form);
  }
  int64_t Stored() { return Count("SELECT COUNT(*) FROM reviews"); }

  FakeBotAPI bot_;
  std::shared_ptr<service::reviews::Service> reviews_;
  std::shared_ptr<service::telegram::Service> sender_;
  std::unique_ptr<Handler> handler_;
};

TEST_F(FeedbackTest, FormChecksAndTheirTexts) {
  struct Case {
    std::vector<FakeForm::Item> items;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{{"rate", "", "good"}, {"comment", "", "fine"}}, "invalid rate"},
           {{{"comment", "", "fine"}}, "invalid rate"},
           {{{"rate", "", "GOOD"}, {"comment", "", " \t\n"}}, "comment is required"},
           {{{"rate", "", "GOOD"}}, "comment is required"},
           {{{"rate", "", "GOOD"}, {"comment", "", "x", true}}, "failed to read multipart field"},
           {{{"rate", "", "GOOD"}, {"comment", "", "x"}, {"attachments", "a.txt", ""}},
            "file a.txt is empty"},
           {{{"rate", "", "GOOD"},
             {"comment", "", "x"},
             {"attachments", "Photo.PNG", std::string(8294400, 'p')}},
            "file Photo.PNG must be less than 8294400 bytes"},
           {{{"rate", "", "GOOD"},
             {"comment", "", "x"},
             {"attachments", "clip.gifv", std::string(53913600, 'v')}},
            "file clip.gifv must be less than 53913600 bytes"},
       }) {
    auto r = Send(c.items);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_EQ(r.error().Code(), 400) << c.error;
  }
  EXPECT_EQ(TempFilesLeft(), 0) << "a refused form's files are removed";
  FakeForm broken({{"rate", "", "GOOD"}}, /*broken_after=*/true);
  EXPECT_EQ(handler_->AddReview(&broken).error().Text(), "invalid multipart payload");
  EXPECT_EQ(handler_->AddReview(nullptr).error().Text(), "multipart body is required");
  Handler unconfigured(nullptr, sender_, *logger_);
  EXPECT_EQ(unconfigured.AddReview(nullptr).error().Code(), 500);
  EXPECT_EQ(Stored(), 0);
  EXPECT_TRUE(bot_.Calls().empty());

  // Limits are exclusive: a byte less passes; documents only count towards the total.
  EXPECT_TRUE(sender_->ValidateAddReview({{"p.jpg", std::string(8294399, 'p')},
                                          {"v.mp4", std::string(53913599, 'v')},
                                          {"README", std::string(60000000, 'd')}}));
  std::vector<Attachment> total = {{"a.tar.gz", std::string(103680000, 'a')},
                                   {"b.bin", std::string(103680000, 'b')}};
  EXPECT_EQ(sender_->ValidateAddReview(total).error().Text(),
            "files summary size must be less than 207360000 bytes");
  total[1].data.pop_back();
  EXPECT_TRUE(sender_->ValidateAddReview(total));
  EXPECT_EQ(sender_->ValidateAddReview({{"", "x"}}).error().Text(), "file must be named");
}

TEST_F(FeedbackTest, TextReviewIsStoredAndSentAsOneMessage) {
  auto r = Send({{"rate", "", "  GOOD \n"},
                 {"comment", "", "  <b>great</b> & fast"},
                 {"attachments", "", "no file name: dropped"},
                 {"other", "", "dropped"}});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->rate, "GOOD");
  EXPECT_EQ(r->sent, true);
  EXPECT_EQ(r->comment, "  <b>great</b> & fast");
  EXPECT_EQ(r->author, "vorn-user");
  EXPECT_EQ(One("SELECT comment FROM reviews"), "  <b>great</b> & fast");
  auto json = json::Encode(*r);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->substr(0, json->find("\"creationDate\"")),
            "{\"author\":\"vorn-user\",\"comment\":\"  \\u003cb\\u003egreat\\u003c/b\\u003e "
            "\\u0026 fast\",\"company\":\"\",");

  auto calls = bot_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, std::string("/bot") + kToken + "/sendMessage");
  EXPECT_EQ(calls[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(FormValue(calls[0].body, "chat_id"), "-100500");
  EXPECT_EQ(FormValue(calls[0].body, "parse_mode"), "HTML");
  std::string text;
  ASSERT_TRUE(http::QueryUnescape(FormValue(calls[0].body, "text")).map([&](std::string s) {
    text = std::move(s);
  }));
  EXPECT_EQ(text,
            "📝 <b>Новый отзыв</b>\n\nОценка: <b>Хорошо</b>\nКомментарий:   &lt;b&gt;great&lt;/b&gt; "
            "&amp; fast\n📓 Дата: 05.03.2026 14:07");
}

TEST_F(FeedbackTest, FilesAreSentOneByOneAndFailuresDoNotStopTheRest) {
  bot_.FailCall(2);
  auto r = Send({{"rate", "", "EXCELLENT"},
                 {"comment", "", "see files"},
                 {"attachments", "shot.png", "PNGDATA"},
                 {"attachments", "movie.MOV", "MOVDATA"},
                 {"attachments", "report.pdf", "PDFDATA"}});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->sent, true) << "the review's first file carried its text";

  auto calls = bot_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].path, std::string("/bot") + kToken + "/sendPhoto");
  EXPECT_EQ(calls[1].path, std::string("/bot") + kToken + "/sendVideo");
  EXPECT_EQ(calls[2].path, std::string("/bot") + kToken + "/sendDocument");
  auto first = SplitForm(calls[0].content_type, calls[0].body);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].disposition, "form-data; name=\"chat_id\"");
  EXPECT_EQ(first[0].data, "-100500");
  EXPECT_EQ(first[1].data, "HTML");
  EXPECT_EQ(first[2].disposition, "form-data; name=\"caption\"");
  EXPECT_NE(first[2].data.find("Оценка: <b>Отлично</b>"), std::string::npos);
  EXPECT_EQ(first[3].disposition, "form-data; name=\"photo\"; filename=\"shot.png\"");
  EXPECT_EQ(first[3].content_type, "application/octet-stream");
  EXPECT_EQ(first[3].data, "PNGDATA");
  auto third = SplitForm(calls[2].content_type, calls[2].body);
  ASSERT_EQ(third.size(), 3u);  // no caption after the first
  EXPECT_EQ(third[2].disposition, "form-data; name=\"document\"; filename=\"report.pdf\"");

  EXPECT_EQ(TempFilesLeft(), 0) << "the sent files are removed";
  std::string log = sink_->All();
  EXPECT_NE(log.find("telegram send file failed"), std::string::npos);
  EXPECT_NE(log.find("\"index\":1"), std::string::npos);
  EXPECT_NE(log.find("telegram api status 400: "), std::string::npos);
  EXPECT_EQ(log.find("SECRET-bot-token"), std::string::npos);
}

TEST_F(FeedbackTest, DisabledOrUnconfiguredSendingStillStoresAndChecks) {
  Configure(false);
  auto too_big = Send({{"rate", "", "POOR"},
                       {"comment", "", "x"},
                       {"attachments", "big.mp4", std::string(53913600, 'v')}});
  EXPECT_EQ(too_big.error().Text(), "file big.mp4 must be less than 53913600 bytes");
  // The answer says the review was stored and not sent.
  EXPECT_EQ(Send({{"rate", "", "POOR"}, {"comment", "", "x"}, {"attachments", "a.txt", "a"}})->sent,
            false);
  EXPECT_NE(sink_->All().find("telegram bot disabled, skip feedback send"), std::string::npos);

  Configure(true, "");
  EXPECT_EQ(Send({{"rate", "", "VARY_POOR"}, {"comment", "", "x"}})->sent, false);
  EXPECT_NE(sink_->All().find("\"tokenEmpty\":true"), std::string::npos);
  EXPECT_EQ(Stored(), 2);
  EXPECT_TRUE(bot_.Calls().empty());

  // An unreachable bot API is logged with the address masked and the review still answered.
  service::telegram::Config cfg;
  cfg.token = kToken;
  cfg.chat_id = "1";
  cfg.api_base = "http://127.0.0.1:1";
  sender_ = std::make_shared<service::telegram::Service>(cfg, *logger_);
  handler_ = std::make_unique<Handler>(reviews_, sender_, *logger_);
  EXPECT_EQ(Send({{"rate", "", "FAIR"}, {"comment", "", "x"}})->sent, false);
  EXPECT_NE(sink_->All().find("telegram send text failed"), std::string::npos);
  EXPECT_EQ(sink_->All().find("SECRET-bot-token"), std::string::npos);
}

TEST(TelegramTextTest, KindsAndLabels) {
  using service::telegram::FileKind;
  using service::telegram::KindOf;
  EXPECT_EQ(KindOf("Photo.PNG"), FileKind::kPhoto);
  EXPECT_EQ(KindOf("archive.tar.gz"), FileKind::kDocument);
  EXPECT_EQ(KindOf("README"), FileKind::kDocument);
  EXPECT_EQ(KindOf("clip.gifv"), FileKind::kVideo);
  EXPECT_EQ(KindOf("dir.png/file"), FileKind::kDocument);
  log::Logger lg(log::Level::kDebug, log::Logger::Format::kJson,
                 std::make_shared<service::CaptureSink>());
  service::telegram::Service s({}, lg);
  s.SetClockForTest([] { return *ParseRFC3339("2026-12-01T09:05:00Z"); });
  EXPECT_EQ(s.FormatReviewMessage(nullptr),
            "📝 <b>Новый отзыв</b>\n\nОценка: <b>UNKNOWN</b>\nКомментарий: \n📓 Дата: 01.12.2026 09:05");
}

}  // namespace
}  // namespace vorn::core::handler::reviews
