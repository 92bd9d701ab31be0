// The AMQP 1.0 message format as stream queues store it: a sequence of described sections
// (header, delivery and message annotations, properties, application properties, the body as
// data, sequence or value sections, footer) decoded into plain values. Any input that is not a
// well-formed message (a short field, a length beyond the input, an unknown type code or
// section, nesting deeper than 64 levels) is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::rabbitmq::stream {

struct Amqp10Value {
  enum class Kind {
    kNull,
    kBool,
    kUint,       // ubyte, ushort, uint, ulong
    kInt,        // byte, short, int, long
    kFloat,      // float, double
    kTimestamp,  // milliseconds since 1970, in `i`
    kUuid,       // 16 bytes in `bytes`
    kBinary,
    kString,
    kSymbol,
    kChar,     // a code point, in `u`
    kDecimal,  // the raw bytes
    kList,
    kArray,
    kMap,        // `items` holds key, value, key, value, ...
    kDescribed,  // `items` holds descriptor, value
  };
  Kind kind = Kind::kNull;
  bool b = false;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
  std::string bytes;
  std::vector<Amqp10Value> items;
};

struct Amqp10Header {
  bool durable = false;
  uint8_t priority = 4;
  std::optional<uint32_t> ttl;
  bool first_acquirer = false;
  uint32_t delivery_count = 0;
};

struct Amqp10Properties {
  std::optional<Amqp10Value> message_id;
  std::optional<std::string> user_id;
  std::optional<std::string> to;
  std::optional<std::string> subject;
  std::optional<std::string> reply_to;
  std::optional<Amqp10Value> correlation_id;
  std::optional<std::string> content_type;
  std::optional<std::string> content_encoding;
  std::optional<int64_t> absolute_expiry_time;  // milliseconds since 1970
  std::optional<int64_t> creation_time;
  std::optional<std::string> group_id;
  std::optional<uint32_t> group_sequence;
  std::optional<std::string> reply_to_group_id;
};

struct Amqp10Message {
  std::optional<Amqp10Header> header;
  std::vector<std::pair<Amqp10Value, Amqp10Value>> delivery_annotations;
  std::vector<std::pair<Amqp10Value, Amqp10Value>> message_annotations;
  std::optional<Amqp10Properties> properties;
  std::vector<std::pair<std::string, Amqp10Value>> application_properties;
  std::vector<std::string> data;      // the data sections, in order
  std::vector<Amqp10Value> sequence;  // the items of the amqp-sequence sections
  std::optional<Amqp10Value> value;   // the amqp-value section
  std::vector<std::pair<Amqp10Value, Amqp10Value>> footer;
};

Result<Amqp10Message> DecodeAmqp10Message(std::string_view bytes);
// One value at the start of `bytes`; `used` is set to its length.
Result<Amqp10Value> DecodeAmqp10Value(std::string_view bytes, size_t* used = nullptr);

// A value as JSON: numbers as numbers, texts and symbols as texts, timestamps as RFC 3339 texts
// (UTC, milliseconds), UUIDs in their 8-4-4-4-12 form, byte strings by TextForm, lists and
// arrays as lists, maps as objects keyed by their keys' text form, a described value as its
// value.
json::Value Amqp10JSON(const Amqp10Value& v);
// A value as one text: a message or correlation id (a number in decimal, a UUID in its
// 8-4-4-4-12 form, a text as it is, a byte string as its text when it is printable UTF-8 and
// else as lower-case hexadecimal after "0x"); other values as their JSON.
std::string Amqp10Text(const Amqp10Value& v);

}  // namespace vorn::rabbitmq::stream
