/*
 * Builds mwctl's single command table: the program's description, its global options, its
 * commands, argument completions and extra manual sections. The same table feeds the help, the
 * bash completion and the manual page. The field list comes from Fields() in two forms: FieldsText
 * pads it into the `get` help, and FieldsMarkdown makes a markdown table. WithFieldsMarkdown puts
 * that table between the README's marker lines, so the README and the help cannot drift apart.
 * MwctlTable builds the table once and hands out that same instance afterwards.
 */
#include "tools/cli/mwctl_table.h"

#include "core/fields.h"

namespace mw::cli {
namespace {

// Shared by every command that has a JSON form, so the option text is the same in all of them.
const Option kJson{"--json", "", "Prints JSON (one object, or one object a line for a stream) instead of text."};
const Option kProfile{"--profile", "PROFILE",
                      "The profile to read or change, by number (as `mwctl profile list` shows it, from 0) or by "
                      "name;\nthe current profile when left out."};

// Lines each field up as "  name  value", padded with spaces to column 34, then its help text. A
// head of 10 characters gets 24 spaces. A head of 34 characters or more still gets one space, so
// the two columns never run together.
std::string FieldsText() {
  std::string text;
  for (const Field& f : Fields()) {
    const std::string head = f.name + "  " + f.value;
    text += "  " + head + std::string(head.size() < 34 ? 34 - head.size() : 1, ' ') + f.help + "\n";
  }
  return text;
}

// A markdown cell: `|` would end it.
std::string Cell(std::string_view text) {
  // Only '|' is escaped, as "\|"; every other character, including a newline, is copied as it is.
  std::string out;
  for (char ch : text) out += ch == '|' ? std::string("\\|") : std::string(1, ch);
  return out;
}

// Command rows keep the order in which they are listed here. Each row gives the command words, its
// argument placeholders, its options, a one-line summary and a longer text.
Table Build() {
  Table t;
  t.program = "mwctl";
  t.summary = "read and change the mouse's settings, profiles and libraries from the shell";
  t.description =
      "mwctl does from the shell what the Mousewright window does: it reads and changes every setting of a\n"
      "profile, the profiles themselves and the macro and recoil-pattern libraries, writes a profile to the\n"
      "mouse, and reports what is attached. It works on the same store as the window, with the same checks\n"
      "and messages, and both may run at once.\n"
      "\n"
      "Changes land in the store at once; the mouse takes them with the next `mwctl apply` (or the window's\n"
      "Apply).";
  // Global options come before the command words. The `globals` array in the completion snippets
  // below carries --dir and its folder.
  t.global_options = {{"--dir", "DIR",
                       "The folder holding Data.ini and Data/ (default: beside the program, or the user's data\n"
                       "folder for an installed program). A folder that holds neither is refused (a mistyped\n"
                       "path makes no new store) unless --create is given."},
                      {"--create", "", "With --dir: makes a new store in DIR when it holds none."},
                      {"--wait", "SECONDS",
                       "How long a change waits while another program is changing the store (default 5); after a\n"
                       "second it says so. Then it gives up with exit code 5, and nothing was changed."}};
  // Appended after the global options only as a matter of order in this function; it continues the
  // same description text.
  t.description +=
      "\n\n"
      "Exit codes: 0 done; 1 refused or failed (the reason is on standard error, nothing was changed);\n"
      "2 bad usage; 3 the store cannot be read or is not a store; 4 no mouse is attached (apply: the\n"
      "profile is saved, not written to the mouse); 5 the store is busy (see --wait). `mwctl --version`\n"
      "prints the version.";
  // The `get` row appends FieldsText, so its help lists every field Fields() holds.
  t.commands = {
      {"status", "", {kJson}, "device backend, connection, firmware version, current profile",
       "Also the mouse description in use with every problem found in it (and what is assumed\n"
       "instead), and the store location. Exits 0 when the store loads, whether or not a mouse is\n"
       "connected."},
      {"apply", "", {{"--trace", "", "Prints every transfer and wait, one a line (formats below)."}},
       "write the current profile to the mouse and save the store",
       "Writes the current profile to the mouse (the state sync first, then every setting, the button table\n"
       "and the macro blocks) and saves the store. Progress goes to standard error. With --trace every transfer\n"
       "and wait is printed on standard output, one a line, in order:\n"
       "  SET <16 hex>                 a command (feature report)\n"
       "  GET <16 hex out> <16 hex in> a read, or GET <16 hex out> FAIL when it failed\n"
       "  OUT <64 hex>                 a payload (output report)\n"
       "  WAIT <ms>                    a pause\n"
       "A failed SET or OUT ends in \" FAIL\". Through the real mouse a read also shows the byte the\n"
       "device put in front of its reply (\" lead=00\"), and a reply of the wrong length is refused\n"
       "with its length (\"GET <out> FAIL (8 bytes, 9 expected)\"); nothing is written back from it.\n"
       "An unplugged mouse stops the apply, which then says so. Where the mouse gets less than the\n"
       "profile (a macro cut to fit its block, DPI levels of an unknown sensor) a note says so on\n"
       "standard error. Exits 0 when every transfer reached the mouse and the store was saved."},
      {"get", "[FIELD...]", {kProfile, kJson}, "print settings of a profile (all of them without FIELD)",
       "Prints one line \"FIELD VALUE\" per field, in the form `mwctl set` takes. The fields:\n" + FieldsText()},
      {"set", "FIELD VALUE...", {kProfile}, "change one setting of a profile",
       "Checks VALUE as the window does (the same ranges, the same rules, the same messages) and saves the\n"
       "store; the mouse takes it with the next apply. A value the window would refuse is refused with the\n"
       "reason (exit 1), and nothing changes. Button values:\n"
       "  FUNCTION                          by name, as left-click (`mwctl functions` lists them)\n"
       "  shortcut KEYS                     as ctrl+shift+f5 (`mwctl keys` lists the key names)\n"
       "  fire-click COUNT DELAY            COUNT 0..255, DELAY 1..255\n"
       "  macro FOLDER/NAME [MODE]          MODE: once, while-held or toggle\n"
       "  recoil-pattern FOLDER/NAME [MODE] [#rrggbb]\n"
       "Names are English words; the names of earlier versions (select_macro, lctrl) are still taken,\n"
       "and letter case and '_' against '-' do not matter.\n"
       "At least one button of the active set must keep a left click; a profile holds at most 10 macro\n"
       "buttons and 3 gun buttons."},
      {"profile list", "", {kJson}, "the profiles, the current one marked with *", ""},
      {"profile show", "[PROFILE]", {kJson}, "every setting of a profile (like `get`)", ""},
      {"profile select", "PROFILE", {}, "make a profile the current one", "The next apply writes it to the mouse."},
      {"profile add", "[NAME]", {}, "add a profile with the default settings",
       "Without NAME it is named as the window names a new profile."},
      {"profile rename", "PROFILE NAME", {}, "rename a profile", "Names are unique, ignoring letter case."},
      {"profile delete", "PROFILE", {}, "delete a profile", "The last profile cannot be deleted."},
      {"profile reset", "PROFILE", {}, "give a profile the default settings again",
       "It keeps its name; the next apply writes it to the mouse."},
      {"profile export", "PROFILE FILE", {}, "write a profile to a .pbin file",
       "The file carries a copy of each macro and recoil pattern the profile's buttons play. An existing\n"
       "FILE must be a regular file, and its folder must exist; `-` is standard output."},
      {"profile import", "FILE", {}, "add a profile from a .pbin file",
       "Checks the file (exactly one profile of 59088 bytes), names it uniquely, brings its DPI codes and\n"
       "indexes into range and saves it at once. Each button keeps its macro or recoil pattern: the\n"
       "library's item of that folder and name when it holds the same, else the item is added. `-` reads\n"
       "standard input."},
  };
  // Adds the same eleven commands for both libraries: list, read, write, add-folder, add,
  // rename-folder, rename, delete-folder, delete, export and import. They differ only in the
  // item's wording, the description of its text form, and the file extension letter. "m" gives
  // .mbin and .mbins, and "g" gives .gbin and .gbins.
  for (const char* kind : {"macro", "gun"}) {
    const std::string k = kind;
    const std::string item = k == "macro" ? "macro" : "recoil pattern";
    // The text-form description is shared by the `read` and `write` help, so both describe the
    // same format.
    const std::string form = k == "macro" ? "one action a line: `press KEY 10ms`, `release KEY 10ms`, `move DX DY 10ms`,\n"
                                            "after an optional `loop N` (1..255)"
                                          : "one bullet a line: `DX DY INTERVAL` (-127..127, -127..127, 10..1270 ms)";
    const std::string ext = k == "macro" ? "m" : "g";
    t.commands.push_back({k + " list", "", {kJson}, "the " + item + " library: folders and items", ""});
    t.commands.push_back({k + " read", "FOLDER/NAME", {kJson}, "print a " + item + " in its text form",
                          "The text form is " + form + ". `" + k + " write` reads it back."});
    t.commands.push_back({k + " write", "FOLDER/NAME FILE", {}, "set a " + item + " from its text form",
                          "FILE - reads standard input. The " + item + " is made when the folder has none of that\n"
                          "name. The text form is " + form + "; blank lines and text after # are ignored. An error\n"
                          "names its line, and nothing changes."});
    t.commands.push_back({k + " add-folder", "FOLDER", {}, "add a folder", ""});
    t.commands.push_back({k + " add", "FOLDER/NAME", {}, "add an empty " + item + " to a folder", ""});
    t.commands.push_back({k + " rename-folder", "FOLDER NAME", {}, "rename a folder", ""});
    t.commands.push_back({k + " rename", "FOLDER/NAME NAME", {}, "rename a " + item, ""});
    t.commands.push_back({k + " delete-folder", "FOLDER", {}, "delete a folder and everything in it", ""});
    t.commands.push_back({k + " delete", "FOLDER/NAME", {}, "delete a " + item,
                          "Buttons that played it fall back to their factory function."});
    t.commands.push_back({k + " export", "FOLDER [NAME] FILE", {},
                          "write a folder (." + ext + "bins) or one " + item + " (." + ext + "bin) to a file", ""});
    t.commands.push_back({k + " import", "FILE [FOLDER]", {}, "add a folder or one " + item + " from a file",
                          "A folder file is imported as a new folder named after the file. One item is imported into\n"
                          "FOLDER under the file's name, or, without FOLDER, into a new folder named after the one\n"
                          "stored in the file. Names are made unique with _1, _2, ...; a malformed file changes nothing."});
  }
  // These rule rows describe the verbs that RuleCommand carries out, and the numbers N and TO are
  // the indexes `rule list` prints.
  t.commands.push_back({"rule list", "", {kJson}, "the rules that choose a profile by the window in front",
                        "One rule a line: its number, whether it is on, what it matches and the profile it brings\n"
                        "(by its name now; a deleted one is said). The first rule on that matches wins; without one,\n"
                        "the fallback: a profile, or keep (the current profile stays)."});
  // The command takes no positional arguments; everything it needs comes through its options.
  t.commands.push_back({"rule add", "",
                        {{"--app", "ID", "Matches the Wayland app id, or either string of X11's WM_CLASS (any letter case)."},
                         {"--exe", "NAME", "Matches the executable: its file name, or its whole path when NAME holds a /."},
                         {"--title", "TEXT", "Matches a window whose title contains TEXT (any letter case)."},
                         {"--profile", "PROFILE", "The profile the rule brings, by number or name (needed)."},
                         {"--at", "N", "Puts the rule at place N (from 0); at the end when left out."}},
                        "add a rule (at least one of --app, --exe, --title)",
                        "Every match given must hold. The rule keeps its profile when the profile is renamed."});
  t.commands.push_back({"rule remove", "N", {}, "remove rule N", ""});
  t.commands.push_back({"rule move", "N TO", {}, "move rule N to place TO", ""});
  t.commands.push_back({"rule enable", "N", {}, "turn rule N on", ""});
  t.commands.push_back({"rule disable", "N", {}, "turn rule N off (it is kept)", ""});
  // The placeholder "PROFILE|keep" is also a key in the completions below, which offer "keep"
  // along with the profile names.
  t.commands.push_back({"rule fallback", "PROFILE|keep", {}, "the profile brought when no rule matches",
                        "keep: the current profile stays when no rule matches (the default)."});
  // Describes the loop that Follow runs: it ends on a signal with exit 0, and waits while another
  // program holds following.
  t.commands.push_back({"follow", "", {{"--verbose", "", "Prints each window that comes to the front (its app id, executable and title)."}},
                        "switch profiles by the window in front until interrupted",
                        "Watches the window in front (X11; Wayland on wlroots compositors such as Sway; KDE Plasma through\n"
                        "a KWin script; GNOME Shell through the extension shipped with the package) and, half a second\n"
                        "after it last changed, makes the profile its rule brings current and writes it to the mouse.\n"
                        "Prints each switch; nothing is written to disk or logged but the profile chosen. When the\n"
                        "window or another `mwctl follow` already switches profiles, this one waits until it stops.\n"
                        "Ends at once, exit 0, on Ctrl+C or SIGTERM; exit 1 when the window in front cannot be seen in\n"
                        "this session. A systemd user unit that runs it is installed as mousewright-follow.service."});
  t.commands.push_back({"watch", "", {kJson}, "print events of the mouse and changes to the store until interrupted",
                        "One line per event: the DPI level, the report rate or the button set changed on the mouse,\n"
                        "the mouse was plugged in or out, or another program changed the store. Ends with exit 0\n"
                        "on Ctrl+C (SIGINT) or SIGTERM."});
  t.commands.push_back({"keys", "", {kJson}, "the key names that shortcuts and macros use", ""});
  t.commands.push_back({"functions", "", {kJson}, "the button functions by name, with the older names they are also taken by", ""});
  t.commands.push_back({"dump", "", {kJson}, "the whole store as JSON",
                        "Everything a backup needs, in user units, as one object of this shape (version 2):\n"
                        "  {\"format\":\"mousewright-dump\",\"version\":2,\"current_profile\":NAME,\n"
                        "   \"profiles\":[{\"name\":NAME,\"fields\":{FIELD: VALUE as `get --json` gives it}}],\n"
                        "   \"macros\":{\"folders\":[NAME],\"items\":[{\"folder\",\"name\",\"loop\",\"actions\":[{\"kind\":\n"
                        "     \"press\"|\"release\",\"key\",\"delay\"} or {\"kind\":\"move\",\"dx\",\"dy\",\"delay\"}]}]},\n"
                        "   \"recoil_patterns\":{\"folders\":[NAME],\"items\":[{\"folder\",\"name\",\"bullets\":[{\"dx\",\"dy\",\n"
                        "     \"interval\"}]}]},\n"
                        "   \"rules\": as `rule list --json` gives them}\n"
                        "DPI in DPI, rates in Hz, colours as \"#rrggbb\", switches as true/false, keys and functions by\n"
                        "name, delays and intervals in ms. `config export` gives the same as a text file that\n"
                        "`config apply` takes back."});
  t.commands.push_back({"config export", "[FILE]", {}, "the whole configuration as one text file (standard output without FILE)",
                        "Every profile with every setting (the lines of `get`), the macro and recoil-pattern\n"
                        "libraries in their text forms, the current profile and the rules, in user units. FILE is\n"
                        "written whole or not at all; an existing FILE must be a regular file, and its folder must\n"
                        "exist. `-` is standard output. The format:\n"
                        "  mousewright-configuration 1     the first line: what this is, and its version\n"
                        "  current-profile NAME\n"
                        "  [profile NAME]                  then FIELD VALUE lines, as `get` prints them\n"
                        "  [macro-folder FOLDER]           a folder of the macro library\n"
                        "  [macro FOLDER NAME]             then the macro's text form (`mwctl help macro write`)\n"
                        "  [recoil-pattern-folder FOLDER]\n"
                        "  [recoil-pattern FOLDER NAME]    then the pattern's text form, a bullet a line\n"
                        "  [rules]                         then rule [app=A] [exe=E] [title=T] profile=P [off]\n"
                        "                                  lines in order, and fallback PROFILE|keep\n"
                        "Words with blanks or quotes are quoted as the shell quotes them ('a b'); '#' starts a\n"
                        "comment."});
  t.commands.push_back({"config diff", "FILE", {}, "how the store differs from a configuration file",
                        "Prints the lines that differ, section by section: \"-\" as the store has them, \"+\" as FILE has\n"
                        "them. Nothing is printed when they match. Exits 0 either way, 1 when FILE cannot be read or\n"
                        "has an error (its line is named). `-` reads standard input."});
  t.commands.push_back({"config apply", "FILE", {{"--dry-run", "", "Says what would change, and changes nothing."}},
                        "make the store match a configuration file",
                        "Adds, changes and deletes profiles, library items and folders until the store matches FILE,\n"
                        "and says each change; a second run changes nothing and writes nothing. Profiles, items and\n"
                        "folders are matched by name, letter case aside; a profile's lines change the settings they\n"
                        "name (a new profile starts from the defaults). A part FILE leaves out entirely (no profile,\n"
                        "no macro section, no [rules]) stays as it is. The whole file is checked first: with an error\n"
                        "(its line is named) nothing changes. `-` reads standard input."});
  t.commands.push_back({"devices", "", {kJson}, "known mouse models and the attached ones", ""});
  t.commands.push_back({"store export-legacy", "DIR", {}, "write the store as the files earlier versions kept",
                        "Writes Data.bin, profile.bin, macro.bin and gun.bin into DIR (another folder than the\n"
                        "store's), each replaced whole, for a program that still reads those files. The store itself\n"
                        "stays one database, mousewright.db."});
  t.commands.push_back({"doctor", "", {kJson}, "everything a bug report needs",
                        "Exits 0 when everything needed to configure the mouse is in place, 1 otherwise (each\n"
                        "problem is listed, with its fix)."});

  // The FIELD completion is one space-separated word list built from FieldNames().
  std::string fields;
  for (const std::string& f : FieldNames()) fields += (fields.empty() ? "" : " ") + f;
  // Each key is a placeholder string used in the command rows. kShell snippets run when completion
  // happens, and `cut -f2-` drops the first tab field of each listed line. For "macro read",
  // `${cmd%% *}` keeps "macro", so the macro library is listed. Lines ending in '/' are folders:
  // FOLDER keeps them without the slash, and FOLDER/NAME keeps the rest.
  t.completions = {
      {"FILE", Completion::kFiles, ""},
      {"DIR", Completion::kFolders, ""},
      {"FIELD", Completion::kWords, fields},
      // `globals` holds --dir and its folder when given; `cmd` is the command so far ("macro read").
      {"PROFILE", Completion::kShell, "mwctl \"${globals[@]}\" profile list | cut -f2-"},
      {"FOLDER", Completion::kShell, "mwctl \"${globals[@]}\" ${cmd%% *} list | cut -f2- | grep '/$' | sed 's:/$::'"},
      {"PROFILE|keep", Completion::kShell, "echo keep; mwctl \"${globals[@]}\" profile list | cut -f2-"},
      {"FOLDER/NAME", Completion::kShell, "mwctl \"${globals[@]}\" ${cmd%% *} list | cut -f2- | grep -v '/$'"},
  };
  // Extra manual-page sections, each given as a title and its text.
  t.sections = {
      {"Exit status", "0 on success, 1 when an operation was refused (the reason goes to standard error), 2 on\n"
                      "bad usage, 3 when the store cannot be read (nothing is printed from it and nothing changes)."},
      {"Output", "Text output is one item a line, fields separated by a tab or a space as each command shows;\n"
                 "with --json a command prints one JSON object (watch: one object a line). Both forms are\n"
                 "stable: fields may be added, none are renamed or removed."},
      {"Environment", "MOUSEWRIGHT_DEVICE=hid|emulator|auto chooses the device backend (default auto: the real\n"
                      "mouse when attached)."},
      {"Examples", "  mwctl set dpi.2 1600 && mwctl apply\n"
                   "  for p in $(mwctl profile list | cut -f1 | tr -d ' *'); do mwctl set --profile $p dpi.2 1600; done\n"
                   "  mwctl macro read Games/reload > reload.macro"},
  };
  return t;
}

}  // namespace

// The function-local static is built on the first call, and that initialisation is thread-safe in
// C++11. Every caller gets the same table.
const Table& MwctlTable() {
  static const Table table = Build();
  return table;
}

// Adds "(N = first..last)" to the name when `first` is not 0, so first 1 and last 5 give "(N =
// 1..5)". An empty value leaves its cell blank instead of printing empty backticks.
std::string FieldsMarkdown() {
  std::string text = "| field | value | what it is |\n|---|---|---|\n";
  for (const Field& f : Fields()) {
    std::string name = "`" + f.name + "`";
    if (f.first != 0) name += " (N = " + std::to_string(f.first) + ".." + std::to_string(f.last) + ")";
    text += "| " + Cell(name) + " | " + (f.value.empty() ? "" : "`" + Cell(f.value) + "`") + " | " + Cell(f.help) + " |\n";
  }
  return text;
}

// Both marker lines are kept, and only the text between the end of the begin marker and the start
// of the end marker is replaced. A second run therefore gives the same text, which lets Readme
// skip the write.
Result<std::string> WithFieldsMarkdown(std::string readme) {
  const std::size_t begin = readme.find(kReadmeFieldsBegin);
  // The end marker is searched for only after the begin marker. A missing begin marker also counts
  // as a missing end, so both cases get the same error.
  const std::size_t end = begin == std::string::npos ? begin : readme.find(kReadmeFieldsEnd, begin);
  if (end == std::string::npos)
    return Error{"the README has no \"" + std::string(kReadmeFieldsBegin) + "\" ... \"" + std::string(kReadmeFieldsEnd) +
                 "\" lines"};
  const std::size_t from = begin + kReadmeFieldsBegin.size();
  readme.replace(from, end - from, "\n" + FieldsMarkdown());
  return readme;
}

}  // namespace mw::cli
