// Writes mwctl's bash completion and manual page from its command table (run at build time);
// with --readme, makes the README's table of fields anew from the same rows.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tools/cli/docs.h"
#include "tools/cli/mwctl_table.h"

namespace {

// Reads the whole file, exits 1 when it cannot be read, and has WithFieldsMarkdown rebuild the
// fields table.
int Readme(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "mwctl_docs: cannot read %s\n", path);
    return 1;
  }
  const auto made = mw::cli::WithFieldsMarkdown(text.str());
  if (!made) {
    std::fprintf(stderr, "mwctl_docs: %s: %s\n", path, made.error().c_str());
    return 1;
  }
  // An unchanged README is left untouched, so its timestamp does not move and a build rule using
  // it is not triggered again.
  if (*made == text.str()) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *made;
  if (!out.flush()) {
    std::fprintf(stderr, "mwctl_docs: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The --readme form is checked first; any other count of arguments gets the usage text and exit
  // 2.
  if (argc == 3 && std::string_view(argv[1]) == "--readme") return Readme(argv[2]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: mwctl_docs COMPLETION_FILE MANUAL_FILE\n       mwctl_docs --readme README.md\n");
    return 2;
  }
  const auto& table = mw::cli::MwctlTable();
  std::ofstream completion(argv[1], std::ios::binary | std::ios::trunc);
  completion << mw::cli::BashCompletion(table);
  std::ofstream manual(argv[2], std::ios::binary | std::ios::trunc);
  manual << mw::cli::ManPage(table, "Mousewright");
  // Flushing checks that both files were written; a failure of either one gives exit 1.
  if (!completion.flush() || !manual.flush()) {
    std::fprintf(stderr, "mwctl_docs: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
