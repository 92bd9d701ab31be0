#include "internal/workflow/engine/steps/sql_statement.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <utility>
#include <variant>

#include "internal/core/repository/credentials/repository.hpp"
#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::engine::steps {

namespace {

using context::runtime::Variables;

bool IsIdentChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
         u == '_';
}

// The variable of a placeholder name when the run has it with a value.
const json::Value* Lookup(const Variables& vars, std::string_view name) {
  auto it = vars.find(std::string(name));
  if (it == vars.end() || it->second.is_null()) return nullptr;
  return &it->second;
}

// A placeholder "%{name}" at `at`: its end (one past "}") and trimmed name; nothing when `s` has
// no placeholder there. `limit` bounds the search for "}".
struct Placeholder {
  std::size_t end;
  std::string_view name;
};
std::optional<Placeholder> PlaceholderAt(std::string_view s, std::size_t at, std::size_t limit) {
  if (at + 1 >= limit || s[at] != '%' || s[at + 1] != '{') return std::nullopt;
  std::size_t close = s.find('}', at + 2);
  if (close == std::string_view::npos || close >= limit || close == at + 2) return std::nullopt;
  return Placeholder{close + 1, text::TrimSpace(s.substr(at + 2, close - at - 2))};
}

std::string TextForm(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kString:
    case json::Kind::kNumber:
      return v.text();
    case json::Kind::kBool:
      return v.bool_value() ? "true" : "false";
    default:
      return json::Serialize(v);
  }
}

userdb::Param TypedParam(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kString:
      return v.text();
    case json::Kind::kBool:
      return v.bool_value();
    case json::Kind::kNumber: {
      const std::string& t = v.text();
      int64_t n = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (ec == std::errc() && end == t.data() + t.size()) return n;
      return std::strtod(t.c_str(), nullptr);
    }
    default:
      return json::Serialize(v);
  }
}

class Binder {
 public:
  Binder(std::string_view s, const Variables& vars, userdb::Driver driver)
      : s_(s), vars_(vars), pg_(driver == userdb::Driver::kPostgres) {}

  BoundStatement Run() && {
    std::size_t i = 0;
    const std::size_t n = s_.size();
    while (i < n && !out_.error) {
      char c = s_[i];
      char next = i + 1 < n ? s_[i + 1] : '\0';
      if (c == '-' && next == '-') {
        i = CopyUntil(i, LineCommentEnd(i));
      } else if (c == '/' && next == '*') {
        i = CopyUntil(i, BlockCommentEnd(i));
      } else if (c == '"' || (!pg_ && c == '`')) {
        std::size_t end = QuotedEnd(i, c, false);
        i = CopyUntil(i, end == std::string_view::npos ? n : end);
      } else if (!pg_ && c == '[') {
        std::size_t close = s_.find(']', i);
        i = CopyUntil(i, close == std::string_view::npos ? n : close + 1);
      } else if (pg_ && c == '$' && (i == 0 || !IsIdentChar(s_[i - 1])) && DollarTagEnd(i)) {
        i = CopyUntil(i, DollarQuotedEnd(i));
      } else if (c == '\'') {
        i = Literal(i);
      } else if (auto p = PlaceholderAt(s_, i, n)) {
        if (const json::Value* v = Lookup(vars_, p->name)) {
          Marker(TypedParam(*v), p->end);
        } else {
          out_.text.append(s_.substr(i, p->end - i));
        }
        i = p->end;
      } else {
        out_.text.push_back(c);
        ++i;
      }
    }
    out_.unresolved = out_.text.find("%{") != std::string::npos;
    return std::move(out_);
  }

 private:
  std::size_t CopyUntil(std::size_t from, std::size_t to) {
    out_.text.append(s_.substr(from, to - from));
    return to;
  }

  std::size_t LineCommentEnd(std::size_t i) const {
    std::size_t nl = s_.find('\n', i);
    return nl == std::string_view::npos ? s_.size() : nl + 1;
  }

  // PostgreSQL nests block comments, SQLite does not.
  std::size_t BlockCommentEnd(std::size_t i) const {
    int depth = 0;
    for (std::size_t k = i; k + 1 < s_.size(); ++k) {
      if (s_[k] == '/' && s_[k + 1] == '*' && (pg_ || depth == 0)) {
        ++depth;
        ++k;
      } else if (s_[k] == '*' && s_[k + 1] == '/') {
        if (--depth == 0) return k + 2;
        ++k;
      }
    }
    return s_.size();
  }

  // The end (one past the closing quote) of a quoted text or name opened at `i`; a doubled quote
  // stands for itself, and with `backslash` a backslash escapes the next character. npos when it
  // is not closed.
  std::size_t QuotedEnd(std::size_t i, char quote, bool backslash) const {
    for (std::size_t k = i + 1; k < s_.size(); ++k) {
      if (backslash && s_[k] == '\\') {
        ++k;
      } else if (s_[k] == quote) {
        if (k + 1 < s_.size() && s_[k + 1] == quote) {
          ++k;
        } else {
          return k + 1;
        }
      }
    }
    return std::string_view::npos;
  }

  // The end of the tag "$" [name] "$" at `i`, or 0 when there is none.
  std::size_t DollarTagEnd(std::size_t i) const {
    std::size_t k = i + 1;
    if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') return 0;
    while (k < s_.size() && IsIdentChar(s_[k])) ++k;
    return k < s_.size() && s_[k] == '$' ? k + 1 : 0;
  }

  std::size_t DollarQuotedEnd(std::size_t i) const {
    std::size_t tag_end = DollarTagEnd(i);
    std::string_view tag = s_.substr(i, tag_end - i);
    std::size_t close = s_.find(tag, tag_end);
    return close == std::string_view::npos ? s_.size() : close + tag.size();
  }

  // A quoted text at `i`; returns the position after it.
  std::size_t Literal(std::size_t i) {
    std::size_t p = i;
    while (p > 0 && IsIdentChar(s_[p - 1])) --p;
    std::string_view prefix = s_.substr(p, i - p);
    bool escape = prefix == "E" || prefix == "e";
    bool plain = prefix.empty() && !(i >= 2 && s_[i - 1] == '&');
    std::size_t end = QuotedEnd(i, '\'', escape);
    if (end == std::string_view::npos) return CopyUntil(i, s_.size());
    if (!plain && !escape) return CopyUntil(i, end);

    // The literal's raw content split at the placeholders of known variables.
    struct Piece {
      std::string_view raw;      // literal text as written
      const json::Value* value;  // or a variable
    };
    std::vector<Piece> pieces;
    std::size_t content_end = end - 1;
    std::size_t seg = i + 1;
    bool any = false;
    for (std::size_t k = i + 1; k < content_end;) {
      auto ph = PlaceholderAt(s_, k, content_end);
      const json::Value* v = ph ? Lookup(vars_, ph->name) : nullptr;
      if (v == nullptr) {
        ++k;
        continue;
      }
      if (k > seg) pieces.push_back({s_.substr(seg, k - seg), nullptr});
      pieces.push_back({{}, v});
      any = true;
      k = seg = ph->end;
    }
    if (!any) return CopyUntil(i, end);
    if (seg < content_end) pieces.push_back({s_.substr(seg, content_end - seg), nullptr});

    out_.text.resize(out_.text.size() - prefix.size());  // given again with each piece
    if (pieces.size() == 1) {
      Marker(TextForm(*pieces[0].value), end);
      return end;
    }
    out_.text.push_back('(');
    for (std::size_t k = 0; k < pieces.size() && !out_.error; ++k) {
      if (k > 0) out_.text.append(" || ");
      if (pieces[k].value != nullptr) {
        out_.text.append("CAST(");
        AppendMarker(TextForm(*pieces[k].value));
        out_.text.append(" AS TEXT)");
      } else {
        out_.text.append(prefix);
        out_.text.push_back('\'');
        out_.text.append(pieces[k].raw);
        out_.text.push_back('\'');
      }
    }
    out_.text.push_back(')');
    return end;
  }

  void AppendMarker(userdb::Param value) {
    if (auto* t = std::get_if<std::string>(&value)) bound_ += t->size();
    bound_ += sizeof(userdb::Param);
    if (bound_ > kMaxBoundBytes && !out_.error) {
      out_.error =
          Error::WrapWith(text::kErrFilledTooLarge, fmt::format("{}: more than {} of bound values",
                                                                text::kErrFilledTooLarge.Text(),
                                                                text::SizeText(kMaxBoundBytes)));
    }
    out_.params.push_back(std::move(value));
    out_.text.append(fmt::format("{}{}", pg_ ? '$' : '?', out_.params.size()));
  }

  // A marker standing in the statement, kept apart from the characters around it so that it
  // neither joins a name nor takes in following digits.
  void Marker(userdb::Param value, std::size_t next) {
    if (!out_.text.empty()) {
      char last = out_.text.back();
      if (IsIdentChar(last) || last == '$' || last == '?') out_.text.push_back(' ');
    }
    // PostgreSQL infers a parameter's type from its place (an integer beside an integer), which
    // would refuse a fraction; a fraction is therefore given its type.
    bool fraction = pg_ && std::holds_alternative<double>(value);
    if (fraction) out_.text.append("CAST(");
    AppendMarker(std::move(value));
    if (fraction) out_.text.append(" AS DOUBLE PRECISION)");
    if (next < s_.size() && (IsIdentChar(s_[next]) || s_[next] == '$')) out_.text.push_back(' ');
  }

  std::string_view s_;
  const Variables& vars_;
  bool pg_;
  std::size_t bound_ = 0;  // the bytes of the values bound so far
  BoundStatement out_;
};

}  // namespace

BoundStatement BindRunVariables(std::string_view sql, const std::optional<Variables>& vars,
                                userdb::Driver driver) {
  std::string_view s = text::TrimSpace(sql);
  if (!vars || vars->empty() || s.find("%{") == std::string_view::npos) {
    BoundStatement out;
    out.text = std::string(s);
    out.unresolved = s.find("%{") != std::string_view::npos;
    return out;
  }
  return Binder(s, *vars, driver).Run();
}

std::string SqlForLog(std::string_view sql) {
  constexpr std::size_t kMaxCodePoints = 2048;
  std::string_view s = text::TrimSpace(sql);
  std::size_t count = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) continue;  // continuation byte
    if (count++ == kMaxCodePoints) return std::string(s.substr(0, k)) + "…(truncated)";
  }
  return std::string(s);
}

Result<bool> MayUseCredentials(core::repository::credentials::Repository& repo,
                               const core::model::credentials::ConnectionCredentialsEntity& c,
                               int64_t scenario_owner_id) {
  if (c.user_id == scenario_owner_id) return true;
  return repo.IsSharedWith(c.id, scenario_owner_id);
}

tl::expected<core::service::credentials::DSN, SqlStepFailure> ConnectionForScenario(
    core::repository::credentials::Repository& repo, int64_t credentials_id,
    int64_t scenario_owner_id) {
  auto fail = [](std::string log, Error e) {
    return tl::unexpected<SqlStepFailure>(SqlStepFailure{std::move(log), std::move(e)});
  };
  auto found = repo.GetByID(credentials_id);
  if (!found)
    return fail("SEND_SQL: credentials load failed", Error::Wrap("credentials", found.error()));
  if (!found->has_value()) {
    return fail("SEND_SQL: credentials not found",
                Error(fmt::format("connection credentials {} not found", credentials_id)));
  }
  const auto& cred = **found;
  if (cred.unreadable) {
    return fail("SEND_SQL: credentials cannot be read",
                Error(fmt::format("connection credentials {} cannot be read: {}", credentials_id,
                                  *cred.unreadable)));
  }
  auto may = MayUseCredentials(repo, cred, scenario_owner_id);
  if (!may) return fail("SEND_SQL: share check failed", Error::Wrap("share check", may.error()));
  if (!*may) {
    return fail("SEND_SQL: forbidden credentials",
                Error(fmt::format("forbidden credentials {}", credentials_id)));
  }
  auto dsn = core::service::credentials::NormalizeDSN(
      cred.properties.Get("url"), cred.properties.Get("login"), cred.properties.Get("password"));
  if (!dsn) return fail("SEND_SQL: DSN normalize failed", Error::Wrap("dsn", dsn.error()));
  return std::move(*dsn);
}

}  // namespace vorn::workflow::engine::steps
