/*
 * Turns Jolokia requests into JSON, posts them over HTTP and unpacks the answers, and separately
 * decodes the JSON lists of connections, sessions, producers and consumers. Single requests go
 * through DoRequest and groups through Batch and ReadItems, and both paths meet in Post. Success
 * is judged twice: the HTTP status must be 200, and so must the status inside each answer item
 * that is read. ApiClient changes no state of its own between calls, so address and credentials
 * travel with the call.
 */
#include "internal/core/brokers/artemis/client/api_client.hpp"

#include <charconv>

#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_strict.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::artemis::client {
namespace {

constexpr size_t kErrorBodyLimit = 1024;
// The time limit of one exchange with the endpoint.
constexpr std::chrono::milliseconds kRequestLimit{30000};

JolokiaRequest Read(std::string mbean, std::string attribute) {
  JolokiaRequest r;
  r.type = "read";
  r.mbean = std::move(mbean);
  r.attribute = std::move(attribute);
  return r;
}

json::Value ToValue(const JolokiaRequest& r) {
  json::Value o = json::Value::MakeObject();
  o.Set("type", json::Value::String(r.type));
  if (!r.mbean.empty()) o.Set("mbean", json::Value::String(r.mbean));
  if (!r.attribute.empty()) o.Set("attribute", json::Value::String(r.attribute));
  if (!r.operation.empty()) o.Set("operation", json::Value::String(r.operation));
  if (!r.signature.empty()) {
    json::Value sig = json::Value::MakeArray();
    for (const auto& s : r.signature) sig.array().push_back(json::Value::String(s));
    o.Set("signature", std::move(sig));
  }
  if (!r.path.empty()) o.Set("path", json::Value::String(r.path));
  if (!r.arguments.empty()) o.Set("arguments", json::Value::MakeArray(r.arguments));
  return o;
}

// One answer item: its status, value, error text and the echoed request's attribute.
struct Item {
  int64_t status = 0;
  json::Value value;
  std::string error;
  std::string attribute;
  std::string mbean;
};

// A missing member and one of another kind both give an empty string, so an oddly typed error text
// does not make the item unreadable.
std::string TextMember(const json::Value& o, std::string_view key) {
  const json::Value* m = o.Find(key);
  return m != nullptr && m->is_string() ? m->text() : std::string();
}

// An absent or null status leaves 0, which the callers treat as a failure because it is not 200. A
// missing value is accepted, since an operation may return nothing.
Result<Item> ReadItem(const json::Value& v) {
  if (!v.is_object()) {
    return Failf("json: cannot unmarshal {} into Go value of type client.jolokiaResponse",
                 json::KindName(v.kind()));
  }
  Item it;
  if (const json::Value* s = v.Find("status"); s != nullptr && !s->is_null()) {
    int64_t n = 0;
    const std::string& t = s->text();
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The number's whole text must be consumed: 200 passes, while 200.0 stops at the point and is
    // refused, as is a number too large for 64 bits.
    if (!s->is_number() || ec != std::errc() || p != t.data() + t.size()) {
      return Fail("json: cannot unmarshal status into Go struct field of type int");
    }
    it.status = n;
  }
  if (const json::Value* val = v.Find("value")) it.value = *val;
  it.error = TextMember(v, "error");
  // The echoed request is what ties an answer to its attribute and MBean; the read methods use
  // these two texts as map keys instead of relying on position.
  if (const json::Value* req = v.Find("request"); req != nullptr && req->is_object()) {
    it.attribute = TextMember(*req, "attribute");
    it.mbean = TextMember(*req, "mbean");
  }
  return it;
}

// The items of a read or exec batch, the first failed one ending it.
Result<std::vector<Item>> ReadItems(const std::vector<json::Value>& raw_items, bool exec = false) {
  std::vector<Item> out;
  for (const auto& raw : raw_items) {
    auto item_or = ReadItem(raw);
    if (!item_or) return FailWrap("decode jolokia batch response", item_or.error());
    Item& item = *item_or;
    // One failed item discards the items already collected, so callers get either the full batch
    // or an error, never a partial result.
    if (item.status != 200) {
      const char* verb = exec ? "exec" : "read";
      if (!item.error.empty()) {
        return Failf("jolokia {} {} failed: {}", verb, item.attribute, item.error);
      }
      if (exec) return Failf("jolokia exec failed with status {}", item.status);
      return Failf("jolokia read {} failed with status {}", item.attribute, item.status);
    }
    out.push_back(std::move(item));
  }
  return out;
}

// Builds one read request per pair, bean by bean: 2 beans and 3 attributes give 6 requests in a
// single HTTP body.
json::Value ReadBatch(const std::vector<std::string>& mbeans,
                      const std::vector<std::string>& attributes) {
  json::Value batch = json::Value::MakeArray();
  for (const auto& m : mbeans) {
    for (const auto& a : attributes) batch.array().push_back(ToValue(Read(m, a)));
  }
  return batch;
}

// Only the first JSON value of the body counts; text after it is tolerated.
Result<json::Value> ParseFirst(std::string_view body) {
  json::ParseOptions o = json::AnswerOptions();
  o.allow_trailing = true;
  return json::Parse(body, nullptr, o);
}

// The bytes of `s` up to `limit`, without splitting a UTF-8 sequence at the cut.
std::string_view CutAtCharacter(std::string_view s, size_t limit) {
  // Example with a limit of 1024 and a three-byte character at bytes 1022 to 1024: byte 1024 is a
  // continuation byte, so start steps back to 1022. The character would end at 1025, past the
  // limit, and the cut moves to 1022.
  if (s.size() <= limit) return s;
  size_t end = limit;
  // Step back over continuation bytes to the start of the sequence cut in two.
  size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  // If start did not move, the byte at the limit begins a new character and the cut already lies
  // on a boundary.
  if (start < end) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(s.substr(start), &cp);
    if (n == 0 || start + n > end) end = start;
  }
  return s.substr(0, end);
}

// Strict readers of the broker's list records.
// "json: cannot unmarshal string into Go struct field .name of type int64".
Error FieldMismatch(std::string_view key, const json::Value& v, std::string_view want) {
  return Error(fmt::format("json: cannot unmarshal {} into Go struct field .{} of type {}",
                           json::KindName(v.kind()), key, want));
}

// Reads one list record member by member. Readers return nothing; a mismatch is kept in the
// object, so a decoder can call them in a row and DecodeList asks Done() once at the end.
class Obj : public json::StrictObject {
 public:
  explicit Obj(const json::Value& v) : StrictObject(v, &FieldMismatch) {
    if (!v.is_object()) {
      Failed(
          Error(fmt::format("json: cannot unmarshal {} into Go value", json::KindName(v.kind()))));
    }
  }
  // The target is written only after the whole text parsed as an int64, so an absent member keeps
  // its default. Values such as 1.5 or ones beyond the int64 range are reported as a mismatch.
  void Int(std::string_view key, int64_t& out) {
    if (const auto* m = Get(key)) {
      const std::string& t = m->text();
      int64_t n = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (!m->is_number() || ec != std::errc() || p != t.data() + t.size()) {
        Mismatched(key, *m, "int64");
        return;
      }
      out = n;
    }
  }
  // A null entry becomes an empty string. An entry of any other non-text kind ends the reading and
  // fails the record; entries copied before it do not matter, because the record is then dropped.
  void StrMap(std::string_view key, std::map<std::string, std::string>& out) {
    if (const auto* m = Get(key)) {
      if (!m->is_object()) {
        Mismatched(key, *m, "map[string]string");
        return;
      }
      for (const auto& mem : m->object()) {
        if (mem.value.is_null()) {
          out[mem.key] = "";
        } else if (mem.value.is_string()) {
          out[mem.key] = mem.value.text();
        } else {
          Mismatched(key, mem.value, "string");
          return;
        }
      }
    }
  }
  // Gives the member without checking its kind, or null once the record has failed, which covers a
  // record that is not an object. The pointer refers into the parsed document and must not outlive
  // it.
  const json::Value* Raw(std::string_view key) { return Done() ? value().Find(key) : nullptr; }
};

// Parses the text and applies `read` to the elements in order. A JSON null gives an empty list,
// any other non-array is an error, and the first bad record fails the whole list.
template <class T, class Fn>
Result<std::vector<T>> DecodeList(std::string_view text, Fn read) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::ParseAnswer(text));
  std::vector<T> out;
  if (v.is_null()) return out;
  if (!v.is_array())
    return Failf("json: cannot unmarshal {} into Go value of type []client.record",
                 json::KindName(v.kind()));
  for (const auto& e : v.array()) {
    T item;
    // For an element that is not an object the failure is noted here, yet `read` still runs; the
    // error comes out at Done(), before the item is stored.
    Obj o(e);
    read(o, item);
    VORN_TRY(o.Done());
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

std::string EncodeRequest(const JolokiaRequest& r) { return json::Serialize(ToValue(r)); }

std::string_view DecodedTypeName(const json::Value& v) {
  static constexpr std::pair<json::Kind, std::string_view> kNames[] = {
      {json::Kind::kNull, "<nil>"},           {json::Kind::kBool, "bool"},
      {json::Kind::kNumber, "float64"},       {json::Kind::kString, "string"},
      {json::Kind::kArray, "[]interface {}"}, {json::Kind::kObject, "map[string]interface {}"},
  };
  for (const auto& [kind, name] : kNames) {
    if (kind == v.kind()) return name;
  }
  return "";
}

Result<std::string> UnmarshalStringLike(std::string_view raw) {
  std::string_view t = text::TrimSpace(raw);
  if (t.empty() || t == "null") return std::string();
  // Text that does not start with a quote is returned without being parsed, so 42 or [1] passes
  // through as it stands.
  if (t.front() != '"') return std::string(t);
  VORN_ASSIGN_OR_RETURN(json::Value v, json::ParseAnswer(t));
  if (!v.is_string()) return Fail("invalid JSON string");
  return v.text();
}

Result<std::vector<Connection>> DecodeConnections(std::string_view text) {
  return DecodeList<Connection>(text, [](Obj& o, Connection& c) {
    o.Str("connectionID", c.id);
    o.Str("clientAddress", c.address);
    o.Int("creationTime", c.timestamp);
    o.Str("implementation", c.implementation);
    o.Int("sessionCount", c.session_count);
  });
}

Result<std::vector<Session>> DecodeSessions(std::string_view text) {
  return DecodeList<Session>(text, [](Obj& o, Session& s) {
    o.Str("sessionID", s.id);
    o.Int("creationTime", s.timestamp);
    o.Int("consumerCount", s.consumer_count);
    o.Str("principal", s.principal);
    o.StrMap("metadata", s.metadata);
  });
}

Result<std::vector<Producer>> DecodeProducers(std::string_view text) {
  return DecodeList<Producer>(text, [](Obj& o, Producer& p) {
    o.Str("connectionID", p.connection_id);
    o.Str("sessionID", p.session_id);
    o.Str("destination", p.destination);
    o.Str("lastUUIDSent", p.last_uuid_sent);
    o.Int("msgSent", p.msg_sent);
  });
}

// The id may be text or a number, so it is serialised back to JSON and then reduced to plain text:
// 42 gives "42", and a quoted "7" gives "7". The reader callback cannot return an error, hence
// id_status outside it, which keeps the first failure.
Result<std::vector<Consumer>> DecodeConsumers(std::string_view text) {
  Status id_status;
  auto list = DecodeList<Consumer>(text, [&](Obj& o, Consumer& c) {
    if (const json::Value* raw = o.Raw("consumerID"); raw != nullptr && id_status) {
      auto id = UnmarshalStringLike(json::Serialize(*raw));
      if (id) {
        c.id = *id;
      } else {
        id_status = Fail(id.error());
      }
    }
    o.Str("connectionID", c.connection_id);
    o.Str("sessionID", c.session_id);
    o.Str("queueName", c.queue_name);
    o.Bool("browseOnly", c.browse_only);
    o.Int("creationTime", c.creation_time);
    o.Int("deliveringCount", c.delivering_count);
  });
  // Checked before the list is returned, so a bad id fails the call even when the records decoded
  // otherwise.
  VORN_TRY(id_status);
  return list;
}

std::string OriginOf(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  // The authority is cut at the first slash, question mark or hash before '@' is looked for, so an
  // '@' in the path is not mistaken for the end of the user information.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials must not end up in the header. Searching from the right copes with an '@' inside
  // the password: "u:p@q@h:81" leaves "h:81".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) return {};
  return std::string(url.substr(0, scheme_end)) + "://" + std::string(authority);
}

Error JolokiaHTTPError(int status, std::string_view body) {
  // The cut comes before the trimming, so leading blanks count towards the limit. A body of blanks
  // only is treated as empty and just the status is reported.
  std::string_view trimmed = text::TrimSpace(CutAtCharacter(body, kErrorBodyLimit));
  if (status == 401 || status == 403) {
    std::string msg = fmt::format("unexpected status: {}", status);
    if (!trimmed.empty()) msg += fmt::format(", response: {}", trimmed);
    return Error(msg + ". Verify Username/Password for the Artemis web console/Jolokia endpoint");
  }
  if (!trimmed.empty())
    return Error(fmt::format("unexpected status: {}, response: {}", status, trimmed));
  return Error(fmt::format("unexpected status: {}", status));
}

// The common path of all calls to the endpoint. A stop requested beforehand ends the call without
// any HTTP traffic; later the token travels with the request, next to the fixed time limit.
Result<std::string> ApiClient::Post(std::stop_token stop, SV url, SV user, SV password,
                                    const std::string& body) const {
  if (stop.stop_requested()) return Fail("request failed: context canceled");
  httpclient::Request req;
  req.method = "POST";
  req.url = std::string(url);
  req.body = body;
  req.headers = {{"Authorization", httpclient::BasicAuth(user, password)},
                 {"Accept", "application/json"},
                 {"Content-Type", "application/json"},
                 {"X-Requested-By", "vorn-go"}};
  // Jolokia can be set up to check the Origin header against its allowed origins, so the
  // endpoint's own origin is sent. The header is left out when the address has no scheme or host.
  if (std::string origin = OriginOf(url); !origin.empty())
    req.headers.emplace_back("Origin", origin);
  req.timeout = kRequestLimit;
  req.stops = {std::move(stop)};
  auto resp = httpclient::Answered(req, http_->Do(req));
  if (!resp) return FailWrap("request failed", resp.error());
  if (resp->status != 200) return Fail(JolokiaHTTPError(resp->status, resp->body));
  return std::move(resp->body);
}

// Sends one request and expects one answer object. Jolokia reports a failed operation in the
// status within the JSON, so an HTTP 200 alone does not mean success and the item's status is
// checked as well.
Result<json::Value> ApiClient::DoRequest(std::stop_token stop, SV url, SV user, SV password,
                                         const JolokiaRequest& request) const {
  VORN_ASSIGN_OR_RETURN(std::string body,
                        Post(std::move(stop), url, user, password, EncodeRequest(request)));
  auto v = ParseFirst(body);
  if (!v) return FailWrap("decode jolokia response", v.error());
  auto item = ReadItem(*v);
  if (!item) return FailWrap("decode jolokia response", item.error());
  if (item->status != 200) {
    if (!item->error.empty()) return Failf("jolokia request failed: {}", item->error);
    return Failf("jolokia request failed with status {}", item->status);
  }
  return std::move(item->value);
}

// Returns the raw answer items; their own statuses are left to ReadItems. A null answer counts as
// an empty list, while a single object in place of the array is an error.
Result<std::vector<json::Value>> ApiClient::Batch(std::stop_token stop, SV url, SV user,
                                                  SV password, const std::string& body) const {
  VORN_ASSIGN_OR_RETURN(std::string answer, Post(std::move(stop), url, user, password, body));
  auto v = ParseFirst(answer);
  if (!v) return FailWrap("decode jolokia batch response", v.error());
  if (v->is_null()) return std::vector<json::Value>{};
  if (!v->is_array()) {
    return FailWrap("decode jolokia batch response",
                    Error(fmt::format("json: cannot unmarshal {} into Go value of type "
                                      "[]client.jolokiaResponse",
                                      json::KindName(v->kind()))));
  }
  return std::move(v->array());
}

// The pattern travels in the request's mbean member. Elements of the answer that are not text are
// skipped without an error.
Result<std::vector<std::string>> ApiClient::SearchMBeans(std::stop_token stop, SV url, SV user,
                                                         SV password, SV pattern) const {
  JolokiaRequest r;
  r.type = "search";
  r.mbean = std::string(pattern);
  VORN_ASSIGN_OR_RETURN(json::Value v, DoRequest(std::move(stop), url, user, password, r));
  if (!v.is_array()) {
    return Failf("unexpected jolokia search response type: {}", DecodedTypeName(v));
  }
  std::vector<std::string> out;
  for (const auto& e : v.array()) {
    if (e.is_string()) out.push_back(e.text());
  }
  return out;
}

Result<Attributes> ApiClient::ReadAttributes(std::stop_token stop, SV url, SV user, SV password,
                                             SV mbean,
                                             const std::vector<std::string>& attributes) const {
  // Nothing to read means no HTTP request at all, so an empty result here says nothing about
  // whether the broker can be reached.
  if (attributes.empty()) return Attributes{};
  VORN_ASSIGN_OR_RETURN(auto raw,
                        Batch(std::move(stop), url, user, password,
                              json::Serialize(ReadBatch({std::string(mbean)}, attributes))));
  VORN_ASSIGN_OR_RETURN(auto items, ReadItems(raw));
  Attributes out;
  // Keyed by the attribute name echoed in the answer, so the order of the answers does not matter
  // and an attribute asked for twice appears once.
  for (auto& item : items) out[item.attribute] = std::move(item.value);
  return out;
}

// Reads the same attributes from several beans in one HTTP exchange. The outer key is the bean
// name as the answer echoes it, which is the spelling a caller's lookup has to match.
Result<std::map<std::string, Attributes>> ApiClient::ReadAttributesBatch(
    std::stop_token stop, SV url, SV user, SV password, const std::vector<std::string>& mbeans,
    const std::vector<std::string>& attributes) const {
  if (mbeans.empty() || attributes.empty()) return std::map<std::string, Attributes>{};
  VORN_ASSIGN_OR_RETURN(auto raw, Batch(std::move(stop), url, user, password,
                                        json::Serialize(ReadBatch(mbeans, attributes))));
  VORN_ASSIGN_OR_RETURN(auto items, ReadItems(raw));
  std::map<std::string, Attributes> out;
  for (auto& item : items) out[item.mbean][item.attribute] = std::move(item.value);
  return out;
}

// Values are matched to requests by position only, in the order of the answers. An error for one
// request loses the values of the others, though their operations may already have taken effect on
// the broker, so repeating the batch can run them twice.
Result<std::vector<json::Value>> ApiClient::ExecBatch(
    std::stop_token stop, SV url, SV user, SV password,
    const std::vector<JolokiaRequest>& requests) const {
  if (requests.empty()) return std::vector<json::Value>{};
  json::Value batch = json::Value::MakeArray();
  for (const auto& r : requests) batch.array().push_back(ToValue(r));
  VORN_ASSIGN_OR_RETURN(auto raw,
                        Batch(std::move(stop), url, user, password, json::Serialize(batch)));
  VORN_ASSIGN_OR_RETURN(auto items, ReadItems(raw, true));
  std::vector<json::Value> out;
  for (auto& item : items) out.push_back(std::move(item.value));
  return out;
}

// No signature is sent, so the operation text is the only place to tell overloads apart; Jolokia
// accepts the parameter types in brackets after the name.
Result<json::Value> ApiClient::Exec(std::stop_token stop, SV url, SV user, SV password, SV mbean,
                                    SV operation, std::vector<json::Value> arguments) const {
  JolokiaRequest r;
  r.type = "exec";
  r.mbean = std::string(mbean);
  r.operation = std::string(operation);
  r.arguments = std::move(arguments);
  return DoRequest(std::move(stop), url, user, password, r);
}

}  // namespace vorn::artemis::client
