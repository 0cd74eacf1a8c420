// Writes mwctl's bash completion and manual page from its command table (run at build time).
#include <cstdio>
#include <fstream>

#include "tools/cli/docs.h"
#include "tools/cli/mwctl_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mwctl_docs COMPLETION_FILE MANUAL_FILE\n");
    return 2;
  }
  const auto& table = mw::cli::MwctlTable();
  std::ofstream completion(argv[1], std::ios::binary | std::ios::trunc);
  completion << mw::cli::BashCompletion(table);
  std::ofstream manual(argv[2], std::ios::binary | std::ios::trunc);
  manual << mw::cli::ManPage(table, "Mousewright");
  if (!completion.flush() || !manual.flush()) {
    std::fprintf(stderr, "mwctl_docs: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
