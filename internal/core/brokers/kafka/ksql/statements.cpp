#include "internal/core/brokers/kafka/ksql/statements.hpp"

#include <cctype>

#include "internal/platform/base/text.hpp"

namespace vorn::kafka::ksql {
namespace {

// Walks a text keeping track of literals, quoted identifiers and comments. `visit` gets every
// byte with the part it belongs to.
enum class Part { kText, kQuoted, kComment };

template <class Fn>
void Scan(std::string_view s, Fn&& visit) {
  enum { kPlain, kString, kBacktick, kDouble, kLine, kBlock } state = kPlain;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    switch (state) {
      case kPlain:
        if (c == '\'') {
          state = kString;
        } else if (c == '`') {
          state = kBacktick;
        } else if (c == '"') {
          state = kDouble;
        } else if (c == '-' && next == '-') {
          state = kLine;
        } else if (c == '/' && next == '*') {
          state = kBlock;
        } else {
          visit(i, Part::kText);
          continue;
        }
        visit(i, state == kLine || state == kBlock ? Part::kComment : Part::kQuoted);
        break;
      case kString:
      case kBacktick:
      case kDouble: {
        char quote = state == kString ? '\'' : state == kBacktick ? '`' : '"';
        visit(i, Part::kQuoted);
        if (c == quote) {
          if (next == quote) {  // a doubled quote stays inside
            visit(++i, Part::kQuoted);
          } else {
            state = kPlain;
          }
        }
        break;
      }
      case kLine:
        visit(i, Part::kComment);
        if (c == '\n') state = kPlain;
        break;
      case kBlock:
        visit(i, Part::kComment);
        if (c == '*' && next == '/') {
          visit(++i, Part::kComment);
          state = kPlain;
        }
        break;
    }
  }
}

// Whether a piece holds anything but blanks and comments.
bool HasStatementText(std::string_view s) {
  bool any = false;
  Scan(s, [&](size_t i, Part part) {
    if (part == Part::kQuoted ||
        (part == Part::kText && !std::isspace(static_cast<unsigned char>(s[i])))) {
      any = true;
    }
  });
  return any;
}

}  // namespace

std::vector<std::string> SplitStatements(std::string_view block) {
  std::vector<std::string> out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    std::string_view piece = text::TrimSpace(block.substr(start, end - start));
    if (!piece.empty() && HasStatementText(piece)) out.push_back(std::string(piece) + ";");
  };
  Scan(block, [&](size_t i, Part part) {
    if (part == Part::kText && block[i] == ';') {
      flush(i);
      start = i + 1;
    }
  });
  flush(block.size());
  return out;
}

std::string LeadingKeyword(std::string_view statement) {
  std::string word;
  bool started = false, done = false;
  Scan(statement, [&](size_t i, Part part) {
    if (done) return;
    char c = statement[i];
    if (part == Part::kComment) {
      if (started) done = true;
      return;
    }
    if (part == Part::kQuoted) {
      done = true;
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) ||
        (started && (c == '_' || std::isdigit(static_cast<unsigned char>(c))))) {
      word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      started = true;
    } else if (started || !std::isspace(static_cast<unsigned char>(c))) {
      done = true;
    }
  });
  return word;
}

Status ValidateStatementSQL(std::string_view statement) {
  std::string kw = LeadingKeyword(statement);
  for (std::string_view bad : {"LIST", "SHOW", "DESCRIBE", "EXPLAIN"}) {
    if (kw == bad) {
      return Failf(
          "unsupported command contains {}; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN",
          bad);
    }
  }
  return {};
}

bool IsPushQuery(std::string_view query) {
  std::string plain;
  Scan(query, [&](size_t i, Part part) {
    plain.push_back(part == Part::kText
                        ? static_cast<char>(std::toupper(static_cast<unsigned char>(query[i])))
                        : ' ');
  });
  // "EMIT" then blanks then "CHANGES", as words.
  for (size_t at = plain.find("EMIT"); at != std::string::npos; at = plain.find("EMIT", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(plain[at - 1])) || plain[at - 1] == '_'))
      continue;
    size_t j = at + 4;
    size_t k = j;
    while (k < plain.size() && std::isspace(static_cast<unsigned char>(plain[k]))) ++k;
    if (k == j || plain.compare(k, 7, "CHANGES") != 0) continue;
    size_t after = k + 7;
    if (after < plain.size() &&
        (std::isalnum(static_cast<unsigned char>(plain[after])) || plain[after] == '_'))
      continue;
    return true;
  }
  return false;
}

}  // namespace vorn::kafka::ksql
