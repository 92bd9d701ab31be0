#include "internal/core/brokers/nats/client/connection.hpp"

#include <nats/nats.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "internal/core/brokers/nats/client/relay.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::nats::client {
namespace {

Error StatusError(natsStatus s) { return Error(ClientError(static_cast<int>(s))); }

// The JetStream error of an answer: {"error": {"description": ...}}.
std::optional<std::string> ApiError(const json::Value& answer) {
  const json::Value* err = answer.Find("error");
  if (err == nullptr || !err->is_object()) return std::nullopt;
  const json::Value* d = err->Find("description");
  return std::string("nats: ") + (d != nullptr && d->is_string() ? d->text() : "API error");
}

struct Msg {
  natsMsg* m = nullptr;
  ~Msg() { natsMsg_Destroy(m); }
};

struct Js {
  jsCtx* js = nullptr;
  ~Js() { jsCtx_Destroy(js); }
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Whether a message came with a header block (the client's reading tells no more than that).
bool HasHeaderBlock(natsMsg* m) {
  const char** keys = nullptr;
  int count = 0;
  const natsStatus s = natsMsgHeader_Keys(m, &keys, &count);
  free(static_cast<void*>(keys));
  return s != NATS_NOT_FOUND;
}

// The headers of a read message from its block as it came; none when it has no block.
void FillHeaders(std::optional<std::string> block, Headers& headers, std::string& fault) {
  if (!block) return;
  if (auto read = ReadHeaderBlock(*block)) {
    headers = std::move(*read);
  } else {
    fault = read.error().Text();
  }
}

// Host and port of a "scheme://[user@]host[:port]" address; port 4222 when none.
std::pair<std::string, std::string> HostPort(std::string_view url) {
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  if (auto p = url.find_first_of("/?"); p != std::string_view::npos) url = url.substr(0, p);
  if (auto p = url.rfind('@'); p != std::string_view::npos) url.remove_prefix(p + 1);
  std::string host(url);
  std::string port = "4222";
  if (!host.empty() && host.front() == '[') {
    auto end = host.find(']');
    if (end != std::string::npos) {
      if (end + 1 < host.size() && host[end + 1] == ':') port = host.substr(end + 2);
      host = host.substr(1, end - 1);
    }
  } else if (auto c = host.rfind(':'); c != std::string::npos) {
    port = host.substr(c + 1);
    host.resize(c);
  }
  return {host, port};
}

}  // namespace

Result<Headers> ReadHeaderBlock(std::string_view block) {
  constexpr std::string_view kVersion = "NATS/1.0";
  if (!block.starts_with(kVersion) ||
      (block.size() > kVersion.size() && !Blank(block[kVersion.size()]) &&
       block[kVersion.size()] != '\r')) {
    return Fail("nats: the header block does not begin with NATS/1.0");
  }
  size_t eol = block.find("\r\n");
  if (eol == std::string_view::npos) return Fail("nats: the header block has no line end");
  Headers out;
  for (size_t at = eol + 2;;) {
    eol = block.find("\r\n", at);
    if (eol == std::string_view::npos) return Fail("nats: the header block has no empty last line");
    const std::string_view line = block.substr(at, eol - at);
    at = eol + 2;
    if (line.empty()) {
      if (at != block.size()) return Fail("nats: the header block goes on after its empty line");
      return out;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return Fail("nats: a header line of the block has no name before a colon");
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && Blank(value.front())) value.remove_prefix(1);
    out[std::string(line.substr(0, colon))].emplace_back(value);
  }
}

std::string ClientError(int status) {
  natsStatus s = NATS_OK;
  const char* last = nats_GetLastError(&s);
  std::string text = natsStatus_GetText(static_cast<natsStatus>(status));
  if (last != nullptr && *last != '\0' && s == static_cast<natsStatus>(status) && text != last) {
    text += ": ";
    text += last;
  }
  return "nats: " + text;
}

namespace {

// A connection of the client to `url`, with the options of `o`.
Result<natsConnection*> Dial(const ConnectOptions& o, const std::string& url) {
  natsOptions* opts = nullptr;
  natsStatus s = natsOptions_Create(&opts);
  if (s == NATS_OK) s = natsOptions_SetURL(opts, url.c_str());
  if (s == NATS_OK) s = natsOptions_SetName(opts, o.name.c_str());
  if (s == NATS_OK) s = natsOptions_SetTimeout(opts, o.timeout.count());
  if (s == NATS_OK) s = natsOptions_SetAllowReconnect(opts, false);
  if (s == NATS_OK && !o.username.empty()) {
    s = natsOptions_SetUserInfo(opts, o.username.c_str(), o.password.c_str());
  }
  natsConnection* nc = nullptr;
  if (s == NATS_OK) s = natsConnection_Connect(&nc, opts);
  Error failure = s == NATS_OK ? Error() : StatusError(s);
  natsOptions_Destroy(opts);
  if (s != NATS_OK) {
    natsConnection_Destroy(nc);
    return tl::unexpected(failure);
  }
  return nc;
}

// One server of an address list: "[scheme://][user[:password]@]host[:port]".
struct Entry {
  std::string url;
  std::string scheme;
  std::string user_info;  // with its "@"
  Target target;
};

std::vector<Entry> Entries(std::string_view list) {
  std::vector<Entry> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view one = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (one.empty()) continue;
    Entry e;
    e.url = std::string(one);
    std::string_view rest = one;
    if (auto p = rest.find("://"); p != std::string_view::npos) {
      e.scheme = std::string(rest.substr(0, p));
      for (char& c : e.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      rest.remove_prefix(p + 3);
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      e.user_info = std::string(authority.substr(0, at + 1));
    }
    auto [host, port] = HostPort(one);
    e.target = Target{host, port, e.scheme == "tls"};
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

Connection::Connection(natsConnection* nc, std::shared_ptr<Relay> relay,
                       std::shared_ptr<RelayLink> link, std::string url)
    : nc_(nc), relay_(std::move(relay)), link_(std::move(link)), url_(std::move(url)) {}

Connection::~Connection() {
  natsConnection_Destroy(nc_);
  if (link_) link_->Abandon();
}

Result<std::shared_ptr<Connection>> Connection::Open(const ConnectOptions& o) {
  const std::vector<Entry> entries = Entries(o.url);
  const bool relayed =
      !entries.empty() && std::all_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.scheme.empty() || e.scheme == "nats" || e.scheme == "tls";
      });
  if (!relayed) {
    // An address the client reads otherwise (it fails what it does not know).
    VORN_ASSIGN_OR_RETURN(natsConnection * nc, Dial(o, o.url));
    return std::shared_ptr<Connection>(new Connection(nc, nullptr, nullptr, ""));
  }
  std::shared_ptr<Relay> relay = Relay::Shared();
  Error failure;
  for (const Entry& e : entries) {
    auto link = relay->Open(e.target, o.timeout, o.tls_ca_file);
    if (!link) {
      failure = link.error();
      continue;
    }
    // TLS, when the server speaks it, ends in the relay: the client's side is plain.
    auto nc = Dial(o, "nats://" + e.user_info + (*link)->local_address());
    if (nc) return std::shared_ptr<Connection>(new Connection(*nc, relay, *link, e.url));
    (*link)->Abandon();
    const std::string fault = (*link)->Fault();
    failure = fault.empty() ? nc.error() : Error(fault);
  }
  return tl::unexpected(failure);
}

Status Connection::Usable() const {
  if (retired_) return Fail("nats: " + std::string(natsStatus_GetText(NATS_CONNECTION_CLOSED)));
  return {};
}

std::string Connection::StateName() const {
  if (retired_) return "CLOSED";
  switch (natsConnection_Status(nc_)) {
    case NATS_CONN_STATUS_DISCONNECTED:
      return "DISCONNECTED";
    case NATS_CONN_STATUS_CONNECTED:
      return "CONNECTED";
    case NATS_CONN_STATUS_CLOSED:
      return "CLOSED";
    case NATS_CONN_STATUS_RECONNECTING:
      return "RECONNECTING";
    case NATS_CONN_STATUS_CONNECTING:
      return "CONNECTING";
    case NATS_CONN_STATUS_DRAINING_SUBS:
      return "DRAINING_SUBS";
    case NATS_CONN_STATUS_DRAINING_PUBS:
      return "DRAINING_PUBS";
  }
  return "unknown status";
}

bool Connection::Connected() const {
  return !retired_ && natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED;
}

void Connection::Close() { natsConnection_Close(nc_); }

std::string Connection::ConnectedUrl() const {
  char buf[512] = {0};
  if (natsConnection_GetConnectedUrl(nc_, buf, sizeof buf) != NATS_OK || buf[0] == '\0') return "";
  return link_ ? url_ : buf;
}

Error Connection::Failure(int status) const {
  if (link_) {
    if (std::string fault = link_->Fault(); !fault.empty()) return Error(fault);
  }
  return StatusError(static_cast<natsStatus>(status));
}

int64_t Connection::MaxPayload() const { return natsConnection_GetMaxPayload(nc_); }

Result<ServerInfo> Connection::ReadServerInfo(std::chrono::milliseconds timeout) const {
  auto [host, port] = HostPort(ConnectedUrl());
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return Failf("nats: cannot resolve {}: {}", host, gai_strerror(rc));
  }
  std::string line;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return Fail("nats: cannot reach the server for its INFO line");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.find('\n') == std::string::npos && line.size() < 65536) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  auto nl = line.find('\n');
  if (line.rfind("INFO ", 0) != 0 || nl == std::string::npos) {
    return Fail("nats: the server sent no INFO line");
  }
  auto info = json::ParseAnswer(std::string_view(line).substr(5, nl - 5));
  if (!info || !info->is_object()) return Fail("nats: the server's INFO line is not JSON");
  ServerInfo out;
  if (const auto* v = info->Find("version"); v != nullptr && v->is_string())
    out.version = v->text();
  if (const auto* v = info->Find("cluster"); v != nullptr && v->is_string())
    out.cluster = v->text();
  if (const auto* v = info->Find("auth_required"); v != nullptr && v->is_bool()) {
    out.auth_required = v->bool_value();
  }
  out.max_payload = MaxPayload();
  return out;
}

Result<json::Value> Connection::Api(std::stop_token stop, std::string_view api,
                                    std::string_view body) const {
  if (stop.stop_requested()) return Fail("nats: request cancelled");
  VORN_TRY(Usable());
  const std::string subject = "$JS.API." + std::string(api);
  Msg reply;
  natsStatus s = natsConnection_Request(&reply.m, nc_, subject.c_str(), body.data(),
                                        static_cast<int>(body.size()), kApiTimeout.count());
  if (s != NATS_OK) return tl::unexpected(Failure(s));
  return ReadApiAnswer(std::string_view(natsMsg_GetData(reply.m),
                                        static_cast<size_t>(natsMsg_GetDataLength(reply.m))));
}

Result<json::Value> ReadApiAnswer(std::string_view data) {
  if (data.size() > limits::kMaxAnswerBytes) {
    return Failf("nats: the JetStream answer of {} bytes is over the limit of {} bytes",
                 data.size(), limits::kMaxAnswerBytes);
  }
  auto answer = json::ParseAnswer(data);
  if (!answer) return Fail("nats: the JetStream answer is not JSON");
  if (!answer->is_object()) return Fail("nats: the JetStream answer is not an object");
  if (auto err = ApiError(*answer)) return Fail(*err);
  return std::move(*answer);
}

Status Connection::Publish(std::stop_token stop, const OutgoingMessage& out,
                           const std::string& stream, const std::string& msg_id) const {
  if (stop.stop_requested()) return Fail("nats: publish cancelled");
  VORN_TRY(Usable());
  Js js;
  natsStatus s = natsConnection_JetStream(&js.js, nc_, nullptr);
  if (s != NATS_OK) return tl::unexpected(Failure(s));
  Msg m;
  s = natsMsg_Create(&m.m, out.subject.c_str(), nullptr, out.data.data(),
                     static_cast<int>(out.data.size()));
  for (const auto& [k, v] : out.headers) {
    if (s == NATS_OK) s = natsMsgHeader_Set(m.m, k.c_str(), v.c_str());
  }
  if (s != NATS_OK) return tl::unexpected(Failure(s));
  jsPubOptions po;
  jsPubOptions_Init(&po);
  po.ExpectStream = stream.c_str();
  po.MsgId = msg_id.c_str();
  po.MaxWait = kApiTimeout.count();
  jsPubAck* ack = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  s = js_PublishMsg(&ack, js.js, m.m, &po, &code);
  jsPubAck_Destroy(ack);
  if (s != NATS_OK) return tl::unexpected(Failure(s));
  return {};
}

Result<StoredMessage> Connection::GetMessage(std::stop_token stop, const std::string& stream,
                                             uint64_t seq) const {
  if (stop.stop_requested()) return Fail("nats: request cancelled");
  VORN_TRY(Usable());
  // The stored message as the server keeps it: its header block in base64, read here.
  json::Writer w;
  w.BeginObject();
  w.Key("seq");
  w.Int(static_cast<int64_t>(seq));
  w.EndObject();
  VORN_ASSIGN_OR_RETURN(json::Value answer, Api(stop, "STREAM.MSG.GET." + stream, w.Take()));
  const json::Value* m = answer.Find("message");
  if (m == nullptr || !m->is_object()) return Fail("nats: the stored message answer has no message");
  auto text = [&](std::string_view key) {
    const json::Value* v = m->Find(key);
    return v != nullptr && v->is_string() ? v->text() : std::string();
  };
  StoredMessage out;
  out.subject = text("subject");
  if (const json::Value* v = m->Find("seq"); v != nullptr && v->is_number()) {
    out.seq = std::strtoll(v->text().c_str(), nullptr, 10);
  }
  auto data = json::DecodeBase64(text("data"));
  if (!data) return Fail("nats: the stored message's data is not base64");
  out.data = std::move(*data);
  if (const std::string hdrs = text("hdrs"); !hdrs.empty()) {
    auto block = json::DecodeBase64(hdrs);
    if (block) {
      FillHeaders(std::move(*block), out.headers, out.header_fault);
    } else {
      out.header_fault = "nats: the stored message's header block is not base64";
    }
  }
  if (auto t = ParseRFC3339(text("time"))) out.time = *t;
  return out;
}

Result<std::vector<DeliveredMessage>> Connection::Pull(std::stop_token stop,
                                                       const PullRead& read) const {
  VORN_TRY(Usable());
  Js js;
  natsStatus s = natsConnection_JetStream(&js.js, nc_, nullptr);
  if (s != NATS_OK) return tl::unexpected(Failure(s));
  jsSubOptions so;
  jsSubOptions_Init(&so);
  so.Stream = read.stream.c_str();
  so.ManualAck = true;
  so.Config.DeliverPolicy = js_DeliverAll;
  if (read.durable.empty()) {
    // Nothing is acknowledged: the reading consumer asks for no acknowledgement and goes away
    // shortly after it is left.
    so.Config.AckPolicy = js_AckNone;
    so.Config.InactiveThreshold = int64_t{30} * 1000 * 1000 * 1000;
    if (read.start_seq > 0) {
      so.Config.DeliverPolicy = js_DeliverByStartSequence;
      so.Config.OptStartSeq = read.start_seq;
    }
  }
  natsSubscription* sub = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  s = js_PullSubscribe(&sub, js.js, read.subject.c_str(),
                       read.durable.empty() ? nullptr : read.durable.c_str(), nullptr, &so, &code);
  if (s != NATS_OK) return tl::unexpected(Failure(s));
  std::vector<DeliveredMessage> out;
  while (static_cast<int64_t>(out.size()) < read.want && !stop.stop_requested() && !retired_) {
    natsMsgList list{};
    natsStatus fs = natsSubscription_Fetch(&list, sub, read.batch, read.wait.count(), &code);
    (void)fs;  // a fetch that brings nothing ends the read; an error beside messages is ignored
    if (list.Count == 0) {
      natsMsgList_Destroy(&list);
      break;
    }
    for (int i = 0; i < list.Count; ++i) {
      natsMsg* m = list.Msgs[i];
      DeliveredMessage d;
      d.subject = natsMsg_GetSubject(m);
      if (const char* r = natsMsg_GetReply(m); r != nullptr) d.reply = r;
      d.data.assign(natsMsg_GetData(m), static_cast<size_t>(natsMsg_GetDataLength(m)));
      // The block as the server sent it, kept by the relay under the delivery's reply.
      if (auto block = link_ ? link_->TakeHeaderBlock(d.reply) : std::nullopt) {
        FillHeaders(std::move(block), d.headers, d.header_fault);
      } else if (HasHeaderBlock(m)) {
        d.header_fault = "nats: the message's header block was not kept to be read";
      }
      jsMsgMetaData* meta = nullptr;
      if (natsMsg_GetMetaData(&meta, m) == NATS_OK && meta != nullptr) {
        d.has_metadata = true;
        d.stream = meta->Stream != nullptr ? meta->Stream : "";
        d.consumer = meta->Consumer != nullptr ? meta->Consumer : "";
        d.stream_seq = static_cast<int64_t>(meta->Sequence.Stream);
        d.consumer_seq = static_cast<int64_t>(meta->Sequence.Consumer);
        d.timestamp = Time::FromUnixNanos(meta->Timestamp);
        jsMsgMetaData_Destroy(meta);
      }
      out.push_back(std::move(d));
    }
    natsMsgList_Destroy(&list);
  }
  natsSubscription_Unsubscribe(sub);
  natsSubscription_Destroy(sub);
  if (link_) {
    if (std::string fault = link_->Fault(); !fault.empty()) return Fail(fault);
  }
  return out;
}

}  // namespace vorn::nats::client
