/*
 * Parses command-line arguments against a list of defined options and builds the usage text.
 * Definitions are appended to one list, which lookup searches and the usage text prints in the
 * same order, so they must be added before parsing. Parsing walks the arguments once from the
 * left; it ends early at the first non-option, at a help request or at the first error, and
 * reports the outcome through the returned result.
 */
#include "platform/flag/flag.h"

#include <fmt/format.h>

#include <optional>

namespace vd::flag {

std::string ParseResult::Value(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

namespace {

// The boolean texts that Go's strconv.ParseBool accepts, which shell scripts write.
std::optional<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

}  // namespace

void FlagSet::String(std::string name, std::string usage) {
  options_.push_back({std::move(name), std::move(usage), false});
}

void FlagSet::Bool(std::string name, std::string usage) {
  options_.push_back({std::move(name), std::move(usage), true});
}

const FlagSet::Option* FlagSet::find(std::string_view name) const {
  // With a name defined twice, the first definition is the one found.
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string FlagSet::Usage() const {
  std::string text = header_.empty() ? fmt::format("Usage of {}:\n", name_) : header_;
  for (const Option& option : options_) {
    std::string line = fmt::format("  -{}{}\n    \t", option.name, option.boolean ? "" : " string");
    for (char c : option.usage) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    text += line + "\n";
  }
  return text;
}

ParseResult FlagSet::Parse(std::span<const std::string> args) const {
  ParseResult result;
  auto fail = [&](std::string message) {
    // Values read before the error stay in the result, so callers must look at the outcome first.
    result.outcome = ParseResult::Outcome::kError;
    result.output = message + "\n" + Usage();
    return result;
  };

  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {
      ++i;  // "--" ends the options and is not itself kept
      break;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(fmt::format("bad flag syntax: {}", arg));
    }
    // From here i points at the argument after the option, where a separate value would stand.
    ++i;

    std::string_view value;
    bool has_value = false;
    // Splits at the first =, so config=a=b gives the name config and the value a=b.
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }

    const Option* option = find(name);
    // Help is recognised only after the lookup fails, so a defined h or help option takes
    // precedence.
    if (option == nullptr) {
      if (name == "h" || name == "help") {
        result.outcome = ParseResult::Outcome::kHelp;
        result.output = Usage();
        return result;
      }
      return fail(fmt::format("flag provided but not defined: -{}", name));
    }
    if (option->boolean) {
      std::optional<bool> on = has_value ? parseBool(value) : true;
      if (!on) {
        return fail(fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name));
      }
      result.values[option->name] = *on ? "true" : "false";
      continue;
    }
    if (!has_value) {
      if (i == args.size()) return fail(fmt::format("flag needs an argument: -{}", name));
      // Takes the argument unexamined, even when it begins with a dash: -config -x stores -x.
      value = args[i++];
    }
    result.values[option->name] = std::string(value);
  }
  // When the loop ran out of arguments, i equals args.size() and rest stays empty.
  result.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

}  // namespace vd::flag
