#include "internal/platform/flags/flags.hpp"

#include <fmt/format.h>

namespace vorn::flags {
namespace {

// A back-quoted word in the usage text names the value ("path to `file`" gives "file" and the
// usage without the quotes); otherwise a text flag's value is called "string".
void UnquoteUsage(const std::string& usage, std::string& name, std::string& text) {
  size_t open = usage.find('`');
  if (open != std::string::npos) {
    size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      name = usage.substr(open + 1, close - open - 1);
      text = usage.substr(0, open) + name + usage.substr(close + 1);
      return;
    }
  }
  name = "string";
  text = usage;
}

std::string ReplaceNewlines(const std::string& s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '\n') out += "    \t";
  }
  return out;
}

}  // namespace

void FlagSet::String(std::string name, std::string* target, std::string def, std::string usage) {
  *target = def;
  flags_[std::move(name)] = Flag{target, std::move(def), std::move(usage)};
}

std::string FlagSet::Usage() const {
  std::string out = program_.empty() ? "Usage:\n" : fmt::format("Usage of {}:\n", program_);
  for (const auto& [name, flag] : flags_) {
    std::string value_name, text;
    UnquoteUsage(flag.usage, value_name, text);
    std::string line = "  -" + name;
    if (!value_name.empty()) line += " " + value_name;
    // Only a one-letter flag without a value name keeps its usage on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += ReplaceNewlines(text);
    if (!flag.def.empty()) line += fmt::format(" (default {})", Quote(flag.def));
    out += line;
    out += "\n";
  }
  return out;
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args, std::string& err) {
  rest_.clear();
  size_t i = 0;
  auto fail = [&](const std::string& message) {
    err += message;
    err += "\n";
    err += Usage();
    return Outcome::kError;
  };
  while (i < args.size()) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;  // the first argument that is not a flag
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + s);
    }
    ++i;
    bool has_value = false;
    std::string value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      if (name == "help" || name == "h") {
        err += Usage();
        return Outcome::kHelp;
      }
      return fail("flag provided but not defined: -" + name);
    }
    if (!has_value) {
      if (i >= args.size()) return fail("flag needs an argument: -" + name);
      value = args[i++];  // the next argument is the value, whatever it looks like
    }
    *it->second.target = value;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kOk;
}

}  // namespace vorn::flags
