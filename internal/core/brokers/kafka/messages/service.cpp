#include "internal/core/brokers/kafka/messages/service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <thread>

#include "internal/core/brokers/kafka/messages/serdes.hpp"
#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::kafka::messages {

using client::CallLimit;
using client::ConsumedRecord;
using client::KafkaClient;
using client::ProduceRecord;
using client::RecordView;
using client::TopicPartition;
using Clock = std::chrono::steady_clock;

namespace {

void Warn(log::Logger* l, std::string_view msg, log::Fields fields) {
  if (l != nullptr) l->Warn(msg, fields);
}
void Info(log::Logger* l, std::string_view msg, log::Fields fields) {
  if (l != nullptr) l->Info(msg, fields);
}

bool NewestFirst(const api::GetAllTopicMessagesParams& p) {
  return !(p.seek_direction && p.seek_direction->str() == models::SeekDirection::kForward);
}

int64_t UnixMs(const Time& t) { return t.instant.seconds * 1000 + t.instant.nanos / 1'000'000; }

}  // namespace

std::optional<Window> WindowOf(int64_t low, int64_t high, const api::GetAllTopicMessagesParams& p,
                               const DateRange* dates, bool newest_first, int64_t max_window) {
  if (low >= high) return std::nullopt;
  int64_t start = low, end = high;
  if (p.from_offset && *p.from_offset > start) start = *p.from_offset;
  if (p.to_offset && *p.to_offset < end) end = *p.to_offset;
  if (dates != nullptr) {
    if (dates->empty) return std::nullopt;
    if (dates->first >= 0 && dates->first > start) start = dates->first;
    if (dates->end >= 0 && dates->end < end) end = dates->end;
  }
  if (start >= end) return std::nullopt;
  if (end - start > max_window) {
    if (newest_first) {
      start = end - max_window;
    } else {
      end = start + max_window;
    }
  }
  return Window{start, end};
}

namespace {

// The part of a key, a value or a header that a read shows (kMaxShownBytes).
std::string_view Shown(std::string_view s) {
  if (s.size() <= kMaxShownBytes) return s;
  size_t n = kMaxShownBytes;
  for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++back)
    --n;
  return s.substr(0, n);
}

// Whether a read shows the record cut.
bool Cut(const RecordView& r) {
  auto over = [](std::string_view s) { return s.size() > kMaxShownBytes; };
  if (over(r.key.value_or("")) || over(r.value.value_or(""))) return true;
  return std::any_of(r.headers.begin(), r.headers.end(),
                     [&](const auto& h) { return over(h.first) || over(h.second.value_or("")); });
}

// The bytes a record counts for in the answer's figures: its key and its value.
int64_t CountedBytes(const RecordView& r) {
  return static_cast<int64_t>((r.key ? r.key->size() : 0) + (r.value ? r.value->size() : 0));
}

Time TimeOf(const RecordView& r) {
  return r.timestamp_ms > 0 ? Time::FromUnixNanos(r.timestamp_ms * 1'000'000) : Time{};
}

// Whether the key, the value and every header name and value are UTF-8 text.
bool AllText(const RecordView& r) {
  if (!utf8::Valid(r.key.value_or("")) || !utf8::Valid(r.value.value_or(""))) return false;
  return std::all_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
    return utf8::Valid(h.first) && utf8::Valid(h.second.value_or(""));
  });
}

// The headers as the answer shows them: by name, a later header of the same name winning, and the
// size of all of them.
std::vector<std::pair<std::string_view, std::string_view>> HeadersOf(const RecordView& r,
                                                                     int64_t* size) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  *size = 0;
  for (const auto& [name, value] : r.headers) {
    out.emplace_back(Shown(name), Shown(value.value_or("")));
    *size += static_cast<int64_t>(name.size() + (value ? value->size() : 0));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i + 1 < out.size() && out[i + 1].first == out[i].first) continue;
    out[kept++] = out[i];
  }
  out.resize(kept);
  return out;
}

// The time of the record written last and its JSON text: the records of a batch often share
// their millisecond.
struct WrittenTime {
  int64_t ms = 0;
  std::string json;  // empty: none yet
};

// One record as a TopicMessage object, written from its bytes in place.
Status WriteMessage(json::Writer& w, const RecordView& r, WrittenTime& time) {
  w.BeginObject();
  if (!AllText(r)) {
    w.Key("binary");
    w.Bool(true);
  }
  w.Key("content");
  w.String(Shown(r.value.value_or("")));
  if (!r.headers.empty()) {
    int64_t size = 0;
    w.Key("headers");
    w.BeginObject();
    for (const auto& [name, value] : HeadersOf(r, &size)) {
      w.Key(name);
      w.String(value);
    }
    w.EndObject();
    w.Key("headersSize");
    w.Int(size);
  }
  w.Key("key");
  w.String(Shown(r.key.value_or("")));
  w.Key("keySize");
  w.Int(static_cast<int64_t>(r.key ? r.key->size() : 0));
  w.Key("offset");
  w.Int(r.offset);
  w.Key("partition");
  w.Int(r.partition);
  w.Key("timestamp");
  if (time.json.empty() || time.ms != r.timestamp_ms) {
    json::Writer one;
    VORN_TRY(json::ToJson(one, TimeOf(r)));
    time = {r.timestamp_ms, one.Take()};
  }
  w.Raw(time.json);
  if (Cut(r)) {
    w.Key("truncated");
    w.Bool(true);
  }
  w.Key("valueSize");
  w.Int(static_cast<int64_t>(r.value ? r.value->size() : 0));
  w.EndObject();
  return {};
}

}  // namespace

models::TopicMessage ToMessage(const RecordView& r) {
  models::TopicMessage m;
  if (!AllText(r)) m.binary = true;
  if (Cut(r)) m.truncated = true;
  m.content = std::string(Shown(r.value.value_or("")));
  m.key = std::string(Shown(r.key.value_or("")));
  m.value_size = static_cast<int64_t>(r.value ? r.value->size() : 0);
  m.key_size = static_cast<int64_t>(r.key ? r.key->size() : 0);
  if (!r.headers.empty()) {
    int64_t size = 0;
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : HeadersOf(r, &size)) headers.emplace(name, value);
    m.headers = std::move(headers);
    m.headers_size = size;
  }
  m.offset = r.offset;
  m.partition = r.partition;
  m.timestamp = TimeOf(r);
  return m;
}

models::TopicMessage ToMessage(const ConsumedRecord& r) { return ToMessage(client::ViewOf(r)); }

bool Matches(const RecordView& r, const std::string& lowered_search) {
  if (lowered_search.empty()) return true;
  return text::ToLower(r.value.value_or("")).find(lowered_search) != std::string::npos ||
         text::ToLower(r.key.value_or("")).find(lowered_search) != std::string::npos;
}

Result<std::string> MessagesJSON(const MessagePage& page) {
  size_t room = 64;
  for (const auto& r : page.items) {
    room += Shown(r.key.value_or("")).size() + Shown(r.value.value_or("")).size() + 160;
  }
  std::string text;
  text.reserve(room);
  json::Writer w(std::move(text));
  w.BeginObject();
  w.Key("items");
  w.BeginArray();
  int64_t bytes = 0;
  WrittenTime time;
  for (const auto& r : page.items) {
    VORN_TRY(WriteMessage(w, r, time));
    bytes += CountedBytes(r);
  }
  w.EndArray();
  w.Key("metadata");
  w.BeginObject();
  w.Key("bytesConsumed");
  w.Int(bytes);
  w.Key("messagesConsumed");
  w.Int(static_cast<int64_t>(page.items.size()));
  w.EndObject();
  w.EndObject();
  return w.Take();
}

size_t RecordBytes(const ProduceRecord& r) {
  size_t n = (r.key ? r.key->size() : 0) + (r.value ? r.value->size() : 0);
  for (const auto& h : r.headers) n += h.key.size() + (h.value ? h.value->size() : 0);
  return n;
}

MessageService::MessageService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger)
    : MessageService(std::move(brokers), logger, Options{}) {}

MessageService::MessageService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger,
                               Options options)
    : brokers_(std::move(brokers)), logger_(logger), options_(options) {}

CallLimit MessageService::Limit(const CallContext& ctx) const {
  return CallLimit{ctx.StopToken(), options_.request_timeout};
}

Result<client::TopicMetadata> MessageService::TopicMeta(const CallContext& ctx, KafkaClient& c,
                                                        std::string_view topic) const {
  auto md = c.Metadata(Limit(ctx), {std::string(topic)});
  if (!md) return FailWrap("failed to get metadata", md.error());
  for (auto& t : md->topics) {
    if (t.name != topic) continue;
    if (!t.error.ok()) return Failf("topic {} error: {}", topic, t.error.Text());
    return std::move(t);
  }
  return Failf("topic {} not found", topic);
}

namespace {

// `fn` on a thread of its own while the caller goes on; Get gives its result. The destructor waits
// for it.
template <class T>
class Beside {
 public:
  explicit Beside(std::function<T()> fn)
      : thread_([this, fn = std::move(fn)] { result_.emplace(fn()); }) {}
  ~Beside() {
    if (thread_.joinable()) thread_.join();
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  T Get() {
    thread_.join();
    return std::move(*result_);
  }

 private:
  std::optional<T> result_;
  std::thread thread_;
};

// The records of a page in the answer's order (by offset, then partition), at most `limit`.
void InAnswerOrder(std::vector<RecordView>& records, bool newest_first, size_t limit) {
  std::sort(records.begin(), records.end(), [newest_first](const auto& a, const auto& b) {
    if (a.offset != b.offset) return newest_first ? a.offset > b.offset : a.offset < b.offset;
    return a.partition < b.partition;
  });
  if (records.size() > limit) records.resize(limit);
}

// The reading of one partition's window, step by step from its newest end (newest first) or its
// oldest, until enough records matched or the window is read.
struct Cursor {
  TopicPartition tp;
  Window window;
  int64_t pos = 0;               // the next offset boundary to read from
  std::vector<RecordView> kept;  // in offset order
  bool done = false;
};

}  // namespace

Result<models::KafkaTopicMessagesResponse> MessageService::GetMessages(
    const CallContext& ctx, std::string_view broker, std::string_view topic,
    const api::GetAllTopicMessagesParams* params) const {
  VORN_ASSIGN_OR_RETURN(MessagePage page, ReadMessages(ctx, broker, topic, params));
  models::KafkaTopicMessagesResponse out;
  out.items = std::vector<models::TopicMessage>{};
  int64_t bytes = 0;
  for (const auto& r : page.items) {
    out.items->push_back(ToMessage(r));
    bytes += CountedBytes(r);
  }
  out.metadata = models::KafkaTopicMessageConsuming{};
  out.metadata->bytes_consumed = bytes;
  out.metadata->messages_consumed = static_cast<int64_t>(page.items.size());
  return out;
}

Result<MessagePage> MessageService::ReadMessages(
    const CallContext& ctx, std::string_view broker, std::string_view topic,
    const api::GetAllTopicMessagesParams* params) const {
  if (topic.empty()) return Fail("topic name is required");
  const api::GetAllTopicMessagesParams none;
  const api::GetAllTopicMessagesParams& p = params != nullptr ? *params : none;
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  // Named partitions: their offsets are asked while the topic's metadata comes.
  std::set<int32_t> named;
  if (p.partitions) {
    for (int64_t id : *p.partitions) {
      if (id >= 0 && id <= INT32_MAX) named.insert(static_cast<int32_t>(id));
    }
  }
  const bool newest_first = NewestFirst(p);
  const bool all_named =
      !named.empty() && std::all_of(p.partitions->begin(), p.partitions->end(),
                                    [](int64_t id) { return id >= 0 && id <= INT32_MAX; });
  // A page that goes on where the last read of its partitions ended (oldest first from an offset,
  // with no other bound and no search) is read by the consumer kept standing there, with no
  // offsets asked: its read ends at the partitions' ends.
  if (!newest_first && all_named && p.from_offset && !p.to_offset && !p.from_date && !p.to_date &&
      (!p.search || p.search->empty())) {
    const int64_t from = *p.from_offset;
    const int64_t end = from > INT64_MAX - options_.window ? INT64_MAX : from + options_.window;
    std::vector<client::ReadWindow> windows;
    for (int32_t id : named)
      windows.push_back({{std::string(topic), id}, from, end, options_.limit});
    auto kept = c.client->ReadOn(Limit(ctx), windows);
    if (!kept && kept.error().Is(client::kErrCanceled)) return Fail(kept.error());
    if (kept && *kept) {
      MessagePage out;
      out.items = std::move((*kept)->records);
      out.holds.push_back(std::move((*kept)->hold));
      InAnswerOrder(out.items, newest_first, options_.limit);
      return out;
    }
  }
  std::stop_source early_stop;
  std::stop_callback early_on_request(ctx.StopToken(), [&] { early_stop.request_stop(); });
  std::optional<Beside<Result<std::vector<client::Watermarks>>>> early;
  if (!named.empty()) {
    std::vector<TopicPartition> asked;
    for (int32_t id : named) asked.push_back({std::string(topic), id});
    early.emplace([&c, asked, limit = CallLimit{early_stop.get_token(), options_.request_timeout}] {
      return c.client->ListWatermarks(limit, asked);
    });
  }
  // The early offsets are waited for (or given up) on every way out.
  struct EndEarly {
    std::stop_source& stop;
    ~EndEarly() { stop.request_stop(); }
  };
  const EndEarly end_early{early_stop};
  // Offsets answered for every named partition show that the topic holds them: its metadata is
  // not needed then. Otherwise the metadata says what is missing.
  Result<std::vector<client::Watermarks>> wm = Fail("unread");
  bool early_taken = false;
  std::set<int32_t> targets;
  if (all_named) {
    wm = early->Get();
    early.reset();
    early_taken = true;
    if (!wm && wm.error().Is(client::kErrCanceled)) return Fail(wm.error());
    if (wm && wm->size() == named.size() &&
        std::all_of(wm->begin(), wm->end(), [](const auto& w) { return w.error.ok(); })) {
      targets = named;
    }
  }
  const std::string topic_name(topic);

  if (targets.empty()) {
    VORN_ASSIGN_OR_RETURN(auto meta, TopicMeta(ctx, *c.client, topic));
    // The partitions to read, each once.
    std::set<int32_t> known;
    for (const auto& part : meta.partitions) known.insert(part.id);
    if (p.partitions && !p.partitions->empty()) {
      for (int64_t id : *p.partitions) {
        if (known.count(static_cast<int32_t>(id)) == 0 || id < 0 || id > INT32_MAX) {
          Warn(logger_, "error reading partition",
               {log::F("topic", topic_name), log::F("partition", id),
                log::F("error", fmt::format("topic {} has no partition {}", topic, id))});
          continue;
        }
        targets.insert(static_cast<int32_t>(id));
      }
    } else {
      targets = known;
    }
  }

  MessagePage out;
  if (targets.empty()) return out;
  std::vector<TopicPartition> tps;
  for (int32_t id : targets) tps.push_back({topic_name, id});

  // Date bounds through the offsets by time.
  std::optional<std::map<int32_t, DateRange>> dates;
  if (p.from_date || p.to_date) {
    std::map<int32_t, DateRange> table;
    for (int32_t id : targets) table[id] = DateRange{};
    auto resolve = [&](const Time& t, bool lower) -> Status {
      std::vector<client::TimeQuery> q;
      for (const auto& tp : tps) q.push_back({tp, UnixMs(t)});
      VORN_ASSIGN_OR_RETURN(auto offsets, c.client->OffsetsForTimes(Limit(ctx), q));
      for (const auto& o : offsets) {
        auto it = table.find(o.tp.partition);
        if (it == table.end()) continue;
        if (!o.error.ok()) return Fail(o.error.Text());
        if (lower) {
          if (o.offset < 0) it->second.empty = true;
          it->second.first = o.offset;
        } else {
          it->second.end = o.offset;  // -1: no record at or after it, no bound
        }
      }
      return {};
    };
    Status s;
    if (p.from_date) s = resolve(*p.from_date, true);
    if (s && p.to_date) s = resolve(*p.to_date, false);
    if (s) {
      dates = std::move(table);
    } else {
      if (s.error().Is(client::kErrCanceled)) return Fail(s.error());
      Warn(logger_, "failed to resolve timestamp offsets, ignoring time filters",
           {log::F("topic", topic_name), log::Err(s.error())});
    }
  }

  std::vector<Cursor> cursors;
  if (early && targets == named) {
    wm = early->Get();
  } else if (!early_taken || targets != named) {
    early_stop.request_stop();
    wm = c.client->ListWatermarks(Limit(ctx), tps);
  }
  if (!wm) {
    if (wm.error().Is(client::kErrCanceled)) return Fail(wm.error());
    Warn(logger_, "error reading partition", {log::F("topic", topic_name), log::Err(wm.error())});
    return out;
  }
  for (const auto& w : *wm) {
    if (targets.count(w.tp.partition) == 0) continue;
    if (!w.error.ok()) {
      Warn(logger_, "error reading partition",
           {log::F("topic", topic_name), log::F("partition", w.tp.partition),
            log::F("error", w.error.Text())});
      continue;
    }
    const DateRange* range = nullptr;
    if (dates) {
      auto it = dates->find(w.tp.partition);
      if (it != dates->end()) range = &it->second;
    }
    auto win = WindowOf(w.low, w.high, p, range, newest_first, options_.window);
    if (!win) continue;
    Cursor cur{w.tp, *win, newest_first ? win->end : win->start, {}, false};
    cursors.push_back(std::move(cur));
  }

  const std::string search = p.search ? text::ToLower(*p.search) : std::string();
  const int64_t step =
      search.empty() ? static_cast<int64_t>(options_.limit) : options_.search_chunk;
  const auto deadline = Clock::now() + options_.request_timeout;
  for (;;) {
    std::vector<client::ReadWindow> windows;
    std::map<int32_t, Cursor*> reading;
    for (auto& cur : cursors) {
      if (cur.done) continue;
      client::ReadWindow rw;
      rw.tp = cur.tp;
      if (newest_first) {
        rw.end = cur.pos;
        rw.start = std::max(cur.window.start, cur.pos - step);
        rw.max = static_cast<size_t>(rw.end - rw.start);
      } else {
        // Oldest first a read takes as many records as are wanted from the position on, so it
        // ends on a record and the next read (the next page) starts where its consumer stands.
        rw.start = cur.pos;
        rw.end = cur.window.end;
        rw.max = search.empty() ? options_.limit - cur.kept.size()
                                : static_cast<size_t>(options_.search_chunk);
      }
      windows.push_back(rw);
      reading[cur.tp.partition] = &cur;
    }
    if (windows.empty()) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;  // what was read in time
    auto recs = c.client->Read(CallLimit{ctx.StopToken(), left}, windows);
    if (!recs) {
      if (recs.error().Is(client::kErrCanceled)) return Fail(recs.error());
      Warn(logger_, "error reading partition",
           {log::F("topic", topic_name), log::Err(recs.error())});
      break;
    }
    out.holds.push_back(std::move(recs->hold));
    std::map<int32_t, std::vector<RecordView>> got;
    std::map<int32_t, std::pair<size_t, int64_t>> read;  // records read and the last offset
    for (auto& r : recs->records) {
      auto it = reading.find(r.partition);
      if (it == reading.end()) continue;
      auto& [count, last] = read[r.partition];
      ++count;
      last = std::max(last, r.offset);
      if (Matches(r, search)) got[r.partition].push_back(std::move(r));
    }
    for (const auto& rw : windows) {
      Cursor& cur = *reading[rw.tp.partition];
      auto& batch = got[rw.tp.partition];
      std::sort(batch.begin(), batch.end(),
                [](const auto& a, const auto& b) { return a.offset < b.offset; });
      if (newest_first) {
        cur.kept.insert(cur.kept.begin(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
        cur.pos = rw.start;
        cur.done = cur.pos <= cur.window.start;
      } else {
        cur.kept.insert(cur.kept.end(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
        // Fewer records than asked: the window is read to its end.
        const auto [count, last] = read[rw.tp.partition];
        cur.pos = count < rw.max ? rw.end : last + 1;
        cur.done = cur.pos >= cur.window.end;
      }
      if (cur.kept.size() >= options_.limit) cur.done = true;
    }
  }

  std::vector<RecordView>& all = out.items;
  for (auto& cur : cursors) {
    for (auto& m : cur.kept) all.push_back(std::move(m));
  }
  InAnswerOrder(all, newest_first, options_.limit);
  return out;
}

namespace {

// The bytes of the keys (or the values) of one send or import under the serializers they name.
// The latest schema of the part's subject ("<topic>-key", "<topic>-value"), for the
// SchemaRegistry serializer, is read from the registry once, for the first record that names it,
// and frames every record after it too.
class PartSerializer {
 public:
  PartSerializer(const schemaregistry::Service* registry, std::string subject)
      : registry_(registry), subject_(std::move(subject)) {}

  Result<std::string> operator()(const CallContext& ctx, std::string_view broker,
                                 std::string_view serde, std::string_view text) {
    if (serde != kSchemaRegistrySerde) return SerializeAs(serde, text);
    if (registry_ == nullptr) {
      return Fail(Error::WrapWith(
          kErrNotSerialized, fmt::format("{} serializer: no Schema Registry is at hand", serde)));
    }
    if (!latest_) latest_.emplace(registry_->LatestSchema(ctx, broker, subject_));
    const auto& schema = *latest_;
    if (!schema) {
      return Fail(Error::WrapWith(
          kErrNotSerialized, fmt::format("{} serializer: no latest schema of subject {}: {}", serde,
                                         subject_, schema.error().Text())));
    }
    return SerializeForRegistry(*schema, text, kMaxRecordBytes);
  }

 private:
  const schemaregistry::Service* registry_;
  const std::string subject_;
  std::optional<Result<schemaregistry::SubjectVersion>> latest_;  // none: not read yet
};

}  // namespace

Result<std::vector<ProduceRecord>> MessageService::Records(
    KafkaClient& c, const CallContext& ctx, std::string_view broker, std::string_view topic,
    const std::vector<models::KafkaMessage>& messages) const {
  VORN_ASSIGN_OR_RETURN(auto meta, TopicMeta(ctx, c, topic));
  std::set<int64_t> known;
  for (const auto& part : meta.partitions) known.insert(part.id);
  std::vector<ProduceRecord> out;
  out.reserve(messages.size());
  PartSerializer keys(registry_.get(), fmt::format("{}-key", topic));
  PartSerializer values(registry_.get(), fmt::format("{}-value", topic));
  for (const auto& m : messages) {
    if (known.count(m.partition) == 0) {
      return Failf("topic {} has no partition {}", topic, m.partition);
    }
    ProduceRecord r;
    r.topic = std::string(topic);
    r.partition = static_cast<int32_t>(m.partition);
    if (m.key) {
      auto key = keys(ctx, broker, m.key_serde.value_or(""), *m.key);
      if (!key) return FailWrap("key", key.error());
      r.key = std::move(*key);
    }
    if (m.content) {
      auto value = values(ctx, broker, m.value_serde.value_or(""), *m.content);
      if (!value) return FailWrap("value", value.error());
      r.value = std::move(*value);
    }
    if (m.headers) {
      for (const auto& [k, v] : *m.headers) r.headers.push_back({k, v});
    }
    if (const size_t n = RecordBytes(r); n > kMaxRecordBytes) {
      return Failf("record of {} bytes exceeds the limit of {} bytes", n, kMaxRecordBytes);
    }
    out.push_back(std::move(r));
  }
  return out;
}

Error MessageService::Refused(const CallContext& ctx, KafkaClient& c, const ProduceRecord& r,
                              const Error& e) const {
  if (!e.Is(client::kErrRecordTooLarge)) return e;
  auto configs =
      c.DescribeConfigs(Limit(ctx), {{client::ResourceType::Topic, std::string(r.topic)}});
  std::string limit = "unknown";
  if (configs && !configs->empty()) {
    for (const auto& entry : configs->front().entries) {
      if (entry.name == "max.message.bytes" && entry.value) limit = *entry.value;
    }
  }
  return Error::WrapWith(e, fmt::format("record of {} bytes is larger than topic {} takes "
                                        "(max.message.bytes {}): {}",
                                        RecordBytes(r), r.topic, limit, e.Text()));
}

Status MessageService::SendMessage(const CallContext& ctx, std::string_view broker,
                                   std::string_view topic,
                                   const models::KafkaMessage& message) const {
  if (topic.empty()) return Fail("topic name is required");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto records = Records(*c.client, ctx, broker, topic, {message});
  if (!records) return FailWrap("failed to send message", records.error());
  auto sent =
      c.client->Produce(CallLimit{ctx.StopToken(), options_.send_timeout}, records->front());
  Changed(broker, topic);
  if (!sent) {
    return FailWrap("failed to send message",
                    Refused(ctx, *c.client, records->front(), sent.error()));
  }
  Info(logger_, "message sent",
       {log::F("broker", broker), log::F("topic", topic), log::F("partition", sent->partition)});
  return {};
}

Status MessageService::ImportMessages(const CallContext& ctx, std::string_view broker,
                                      std::string_view topic,
                                      const std::vector<models::KafkaMessage>& messages) const {
  if (topic.empty()) return Fail("topic name is required");
  if (messages.empty()) return {};
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto records = Records(*c.client, ctx, broker, topic, messages);
  if (!records) return FailWrap("failed to import messages", records.error());
  for (const auto& r : *records) {
    auto sent = c.client->Produce(CallLimit{ctx.StopToken(), options_.send_timeout}, r);
    if (!sent) {
      Changed(broker, topic);
      return FailWrap("failed to import messages", Refused(ctx, *c.client, r, sent.error()));
    }
  }
  Changed(broker, topic);
  Info(logger_, "messages imported",
       {log::F("broker", broker), log::F("topic", topic),
        log::F("count", static_cast<int64_t>(records->size()))});
  return {};
}

Result<std::vector<PurgeResult>> MessageService::DeleteMessages(
    const CallContext& ctx, std::string_view broker, std::string_view topic,
    const std::vector<int32_t>& partitions) const {
  if (topic.empty()) return Fail("topic name is required");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  VORN_ASSIGN_OR_RETURN(auto meta, TopicMeta(ctx, *c.client, topic));
  std::set<int32_t> known;
  for (const auto& part : meta.partitions) known.insert(part.id);
  const std::set<int32_t> chosen =
      partitions.empty() ? known : std::set<int32_t>(partitions.begin(), partitions.end());
  std::vector<PurgeResult> out;
  std::vector<std::pair<TopicPartition, int64_t>> upto;
  for (int32_t id : chosen) {
    if (known.count(id) == 0) {
      out.push_back({id, fmt::format("topic {} has no partition {}", topic, id)});
      continue;
    }
    upto.push_back({TopicPartition{std::string(topic), id}, -1});  // up to the high watermark
  }
  if (!upto.empty()) {
    auto results = c.client->DeleteRecords(Limit(ctx), upto);
    Changed(broker, topic);
    if (!results) return Fail(results.error());
    std::map<std::string, std::string> errors;
    for (const auto& r : *results) {
      if (!r.error.ok()) errors[r.name] = r.error.Text();
    }
    for (const auto& [tp, offset] : upto) {
      auto it = errors.find(fmt::format("{}-{}", tp.topic, tp.partition));
      out.push_back({tp.partition, it == errors.end() ? std::string() : it->second});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.partition < b.partition; });
  Info(logger_, "messages deleted", {log::F("broker", broker), log::F("topic", topic)});
  return out;
}

Result<LiveSource> MessageService::OpenLive(const CallContext& ctx, std::string_view broker,
                                            std::string_view topic,
                                            const std::vector<int32_t>& partitions) const {
  if (topic.empty()) return Fail("topic name is required");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  VORN_ASSIGN_OR_RETURN(auto meta, TopicMeta(ctx, *c.client, topic));
  LiveSource out;
  std::set<int32_t> known;
  for (const auto& p : meta.partitions) known.insert(p.id);
  if (partitions.empty()) {
    for (const auto& p : meta.partitions) out.partitions.push_back(p.id);
  } else {
    std::set<int32_t> seen;
    for (int32_t p : partitions) {
      if (!known.contains(p)) return Failf("topic {} has no partition {}", topic, p);
      if (seen.insert(p).second) out.partitions.push_back(p);
    }
  }
  std::vector<client::TailStart> starts;
  for (int32_t p : out.partitions) starts.push_back({TopicPartition{std::string(topic), p}, -1});
  VORN_ASSIGN_OR_RETURN(out.reader, c.client->OpenTail(Limit(ctx), starts));
  out.client = std::move(c.client);
  return out;
}

namespace {
constexpr int kUnknownTopicOrPartition = 3;
}  // namespace

Status MessageService::CheckLive(const CallContext& ctx, const LiveSource& source,
                                 std::string_view topic, std::chrono::milliseconds limit) const {
  auto md = source.client->Metadata(CallLimit{ctx.StopToken(), limit}, {std::string(topic)});
  if (!md) return {};
  for (const auto& t : md->topics) {
    if (t.name != topic) continue;
    // Only an unknown topic is gone; another error (a leader being elected) may pass.
    if (t.error.code == kUnknownTopicOrPartition) {
      return Failf("topic {} error: {}", topic, t.error.Text());
    }
    if (!t.error.ok()) return {};
    std::set<int32_t> known;
    for (const auto& p : t.partitions) known.insert(p.id);
    for (int32_t p : source.partitions) {
      if (!known.contains(p)) return Failf("topic {} has no partition {}", topic, p);
    }
    return {};
  }
  return Failf("topic {} not found", topic);
}

}  // namespace vorn::kafka::messages
