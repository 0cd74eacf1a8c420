#include "tools/cli/docs.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace mw::cli {
namespace {

// Single-quoted for the shell.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Identifier(std::string_view word) {
  std::string out;
  for (char c : word) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Every option that takes a value, by name, with the word its value completes as.
std::vector<const Option*> ValueOptions(const Table& table) {
  std::vector<const Option*> out;
  std::set<std::string> seen;
  auto add = [&](const Option& o) {
    if (!o.value.empty() && seen.insert(o.name).second) out.push_back(&o);
  };
  for (const Option& o : table.global_options) add(o);
  for (const Command& c : table.commands)
    for (const Option& o : c.options) add(o);
  return out;
}

}  // namespace

std::string BashCompletion(const Table& table) {
  const std::string fn = "_" + Identifier(table.program);
  std::ostringstream s;
  s << "# bash completion for " << table.program << "; generated from its command table, do not edit.\n\n";
  // One function per completion word: FILE, PROFILE, FIELD, ...
  s << fn << "_word() {\n  case $1 in\n";
  for (const Completion& c : table.completions) {
    s << "    " << Quoted(c.word) << ") ";
    switch (c.kind) {
      case Completion::kFiles: s << "COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null"; break;
      case Completion::kFolders: s << "COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null"; break;
      case Completion::kWords: s << "COMPREPLY=($(compgen -W " << Quoted(c.words) << " -- \"$cur\"))"; break;
      case Completion::kShell:
        s << "local IFS=$'\\n'; COMPREPLY=($(compgen -W \"$( { " << c.words << "; } 2>/dev/null)\" -- \"$cur\"))";
        break;
    }
    s << " ;;\n";
  }
  s << "  esac\n}\n\n";

  std::set<std::string> prefixes;  // every command path and the groups above them
  for (const Command& c : table.commands) {
    std::string path;
    for (const std::string& w : Words(c.path)) prefixes.insert(path += (path.empty() ? "" : " ") + w);
  }
  std::string global_options;
  for (const Option& o : table.global_options) global_options += " " + o.name;

  s << fn << "() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
    << "  COMPREPLY=()\n"
    << "  # The command path so far, then how many arguments follow it.\n"
    << "  local cmd='' n=0 i w globals=()\n"
    << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
    << "    w=${COMP_WORDS[i]}\n"
    << "    case $w in\n";
  for (const Option& o : table.global_options)  // kept, so the lists below read the same store
    if (!o.value.empty()) s << "      " << o.name << ") globals+=(\"$w\" \"${COMP_WORDS[i+1]}\"); ((i++)); continue ;;\n";
  for (const Option* o : ValueOptions(table)) s << "      " << o->name << ") ((i++)); continue ;;\n";
  s << "      -*) continue ;;\n"
    << "      help) [[ -z $cmd ]] && continue ;;\n"
    << "    esac\n"
    << "    if ((n == 0)); then\n"
    << "      case \"${cmd:+$cmd }$w\" in\n";
  std::string all;
  for (const std::string& p : prefixes) all += (all.empty() ? "" : "|") + Quoted(p);
  s << "        " << all << ") cmd=\"${cmd:+$cmd }$w\"; continue ;;\n"
    << "      esac\n"
    << "    fi\n"
    << "    ((n++))\n"
    << "  done\n";
  s << "  case $prev in\n";
  for (const Option* o : ValueOptions(table)) {
    const auto target = std::find_if(table.completions.begin(), table.completions.end(),
                                     [&](const Completion& c) { return c.word == o->value; });
    s << "    " << o->name << ") " << (target == table.completions.end() ? "" : fn + "_word " + Quoted(o->value) + "; ")
      << "return ;;\n";
  }
  s << "  esac\n"
    << "  local options='" << global_options.substr(global_options.empty() ? 0 : 1) << " --help' args='' words=''\n"
    << "  case $cmd in\n";
  // For each path: the next words of its subcommands, its options and its argument words.
  s << "    '') words='help";
  std::set<std::string> top;
  for (const Command& c : table.commands) top.insert(Words(c.path)[0]);
  for (const std::string& w : top) s << " " << w;
  s << "' ;;\n";
  for (const std::string& p : prefixes) {
    const std::size_t depth = Words(p).size();
    std::set<std::string> next;
    for (const Command* c : CommandsUnder(table, p))
      if (Words(c->path).size() > depth) next.insert(Words(c->path)[depth]);
    const auto exact = std::find_if(table.commands.begin(), table.commands.end(), [&](const Command& c) { return c.path == p; });
    std::string words;
    for (const std::string& w : next) words += (words.empty() ? "" : " ") + w;
    s << "    " << Quoted(p) << ") words=" << Quoted(words);
    if (exact != table.commands.end()) {
      std::string options;
      for (const Option& o : exact->options) options += " " + o.name;
      std::string args;
      for (const std::string& w : SynopsisWords(exact->arguments)) args += (args.empty() ? "" : " ") + w;
      if (ArityOf(exact->arguments).max < 0) args += " ...";
      s << "; options+=" << Quoted(options) << "; args=" << Quoted(args);
    }
    s << " ;;\n";
  }
  s << "  esac\n"
    << "  if [[ $cur == -* ]]; then\n"
    << "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
    << "  elif ((n == 0)) && [[ -n $words ]]; then\n"
    << "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
    << "  elif [[ -n $args ]]; then\n"
    << "    local list=($args)\n"
    << "    local last=$((${#list[@]} - 1))\n"
    << "    if [[ ${list[last]} == ... ]]; then\n"
    << "      ((n >= last)) && n=$((last - 1))\n"
    << "    fi\n"
    << "    ((n <= last)) && [[ ${list[n]} != ... ]] && " << fn << "_word \"${list[n]}\"\n"
    << "  fi\n"
    << "  return 0\n"
    << "}\n"
    << "complete -F " << fn << " " << table.program << "\n";
  return s.str();
}

namespace {

// Text safe in a groff line: backslashes doubled, a leading '.' or '\'' escaped, '-' as \-.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Paragraphs: blank lines separate them, lines starting with two spaces are kept as they are.
std::string RoffParagraphs(std::string_view text, std::string_view paragraph = ".PP") {
  std::string out;
  bool literal = false;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    const bool keep = line.starts_with("  ");
    if (keep != literal) out += keep ? ".nf\n.in +4n\n" : ".in\n.fi\n";
    literal = keep;
    if (line.empty()) {
      out += literal ? std::string("\n") : std::string(paragraph) + "\n";
      continue;
    }
    out += Roff(keep ? std::string_view(line).substr(2) : std::string_view(line)) + "\n";
  }
  if (literal) out += ".in\n.fi\n";
  return out;
}

std::string Synopsis(const Table& table, const Command& c) {
  std::string out = "\\fB" + Roff(table.program) + " " + Roff(c.path) + "\\fR";
  for (const std::string& w : Words(c.arguments)) out += " \\fI" + Roff(w) + "\\fR";
  for (const Option& o : c.options)
    out += " [\\fB" + Roff(o.name) + "\\fR" + (o.value.empty() ? "" : " \\fI" + Roff(o.value) + "\\fR") + "]";
  return out;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

void OptionList(std::ostringstream& s, const std::vector<Option>& options) {
  for (const Option& o : options) {
    s << ".TP\n\\fB" << Roff(o.name) << "\\fR" << (o.value.empty() ? "" : " \\fI" + Roff(o.value) + "\\fR") << "\n"
      << RoffParagraphs(o.help, ".IP");
  }
}

}  // namespace

std::string ManPage(const Table& table, const std::string& project) {
  std::ostringstream s;
  s << ".\\\" Generated from the command table of " << table.program << "; do not edit.\n"
    << ".TH " << Upper(table.program) << " 1 \"\" \"" << project << "\" \"User Commands\"\n"
    << ".SH NAME\n" << Roff(table.program) << " \\- " << Roff(table.summary) << "\n"
    << ".SH SYNOPSIS\n";
  for (const Command& c : table.commands) s << Synopsis(table, c) << "\n.br\n";
  s << ".SH DESCRIPTION\n" << RoffParagraphs(table.description);
  if (!table.global_options.empty()) {
    s << ".SH OPTIONS\n";
    OptionList(s, table.global_options);
  }
  s << ".SH COMMANDS\n";
  for (const Command& c : table.commands) {
    s << ".TP\n" << Synopsis(table, c) << "\n" << Roff(c.summary) << "\n";
    if (!c.help.empty()) s << ".IP\n" << RoffParagraphs(c.help, ".IP");
    if (!c.options.empty()) {
      s << ".RS\n";
      OptionList(s, c.options);
      s << ".RE\n";
    }
  }
  for (const Section& section : table.sections) s << ".SH " << Upper(section.title) << "\n" << RoffParagraphs(section.text);
  return s.str();
}

}  // namespace mw::cli
