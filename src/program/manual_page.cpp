// Writes the orvenda(6) manual page from the program's own "--help" and
// "--version" texts, so that the options are described in one place only.
// Run by the build; usage: orvenda_manual_page OUTPUT
//
// The help text is laid out for a terminal, and that layout is what is read:
//   "Usage: orvenda ..."             the first line, the synopsis
//   "Word:" / "Two words: text"      a section heading (the first line of a
//                                    paragraph, one or two words and a colon)
//   "  TERM  text"                   a term and its description (two spaces
//                                    or more end the term)
//   "  - text"                       a bullet
//   deeper indented lines            go on with the term or bullet above
//   lines at the left edge           running text; a blank line ends a paragraph
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/program_help.h"

namespace {

constexpr const char* kProgram = "orvenda";
constexpr const char* kSummary = "play a visual-novel game";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Text made safe for roff: a backslash is printed, not an escape; a line
// cannot start a request; a dash that begins a word (an option) is a true
// minus sign, so that it can be copied into a terminal, while the hyphen of
// "visual-novel" stays a hyphen.
std::string roffText(const std::string& text) {
  std::string out;
  bool minus = false;  // inside the dashes that begin a word
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    minus = c == '-' && (minus || i == 0 || std::string(" (['\"|").find(text[i - 1]) != std::string::npos);
    if (c == '\\') {
      out += "\\e";
    } else if (minus) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

size_t indentOf(const std::string& line) { return line.find_first_not_of(' '); }

// "Options:" or "Exit status: 0 when ...": the heading, and the text after it.
bool splitHeading(const std::string& line, std::string& heading, std::string& rest) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0 || line[0] < 'A' || line[0] > 'Z') return false;
  const std::string name = line.substr(0, colon);
  int words = 1;
  for (size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ') {
      ++words;
    } else if (c < 'a' || c > 'z') {
      return false;
    }
  }
  if (words > 2 || name.back() == ' ') return false;
  if (colon + 1 < line.size() && line[colon + 1] != ' ') return false;
  heading = name;
  rest = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
  return true;
}

std::string manualPage(const std::string& help, const std::string& version) {
  const std::vector<std::string> lines = splitLines(help);
  const std::vector<std::string> versionLines = splitLines(version);
  const std::string release = versionLines.empty() ? std::string(kProgram) : versionLines[0];
  // "Built Tue Dec 15 18:13:49 2026": the build's date, as --version says it.
  std::string date;
  if (versionLines.size() > 1 && versionLines[1].rfind("Built ", 0) == 0) {
    std::istringstream words(versionLines[1].substr(6));
    std::string weekday, month, day, time, year;
    words >> weekday >> month >> day >> time >> year;
    date = day + " " + month + " " + year;
  }

  std::ostringstream out;
  out << ".\\\" Made by the build from \"" << kProgram
      << " --help\" (programHelpText); edit that, not this file.\n";
  out << ".TH " << upper(kProgram) << " 6 \"" << date << "\" \"" << roffText(release) << "\" \"Games\"\n";
  // No hyphenation: names of options, variables and files stay whole.
  out << ".nh\n";
  out << ".SH NAME\n" << kProgram << " \\- " << roffText(kSummary) << "\n";
  size_t i = 0;
  const std::string usage = std::string("Usage: ") + kProgram + " ";
  if (!lines.empty() && lines[0].rfind(usage, 0) == 0) {
    out << ".SH SYNOPSIS\n.B " << kProgram << "\n" << roffText(lines[0].substr(usage.size())) << "\n";
    i = 1;
  }
  out << ".SH DESCRIPTION\n";
  bool paragraphStart = true;  // after a blank line or a heading
  bool afterHeading = true;    // nothing written in the section yet
  bool inItem = false;         // the last line belonged to a term or bullet
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t indent = indentOf(line);
    if (indent == std::string::npos) {
      paragraphStart = true;
      inItem = false;
      continue;
    }
    std::string heading, rest;
    if (paragraphStart && indent == 0 && splitHeading(line, heading, rest)) {
      out << ".SH " << roffText(upper(heading)) << "\n";
      afterHeading = true;
      paragraphStart = false;
      if (!rest.empty()) {
        out << roffText(rest) << "\n";
        afterHeading = false;
      }
      continue;
    }
    if (indent == 0) {
      if ((paragraphStart || inItem) && !afterHeading) out << ".PP\n";
      out << roffText(line) << "\n";
      inItem = false;
    } else if (indent == 2 || !inItem) {
      const std::string item = line.substr(indent);
      if (item.rfind("- ", 0) == 0) {
        out << ".IP \\(bu 2\n" << roffText(item.substr(2)) << "\n";
      } else {
        const size_t gap = item.find("  ");
        const size_t text = gap == std::string::npos ? std::string::npos : item.find_first_not_of(' ', gap);
        out << ".TP\n\\fB" << roffText(item.substr(0, gap)) << "\\fR\n";
        if (text != std::string::npos) out << roffText(item.substr(text)) << "\n";
      }
      inItem = true;
    } else {
      out << roffText(line.substr(indent)) << "\n";
    }
    paragraphStart = false;
    afterHeading = false;
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argc > 0 ? argv[0] : "orvenda_manual_page");
    return 2;
  }
  const std::string page = manualPage(programHelpText(kProgram), programVersionText());
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << page;
  file.close();
  if (!file) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
