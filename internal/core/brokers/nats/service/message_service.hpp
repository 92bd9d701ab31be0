// NATS messages: browsing a stream's stored messages (filtered, ordered, paged), one stored
// message by sequence, and sending one message or a bounded series of copies through JetStream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/nats/service/broker_service.hpp"
#include "internal/core/utils/message_series.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/nats.gen.hpp"

namespace vorn::nats {

// The most messages a read considers, whatever depth it asks for (the whole-stream read too):
// the read is held in memory.
inline constexpr int64_t kMaxSearchDepth = 100000;

struct BrowseQuery {
  std::optional<std::string> durable_name;
  std::optional<std::string> subscribe_subject;
  std::optional<std::string> search;
  std::optional<int64_t> search_depth;
  std::optional<std::string> order;
  std::optional<Time> from_date, to_date;
  std::optional<int64_t> from_size, to_size;
};

class MessageService {
 public:
  MessageService(std::shared_ptr<BrokerService> broker, log::Logger* logger,
                 std::stop_token service_ctx)
      : broker_(std::move(broker)),
        logger_(logger),
        series_(std::move(service_ctx), core::utils::kMaxRunningSeries) {}
  ~MessageService() { Shutdown(); }

  void SetWorkspace(std::shared_ptr<core::params::Service> params,
                    std::shared_ptr<core::utils::NotificationSender> notifications,
                    std::shared_ptr<core::utils::NotificationUserGetter> users) {
    params_ = std::move(params);
    notifications_ = std::move(notifications);
    users_ = std::move(users);
  }

  // The messages of the stream the read reaches: up to the search depth, the newest ones unless
  // OLDEST_FIRST (a durable consumer reads from where it stands). With `cut`, the read's limit
  // when the stream held more messages than it reached.
  Result<std::vector<models::NatsMessageDto>> GetAll(std::stop_token ctx, const std::string& broker,
                                                     const std::string& stream,
                                                     const BrowseQuery& q,
                                                     std::optional<models::NatsReadCutDto>* cut =
                                                         nullptr);
  Result<models::NatsMessageDto> GetBySequence(std::stop_token ctx, const std::string& broker,
                                               const std::string& stream, int64_t seq);
  // Publishes the first message before returning; the further ones of a series in a task of
  // this service, joined at shutdown.
  Status Send(std::stop_token ctx, const std::string& broker, const std::string& stream,
              const std::optional<std::string>& subject, const std::optional<std::string>& reply_to,
              const std::optional<models::NatsSendMessage>& message);

  // kMaxSearchDepth unless set (tests).
  void SetMaxSearchDepth(int64_t depth) { max_depth_ = depth; }

  // Stops the running series and joins their tasks.
  void Shutdown() { series_.Shutdown(); }

 private:
  Result<models::NatsSendMessage> FillMessageParams(const models::NatsSendMessage& m);

  std::shared_ptr<BrokerService> broker_;
  log::Logger* logger_;
  int64_t max_depth_ = kMaxSearchDepth;
  std::shared_ptr<core::params::Service> params_;
  std::shared_ptr<core::utils::NotificationSender> notifications_;
  std::shared_ptr<core::utils::NotificationUserGetter> users_;
  core::utils::MessageSeries series_;
};

models::NatsMessagesResponseDto PaginateNatsMessageDtos(
    const std::vector<models::NatsMessageDto>& list, std::optional<int64_t> page,
    std::optional<int64_t> per_page);
// Whether any word of the search is in the payload or a header (but "Nats-Msg-Id").
bool MatchSearch(const models::NatsMessageDto& m, std::string_view search);
bool SubjectMatchesStreamSubject(std::string_view stream_subject, std::string_view subject);

}  // namespace vorn::nats
