// A command-line flag parser in the manner of single-dash long flags: "-name value", "-name=value",
// two dashes work as well, "-h"/"-help" asks for the usage, "--" ends the flags.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::flags {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // A text flag; `*target` receives the value (and holds `def` until then).
  void String(std::string name, std::string* target, std::string def, std::string usage);

  enum class Outcome { kOk, kHelp, kError };
  // Parses `args` (without the program name). On kHelp the usage has been written to `err`; on
  // kError the parser's message and the usage.
  Outcome Parse(const std::vector<std::string>& args, std::string& err);
  // "Usage of PROGRAM:\n" and one entry per flag, sorted by name.
  std::string Usage() const;
  const std::vector<std::string>& Rest() const { return rest_; }

 private:
  struct Flag {
    std::string* target;
    std::string def, usage;
  };
  std::string program_;
  std::map<std::string, Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace vorn::flags
