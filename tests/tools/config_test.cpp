// A whole configuration as one text file, as an administrator's script meets it: the real
// mwctl on scratch stores and the emulated mouse.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/test_support.h"
#include "core/fields.h"

namespace mw {
namespace {

namespace fs = std::filesystem;

// The result of one run: the exit status (-1 if the program did not exit normally) and everything
// it wrote to each stream.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a file whole as a string of its bytes.
std::string Slurp(const fs::path& p) {
  const auto bytes = test::ReadBytes(p);
  return {bytes.begin(), bytes.end()};
}

// Each test gets its own scratch folder. `a` and `b` are two stores inside it, so copying a
// configuration from one to the other starts from a store that has never been touched.
class ConfigTest : public ::testing::Test {
 protected:
  // mwctl on the store in `store` with `args` (shell words) and `input` on standard input.
  Outcome Mwctl(const fs::path& store, const std::string& args, const std::string& input = "") {
    // Input, output and errors go through fixed files in `dir`. Each call overwrites them, so an
    // `Outcome` holds its text once read, and calls must not run concurrently.
    test::WriteText(dir / "in.txt", input);
    // `args` is pasted in as shell text, so callers quote names with blanks themselves. `--create`
    // makes the store on first use, and the emulated device stands in for a mouse.
    const std::string command = "MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + store.string() + " --create " +
                                args + " <" + (dir / "in.txt").string() + " >" + (dir / "out.txt").string() + " 2>" +
                                (dir / "err.txt").string();
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / "out.txt"), Slurp(dir / "err.txt")};
  }
  // The assertion returns from this helper only; the test goes on after a failed step, with the
  // failure recorded.
  void Must(const fs::path& store, const std::string& args, const std::string& input = "") {
    const Outcome run = Mwctl(store, args, input);
    ASSERT_EQ(run.status, 0) << args << ": " << run.err;
  }
  // Exports with an expectation instead of an assertion, so a failed export still returns its
  // (empty) text for the comparison that follows.
  std::string Export(const fs::path& store) {
    const Outcome run = Mwctl(store, "config export");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  test::TempDir dir;
  // `dir` is declared before `a` and `b`, so it is constructed first, as their initialisers need.
  fs::path a = dir / "a", b = dir / "b";
};

// The script in examples/ is the documented way to deploy: it must keep working.
TEST_F(ConfigTest, TheLabScriptDeploysOnceAndThenFindsNothingToDo) {
  // The script finds the program through `MWCTL` and gets the two store paths as arguments. Only
  // its standard output is compared.
  const std::string command = "MOUSEWRIGHT_DEVICE=emulator MWCTL=" + std::string(MWCTL_PATH) + " sh " + SOURCE_DIR +
                              "/examples/lab-deploy.sh " + a.string() + " " + b.string() + " >" + (dir / "out.txt").string() +
                              " 2>" + (dir / "err.txt").string();
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(dir / "err.txt");
  EXPECT_EQ(Slurp(dir / "out.txt"), "deployed: 7 changes, then none\n");
}

// Every setting away from its default, every kind of binding, macro action and pattern row:
// exported, applied to a fresh store and exported again, the text is the same.
TEST_F(ConfigTest, EverythingRoundTripsThroughAFreshStore) {
  Must(a, "profile add 'Night shift'");
  Must(a, "macro add-folder 'A b'");
  // Covers the edges of macro actions: loop 255, delays 0 and 65535 ms, moves of -127 and 127,
  // mouse buttons and a right-side modifier.
  Must(a, "macro write 'A b/c d' -", "loop 255\npress a 0ms\nrelease a 65535ms\nmove -127 127 3ms\npress left-button 1ms\n"
                                     "release left-button 2ms\npress right-ctrl 4ms\nrelease right-ctrl 5ms\n");
  Must(a, "macro add-folder Empty");
  Must(a, "macro add 'A b/nothing yet'");
  Must(a, "gun add-folder G");
  // Each recoil row is x, y and delay. The delays 10 and 1270 are the ends of the range that the
  // error test holds to 10..1270.
  Must(a, "gun write G/p -", "-127 127 10\n127 -127 1270\n0 0 500\n");
  Must(a, "gun add G/blank");
  const std::vector<std::string> sets = {
      "dpi.levels 5", "dpi.current 3", "dpi.1 200", "dpi.5 19000", "dpi.3.color '#123456'", "report-rate 1000",
      "lift-off 2", "distance on", "key-response 20", "pointer.speed 11", "pointer.scroll-lines 20",
      "pointer.double-click 0", "pointer.precision on", "pointer.scroll-page on", "light.effect custom",
      "light.brightness 1", "light.speed 5", "light.color '#010203'", "light.color-mode fixed",
      "light.fixed-color '#fefdfc'", "light.cycle.8 '#000000'", "buttons.set game",
      "button.1 right-click", "button.2 left-click",  // the left click moves: taken in either order
      "button.9 shortcut ctrl+shift+alt+win+backslash", "button.10 fire-click 255 1",
      "button.11 macro 'A b/c d' toggle", "button.12 recoil-pattern G/p while-held '#abcdef'", "button.31 sniper",
      "button.18 left-click", "button.17 disabled"};
  // Every field of `get` has a case here: a field added later must be added too.
  for (const std::string& name : FieldNames()) {
    // `button.` is seven characters, so `name[7]` is the first character after it. Names with a
    // non-digit there address buttons by place and are not counted as fields of their own.
    if (name.starts_with("button.") && !std::isdigit(static_cast<unsigned char>(name[7]))) continue;  // by place
    // Coverage compares the field a name resolves to, so a `sets` entry spelled another way for
    // the same field counts.
    const auto ref = FindField(name);
    ASSERT_TRUE(ref);
    const bool covered = std::any_of(sets.begin(), sets.end(), [&](const std::string& s) {
      const auto other = FindField(s.substr(0, s.find(' ')));
      return other && other->field == ref->field;
    });
    EXPECT_TRUE(covered) << name;
  }
  // Every setting goes to the new profile, leaving the first profile at its defaults.
  for (const std::string& s : sets) Must(a, "set --profile 'Night shift' " + s);
  Must(a, "profile select 'Night shift'");
  Must(a, "rule add --exe /usr/bin/game --title \"It's on\" --profile 'Night shift'");
  // `--profile 0` names a profile by index.
  Must(a, "rule add --app viewer --profile 0");
  Must(a, "rule disable 1");
  Must(a, "rule fallback 'Night shift'");

  const std::string exported = Export(a);
  // The exported text quotes as a shell does: a single quote inside a quoted word is written as
  // `'\''`, as in the title rule.
  for (const char* line : {"[profile 'Night shift']", "button.11 macro 'A b/c d' toggle", "[macro 'A b' 'c d']",
                           "[macro-folder Empty]", "[recoil-pattern G blank]", "rule exe=/usr/bin/game 'title=It'\\''s on'",
                           "fallback 'Night shift'", "current-profile 'Night shift'", "dpi.3.color #123456"})
    EXPECT_NE(exported.find(line), std::string::npos) << line << "\n" << exported;
  test::WriteText(dir / "a.conf", exported);
  const Outcome applied = Mwctl(b, "config apply " + (dir / "a.conf").string());
  ASSERT_EQ(applied.status, 0) << applied.err;
  // Applying to the fresh store and exporting again must give the same bytes.
  EXPECT_EQ(Export(b), exported);
  // Nothing differs, so `diff` prints nothing.
  EXPECT_EQ(Mwctl(b, "config diff " + (dir / "a.conf").string()).out, "");
  EXPECT_EQ(Mwctl(b, "get --profile 'Night shift'").out, Mwctl(a, "get --profile 'Night shift'").out);
  // A second apply of the same text reports that nothing changed.
  EXPECT_EQ(Mwctl(b, "config apply -", exported).out, "no change\n");
}

TEST_F(ConfigTest, ApplyChangesWhatDiffersAndSaysIt) {
  Must(a, "profile add Keep");
  Must(a, "macro add-folder Old");
  Must(a, "macro add Old/gone");
  Must(a, "macro add-folder New");
  for (const char* item : {"New/a", "New/x", "New/b"}) Must(a, std::string("macro write ") + item + " -", "press a 1ms\n");
  Must(a, "set --profile Keep button.9 macro New/b");
  Must(a, "rule add --app x --profile Keep");
  // The file keeps only `New/x` of the macros, so `Old` (with `Old/gone`) and `New/a` and `New/b`
  // go. `New` stays because it still holds `x`. `[profile Keep]` has no lines; the rules section
  // has a fallback but no rule, so the `app=x` rule goes.
  const std::string file =
      "mousewright-configuration 1\n"
      "[profile Profile1]\n"
      "dpi.2 1600\n"
      "[profile Keep]\n"
      "[macro New x]\n"
      "press a 1ms\n"
      "[rules]\n"
      "fallback keep\n";
  // The dry run lists the folder deletion first. It also reports that `button.9` becomes disabled,
  // because the macro it plays is going.
  const Outcome dry = Mwctl(a, "config apply --dry-run -", file);
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "would: macro folder Old deleted, with what it holds\n"
            "would: macro New/a deleted\n"
            "would: macro New/b deleted\n"
            "would: profile Profile1: dpi.2 800 -> 1600\n"
            "would: profile Keep: button.9 macro New/b once -> disabled\n"
            "would: rules changed\n"
            "dry run: nothing was changed\n");
  // The diff marks removed lines with `-` and added lines with `+`; a section heading that stays
  // is written with a leading space as context.
  EXPECT_EQ(Mwctl(a, "config diff -", file).out,
            "-[macro-folder Old]\n-[macro New a]\n-[macro New b]\n"
            " [profile Profile1]\n-dpi.2 800\n+dpi.2 1600\n [profile Keep]\n-button.9 macro New/b once\n+button.9 disabled\n"
            " [rules]\n-rule app=x profile=Keep\n");
  const Outcome run = Mwctl(a, "config apply -", file);
  ASSERT_EQ(run.status, 0) << run.err;
  // The real apply deletes the two macros before the folder. It has no `button.9` line of its own;
  // the check below shows the button still ends up disabled.
  EXPECT_EQ(run.out,
            "macro New/a deleted\nmacro New/b deleted\nmacro folder Old deleted, with what it holds\n"
            "profile Profile1: dpi.2 800 -> 1600\nrules changed\n");
  // The folder `New` is listed at index 0 with a trailing slash, and `New/x` at index 1.
  EXPECT_EQ(Mwctl(a, "macro list").out, "0\tNew/\n1\tNew/x\n");
  EXPECT_EQ(Mwctl(a, "get --profile Keep button.9").out, "button.9 disabled\n");  // its macro went
  EXPECT_EQ(Mwctl(a, "rule list").out, "fallback\tkeep\n");
  // A part the file leaves out stays: no gun section, so the recoil library is not touched.
  EXPECT_EQ(Mwctl(a, "config apply -", file).out, "no change\n");
}

// An apply killed anywhere leaves a store that reads, and the next apply finishes the work.
TEST_F(ConfigTest, AnApplyKilledPartWayIsFinishedByTheNext) {
  // 300 macros make the apply long enough for the kills below to land part way.
  std::string file = "mousewright-configuration 1\n[profile Lab]\ndpi.2 1600\n";
  for (int i = 0; i < 300; ++i) file += "[macro F m" + std::to_string(i) + "]\npress a 1ms\n";
  test::WriteText(dir / "lab.conf", file);
  // `timeout -s KILL` sends SIGKILL after the given seconds, so the program gets no chance to
  // clean up.
  const std::string apply = "MOUSEWRIGHT_DEVICE=emulator timeout -s KILL ";
  // Each kill hits the same store at a later point. Runs that finish before their timeout are fine
  // too, so the status is ignored.
  for (const char* after : {"0.02", "0.05", "0.1", "0.2", "0.4"}) {
    const std::string command = apply + after + " " + MWCTL_PATH + " --dir " + a.string() + " --create config apply " +
                                (dir / "lab.conf").string() + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    // After every kill the store must still open and list its profiles.
    EXPECT_EQ(Mwctl(a, "profile list").status, 0) << "killed after " << after;
  }
  ASSERT_EQ(Mwctl(a, "config apply " + (dir / "lab.conf").string()).status, 0);
  EXPECT_EQ(Mwctl(a, "config diff " + (dir / "lab.conf").string()).out, "");
  EXPECT_EQ(Mwctl(a, "config apply " + (dir / "lab.conf").string()).out, "no change\n");
}

// A file with an error changes nothing and names its line.
TEST_F(ConfigTest, AnErrorNamesItsLineAndChangesNothing) {
  // Creates the store through `--create` so there is an export to compare against.
  Must(a, "get");  // a store to compare
  const std::string before = Export(a);
  const std::string head = "mousewright-configuration 1\n[profile Profile1]\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // The cases cover the header, field values, quoting, names compared without regard to case
  // (`profile1` against `Profile1`), name length (50 against the 49 allowed), section syntax, key
  // names, recoil delays, rules, and `current-profile` outside any section.
  const std::vector<Case> cases = {
      {"", "the file is empty: a configuration begins with \"mousewright-configuration 1\""},
      {"dpi.1 400\n", "line 1: this is not a Mousewright configuration (it begins with \"mousewright-configuration 1\")"},
      {"mousewright-configuration 2\n", "line 1: the configuration is of version 2; this program reads version 1"},
      {head + "dpi.1 400\ndpi.9 800\n", "line 4: unknown field \"dpi.9\" (`mwctl help get` lists them)"},
      {head + "report-rate 300\n", "line 3: report-rate takes 125, 250, 500 or 1000 (Hz), not \"300\""},
      {head + "dpi.1\n", "line 3: dpi.1 needs a value"},
      {head + "button.5 macro Nope/x\n", "line 3: The macro library is empty. Record a macro on the Macros tab first."},
      {head + "button.1 disabled\nbutton.2 disabled\nbutton.3 disabled\nbutton.4 disabled\nbutton.5 disabled\n"
              "button.6 disabled\nbutton.7 disabled\nbutton.8 disabled\nbutton.15 disabled\nbutton.16 disabled\n",
       "line 3: At least one button of the active set must stay a left click."},
      {head + "light.color 'red\n", "line 3: a ' is not closed"},
      {head + "[profile profile1]\n", "line 3: the profile profile1 is named twice (first on line 2)"},
      {head + "[macro F]\n", "line 3: [macro] takes FOLDER NAME"},
      {head + "[macro F " + std::string(50, 'n') + "]\n", "line 3: \"" + std::string(50, 'n') + "\" is longer than the 49 characters a name may have"},
      {head + "[profile '']\n", "line 3: a name is empty"},
      {head + "[macro F x]\nloop 1\npress nokey 1ms\n", "line 5: unknown key \"nokey\" (`mwctl keys` lists the names)"},
      {head + "[recoil-pattern G p]\n0 0 5\n", "line 4: the delay 5 is outside 10..1270"},
      {head + "[rules]\nrule app=x profile=Missing\n", "line 4: there is no profile Missing"},
      {head + "[rules]\nrule profile=Profile1\n", "line 4: a rule needs something to match: an app id, an executable or a title"},
      {head + "[settings]\n", "line 3: unknown section [settings] (profile, macro-folder, macro, recoil-pattern-folder, recoil-pattern or rules)"},
      {"mousewright-configuration 1\ncurrent-profile Other\n", "line 2: there is no profile Other"},
  };
  // Every bad file must exit 1, write one error line prefixed with the source name `standard
  // input`, and print nothing on standard output.
  for (const Case& c : cases) {
    const Outcome run = Mwctl(a, "config apply -", c.text);
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_EQ(run.err, "mwctl: standard input: " + c.error + "\n") << c.text;
    EXPECT_EQ(run.out, "") << c.text;
  }
  // After all the failed applies the store exports exactly as before.
  EXPECT_EQ(Export(a), before);
}

// What an export may write to: a regular file or a new one in an existing folder, nothing else.
TEST_F(ConfigTest, AnExportReplacesOnlyARegularFile) {
  Must(a, "get");
  test::WriteText(dir / "old.conf", "old");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A symbolic link counts as not a regular file, even though it points at one.
  fs::create_symlink(dir / "old.conf", dir / "link");
  fs::create_directories(dir / "folder");
  struct Case {
    std::string path;
    std::string error;  // empty: written
  };
  const std::string d = dir.path().string();
  for (const Case& c : {Case{d + "/old.conf", ""}, Case{d + "/new.conf", ""},
                        Case{d + "/fifo", d + "/fifo is not a regular file (a FIFO); nothing was written"},
                        Case{d + "/link", d + "/link is not a regular file (a symbolic link); nothing was written"},
                        Case{d + "/folder", d + "/folder is a folder; nothing was written"},
                        Case{d + "/no/such/x.conf", "there is no folder " + d + "/no/such; nothing was written"},
                        Case{"/dev/null", "/dev/null is not a regular file (a device or socket); nothing was written"}}) {
    // `config export` and `profile export` follow the same rules for where they may write.
    for (const std::string& command : {"config export " + c.path, "profile export 0 " + c.path}) {
      const Outcome run = Mwctl(a, command);
      EXPECT_EQ(run.status, c.error.empty() ? 0 : 1) << command;
      EXPECT_EQ(run.err, c.error.empty() ? "" : "mwctl: " + c.error + "\n") << command;
    }
  }
  // The refused targets are left as they were: the link is still a link, the FIFO still a FIFO,
  // and no missing folder was created.
  EXPECT_EQ(fs::symlink_status(dir / "link").type(), fs::file_type::symlink);
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// A profile's file carries the macros and patterns its buttons play: an import links each to
// the same item in the library, or adds it, and the export of what was imported is the same file.
TEST_F(ConfigTest, AnImportedProfileKeepsEveryButton) {
  Must(a, "macro add-folder F");
  Must(a, "macro write F/m -", "loop 2\npress a 5ms\nrelease a 5ms\n");
  Must(a, "gun add-folder G");
  Must(a, "gun write G/p -", "0 3 30\n1 4 40\n");
  Must(a, "profile add Traveller");
  Must(a, "set --profile Traveller button.5 macro F/m toggle");
  Must(a, "set --profile Traveller button.7 recoil-pattern G/p while-held '#00ff00'");
  // Two buttons play one macro, so the import below must add that macro once and link both buttons
  // to it.
  Must(a, "set --profile Traveller button.9 macro F/m once");  // two buttons, one macro
  const std::string file = (dir / "p.pbin").string(), again = (dir / "again.pbin").string();
  Must(a, "profile export Traveller " + file);
  const std::string buttons = Mwctl(a, "get --profile Traveller button.5 button.7").out;
  // The colour is printed without quotes, since it has no blank.
  ASSERT_EQ(buttons, "button.5 macro F/m toggle\nbutton.7 recoil-pattern G/p while-held #00ff00\n");

  // In `b` the imported profile comes in at index 1, as the following line's `--profile 1` shows.
  Must(b, "profile import " + file);  // a fresh store: the items are added with their folders
  EXPECT_EQ(Mwctl(b, "get --profile 1 button.5 button.7").out, buttons);
  EXPECT_EQ(Mwctl(b, "macro read F/m").out, "loop 2\npress a 5ms\nrelease a 5ms\n");
  EXPECT_EQ(Mwctl(b, "gun read G/p").out, "0 3 30\n1 4 40\n");
  Must(b, "profile export 1 " + again);
  // Exporting the imported profile gives the same bytes as the file it came from.
  EXPECT_EQ(test::ReadBytes(again), test::ReadBytes(file));
  const auto bytes = test::ReadBytes(file);
  EXPECT_EQ(Mwctl(b, "profile export 1 -").out, std::string(bytes.begin(), bytes.end()));  // `-`: standard output

  // In `a` the macro and the pattern already exist with the same content, so the library keeps its
  // two entries. The new profile is at index 2.
  Must(a, "profile import -", std::string(bytes.begin(), bytes.end()));  // the same items: linked, none added
  EXPECT_EQ(Mwctl(a, "macro list").out, "0\tF/\n1\tF/m\n");
  EXPECT_EQ(Mwctl(a, "get --profile 2 button.5").out, "button.5 macro F/m toggle\n");

  // `F/m` in `b` now holds different actions. The import keeps it and adds the imported macro as
  // `F/m_1`.
  Must(b, "macro write F/m -", "press b 1ms\n");  // the name now holds something else: kept, and the
  Must(b, "profile import " + file);               // imported one is added beside it
  // Reading back shows `loop 1` even though only a press was written.
  EXPECT_EQ(Mwctl(b, "macro read F/m").out, "loop 1\npress b 1ms\n");
  EXPECT_EQ(Mwctl(b, "get --profile 2 button.5 button.9").out, "button.5 macro F/m_1 toggle\nbutton.9 macro F/m_1 once\n");
  EXPECT_EQ(Mwctl(b, "macro read F/m_1").out, "loop 2\npress a 5ms\nrelease a 5ms\n");
  EXPECT_EQ(Mwctl(b, "macro list").out, "0\tF/\n1\tF/m\n2\tF/m_1\n");  // added once for both buttons
}

// Every line of `get` goes back into `set` through xargs, names with blanks and quotes too.
TEST_F(ConfigTest, GetLinesGoBackIntoSet) {
  // A folder name with an apostrophe and a blank exercises both kinds of quoting.
  Must(a, "macro add-folder \"Bob's stuff\"");
  Must(a, "macro write \"Bob's stuff/a b\" -", "press a 1ms\n");
  Must(a, "set button.5 macro \"Bob's stuff/a b\" toggle");
  const std::string got = Mwctl(a, "get").out;
  EXPECT_NE(got.find("button.5 macro 'Bob'\\''s stuff/a b' toggle\n"), std::string::npos) << got;
  test::WriteText(dir / "get.txt", got);
  // `xargs -L1` runs `mwctl set` once per line of `get`, splitting each line into words by its
  // quotes. This call has no `--create`, so store `b` and the macro a line refers to are made
  // first by the steps below.
  const std::string command = "MOUSEWRIGHT_DEVICE=emulator xargs -L1 " + std::string(MWCTL_PATH) + " --dir " + b.string() +
                              " set <" + (dir / "get.txt").string() + " 2>" + (dir / "err.txt").string();
  Must(b, "macro add-folder \"Bob's stuff\"");
  Must(b, "macro write \"Bob's stuff/a b\" -", "press a 1ms\n");
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(dir / "err.txt");
  // Once every line has been applied, `b` reads back exactly as `a` did.
  EXPECT_EQ(Mwctl(b, "get").out, got);
}

}  // namespace
}  // namespace mw
