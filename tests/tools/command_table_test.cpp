// The command table: what the parser makes of command lines, and the completion and manual
// page generated from a table.
#include "tools/cli/command_table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/test_support.h"
#include "tools/cli/docs.h"
#include "tools/cli/mwctl_table.h"

namespace mw::cli {
namespace {

// Builds the table the parser and generator tests share: the global `--dir DIR` option, one lone
// command (`list`) and two commands whose paths share the first word `item`, which makes `item` a
// group. `[COLOUR]` is an optional argument and `COLOUR...` one that repeats. The `item add`
// description holds an indented line between two plain ones.
Table SmallTable() {
  Table t;
  t.program = "frob";
  t.summary = "frobs things";
  t.description = "Frobs.";
  t.global_options = {{"--dir", "DIR", "where"}};
  // Each entry gives the path, the argument usage, the command's own options, the one-line summary
  // shown in group help, and the longer text.
  t.commands = {
      {"list", "", {{"--json", "", "as JSON"}}, "lists", ""},
      {"item add", "NAME [COLOUR]", {}, "adds an item", "Adds.\n  literal line\nmore."},
      {"item paint", "NAME COLOUR...", {{"--profile", "P", "which"}}, "paints", ""},
  };
  // Completions are keyed by placeholder name: `COLOUR` completes positional arguments written
  // that way, and `P` completes the value of `--profile`, whose value placeholder is `P`.
  t.completions = {{"COLOUR", Completion::kWords, "red green blue"}, {"P", Completion::kWords, "first second"}};
  // An extra section of the manual page; the manual test looks for its title in capitals.
  t.sections = {{"Exit status", "0 on success."}};
  return t;
}

// Runs `command` through `/bin/sh` and returns its standard output, read until `fread` returns 0.
// The exit status from `pclose` is dropped. A failed `popen` gives an empty string, so callers
// compare output and never status.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// What bash offers for the words typed so far (the last one may be empty).
std::string Complete(const std::filesystem::path& script, const std::vector<std::string>& words) {
  // The program itself is found on the PATH, as an installed one is.
  std::string line = "PATH='" + std::filesystem::path(MWCTL_PATH).parent_path().string() + "':$PATH; source '" +
                     script.string() + "'; COMP_WORDS=(";
  // Each word is single-quoted, so a blank inside a word stays part of it and an empty last word
  // still counts as a word.
  for (const std::string& w : words) line += "'" + w + "' ";
  // `COMP_CWORD` indexes the last word, so that word is the one being completed. `words` must
  // therefore hold at least the program name. The completion function is called as `_` plus the
  // program name, for example `_frob`. The printf puts a space after every reply, which is why
  // each expected string ends with a space.
  line += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; " + "_" + words[0] +
          "; printf '%s ' \"${COMPREPLY[@]}\"";
  // The line is written to a script and run with bash, because `popen` uses `sh`. `2>&1` folds any
  // bash error into the compared text, so an error fails the comparison instead of going unseen.
  test::TempDir dir;
  test::WriteText(dir / "run.sh", line);
  return Shell("bash " + (dir / "run.sh").string() + " 2>&1");
}

TEST(CommandTable, ParsesCommandLines) {
  const Table t = SmallTable();
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: parsed as path + arguments
    std::string path = {};
    std::vector<std::string> arguments = {};
  };
  // The successful cases show that global options may come before the command or among its
  // arguments, in either `--dir /x` or `--dir=/x` form. They also show that `-3` is an argument,
  // not an option, and that `--` ends option parsing so `--odd-name` is an argument. The error
  // cases give the exact message for each way a line can be wrong.
  const Case cases[] = {
      {{"list", "--json"}, "", "list", {}},
      {{"--dir", "/x", "item", "add", "a"}, "", "item add", {"a"}},
      {{"item", "add", "a", "--dir=/x", "red"}, "", "item add", {"a", "red"}},
      {{"item", "paint", "a", "-3", "blue", "--profile", "2"}, "", "item paint", {"a", "-3", "blue"}},
      {{"item", "add", "--", "--odd-name"}, "", "item add", {"--odd-name"}},
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"item"}, "item needs a command (item takes add, paint)"},
      {{"item", "fold"}, "unknown command item fold (item takes add, paint)"},
      {{"item", "add"}, "item add needs NAME [COLOUR]"},
      {{"item", "add", "a", "b", "c"}, "too many arguments for item add (from \"c\" on)"},
      {{"item", "paint", "a"}, "item paint needs NAME COLOUR..."},
      {{"list", "--profile", "1"}, "list does not take --profile"},
      {{"list", "--jsn"}, "unknown option --jsn (did you mean --json?)"},
      {{"list", "--json=1"}, "--json takes no value"},
      {{"list", "--dir"}, "--dir needs a value (DIR)"},
      {{"list", "--json", "--json"}, "--json is given twice"},
  };
  // An expected error checks only the message; otherwise the resolved command path and the
  // positional arguments, with options removed, must match.
  for (const Case& c : cases) {
    const auto inv = Parse(t, c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(inv) << c.error;
      EXPECT_EQ(inv.error(), c.error);
      continue;
    }
    // The parse error is streamed into the failure message, so a wrongly refused line shows why it
    // was refused.
    ASSERT_TRUE(inv) << c.path << ": " << inv.error();
    EXPECT_EQ(inv->command->path, c.path);
    EXPECT_EQ(inv->arguments, c.arguments);
  }
  // An option value given with `=` is kept, and `Value` returns it without the option name.
  const auto with_value = Parse(t, std::vector<std::string>{"item", "paint", "a", "red", "--profile=2"});
  ASSERT_TRUE(with_value);
  EXPECT_EQ(with_value->Value("--profile"), "2");
}

TEST(CommandTable, HelpNamesACommandOrAGroup) {
  const Table t = SmallTable();
  // `help` followed by a full path resolves to that command and sets the help flag instead of
  // running the command.
  const auto one = Parse(t, std::vector<std::string>{"help", "item", "add"});
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->help);
  EXPECT_EQ(one->command->path, "item add");
  // The usage line puts the global options between the program and the command path.
  EXPECT_TRUE(HelpText(t, one->command).starts_with("usage: frob [--dir DIR] item add NAME [COLOUR]\n"));
  // `--help` after a group name yields a help topic rather than a command. `HelpText` is then
  // called with a null command and that topic, and lists only that group's commands.
  const auto group = Parse(t, std::vector<std::string>{"item", "--help"});
  ASSERT_TRUE(group);
  EXPECT_EQ(group->help_topic, "item");
  const std::string text = HelpText(t, nullptr, group->help_topic);
  EXPECT_NE(text.find("item paint NAME COLOUR...  paints"), std::string::npos) << text;
  // `list` is outside the `item` group, so it must not appear in the group's help.
  EXPECT_EQ(text.find("list"), std::string::npos);
  // `help` with a name that is neither a command nor a group is a parse error.
  EXPECT_EQ(Parse(t, std::vector<std::string>{"help", "nothing"}).error(), "there is no command nothing");
}

TEST(CommandTable, ACommandInTheTableIsCompletedAndInTheManualPage) {
  Table t = SmallTable();
  // The command is added only to the table, so the completion script and the manual page below
  // must pick it up with no other change.
  t.commands.push_back({"item twist", "NAME", {}, "twists an item", "Twists it twice."});
  test::TempDir dir;
  test::WriteText(dir / "frob.bash", BashCompletion(t));
  test::WriteText(dir / "frob.1", ManPage(t, "Frob"));

  // At top level the replies are `help`, the group name `item` offered once for its three
  // commands, and the lone command `list`, in sorted order.
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", ""}), "help item list ");
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", "item", "t"}), "twist ");
  // `--dir /x` is stepped over as an option and its value before the command words are matched.
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", "--dir", "/x", "item", ""}), "add paint twist ");
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", "help", "it"}), "item ");
  // After `NAME`, the optional `[COLOUR]` position completes from the `COLOUR` word list: `g`
  // gives `green`.
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", "item", "add", "a", "g"}), "green ");
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", "item", "paint", "a", "red", "b"}), "blue ");  // COLOUR... repeats
  // The word after `--profile` completes from the `P` list, not as an argument.
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", "item", "paint", "--profile", "s"}), "second ");
  // A word beginning `--` gets the global options, `--help` and the command's own options.
  EXPECT_EQ(Complete(dir / "frob.bash", {"frob", "list", "--"}), "--dir --help --json ");

  // The page renders without a warning and shows the new command with its help.
  const std::string page = Shell("groff -man -Tutf8 -P-cbou -ww " + (dir / "frob.1").string() + " 2>&1");
  EXPECT_NE(page.find("frob item twist NAME"), std::string::npos) << page;
  EXPECT_NE(page.find("Twists it twice."), std::string::npos);
  EXPECT_NE(page.find("EXIT STATUS"), std::string::npos);
  EXPECT_EQ(page.find("warning"), std::string::npos) << page;
}

TEST(CommandTable, TheInstalledFilesAreThoseOfMwctlsTable) {
  // The build made them from the same table the program parses with.
  const std::string completion = [] {
    // Reads the whole generated completion file; a missing file reads as empty and fails the
    // comparison below.
    std::ifstream in(GENERATED_COMPLETION);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  EXPECT_EQ(completion, BashCompletion(MwctlTable()));
  std::ifstream manual(GENERATED_MANUAL);
  std::ostringstream page;
  page << manual.rdbuf();
  EXPECT_EQ(page.str(), ManPage(MwctlTable(), "Mousewright"));
  // Every command of the real table must have its own tagged paragraph in the page, with the path
  // in bold after `mwctl`.
  for (const Command& c : MwctlTable().commands) {
    std::string path = c.path;
    // Each `-` becomes `\-`, as roff writes a literal dash. After the insertion, `dash` points at
    // the backslash, so the next search starts at `dash + 2`, past the dash just escaped. Worked
    // example: `add-folder` becomes `add\-folder`.
    for (std::size_t dash = path.find('-'); dash != std::string::npos; dash = path.find('-', dash + 2)) path.insert(dash, "\\");
    EXPECT_NE(page.str().find(".TP\n\\fBmwctl " + path), std::string::npos) << path;
  }
  // A full field name completes to itself.
  EXPECT_EQ(Complete(GENERATED_COMPLETION, {"mwctl", "set", "dpi.current"}), "dpi.current ");
  // Subcommands of `profile` beginning `re` come back sorted.
  EXPECT_EQ(Complete(GENERATED_COMPLETION, {"mwctl", "profile", "re"}), "rename reset ");
  // Names come from the store the command line names.
  test::TempDir store;
  // A fresh store with only `Data.ini`; the two runs below must both exit 0 before completion is
  // asked for the names they created.
  std::filesystem::copy_file(DATA_INI_PATH, store / "Data.ini");
  ASSERT_EQ(std::system((std::string(MWCTL_PATH) + " --dir " + store.path().string() + " macro add-folder Fps >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((std::string(MWCTL_PATH) + " --dir " + store.path().string() + " macro add Fps/burst >/dev/null").c_str()), 0);
  // Profile names are read from the store given by `--dir` on the line being completed; this store
  // has only `Profile1`.
  EXPECT_EQ(Complete(GENERATED_COMPLETION, {"mwctl", "--dir", store.path().string(), "profile", "select", "P"}), "Profile1 ");
  EXPECT_EQ(Complete(GENERATED_COMPLETION, {"mwctl", "--dir", store.path().string(), "macro", "read", ""}), "Fps/burst ");
  // Completing the argument of `delete-folder` offers folder names, not macro paths.
  EXPECT_EQ(Complete(GENERATED_COMPLETION, {"mwctl", "--dir", store.path().string(), "macro", "delete-folder", ""}), "Fps ");
}

}  // namespace
}  // namespace mw::cli
