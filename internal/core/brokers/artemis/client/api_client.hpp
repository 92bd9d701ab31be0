// The client of an Artemis broker's Jolokia endpoint: JMX searches, attribute reads and operation
// calls carried as JSON over HTTP, one request or a batch of them per HTTP request. It knows
// nothing of MBean names; callers give the endpoint address, the user name and the password with
// every call, and the HTTP client (per broker, with its TLS settings and time limit) at
// construction. Every call observes the caller's stop token.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::httpclient {
class Client;
}

namespace vorn::artemis::client {

// One Jolokia request; the last five members are left out of the JSON when empty.
struct JolokiaRequest {
  std::string type;  // "search", "read" or "exec"
  std::string mbean;
  std::string attribute;
  std::string operation;
  std::vector<std::string> signature;
  std::string path;
  std::vector<json::Value> arguments;
};
std::string EncodeRequest(const JolokiaRequest& r);

// The client records of the broker's JSON list operations. Integer members must be whole JSON
// numbers; absent members stay empty; a text member given as another kind fails the whole list
// (a consumer's id alone is also taken from a JSON number).
struct Connection {
  std::string id, address;
  int64_t timestamp = 0;
  std::string implementation;
  int64_t session_count = 0;
};
struct Session {
  std::string id;
  int64_t timestamp = 0;
  int64_t consumer_count = 0;
  std::string principal;
  std::map<std::string, std::string> metadata;
};
struct Producer {
  std::string connection_id, session_id, destination, last_uuid_sent;
  int64_t msg_sent = 0;
};
struct Consumer {
  std::string id, connection_id, session_id, queue_name;
  bool browse_only = false;
  int64_t creation_time = 0, delivering_count = 0;
};
Result<std::vector<Connection>> DecodeConnections(std::string_view text);
Result<std::vector<Session>> DecodeSessions(std::string_view text);
Result<std::vector<Producer>> DecodeProducers(std::string_view text);
Result<std::vector<Consumer>> DecodeConsumers(std::string_view text);
// A raw JSON value as text: empty or null gives "", a JSON string its decoded text, anything
// else its raw text unchanged (the number 42 gives "42").
Result<std::string> UnmarshalStringLike(std::string_view raw);
// The type a decoded JSON value is named by in errors: "<nil>", "bool", "float64", "string",
// "[]interface {}" or "map[string]interface {}".
std::string_view DecodedTypeName(const json::Value& v);

using Attributes = std::map<std::string, json::Value>;

class ApiClient {
 public:
  explicit ApiClient(std::shared_ptr<const httpclient::Client> http) : http_(std::move(http)) {}

  using SV = std::string_view;
  Result<std::vector<std::string>> SearchMBeans(std::stop_token stop, SV url, SV user, SV password,
                                                SV pattern) const;
  Result<Attributes> ReadAttributes(std::stop_token stop, SV url, SV user, SV password, SV mbean,
                                    const std::vector<std::string>& attributes) const;
  Result<std::map<std::string, Attributes>> ReadAttributesBatch(
      std::stop_token stop, SV url, SV user, SV password, const std::vector<std::string>& mbeans,
      const std::vector<std::string>& attributes) const;
  Result<std::vector<json::Value>> ExecBatch(std::stop_token stop, SV url, SV user, SV password,
                                             const std::vector<JolokiaRequest>& requests) const;
  // The operation's value (null when it returns nothing).
  Result<json::Value> Exec(std::stop_token stop, SV url, SV user, SV password, SV mbean,
                           SV operation, std::vector<json::Value> arguments) const;

 private:
  // One HTTP exchange with the JSON body; the answer body when the HTTP status is 200.
  Result<std::string> Post(std::stop_token stop, SV url, SV user, SV password,
                           const std::string& body) const;
  Result<std::vector<json::Value>> Batch(std::stop_token stop, SV url, SV user, SV password,
                                         const std::string& body) const;
  Result<json::Value> DoRequest(std::stop_token stop, SV url, SV user, SV password,
                                const JolokiaRequest& request) const;

  std::shared_ptr<const httpclient::Client> http_;
};

// The error of an answer whose HTTP status is not 200: the status and at most the first 1024
// bytes of the body (cut at a character boundary, trimmed); for 401 and 403 a hint about the
// credentials follows.
Error JolokiaHTTPError(int status, std::string_view body);
// The "Origin" header's value for an address: scheme "://" host (with its port), or empty.
std::string OriginOf(std::string_view url);

}  // namespace vorn::artemis::client
