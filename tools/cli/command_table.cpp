/*
 * Parses a command line against a Table and renders its usage and help text; none of these
 * functions keep state, and every Command pointer they return points into table.commands, so the
 * table must outlive any Invocation. Parse first separates option tokens from plain words, looking
 * each option up across the whole table because it may come before the command. It then handles a
 * leading `help`, resolves the command as the longest leading run of words that equals a command
 * path, and only then checks that each option belongs to that command and that the argument count
 * fits the synopsis. CommandsUnder serves both the error messages and the help listing.
 */
#include "tools/cli/command_table.h"

#include <algorithm>
#include <sstream>

#include "config/text.h"

namespace mw::cli {
namespace {

// Splits on any run of whitespace, so doubled spaces give no empty words and empty text gives an
// empty vector.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Exact match on the name. The pointer refers into the given vector and is null when no option has
// that name.
const Option* FindOption(const std::vector<Option>& options, std::string_view name) {
  const auto it = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
  return it == options.end() ? nullptr : &*it;
}

// Any option of the table by name: the global ones, then every command's.
const Option* AnyOption(const Table& table, std::string_view name) {
  // Global options are searched first, so a name defined both globally and by a command resolves
  // to the global entry, and its value rule applies.
  if (const Option* o = FindOption(table.global_options, name)) return o;
  for (const Command& c : table.commands)
    if (const Option* o = FindOption(c.options, name)) return o;
  return nullptr;
}

// Joins the first count words with single spaces and compares the result to path; for example
// {"profile","rename","a"} with count 2 gives "profile rename". The caller must keep count at or
// below words.size().
bool StartsWithPath(const std::vector<std::string>& words, std::size_t count, std::string_view path) {
  return path == [&] {
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) joined += (i ? " " : "") + words[i];
    return joined;
  }();
}

// The command whose path is the longest run of leading words, and the length of that run.
std::pair<const Command*, std::size_t> Resolve(const Table& table, const std::vector<std::string>& words) {
  const Command* best = nullptr;
  std::size_t best_length = 0;
  for (const Command& c : table.commands) {
    const std::size_t length = Split(c.path).size();
    // The strict > keeps the longest match: for the words "profile rename x", the path "profile
    // rename" (length 2) beats the path "profile" (length 1). Between equal lengths the earlier
    // command stays. When nothing matches, the result is {nullptr, 0}.
    if (length <= words.size() && length > best_length && StartsWithPath(words, length, c.path))
      best = &c, best_length = length;
  }
  return {best, best_length};
}

std::string Join(const std::vector<std::string>& words, std::size_t count) {
  std::string out;
  // Stops at words.size(), so a count past the end is harmless.
  for (std::size_t i = 0; i < count && i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out;
}

// Gives "[--dir DIR]" for an option that takes a value and "[--json]" for a flag.
std::string OptionSynopsis(const Option& o) { return "[" + o.name + (o.value.empty() ? "" : " " + o.value) + "]"; }

// Help paragraphs indented for the terminal.
std::string Indented(std::string_view text, std::string_view indent) {
  std::string out;
  std::istringstream in{std::string(text)};
  // Blank lines stay blank instead of getting trailing indent, and every line, including the last,
  // ends with a newline.
  for (std::string line; std::getline(in, line);) out += line.empty() ? "\n" : std::string(indent) + line + "\n";
  return out;
}

}  // namespace

// Tells a flag that was given (an empty string) apart from an option that is absent (nullopt).
std::optional<std::string> Invocation::Value(const std::string& option) const {
  const auto it = options.find(option);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SynopsisWords(std::string_view synopsis) {
  std::vector<std::string> words;
  for (std::string w : Split(synopsis)) {
    // Brackets are removed before the "..." suffix, so "[FILE...]" becomes "FILE..." and then
    // "FILE".
    w.erase(std::remove_if(w.begin(), w.end(), [](char c) { return c == '[' || c == ']'; }), w.end());
    if (w.ends_with("...")) w.resize(w.size() - 3);
    words.push_back(w);
  }
  return words;
}

// Required words raise min, and each word raises max until some word ends in "...", which sets max
// to -1 for good. For example "FILE [FOLDER]" gives {1, 2}, "WORD..." gives {1, -1}, "[WORD...]"
// gives {0, -1}, and an empty synopsis gives {0, 0}.
Arity ArityOf(std::string_view synopsis) {
  Arity arity;
  for (const std::string& w : Split(synopsis)) {
    if (w.ends_with("...") || w.ends_with("...]")) {
      if (!w.starts_with("[")) ++arity.min;
      arity.max = -1;
      continue;
    }
    if (!w.starts_with("[")) ++arity.min;
    if (arity.max >= 0) ++arity.max;
  }
  return arity;
}

Result<Invocation> Parse(const Table& table, std::span<const std::string> args) {
  Invocation inv;
  std::vector<std::string> words;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A token is a plain word when it comes after "--", does not start with '-', is a lone "-", or
    // is a single-dash token other than "-h". So "-3" and "-x" both become words, and only
    // double-dash tokens and "-h" are looked up as options.
    if (options_end || !a.starts_with("-") || a == "-" || (a.size() > 1 && a[1] != '-' && a != "-h")) {
      words.push_back(a);  // "-3" is a number, not an option
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      inv.help = true;
      continue;
    }
    // "--dir=/tmp" splits at the first '=' into name "--dir"; without '=', npos keeps the whole
    // token as the name.
    const auto equals = a.find('=');
    const std::string name = a.substr(0, equals);
    const Option* option = AnyOption(table, name);
    if (!option) {
      std::vector<std::string> names;
      for (const Option& o : table.global_options) names.push_back(o.name);
      for (const Command& c : table.commands)
        for (const Option& o : c.options) names.push_back(o.name);
      names.push_back("--help");
      return Error{"unknown option " + name + DidYouMean(name, names)};
    }
    std::string value;
    // A value-taking option uses the text after '=' (which may be empty) or else consumes the next
    // argument, even one that starts with '-'.
    if (!option->value.empty()) {
      if (equals != std::string::npos)
        value = a.substr(equals + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      else
        return Error{name + " needs a value (" + option->value + ")"};
    } else if (equals != std::string::npos) {
      return Error{name + " takes no value"};
    }
    // A repeated option is refused even when both values are the same.
    if (inv.options.contains(name)) return Error{name + " is given twice"};
    inv.options[name] = value;
  }
  // A leading `help` word means the same as --help; only the first word is checked.
  if (!words.empty() && words[0] == "help") {
    inv.help = true;
    words.erase(words.begin());
  }
  const auto [command, length] = Resolve(table, words);
  // Help needs the words to be exactly a command path. Otherwise they must be a group prefix of
  // some command: "apply x --help" resolves "apply" with length 1 of 2, becomes topic "apply x",
  // matches no command, and is an error. With no words at all, the plain overview is returned.
  if (inv.help) {
    // Help names a command exactly, or a group of commands by their leading words.
    if (command && length == words.size()) {
      inv.command = command;
    } else if (!words.empty()) {
      inv.help_topic = Join(words, words.size());
      if (CommandsUnder(table, inv.help_topic).empty()) return Error{"there is no command " + inv.help_topic};
    }
    return inv;
  }
  if (words.empty()) return Error{"no command given"};
  if (!command) {
    // The longest run of leading words that starts some command says what was expected.
    std::size_t known = 0;
    while (known < words.size() && !CommandsUnder(table, Join(words, known + 1)).empty()) ++known;
    // Collects word number `at` of each command path whose first `at` words equal the given ones;
    // with at == 0 it takes every command's first word. Duplicates are kept.
    const auto next_words = [&](std::size_t at) {
      std::vector<std::string> next;
      for (const Command& c : table.commands)
        if (const auto w = Split(c.path); w.size() > at && (at == 0 || Join(w, at) == Join(words, at))) next.push_back(w[at]);
      return next;
    };
    if (known == 0) return Error{"unknown command " + words[0] + DidYouMean(words[0], next_words(0))};
    const std::string group = Join(words, known);
    std::string expected;
    // Every command under the group has a path longer than known words, because a path equal to
    // the group would have been resolved above, so indexing [known] stays in range. The search for
    // " next," keeps each word once, and pop_back drops the final comma.
    for (const Command* c : CommandsUnder(table, group)) {
      const auto next = Split(c->path)[known];
      if (expected.find(" " + next + ",") == std::string::npos) expected += " " + next + ",";
    }
    expected.pop_back();
    if (known < words.size())
      if (const auto closest = Closest(words[known], next_words(known)))
        return Error{"unknown command " + Join(words, known + 1) + " (did you mean " + group + " " + *closest + "?)"};
    // known equal to words.size() means the words only name a group, for example "profile" alone,
    // which gives "profile needs a command (profile takes list, add)".
    const std::string what = known < words.size() ? "unknown command " + Join(words, known + 1) : group + " needs a command";
    return Error{what + " (" + group + " takes" + expected + ")"};
  }
  inv.command = command;
  // Arguments are whatever words follow the command path. Options may sit anywhere among them
  // because they were removed earlier.
  inv.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(length), words.end());
  // Options were accepted from any command while parsing; here each must be global or belong to
  // the resolved command.
  for (const auto& [name, value] : inv.options)
    if (!FindOption(table.global_options, name) && !FindOption(command->options, name))
      return Error{command->path + " does not take " + name};
  const Arity arity = ArityOf(command->arguments);
  const int given = static_cast<int>(inv.arguments.size());
  if (given < arity.min) return Error{command->path + " needs " + command->arguments};
  // The message names the first extra argument: with max 2 and three given, it quotes
  // arguments[2].
  if (arity.max >= 0 && given > arity.max)
    return Error{"too many arguments for " + command->path + " (from \"" + inv.arguments[static_cast<std::size_t>(arity.max)] +
                 "\" on)"};
  return inv;
}

std::vector<const Command*> CommandsUnder(const Table& table, std::string_view prefix) {
  std::vector<const Command*> out;
  for (const Command& c : table.commands)
    if (prefix.empty() || c.path == prefix || c.path.starts_with(std::string(prefix) + " ")) out.push_back(&c);
  return out;
}

std::string UsageLine(const Table& table, const Command& command) {
  std::string line = "usage: " + table.program;
  for (const Option& o : table.global_options) line += " " + OptionSynopsis(o);
  line += " " + command.path;
  if (!command.arguments.empty()) line += " " + command.arguments;
  for (const Option& o : command.options) line += " " + OptionSynopsis(o);
  return line;
}

// When a command is given, the topic is ignored and that command's usage, summary, help and
// options are rendered.
std::string HelpText(const Table& table, const Command* command, std::string_view topic) {
  std::string out;
  if (command) {
    out = UsageLine(table, *command) + "\n\n" + command->summary + "\n";
    if (!command->help.empty()) out += "\n" + command->help + (command->help.ends_with("\n") ? "" : "\n");
    if (!command->options.empty()) out += "\noptions:\n";
    for (const Option& o : command->options)
      out += "  " + o.name + (o.value.empty() ? "" : " " + o.value) + "\n" + Indented(o.help, "      ");
    return out;
  }
  const auto commands = CommandsUnder(table, topic);
  std::string globals;
  for (const Option& o : table.global_options) globals += " " + OptionSynopsis(o);
  out = "usage: " + table.program + globals + " COMMAND [ARGUMENTS]\n";
  if (topic.empty()) out += "\n" + table.description + (table.description.ends_with("\n") ? "" : "\n");
  out += "\ncommands:\n";
  std::size_t width = 0;
  // The widest "path arguments" sets the column, so all summaries line up after two spaces of gap.
  for (const Command* c : commands) width = std::max(width, (c->path + " " + c->arguments).size());
  for (const Command* c : commands) {
    std::string head = c->path + (c->arguments.empty() ? "" : " " + c->arguments);
    head.resize(std::max(head.size(), width), ' ');
    out += "  " + head + "  " + c->summary + "\n";
  }
  // The description and global options appear only in the full overview, not in a topic's listing.
  if (topic.empty()) {
    out += "\noptions:\n";
    for (const Option& o : table.global_options)
      out += "  " + o.name + (o.value.empty() ? "" : " " + o.value) + "\n" + Indented(o.help, "      ");
  }
  out += "\n`" + table.program + " help COMMAND` tells more about one command.\n";
  return out;
}

}  // namespace mw::cli
