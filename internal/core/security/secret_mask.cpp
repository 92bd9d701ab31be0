#include "internal/core/security/secret_mask.hpp"

#include <vector>

#include "internal/platform/base/text.hpp"

namespace vorn::core::security {
namespace {

struct Span {
  size_t begin;
  size_t end;
};

bool IsSecretParameter(std::string_view key) {
  return text::EqualFold(key, "password") || text::EqualFold(key, "passwd") ||
         text::EqualFold(key, "pwd");
}

// The start of the next address of a list: a comma followed (after blanks) by a scheme
// ("name://"), so that a comma inside a password or a host list does not split an address.
size_t NextAddress(std::string_view s, size_t from) {
  for (size_t comma = s.find(',', from); comma != std::string_view::npos;
       comma = s.find(',', comma + 1)) {
    size_t i = comma + 1;
    while (i < s.size() && s[i] == ' ') ++i;
    size_t scheme = s.find("://", i);
    if (scheme == std::string_view::npos) return std::string_view::npos;
    std::string_view name = s.substr(i, scheme - i);
    if (!name.empty() && name.find_first_of(",/@:?#") == std::string_view::npos) return comma;
  }
  return std::string_view::npos;
}

void AddressSecrets(std::string_view s, size_t begin, size_t end, bool lone_user,
                    std::vector<Span>& out) {
  std::string_view item = s.substr(begin, end - begin);
  size_t start = item.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t host_end = item.find_first_of("/?#", start);
  if (host_end == std::string_view::npos) host_end = item.size();
  // The user information ends at the last "@" before the path: a password may hold "@".
  size_t at = item.substr(0, host_end).rfind('@');
  if (at != std::string_view::npos && at >= start) {
    size_t colon = item.find(':', start);
    if (colon != std::string_view::npos && colon < at) {
      out.push_back({begin + colon + 1, begin + at});
    } else if (lone_user) {
      out.push_back({begin + start, begin + at});
    }
  }
  size_t query = item.find('?', start);
  if (query == std::string_view::npos) return;
  size_t query_end = item.find('#', query);
  if (query_end == std::string_view::npos) query_end = item.size();
  for (size_t p = query + 1; p < query_end;) {
    size_t amp = item.find_first_of("&;", p);
    if (amp == std::string_view::npos || amp > query_end) amp = query_end;
    std::string_view pair = item.substr(p, amp - p);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsSecretParameter(pair.substr(0, eq))) {
      out.push_back({begin + p + eq + 1, begin + amp});
    }
    p = amp + 1;
  }
}

std::vector<Span> SecretSpans(std::string_view s, bool lone_user) {
  std::vector<Span> out;
  size_t begin = 0;
  while (begin <= s.size()) {
    size_t next = NextAddress(s, begin);
    size_t end = next == std::string_view::npos ? s.size() : next;
    AddressSecrets(s, begin, end, lone_user, out);
    if (next == std::string_view::npos) break;
    begin = next + 1;
  }
  return out;
}

// `s` with each span replaced by what `with` gives for its index and text.
template <class With>
std::string Replace(std::string_view s, const std::vector<Span>& spans, With with) {
  std::string out;
  size_t at = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    out.append(s.substr(at, spans[i].begin - at));
    out.append(with(i, s.substr(spans[i].begin, spans[i].end - spans[i].begin)));
    at = spans[i].end;
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace

std::string MaskConnectionSecrets(std::string_view text, bool lone_user) {
  return Replace(text, SecretSpans(text, lone_user), [](size_t, std::string_view secret) {
    return secret.empty() ? std::string() : std::string(kSecretMask);
  });
}

std::string RestoreConnectionSecrets(std::string_view updated, std::string_view stored,
                                     bool lone_user) {
  if (updated.find(kSecretMask) == std::string_view::npos) return std::string(updated);
  std::vector<Span> old = SecretSpans(stored, lone_user);
  return Replace(updated, SecretSpans(updated, lone_user), [&](size_t i, std::string_view secret) {
    if (secret != kSecretMask) return std::string(secret);
    if (i >= old.size()) return std::string();
    return std::string(stored.substr(old[i].begin, old[i].end - old[i].begin));
  });
}

std::vector<std::string> ConnectionSecrets(std::string_view text, bool lone_user) {
  std::vector<std::string> out;
  for (const Span& sp : SecretSpans(text, lone_user)) {
    if (sp.end > sp.begin) out.emplace_back(text.substr(sp.begin, sp.end - sp.begin));
  }
  return out;
}

}  // namespace vorn::core::security
