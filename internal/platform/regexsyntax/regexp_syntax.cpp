/*
 * Turns the text of a regular expression into a tree of Regexp nodes, and prints such a tree in a
 * compact form. Parser reads the pattern from left to right and keeps the unread rest as a suffix
 * view, so the difference of two lengths gives the text just read, which errors quote. A stack of
 * frames holds the branches and items of each open group, and closing a group turns its frame into
 * one node in the frame below. Character classes are lists of code point ranges that are sorted
 * and merged before they become nodes.
 */
#include "internal/platform/regexsyntax/regexp_syntax.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "internal/platform/base/utf8.hpp"

namespace vorn::regexsyntax {
namespace {

constexpr char32_t kMaxRune = 0x10FFFF;

using Node = std::unique_ptr<Regexp>;
using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// expr is the offending part of the pattern, or the whole pattern where no part is singled out:
// for (a the text is "error parsing regexp: missing closing ):" followed by (a in backquotes.
Error ParseError(std::string_view code, std::string_view expr) {
  return Error(fmt::format("error parsing regexp: {}: `{}`", code, expr));
}

constexpr std::string_view kErrInvalidCharRange = "invalid character class range";
constexpr std::string_view kErrInvalidEscape = "invalid escape sequence";
constexpr std::string_view kErrInvalidNamedCapture = "invalid named capture";
constexpr std::string_view kErrInvalidPerlOp = "invalid or unsupported Perl syntax";
constexpr std::string_view kErrInvalidRepeatOp = "invalid nested repetition operator";
constexpr std::string_view kErrInvalidRepeatSize = "invalid repeat count";
constexpr std::string_view kErrMissingBracket = "missing closing ]";
constexpr std::string_view kErrMissingParen = "missing closing )";
constexpr std::string_view kErrMissingRepeatArgument = "missing argument to repetition operator";
constexpr std::string_view kErrTrailingBackslash = "trailing backslash at end of expression";
constexpr std::string_view kErrUnexpectedParen = "unexpected )";
constexpr std::string_view kErrNestingDepth = "expression nests too deeply";
constexpr std::string_view kErrInvalidUTF8 = "invalid UTF-8";
constexpr std::string_view kErrDuplicateName = "duplicate capture group name";

// The first code point of `t`; fails on invalid UTF-8.
Result<char32_t> NextRune(std::string_view& t) {
  uint32_t cp = 0;
  size_t n = utf8::Decode(t, &cp);
  // The message quotes everything from the bad bytes on. Callers make sure that t is not empty, so
  // a zero length means bad input and not the end of the pattern.
  if (n == 0) return Fail(ParseError(kErrInvalidUTF8, t));
  t.remove_prefix(n);
  return static_cast<char32_t>(cp);
}

bool IsAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int Unhex(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Sorts and merges overlapping or adjacent ranges.
void Clean(Ranges& r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (const auto& [lo, hi] : r) {
    // The + 1 joins neighbours too: a-c, b-f and g-g come out as the single range a-g. Taking the
    // larger end matters when one range lies inside another, as b-c in a-z.
    if (!out.empty() && lo <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, hi);
    } else {
      out.emplace_back(lo, hi);
    }
  }
  r = std::move(out);
}

// The complement of a clean list within [0, kMaxRune].
Ranges Negate(const Ranges& r) {
  // next is the lowest code point not yet accounted for, which is right only when the input is
  // sorted and free of overlaps. The range b-y leaves 0 to a and z to kMaxRune; an empty input
  // gives the full range, and the full range gives an empty list.
  Ranges out;
  char32_t next = 0;
  for (const auto& [lo, hi] : r) {
    if (lo > next) out.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  if (next <= kMaxRune && (r.empty() || r.back().second < kMaxRune))
    out.emplace_back(next, kMaxRune);
  return out;
}

void AppendSet(Ranges& r, const icu::UnicodeSet& set) {
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    r.emplace_back(static_cast<char32_t>(set.getRangeStart(i)),
                   static_cast<char32_t>(set.getRangeEnd(i)));
  }
}

// Adds every case variant of the code points in the list.
void FoldCase(Ranges& r) {
  icu::UnicodeSet set;
  for (const auto& [lo, hi] : r) set.add(static_cast<UChar32>(lo), static_cast<UChar32>(hi));
  set.closeOver(USET_CASE_INSENSITIVE);
  // Closing over case can add whole strings, such as ss for the sharp s; a class matches single
  // code points, so they are dropped.
  set.removeAllStrings();
  r.clear();
  AppendSet(r, set);
  Clean(r);
}

struct NamedRanges {
  std::string_view name;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// \s leaves out the vertical tab, which the POSIX space class takes in. The tables hold ASCII
// only; under (?i) folding widens them, so \w also gains U+017F and U+212A, the case partners of s
// and k.
const std::vector<NamedRanges>& PerlClasses() {
  static const std::vector<NamedRanges> k = {
      {"\\d", {{'0', '9'}}},
      {"\\s", {{'\t', '\n'}, {'\f', '\r'}, {' ', ' '}}},
      {"\\w", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
  };
  return k;
}

const std::vector<NamedRanges>& PosixClasses() {
  static const std::vector<NamedRanges> k = {
      {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {"ascii", {{0, 0x7F}}},
      {"blank", {{'\t', '\t'}, {' ', ' '}}},
      {"cntrl", {{0, 0x1F}, {0x7F, 0x7F}}},
      {"digit", {{'0', '9'}}},
      {"graph", {{'!', '~'}}},
      {"lower", {{'a', 'z'}}},
      {"print", {{' ', '~'}}},
      {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
      {"space", {{'\t', '\r'}, {' ', ' '}}},
      {"upper", {{'A', 'Z'}}},
      {"word", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
      {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  };
  return k;
}

// The general categories by their one- and two-letter names. "C" is the union of Cc, Cf, Co and
// Cs (unassigned code points are in no category).
std::optional<uint32_t> CategoryMask(std::string_view name) {
  // ICU's own mask for C takes in unassigned code points, so the union is spelled out here. The
  // array size must equal the number of rows: a spare slot would be an empty name with mask 0 that
  // \p{} would match.
  static const std::array<std::pair<std::string_view, uint32_t>, 36> k = {{
      {"C", U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CO_MASK | U_GC_CS_MASK},
      {"Cc", U_GC_CC_MASK},
      {"Cf", U_GC_CF_MASK},
      {"Co", U_GC_CO_MASK},
      {"Cs", U_GC_CS_MASK},
      {"L", U_GC_L_MASK},
      {"Ll", U_GC_LL_MASK},
      {"Lm", U_GC_LM_MASK},
      {"Lo", U_GC_LO_MASK},
      {"Lt", U_GC_LT_MASK},
      {"Lu", U_GC_LU_MASK},
      {"M", U_GC_M_MASK},
      {"Mc", U_GC_MC_MASK},
      {"Me", U_GC_ME_MASK},
      {"Mn", U_GC_MN_MASK},
      {"N", U_GC_N_MASK},
      {"Nd", U_GC_ND_MASK},
      {"Nl", U_GC_NL_MASK},
      {"No", U_GC_NO_MASK},
      {"P", U_GC_P_MASK},
      {"Pc", U_GC_PC_MASK},
      {"Pd", U_GC_PD_MASK},
      {"Pe", U_GC_PE_MASK},
      {"Pf", U_GC_PF_MASK},
      {"Pi", U_GC_PI_MASK},
      {"Po", U_GC_PO_MASK},
      {"Ps", U_GC_PS_MASK},
      {"S", U_GC_S_MASK},
      {"Sc", U_GC_SC_MASK},
      {"Sk", U_GC_SK_MASK},
      {"Sm", U_GC_SM_MASK},
      {"So", U_GC_SO_MASK},
      {"Z", U_GC_Z_MASK},
      {"Zl", U_GC_ZL_MASK},
      {"Zp", U_GC_ZP_MASK},
      {"Zs", U_GC_ZS_MASK},
  }};
  for (const auto& [n, mask] : k) {
    if (n == name) return mask;
  }
  return std::nullopt;
}

// The code points of a Unicode class name: "Any", a general category or a script by its long
// name ("Greek", "Old_Italic"); letter case counts.
std::optional<Ranges> UnicodeTable(std::string_view name) {
  if (name == "Any") return Ranges{{0, kMaxRune}};
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  if (auto mask = CategoryMask(name)) {
    set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, static_cast<int32_t>(*mask), status);
  } else {
    std::string z(name);
    int32_t script = u_getPropertyValueEnum(UCHAR_SCRIPT, z.c_str());
    if (script == UCHAR_INVALID_CODE) return std::nullopt;
    const char* long_name = u_getPropertyValueName(UCHAR_SCRIPT, script, U_LONG_PROPERTY_NAME);
    // ICU matches names loosely, so greek and the short name Grek are found as well; comparing
    // with the long name lets only Greek through.
    if (long_name == nullptr || name != long_name) return std::nullopt;
    set.applyIntPropertyValue(UCHAR_SCRIPT, script, status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  Ranges r;
  AppendSet(r, set);
  return r;
}

void AddRanges(Ranges& to, const Ranges& from, bool negate) {
  if (!negate) {
    to.insert(to.end(), from.begin(), from.end());
    return;
  }
  // Negate needs a sorted list without overlaps, so a copy is cleaned first. The result is
  // appended as it comes; PushClass sorts the whole class later.
  Ranges clean = from;
  Clean(clean);
  Ranges neg = Negate(clean);
  to.insert(to.end(), neg.begin(), neg.end());
}

// Parsing modes, one bit each, combined in flags_. One-line mode is the default, in which ^ and $
// mean the ends of the text; (?m) clears it.
constexpr uint16_t kFlagFoldCase = 1;
constexpr uint16_t kFlagDotNL = 2;
constexpr uint16_t kFlagOneLine = 4;
constexpr uint16_t kFlagNonGreedy = 8;

class Parser {
 public:
  explicit Parser(std::string_view whole) : whole_(whole) { frames_.push_back(Frame{}); }

  Result<Node> Run() {
    std::string_view t = whole_;
    // Text from the previous operator on when the item just read was a repetition, otherwise
    // empty; Repeat uses it to refuse stacked operators and to quote both in the error.
    std::string_view last_repeat;
    while (!t.empty()) {
      std::string_view repeat;
      // Each operator is a single ASCII byte, which never occurs inside a multi-byte UTF-8
      // sequence, so looking at one byte is enough. A ] or } met here is an ordinary literal.
      switch (t[0]) {
        default: {
          VORN_ASSIGN_OR_RETURN(char32_t c, NextRune(t));
          Literal(c);
          break;
        }
        case '(': {
          if (t.size() >= 2 && t[1] == '?') {
            VORN_ASSIGN_OR_RETURN(t, PerlFlags(t));
            break;
          }
          VORN_TRY(OpenGroup(/*capture=*/true, ""));
          t.remove_prefix(1);
          break;
        }
        case '|':
          EndAlternative();
          t.remove_prefix(1);
          break;
        case ')':
          VORN_TRY(CloseGroup());
          t.remove_prefix(1);
          break;
        case '^':
          Push(Make((flags_ & kFlagOneLine) ? Op::kBeginText : Op::kBeginLine));
          t.remove_prefix(1);
          break;
        case '$':
          Push(Make((flags_ & kFlagOneLine) ? Op::kEndText : Op::kEndLine));
          t.remove_prefix(1);
          break;
        case '.':
          Push(Make((flags_ & kFlagDotNL) ? Op::kAnyChar : Op::kAnyCharNotNL));
          t.remove_prefix(1);
          break;
        case '[': {
          VORN_ASSIGN_OR_RETURN(t, ParseClass(t));
          break;
        }
        case '*':
        case '+':
        case '?': {
          std::string_view before = t;
          Op op = t[0] == '*' ? Op::kStar : t[0] == '+' ? Op::kPlus : Op::kQuest;
          std::string_view after = t.substr(1);
          VORN_ASSIGN_OR_RETURN(after, Repeat(op, 0, 0, before, after, last_repeat));
          repeat = before;
          t = after;
          break;
        }
        case '{': {
          std::string_view before = t;
          int min = 0, max = 0;
          std::string_view after;
          if (!ParseRepeat(t, min, max, after)) {
            // Not a counted repetition: the brace is a literal.
            Literal('{');
            t.remove_prefix(1);
            break;
          }
          // min is -1 when a number was too large; max is -1 for an open end such as {2,} and
          // passes. {3,2} is refused because min exceeds max.
          if (min < 0 || min > kMaxRepeat || max > kMaxRepeat || (max >= 0 && min > max)) {
            return Fail(
                ParseError(kErrInvalidRepeatSize, before.substr(0, before.size() - after.size())));
          }
          VORN_ASSIGN_OR_RETURN(after, Repeat(Op::kRepeat, min, max, before, after, last_repeat));
          repeat = before;
          t = after;
          break;
        }
        case '\\': {
          VORN_ASSIGN_OR_RETURN(t, Backslash(t));
          break;
        }
      }
      last_repeat = repeat;
    }
    if (frames_.size() != 1) return Fail(ParseError(kErrMissingParen, whole_));
    return FinishFrame(frames_.back());
  }

 private:
  // An open group: items collects the current branch and alts the finished ones. saved_flags are
  // the modes outside the group, to be put back when it closes; cap stays 0 unless the group
  // captures.
  struct Frame {
    std::vector<Node> alts;
    std::vector<Node> items;
    uint16_t saved_flags = 0;
    bool capture = false;
    int cap = 0;
    std::string name;
  };

  static Node Make(Op op) { return std::make_unique<Regexp>(op); }

  void Push(Node n) { frames_.back().items.push_back(std::move(n)); }

  // Each character gets a node of its own at first, because a repetition wraps only the last item:
  // in ab* the star must take b alone. Concat joins the rest later.
  void Literal(char32_t c) {
    Node n = Make(Op::kLiteral);
    n->fold_case = (flags_ & kFlagFoldCase) != 0;
    n->runes.push_back(c);
    Push(std::move(n));
  }

  // A class of the given ranges; under (?i) with every case variant, then negated when asked.
  void PushClass(Ranges r, bool fold, bool negate = false) {
    // Folding has to come before the negate step: (?i)[^k] then leaves out both k and K. Folding
    // the complement instead would bring k back, since K is in it.
    if (fold) FoldCase(r);
    Clean(r);
    if (negate) r = Negate(r);
    Node n = Make(Op::kCharClass);
    n->fold_case = fold;
    // runes holds the ranges as flat low and high pairs; a-c and x become a, c, x, x.
    for (const auto& [lo, hi] : r) {
      n->runes.push_back(lo);
      n->runes.push_back(hi);
    }
    Push(std::move(n));
  }

  // The items of a concatenation with runs of single literals of the same case mode merged.
  static Node Concat(std::vector<Node> items) {
    std::vector<Node> merged;
    for (Node& n : items) {
      // Literals with different case modes stay apart, as fold_case holds for a whole node:
      // a(?i)bc gives a and then a folded bc.
      if (n->op == Op::kLiteral && !merged.empty() && merged.back()->op == Op::kLiteral &&
          merged.back()->fold_case == n->fold_case) {
        auto& r = merged.back()->runes;
        r.insert(r.end(), n->runes.begin(), n->runes.end());
        continue;
      }
      merged.push_back(std::move(n));
    }
    // An empty branch is valid: a| has one as its second choice, and () holds nothing else.
    if (merged.empty()) return Make(Op::kEmptyMatch);
    if (merged.size() == 1) return std::move(merged[0]);
    Node c = Make(Op::kConcat);
    c->sub = std::move(merged);
    return c;
  }

  void EndAlternative() {
    Frame& f = frames_.back();
    f.alts.push_back(Concat(std::move(f.items)));
    f.items.clear();
  }

  static Node FinishFrame(Frame& f) {
    f.alts.push_back(Concat(std::move(f.items)));
    f.items.clear();
    if (f.alts.size() == 1) return std::move(f.alts[0]);
    Node a = Make(Op::kAlternate);
    a->sub = std::move(f.alts);
    return a;
  }

  Status OpenGroup(bool capture, std::string name) {
    // frames_ includes the one for the pattern itself, so up to kMaxNesting groups can be open at
    // once. The limit also bounds the depth of recursion in DumpTo.
    if (static_cast<int>(frames_.size()) > kMaxNesting) {
      return Fail(ParseError(kErrNestingDepth, whole_));
    }
    Frame f;
    f.saved_flags = flags_;
    f.capture = capture;
    // Numbers are given at the opening parenthesis, so in ((a)b) the outer group is 1 and the
    // inner one 2.
    if (capture) f.cap = ++num_cap_;
    f.name = std::move(name);
    frames_.push_back(std::move(f));
    return {};
  }

  Status CloseGroup() {
    if (frames_.size() < 2) return Fail(ParseError(kErrUnexpectedParen, whole_));
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    // A mode set inside a group ends with it: in (a(?i)b)c the last letter is case-sensitive
    // again.
    flags_ = f.saved_flags;
    Node inner = FinishFrame(f);
    if (!f.capture) {
      // A non-capturing group leaves no node of its own. Its content goes in as one item, so a
      // repetition after (?:ab) applies to both letters.
      Push(std::move(inner));
      return {};
    }
    Node c = Make(Op::kCapture);
    c->cap = f.cap;
    c->name = std::move(f.name);
    c->sub.push_back(std::move(inner));
    Push(std::move(c));
    return {};
  }

  Result<std::string_view> Repeat(Op op, int min, int max, std::string_view before,
                                  std::string_view after, std::string_view last_repeat) {
    bool lazy = false;
    if (!after.empty() && after[0] == '?') {
      after.remove_prefix(1);
      lazy = true;
    }
    if (!last_repeat.empty()) {
      // Stacked repetition operators (a**) are refused, not doubled.
      return Fail(ParseError(kErrInvalidRepeatOp,
                             last_repeat.substr(0, last_repeat.size() - after.size())));
    }
    auto& items = frames_.back().items;
    if (items.empty()) {
      return Fail(
          ParseError(kErrMissingRepeatArgument, before.substr(0, before.size() - after.size())));
    }
    Node r = Make(op);
    r->min = min;
    r->max = max;
    // (?U) swaps the meaning of the mark: under it a* is non-greedy and a*? greedy.
    r->non_greedy = lazy != ((flags_ & kFlagNonGreedy) != 0);
    r->sub.push_back(std::move(items.back()));
    items.back() = std::move(r);
    return after;
  }

  // "{n}", "{n,}" or "{n,m}" at the start of `s`; false when it is none of these.
  static bool ParseRepeat(std::string_view s, int& min, int& max, std::string_view& rest) {
    if (s.empty() || s[0] != '{') return false;
    s.remove_prefix(1);
    if (!ParseInt(s, min)) return false;
    if (s.empty()) return false;
    if (s[0] != ',') {
      max = min;
    } else {
      s.remove_prefix(1);
      if (s.empty()) return false;
      if (s[0] == '}') {
        // -1 stands for no upper bound; a number too large also reads as -1, so the branch below
        // marks min instead to tell the two apart.
        max = -1;
      } else if (!ParseInt(s, max)) {
        return false;
      } else if (max < 0) {
        min = -1;  // too large
      }
    }
    if (s.empty() || s[0] != '}') return false;
    rest = s.substr(1);
    return true;
  }

  // Decimal digits without a leading zero; -1 when the number is too large.
  static bool ParseInt(std::string_view& s, int& out) {
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    // A leading zero makes {01} no repetition at all, so the caller reads the brace as a literal.
    if (s.size() >= 2 && s[0] == '0' && s[1] >= '0' && s[1] <= '9') return false;
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    std::string_view digits = s.substr(0, i);
    s.remove_prefix(i);
    // Seven digits at most reach the loop below, so the sum fits in an int; {100000000} gets -1.
    if (digits.size() >= 8) {
      out = -1;
      return true;
    }
    out = 0;
    for (char c : digits) out = out * 10 + (c - '0');
    return true;
  }

  Result<std::string_view> PerlFlags(std::string_view s) {
    std::string_view t = s;
    // Named captures: (?P<name>re) and (?<name>re).
    if ((t.size() > 4 && t[2] == 'P' && t[3] == '<') || (t.size() > 3 && t[2] == '<')) {
      // For (?P<year> the name starts at 4 and the > is at 8, so substr takes the four letters
      // between them.
      size_t begin = t[2] == '<' ? 3 : 4;
      size_t end = t.find('>');
      if (end == std::string_view::npos) {
        std::string_view probe = t;
        while (!probe.empty()) VORN_TRY(NextRune(probe));
        return Fail(ParseError(kErrInvalidNamedCapture, s));
      }
      std::string_view capture = t.substr(0, end + 1);
      std::string_view name = t.substr(begin, end - begin);
      std::string_view probe = name;
      while (!probe.empty()) VORN_TRY(NextRune(probe));
      bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || IsAlnum(static_cast<unsigned char>(c));
      });
      if (!valid) return Fail(ParseError(kErrInvalidNamedCapture, capture));
      if (!names_.insert(std::string(name)).second) {
        return Fail(ParseError(kErrDuplicateName, name));
      }
      VORN_TRY(OpenGroup(true, std::string(name)));
      return t.substr(end + 1);
    }

    t.remove_prefix(2);
    // Starts from the current modes, so letters that are not mentioned keep their state; flags_
    // itself changes only once the whole group has been read without error.
    uint16_t flags = flags_;
    bool negated = false;
    bool saw_flag = false;
    while (!t.empty()) {
      VORN_ASSIGN_OR_RETURN(char32_t c, NextRune(t));
      switch (c) {
        case 'i':
        case 'm':
        case 's':
        case 'U': {
          uint16_t bit = c == 'i'   ? kFlagFoldCase
                         : c == 'm' ? kFlagOneLine
                         : c == 's' ? kFlagDotNL
                                    : kFlagNonGreedy;
          // "m" turns the one-line mode off; the others turn their mode on.
          bool set = (c == 'm') == negated;
          flags = set ? (flags | bit) : (flags & ~bit);
          saw_flag = true;
          continue;
        }
        case '-':
          if (negated) break;
          negated = true;
          // Reset so that a letter must follow the minus: (?i-) is refused.
          saw_flag = false;
          continue;
        case ':':
        case ')':
          if (negated && !saw_flag) break;
          // OpenGroup saves flags_ as the modes to restore, so it has to run before the new ones
          // are stored. With ) no frame is opened, and the modes last to the end of the enclosing
          // group.
          if (c == ':') VORN_TRY(OpenGroup(false, ""));
          flags_ = flags;
          return t;
        default:
          break;
      }
      // A break inside the switch means bad syntax; this one leaves the loop for the error below,
      // where (?x) is quoted as (?x with the bad letter included.
      break;
    }
    return Fail(ParseError(kErrInvalidPerlOp, s.substr(0, s.size() - t.size())));
  }

  Result<std::string_view> Backslash(std::string_view t) {
    if (t.size() >= 2) {
      // These escapes are known only outside brackets. In a class the same letters go straight to
      // Escape, which refuses them, so [\b] is an error.
      switch (t[1]) {
        case 'A':
          Push(Make(Op::kBeginText));
          return t.substr(2);
        case 'b':
          Push(Make(Op::kWordBoundary));
          return t.substr(2);
        case 'B':
          Push(Make(Op::kNoWordBoundary));
          return t.substr(2);
        case 'C':
          return Fail(ParseError(kErrInvalidEscape, t.substr(0, 2)));
        case 'Q': {
          std::string_view lit = t.substr(2);
          size_t end = lit.find("\\E");
          // Without a closing \E the quote runs to the end of the pattern and rest stays empty.
          // Each character is pushed by itself, so a repetition after \Qab\E applies to b alone.
          std::string_view rest;
          if (end != std::string_view::npos) {
            rest = lit.substr(end + 2);
            lit = lit.substr(0, end);
          }
          while (!lit.empty()) {
            VORN_ASSIGN_OR_RETURN(char32_t c, NextRune(lit));
            Literal(c);
          }
          return rest;
        }
        case 'z':
          Push(Make(Op::kEndText));
          return t.substr(2);
        default:
          break;
      }
    }
    bool fold = (flags_ & kFlagFoldCase) != 0;
    if (t.size() >= 2 && (t[1] == 'p' || t[1] == 'P')) {
      Ranges r;
      VORN_ASSIGN_OR_RETURN(t, UnicodeClass(t, r));
      PushClass(std::move(r), fold);
      return t;
    }
    if (Ranges r; PerlClass(t, r)) {
      PushClass(std::move(r), fold);
      return t;
    }
    VORN_ASSIGN_OR_RETURN(char32_t c, Escape(t));
    Literal(c);
    return t;
  }

  // \d \D \s \S \w \W at the start of `t`: adds the class and consumes it.
  static bool PerlClass(std::string_view& t, Ranges& r) {
    if (t.size() < 2 || t[0] != '\\') return false;
    char c = t[1];
    // Setting bit 0x20 maps D, S and W to lower case; a letter changed by it was upper case and
    // asks for the complement.
    char lower = static_cast<char>(c | 0x20);
    if (lower != 'd' && lower != 's' && lower != 'w') return false;
    std::string name = {'\\', lower};
    for (const auto& nc : PerlClasses()) {
      if (nc.name == name) AddRanges(r, nc.ranges, c != lower);
    }
    t.remove_prefix(2);
    return true;
  }

  // \pX, \p{Name}, \p{^Name}, \PX, \P{Name}.
  Result<std::string_view> UnicodeClass(std::string_view s, Ranges& r) {
    bool negate = s[1] == 'P';
    std::string_view t = s.substr(2);
    std::string_view seq;
    std::string_view name;
    if (t.empty()) return Fail(ParseError(kErrInvalidCharRange, s));
    VORN_ASSIGN_OR_RETURN(char32_t c, NextRune(t));
    if (c != '{') {
      seq = s.substr(0, s.size() - t.size());
      name = seq.substr(2);
    } else {
      size_t end = s.find('}');
      if (end == std::string_view::npos) {
        std::string_view probe = s;
        while (!probe.empty()) VORN_TRY(NextRune(probe));
        return Fail(ParseError(kErrInvalidCharRange, s));
      }
      seq = s.substr(0, end + 1);
      t = s.substr(end + 1);
      name = s.substr(3, end - 3);
      std::string_view probe = name;
      while (!probe.empty()) VORN_TRY(NextRune(probe));
    }
    if (!name.empty() && name[0] == '^') {
      // The two signs cancel out: \P{^Greek} is the same as \p{Greek}.
      negate = !negate;
      name.remove_prefix(1);
    }
    auto table = UnicodeTable(name);
    if (!table) return Fail(ParseError(kErrInvalidCharRange, seq));
    AddRanges(r, *table, negate);
    return t;
  }

  // One escaped character; `t` starts at the backslash.
  Result<char32_t> Escape(std::string_view& t) {
    // The start is kept for error texts: bad() quotes from here up to where t stands at the moment
    // of the call.
    std::string_view s = t;
    t.remove_prefix(1);
    if (t.empty()) return Fail(ParseError(kErrTrailingBackslash, ""));
    VORN_ASSIGN_OR_RETURN(char32_t c, NextRune(t));
    auto bad = [&] {
      return Fail(ParseError(kErrInvalidEscape, s.substr(0, s.size() - t.size())));
    };
    switch (c) {
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
        // A lone non-zero digit would be a back-reference, which is not supported.
        if (t.empty() || t[0] < '0' || t[0] > '7') return bad();
        [[fallthrough]];
      case '0': {
        char32_t r = c - '0';
        // Up to three octal digits count in all: \101 gives 1, 8, 65, the letter A. \0 may stand
        // alone.
        for (int i = 1; i < 3; ++i) {
          if (t.empty() || t[0] < '0' || t[0] > '7') break;
          r = r * 8 + static_cast<char32_t>(t[0] - '0');
          t.remove_prefix(1);
        }
        return r;
      }
      case 'x': {
        if (t.empty()) return bad();
        VORN_ASSIGN_OR_RETURN(char32_t d, NextRune(t));
        if (d == '{') {
          int nhex = 0;
          char32_t r = 0;
          for (;;) {
            if (t.empty()) return bad();
            VORN_ASSIGN_OR_RETURN(char32_t h, NextRune(t));
            if (h == '}') break;
            int v = Unhex(h);
            if (v < 0) return bad();
            r = r * 16 + static_cast<char32_t>(v);
            // Checked after each digit, so r cannot overflow however many digits follow; leading
            // zeros are allowed.
            if (r > kMaxRune) return bad();
            ++nhex;
          }
          if (nhex == 0) return bad();
          return r;
        }
        // When two characters are there, both are read before either is judged, so the error
        // quotes the full pair. \x41 gives 4 * 16 + 1 = 65.
        int x = Unhex(d);
        if (t.empty()) return bad();
        VORN_ASSIGN_OR_RETURN(char32_t e, NextRune(t));
        int y = Unhex(e);
        if (x < 0 || y < 0) return bad();
        return static_cast<char32_t>(x * 16 + y);
      }
      case 'a':
        return U'\a';
      case 'f':
        return U'\f';
      case 'n':
        return U'\n';
      case 'r':
        return U'\r';
      case 't':
        return U'\t';
      case 'v':
        return U'\v';
      default:
        // Escaped punctuation stands for itself; letters and digits without a meaning are errors.
        if (c < 0x80 && !IsAlnum(c)) return c;
        return bad();
    }
  }

  // "[...]" at the start of `s`.
  Result<std::string_view> ParseClass(std::string_view s) {
    std::string_view t = s.substr(1);
    Ranges r;
    bool negate = false;
    if (!t.empty() && t[0] == '^') {
      negate = true;
      t.remove_prefix(1);
    }
    bool first = true;
    // A ] right after [ or [^ is a literal, so []a] holds ] and a. The empty case enters the loop
    // on purpose, to be reported as a missing bracket.
    while (t.empty() || t[0] != ']' || first) {
      first = false;
      if (t.empty()) return Fail(ParseError(kErrMissingBracket, s));
      // POSIX classes: [:alpha:], [:^alpha:].
      if (t.size() > 2 && t[0] == '[' && t[1] == ':') {
        size_t end = t.find(":]", 2);
        // Without a closing :] the [ is read as an ordinary character further down.
        if (end != std::string_view::npos) {
          std::string_view whole = t.substr(0, end + 2);
          std::string_view name = t.substr(2, end - 2);
          bool neg = !name.empty() && name[0] == '^';
          if (neg) name.remove_prefix(1);
          const NamedRanges* found = nullptr;
          for (const auto& nc : PosixClasses()) {
            if (nc.name == name) found = &nc;
          }
          if (found == nullptr) return Fail(ParseError(kErrInvalidCharRange, whole));
          AddRanges(r, found->ranges, neg);
          t.remove_prefix(whole.size());
          continue;
        }
      }
      if (t.size() > 2 && t[0] == '\\' && (t[1] == 'p' || t[1] == 'P')) {
        VORN_ASSIGN_OR_RETURN(t, UnicodeClass(t, r));
        continue;
      }
      if (PerlClass(t, r)) continue;
      // Kept to quote a bad range: [z-a] reports z-a.
      std::string_view range_start = t;
      VORN_ASSIGN_OR_RETURN(char32_t lo, ClassChar(t, s));
      char32_t hi = lo;
      // "[a-]" is a and "-".
      if (t.size() >= 2 && t[0] == '-' && t[1] != ']') {
        t.remove_prefix(1);
        // The upper end must be a single character: in [a-\d] Escape refuses the d.
        VORN_ASSIGN_OR_RETURN(hi, ClassChar(t, s));
        if (hi < lo) {
          return Fail(ParseError(kErrInvalidCharRange,
                                 range_start.substr(0, range_start.size() - t.size())));
        }
      }
      r.emplace_back(lo, hi);
    }
    t.remove_prefix(1);  // "]"
    // Folding and negation apply once to the whole collected class, while a \D or [:^alpha:]
    // inside it was already complemented when it was added.
    PushClass(std::move(r), (flags_ & kFlagFoldCase) != 0, negate);
    return t;
  }

  Result<char32_t> ClassChar(std::string_view& t, std::string_view whole_class) {
    if (t.empty()) return Fail(ParseError(kErrMissingBracket, whole_class));
    if (t[0] == '\\') return Escape(t);
    return NextRune(t);
  }

  std::string_view whole_;
  uint16_t flags_ = kFlagOneLine;
  std::vector<Frame> frames_;
  int num_cap_ = 0;
  std::set<std::string> names_;
};

// Writes the tree as nested names with braces: a(b|c)* becomes cat{lit{a} star{cap{alt{lit{b}
// lit{c}}}}}. Only concatenations and alternations put spaces between their children; the other
// nodes with children get a single one from the parser.
void DumpTo(std::string& out, const Regexp& re) {
  auto subs = [&] {
    for (size_t i = 0; i < re.sub.size(); ++i) {
      if (i > 0 && (re.op == Op::kConcat || re.op == Op::kAlternate)) out += ' ';
      DumpTo(out, *re.sub[i]);
    }
  };
  // Prefix for the non-greedy forms: a{2,}? is written nrep{2,-1 lit{a}}.
  const char* lazy = re.non_greedy ? "n" : "";
  switch (re.op) {
    case Op::kNoMatch:
      out += "no{}";
      return;
    case Op::kEmptyMatch:
      out += "emp{}";
      return;
    case Op::kLiteral:
      out += re.fold_case ? "litfold{" : "lit{";
      // \x{D800} passes the parser, but surrogates have no UTF-8 form, so the replacement
      // character is written for them.
      for (char32_t c : re.runes) utf8::Append(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
      out += '}';
      return;
    case Op::kCharClass:
      out += re.fold_case ? "ccfold{" : "cc{";
      for (size_t i = 0; i + 1 < re.runes.size(); i += 2) {
        if (i > 0) out += ' ';
        if (re.runes[i] == re.runes[i + 1]) {
          out += fmt::format("{:#x}", static_cast<uint32_t>(re.runes[i]));
        } else {
          out += fmt::format("{:#x}-{:#x}", static_cast<uint32_t>(re.runes[i]),
                             static_cast<uint32_t>(re.runes[i + 1]));
        }
      }
      out += '}';
      return;
    case Op::kAnyCharNotNL:
      out += "dnl{}";
      return;
    case Op::kAnyChar:
      out += "dot{}";
      return;
    case Op::kBeginLine:
      out += "bol{}";
      return;
    case Op::kEndLine:
      out += "eol{}";
      return;
    case Op::kBeginText:
      out += "bot{}";
      return;
    case Op::kEndText:
      out += "eot{}";
      return;
    case Op::kWordBoundary:
      out += "wb{}";
      return;
    case Op::kNoWordBoundary:
      out += "nwb{}";
      return;
    case Op::kCapture:
      out += "cap{";
      if (!re.name.empty()) out += re.name + ":";
      subs();
      out += '}';
      return;
    case Op::kStar:
      out += fmt::format("{}star{{", lazy);
      subs();
      out += '}';
      return;
    case Op::kPlus:
      out += fmt::format("{}plus{{", lazy);
      subs();
      out += '}';
      return;
    case Op::kQuest:
      out += fmt::format("{}que{{", lazy);
      subs();
      out += '}';
      return;
    case Op::kRepeat:
      out += fmt::format("{}rep{{{},{} ", lazy, re.min, re.max);
      subs();
      out += '}';
      return;
    case Op::kConcat:
      out += "cat{";
      subs();
      out += '}';
      return;
    case Op::kAlternate:
      out += "alt{";
      subs();
      out += '}';
      return;
  }
}

}  // namespace

// Each call gets a fresh Parser, so modes, group numbers and the set of names start anew.
Result<std::unique_ptr<Regexp>> Parse(std::string_view pattern) {
  Parser p(pattern);
  return p.Run();
}

std::string Dump(const Regexp& re) {
  std::string out;
  DumpTo(out, re);
  return out;
}

}  // namespace vorn::regexsyntax
