#pragma once
// A command-line program described as data: its commands (a path of words, the arguments,
// the options, the help), from which the parser, the help text, the bash completion and
// the manual page all follow, so none of them can miss a command.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"

namespace mw::cli {

struct Option {
  std::string name;   // "--json"
  std::string value;  // what it takes, "N|NAME"; empty for a flag
  std::string help;
};

struct Command {
  std::string path;       // "profile rename"
  std::string arguments;  // "PROFILE NAME": [WORD] may be left out, WORD... takes the rest
  std::vector<Option> options;
  std::string summary;  // one line
  std::string help;     // paragraphs; a line that starts with two spaces is shown as it is
};

// How bash completes an argument word (the upper-case words of the synopses, and option values).
struct Completion {
  std::string word;  // "FILE"
  enum Kind { kFiles, kFolders, kWords, kShell } kind = kWords;
  std::string words;  // kWords: the candidates, space separated; kShell: a command printing them
};

struct Section {
  std::string title;  // "EXIT STATUS"
  std::string text;   // paragraphs, as in Command::help
};

struct Table {
  std::string program;  // "mwctl"
  std::string summary;  // one line for NAME
  std::string description;
  std::vector<Option> global_options;
  std::vector<Command> commands;
  std::vector<Completion> completions;
  std::vector<Section> sections;  // after COMMANDS in the manual page
};

// What a command line asks for.
struct Invocation {
  const Command* command = nullptr;  // none for bare help
  std::vector<std::string> arguments;
  std::map<std::string, std::string> options;  // "--json" -> "" for a flag
  bool help = false;                           // --help, -h or `help [COMMAND]`
  std::string help_topic;                      // the words after `help` that name no single command

  bool Has(const std::string& option) const { return options.contains(option); }
  std::optional<std::string> Value(const std::string& option) const;
};

// Parses argv (without the program name). A bad command line is an error whose message
// says what is wrong; the caller prints it with the command's usage and exits 2.
Result<Invocation> Parse(const Table& table, std::span<const std::string> args);

// The argument counts a synopsis allows; max is -1 for "no limit".
struct Arity {
  int min = 0;
  int max = 0;
};
Arity ArityOf(std::string_view synopsis);
std::vector<std::string> SynopsisWords(std::string_view synopsis);  // "[FOLDER]" -> "FOLDER"

// "usage: mwctl [--dir DIR] profile rename PROFILE NAME [--json]"
std::string UsageLine(const Table& table, const Command& command);
// The overview (no command) or one command's help, for the terminal.
std::string HelpText(const Table& table, const Command* command, std::string_view topic = {});
// The commands under a path prefix ("profile" -> profile list, profile add, ...).
std::vector<const Command*> CommandsUnder(const Table& table, std::string_view prefix);

}  // namespace mw::cli
