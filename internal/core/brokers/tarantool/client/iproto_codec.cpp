/*
 * Builds request packets and takes responses apart, both in MessagePack. A request grows from the
 * inside out: one of the body functions makes the body map, then EncodeRequest puts the header map
 * and the length prefix before it. A response is read the other way round: LengthPrefixSize and
 * DecodeLength handle its prefix, then DecodeResponse reads header and body through the recursive
 * DecodeSafe, which checks bounds, nesting and the memory budget as it goes. For the login, the
 * salt from ParseGreeting feeds Scramble, whose result AuthBody carries.
 */
#include "internal/core/brokers/tarantool/client/iproto_codec.hpp"

#include <msgpuck.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace vorn::tarantool::iproto {
namespace {

// Keys of the header and body maps. kKeyRequestType holds the request type on the way out and the
// status on the way back.
constexpr uint64_t kKeyRequestType = 0x00;
constexpr uint64_t kKeySync = 0x01;
constexpr uint64_t kKeyTuple = 0x21;
constexpr uint64_t kKeyFunctionName = 0x22;
constexpr uint64_t kKeyUserName = 0x23;
constexpr uint64_t kKeyExpr = 0x27;
constexpr uint64_t kKeyData = 0x30;
constexpr uint64_t kKeyError24 = 0x31;
// Set in the status of an error answer, on top of the error code: 0x8024 means error 0x24.
constexpr uint32_t kErrorBit = 0x8000;
constexpr uint32_t kPushCode = 0x80;

// Nine bytes hold the longest form, a marker and 64 bits. The encoder picks the shortest form and
// returns its end, so the pointer difference is the size: 1 byte for 0x30, 3 for 256.
void PutUint(std::string& out, uint64_t n) {
  char buf[9];
  out.append(buf, static_cast<size_t>(mp_encode_uint(buf, n) - buf));
}
// The header takes five bytes at most, its length field being 32 bits wide, so `s` has to be
// shorter than 4 GiB.
void PutStr(std::string& out, std::string_view s) {
  char buf[5];
  out.append(buf, static_cast<size_t>(mp_encode_strl(buf, static_cast<uint32_t>(s.size())) - buf));
  out.append(s);
}
void PutArrayHeader(std::string& out, uint32_t n) {
  char buf[5];
  out.append(buf, static_cast<size_t>(mp_encode_array(buf, n) - buf));
}
void PutMapHeader(std::string& out, uint32_t n) {
  char buf[5];
  out.append(buf, static_cast<size_t>(mp_encode_map(buf, n) - buf));
}

// Reads 16 bytes from `b` unchecked, so the caller has to test the length first. Dashes before
// bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form of 36 characters.
std::string UuidText(const unsigned char* b) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

Error Truncated() { return Error("tarantool: truncated or malformed response"); }

// An extension value: a UUID becomes its text; other extensions (decimals, errors) are nil.
Result<Value> DecodeExt(const char** p, const char* end) {
  // Unsigned, because the markers compared below are above 0x7f and the length bytes are shifted
  // without sign extension.
  const auto* b = reinterpret_cast<const unsigned char*>(*p);
  const size_t avail = static_cast<size_t>(end - *p);
  uint64_t len = 0;
  size_t head = 0;
  // `head` counts the marker and its length bytes; the type byte and then `len` bytes of data
  // follow. The markers 0xd4 to 0xd8 imply lengths of 1 to 16, the others are followed by a
  // big-endian length of one, two or four bytes.
  switch (b[0]) {
    case 0xd4:
      len = 1;
      head = 1;
      break;
    case 0xd5:
      len = 2;
      head = 1;
      break;
    case 0xd6:
      len = 4;
      head = 1;
      break;
    case 0xd7:
      len = 8;
      head = 1;
      break;
    case 0xd8:
      len = 16;
      head = 1;
      break;
    case 0xc7:
      if (avail < 2) return Fail(Truncated());
      len = b[1];
      head = 2;
      break;
    case 0xc8:
      if (avail < 3) return Fail(Truncated());
      len = (uint64_t{b[1]} << 8) | b[2];
      head = 3;
      break;
    default:
      if (avail < 5) return Fail(Truncated());
      len = (uint64_t{b[1]} << 24) | (uint64_t{b[2]} << 16) | (uint64_t{b[3]} << 8) | b[4];
      head = 5;
      break;
  }
  // The first test keeps the subtraction in the second from wrapping below zero. A 16-byte
  // extension needs 18 bytes in all: marker, type and data.
  if (avail < head + 1 || avail - head - 1 < len) return Fail(Truncated());
  int8_t type = static_cast<int8_t>(b[head]);
  const unsigned char* data = b + head + 1;
  *p += head + 1 + len;
  // By now `*p` is past the whole value, so an extension that turns into nil still leaves the next
  // value readable.
  if (type == 2 && len == 16) return Value::String(UuidText(data));
  return Value();
}

Error OverBytes(const limits::AnswerBudget& budget) {
  return Error(fmt::format("tarantool: response over the limit of {} bytes", budget.max_bytes()));
}

// Makes room in `items` for one more of `total` elements, the room taken from the budget: grown
// with the elements decoded, never to the announced count ahead of them.
template <typename Vec>
Status Room(Vec& items, size_t total, limits::AnswerBudget& budget) {
  // Charged for each element, also when the storage already has room, so the count runs over all
  // lists and maps of the packet together.
  if (!budget.TakeElements(1, 0)) {
    return Failf("tarantool: response has more than {} elements", budget.max_elements());
  }
  if (items.size() < items.capacity()) return {};
  const size_t cap = items.capacity();
  // Doubles from 4 up to the announced total: a list of 100 asks for 4, 8, 16, 32, 64 and then
  // 100. Callers come here only while fewer than `total` elements are held, so `next` is above the
  // current size.
  const size_t next = std::min(std::max<size_t>(4, 2 * cap), total);
  // The old storage is held until the new one has the elements: both count.
  constexpr size_t kEach = sizeof(typename Vec::value_type);
  // Growing from 64 to 100 elements needs room for another 100 while the 64 are still charged.
  // Those are given back after reserve has moved the elements and freed the old block.
  if (!budget.TakeBytes(next * kEach)) return Fail(OverBytes(budget));
  items.reserve(next);
  budget.GiveBytes(cap * kEach);
  return {};
}

// One value, every header and length checked against `end` before it is read (a container's
// count no greater than the bytes left, each element taking one at least), nesting bounded, and
// the memory the values hold taken from `budget` before they take it.
Result<Value> DecodeSafe(const char** p, const char* end, int depth, limits::AnswerBudget& budget) {
  // The outermost value is at depth 0. With a limit of 64, a number inside 64 lists is at depth 64
  // and passes; inside 65 it is refused. This also bounds the recursion on the stack.
  if (depth > kMaxDepth) return Fail("tarantool: response nested too deeply");
  if (*p >= end) return Fail(Truncated());
  // Still includes this value's own header, so the count checks below are slightly loose; the
  // elements are checked again one by one.
  const size_t left = static_cast<size_t>(end - *p);
  switch (mp_typeof(**p)) {
    case MP_NIL:
      // The mp_check functions return the number of missing bytes, so a result above zero means
      // that the value is cut off. The decode calls do no such check themselves and have to come
      // after.
      if (mp_check_nil(*p, end) > 0) return Fail(Truncated());
      mp_decode_nil(p);
      return Value();
    case MP_UINT:
      if (mp_check_uint(*p, end) > 0) return Fail(Truncated());
      return Value::Uint(mp_decode_uint(p));
    case MP_INT:
      if (mp_check_int(*p, end) > 0) return Fail(Truncated());
      return Value::Int(mp_decode_int(p));
    case MP_STR:
    case MP_BIN: {
      bool str = mp_typeof(**p) == MP_STR;
      if ((str ? mp_check_strl(*p, end) : mp_check_binl(*p, end)) > 0) return Fail(Truncated());
      // The length is read through a copy of the pointer, because the check above covers the
      // header only. `*p` moves once the text is known to be there and paid for.
      const char* q = *p;
      uint32_t len = str ? mp_decode_strl(&q) : mp_decode_binl(&q);
      if (static_cast<size_t>(end - q) < len) return Fail(Truncated());
      if (!budget.TakeBytes(len)) return Fail(OverBytes(budget));
      *p = q + len;
      return Value::String(std::string(q, len));
    }
    case MP_ARRAY: {
      if (mp_check_array(*p, end) > 0) return Fail(Truncated());
      uint32_t n = mp_decode_array(p);
      // Refuses an absurd count before room is made for any element: 0xdd ff ff ff ff with nothing
      // behind it leaves 5 bytes against 4294967295 elements.
      if (n > left) return Fail(Truncated());
      Value::Array items;
      for (uint32_t i = 0; i < n; ++i) {
        VORN_TRY(Room(items, n, budget));
        VORN_ASSIGN_OR_RETURN(Value item, DecodeSafe(p, end, depth + 1, budget));
        items.push_back(std::move(item));
      }
      return Value::List(std::move(items));
    }
    case MP_MAP: {
      if (mp_check_map(*p, end) > 0) return Fail(Truncated());
      uint32_t n = mp_decode_map(p);
      // An entry is a key and a value, two bytes at least, hence the half.
      if (n > left / 2) return Fail(Truncated());
      Value::Map entries;
      for (uint32_t i = 0; i < n; ++i) {
        VORN_TRY(Room(entries, n, budget));
        VORN_ASSIGN_OR_RETURN(Value k, DecodeSafe(p, end, depth + 1, budget));
        VORN_ASSIGN_OR_RETURN(Value v, DecodeSafe(p, end, depth + 1, budget));
        // Entries stay in the order of the wire, and repeated keys are all kept.
        entries.emplace_back(std::move(k), std::move(v));
      }
      return Value::MakeMap(std::move(entries));
    }
    case MP_BOOL:
      if (mp_check_bool(*p, end) > 0) return Fail(Truncated());
      return Value::Bool(mp_decode_bool(p));
    case MP_FLOAT:
      if (mp_check_float(*p, end) > 0) return Fail(Truncated());
      return Value::Float(mp_decode_float(p));
    case MP_DOUBLE:
      if (mp_check_double(*p, end) > 0) return Fail(Truncated());
      return Value::Double(mp_decode_double(p));
    case MP_EXT:
      return DecodeExt(p, end);
  }
  return Fail("tarantool: unknown value type in response");
}

}  // namespace

Result<Greeting> ParseGreeting(std::string_view bytes) {
  if (bytes.size() < kGreetingSize) return Fail("tarantool: short greeting");
  std::string_view line1 = bytes.substr(0, 64);
  if (line1.substr(0, 10) != "Tarantool ") return Fail("tarantool: not a Tarantool greeting");
  Greeting g;
  // Cuts the padding from the end only, so the spaces inside the version text stay. The prefix
  // test above ensures that a character other than space and newline exists, so `end` is a real
  // position.
  size_t end = line1.find_last_not_of(" \n");
  g.version = std::string(line1.substr(0, end + 1));
  std::string_view line2 = bytes.substr(64, 64);
  // With neither a space nor a newline this is npos and the whole line is taken; its 64 characters
  // are then refused by the size test.
  size_t salt_end = line2.find_first_of(" \n");
  std::string_view salt64 = line2.substr(0, salt_end);
  // EVP_DecodeBlock works on whole groups of four characters. Sixty of them make 45 bytes at most,
  // which fits `salt`.
  if (salt64.empty() || salt64.size() > 60 || salt64.size() % 4 != 0) {
    return Fail("tarantool: malformed greeting salt");
  }
  unsigned char salt[64];
  int n = EVP_DecodeBlock(salt, reinterpret_cast<const unsigned char*>(salt64.data()),
                          static_cast<int>(salt64.size()));
  // EVP_DecodeBlock counts the bytes of the padding too.
  if (n > 0 && salt64.back() == '=') --n;
  if (n > 0 && salt64.size() >= 2 && salt64[salt64.size() - 2] == '=') --n;
  // For 44 characters ending in one '=' the decoder counts 33 and 32 remain. A failed decode gives
  // a negative count and ends here too, as does a salt with fewer than the 20 bytes Scramble
  // reads.
  if (n < 20) return Fail("tarantool: malformed greeting salt");
  g.salt.assign(reinterpret_cast<const char*>(salt), static_cast<size_t>(n));
  return g;
}

// The result is SHA1(password) XOR SHA1(salt + SHA1(SHA1(password))), 20 raw bytes rather than
// text. The salt must have at least 20 bytes, as ParseGreeting ensures; those after the first 20
// are not used.
std::string Scramble(std::string_view salt, std::string_view password) {
  unsigned char hash1[SHA_DIGEST_LENGTH], hash2[SHA_DIGEST_LENGTH], hash3[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), hash1);
  SHA1(hash1, sizeof hash1, hash2);
  unsigned char buf[20 + SHA_DIGEST_LENGTH];
  std::memcpy(buf, salt.data(), 20);
  std::memcpy(buf + 20, hash2, sizeof hash2);
  SHA1(buf, sizeof buf, hash3);
  std::string out(SHA_DIGEST_LENGTH, '\0');
  for (size_t i = 0; i < SHA_DIGEST_LENGTH; ++i) out[i] = static_cast<char>(hash1[i] ^ hash3[i]);
  return out;
}

void EncodeValue(std::string& out, const Value& v) {
  // Enough for any scalar below, the longest being a marker and eight bytes.
  char buf[16];
  switch (v.kind()) {
    case Value::Kind::kNil:
      out.append(buf, static_cast<size_t>(mp_encode_nil(buf) - buf));
      return;
    case Value::Kind::kBool:
      out.append(buf, static_cast<size_t>(mp_encode_bool(buf, v.bool_value()) - buf));
      return;
    case Value::Kind::kInt:
      // mp_encode_int takes negative numbers only. The others go out as unsigned, so Int(5) and
      // Uint(5) become the same byte and both are read back as kUint.
      if (v.int_value() >= 0) {
        PutUint(out, static_cast<uint64_t>(v.int_value()));
      } else {
        out.append(buf, static_cast<size_t>(mp_encode_int(buf, v.int_value()) - buf));
      }
      return;
    case Value::Kind::kUint:
      PutUint(out, v.uint_value());
      return;
    case Value::Kind::kFloat:
      // Value::Float widened the number to a double, so casting it back loses nothing.
      out.append(buf, static_cast<size_t>(
                          mp_encode_float(buf, static_cast<float>(v.number_value())) - buf));
      return;
    case Value::Kind::kDouble:
      out.append(buf, static_cast<size_t>(mp_encode_double(buf, v.number_value()) - buf));
      return;
    case Value::Kind::kString:
      PutStr(out, v.text());
      return;
    case Value::Kind::kArray:
      PutArrayHeader(out, static_cast<uint32_t>(v.array().size()));
      for (const Value& e : v.array()) EncodeValue(out, e);
      return;
    case Value::Kind::kMap:
      PutMapHeader(out, static_cast<uint32_t>(v.map().size()));
      for (const auto& [k, e] : v.map()) {
        EncodeValue(out, k);
        EncodeValue(out, e);
      }
      return;
  }
}

std::string EncodeRequest(uint32_t type, uint64_t sync, std::string_view body) {
  std::string header;
  PutMapHeader(header, 2);
  PutUint(header, kKeyRequestType);
  PutUint(header, type);
  PutUint(header, kKeySync);
  PutUint(header, sync);
  std::string out;
  char buf[5];
  // The prefix has its five-byte form whatever the length, and counts header and body but not
  // itself. Type 0x40 with sync 1 and no body gives ce 00 00 00 05, then 82 00 40 01 01.
  mp_store_u8(buf, 0xce);
  mp_store_u32(buf + 1, static_cast<uint32_t>(header.size() + body.size()));
  out.append(buf, 5);
  out += header;
  out += body;
  return out;
}

namespace {
// No arguments still make a list, the single byte 0x90, so the body map keeps both of its entries.
std::string ArgsTuple(const std::vector<Value>& args) {
  std::string out;
  PutArrayHeader(out, static_cast<uint32_t>(args.size()));
  for (const Value& a : args) EncodeValue(out, a);
  return out;
}
}  // namespace

std::string EvalBody(std::string_view expr, const std::vector<Value>& args) {
  std::string out;
  // The map has no end marker: this count has to match the pairs appended below.
  PutMapHeader(out, 2);
  PutUint(out, kKeyExpr);
  PutStr(out, expr);
  PutUint(out, kKeyTuple);
  out += ArgsTuple(args);
  return out;
}

std::string CallBody(std::string_view function, const std::vector<Value>& args) {
  std::string out;
  PutMapHeader(out, 2);
  PutUint(out, kKeyFunctionName);
  PutStr(out, function);
  PutUint(out, kKeyTuple);
  out += ArgsTuple(args);
  return out;
}

std::string AuthBody(std::string_view user, std::string_view scramble) {
  std::string out;
  PutMapHeader(out, 2);
  PutUint(out, kKeyUserName);
  PutStr(out, user);
  PutUint(out, kKeyTuple);
  PutArrayHeader(out, 2);
  PutStr(out, "chap-sha1");
  PutStr(out, scramble);
  return out;
}

// The marker plus 1, 2, 4 or 8 bytes of number. Any other first byte counts as a prefix of one
// byte, be it a small number that is its own encoding or no number at all; DecodeLength tells
// these apart.
size_t LengthPrefixSize(uint8_t first) {
  switch (first) {
    case 0xcc:
      return 2;
    case 0xcd:
      return 3;
    case 0xce:
      return 5;
    case 0xcf:
      return 9;
    default:
      return 1;
  }
}

Result<uint64_t> DecodeLength(std::string_view prefix) {
  if (prefix.empty()) return Fail("tarantool: truncated packet length");
  const char* p = prefix.data();
  const char* end = p + prefix.size();
  // The type is tested first because mp_check_uint expects the marker of an unsigned integer.
  if (mp_typeof(*p) != MP_UINT) return Fail("tarantool: malformed packet length");
  if (mp_check_uint(p, end) > 0) return Fail("tarantool: truncated packet length");
  uint64_t n = mp_decode_uint(&p);
  // A length equal to the limit still passes.
  if (n > kMaxPacket) return Failf("tarantool: response of {} bytes is over the limit", n);
  return n;
}

Result<Value> DecodeValue(const char** p, const char* end, limits::AnswerBudget* budget) {
  limits::AnswerBudget own;
  return DecodeSafe(p, end, 0, budget != nullptr ? *budget : own);
}

Result<Response> DecodeResponse(std::string_view packet, limits::AnswerBudget* budget) {
  limits::AnswerBudget own;
  // Header and body draw on the same budget, so what the header takes is missing for the body.
  if (budget == nullptr) budget = &own;
  const char* p = packet.data();
  const char* end = p + packet.size();
  VORN_ASSIGN_OR_RETURN(Value header, DecodeValue(&p, end, budget));
  if (!header.is_map()) return Fail("tarantool: response header is not a map");
  Response r;
  bool has_code = false;
  for (const auto& [k, v] : header.map()) {
    // Header entries of other types are skipped, so they do not fail the packet.
    if (!k.is_integer() || !v.is_integer()) continue;
    // Signed and unsigned integers are brought to one type. A negative key wraps to a huge number
    // (-1 to 2^64 - 1) and matches no known key.
    uint64_t key =
        k.kind() == Value::Kind::kUint ? k.uint_value() : static_cast<uint64_t>(k.int_value());
    uint64_t val =
        v.kind() == Value::Kind::kUint ? v.uint_value() : static_cast<uint64_t>(v.int_value());
    if (key == kKeyRequestType) {
      r.code = static_cast<uint32_t>(val);
      has_code = true;
    } else if (key == kKeySync) {
      r.sync = val;
    }
  }
  if (!has_code) return Fail("tarantool: response without a status");
  // An answer may end after its header, as a ping's does; `data` then stays empty. Bytes behind
  // the body are not looked at.
  if (p < end) {
    VORN_ASSIGN_OR_RETURN(Value body, DecodeValue(&p, end, budget));
    if (!body.is_map()) return Fail("tarantool: response body is not a map");
    // Keys other than data and error are ignored; if one of these two is repeated, the last entry
    // wins.
    for (auto& [k, v] : body.map()) {
      if (k.kind() != Value::Kind::kUint) continue;
      if (k.uint_value() == kKeyData) {
        if (!v.is_array()) return Fail("tarantool: response data is not a list");
        r.data = std::move(v.array());
      } else if (k.uint_value() == kKeyError24) {
        if (!v.is_string()) return Fail("tarantool: response error is not a text");
        r.error = v.text();
      }
    }
  }
  // Tested before the error case, because 0x80 is not zero either and would be taken for an error.
  // The code becomes 0, and only `push` tells the message from the final answer.
  if (r.code == kPushCode) {
    r.code = 0;
    r.push = true;
  } else if (r.code != 0) {
    // Takes the error bit off, so 0x8024 is reported as 0x24. An error status without a text gets
    // a general one.
    r.code &= ~kErrorBit;
    if (r.error.empty()) r.error = "unknown error";
  }
  return r;
}

}  // namespace vorn::tarantool::iproto
