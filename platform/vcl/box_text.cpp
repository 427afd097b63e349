#include "platform/vcl/box_text.h"

#include "support/utf8_text.h"

namespace {
// Where the first line of a too-wide line ends: the length of its first
// piece.
size_t breakPoint(const std::string& line, int maxWidth, const std::function<int(const std::string&)>& width) {
  size_t afterSpace = 0, afterSlash = 0, fits = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    if (utf8Continuation(line[i])) continue;
    if (width(line.substr(0, i)) > maxWidth) break;
    fits = i;
    if (line[i - 1] == ' ') afterSpace = i;
    if (line[i - 1] == '/') afterSlash = i;
  }
  if (afterSpace > 0) return afterSpace;
  if (afterSlash > 0) return afterSlash;
  if (fits > 0) return fits;
  // Not even one character fits: one character a line.
  size_t one = 1;
  while (one < line.size() && utf8Continuation(line[one])) ++one;
  return one;
}

void wrapLine(std::string line, int maxWidth, const std::function<int(const std::string&)>& width, std::string& out) {
  if (line.find('\t') == std::string::npos) {
    while (line.size() > 1 && width(line) > maxWidth) {
      const size_t cut = breakPoint(line, maxWidth, width);
      std::string piece = line.substr(0, cut);
      while (!piece.empty() && piece.back() == ' ') piece.pop_back();
      out += piece;
      out += '\n';
      line.erase(0, cut);
      while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    }
  }
  out += line;
}
}  // namespace

std::string vclWrapText(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    wrapLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start), maxWidth, width, out);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}
