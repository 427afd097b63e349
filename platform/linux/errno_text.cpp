#include "platform/linux/errno_text.h"

#include <cstring>

std::string linux_errnotext(int error) {
  char buffer[256];
  std::string text = strerror_r(error, buffer, sizeof buffer);  // GNU form: returns the text
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');  // "No such file", but "I/O" stays
  return text;
}

std::string linux_errnocause(int error, const std::string& path) {
  return path.empty() ? linux_errnotext(error) : linux_errnotext(error) + " (" + path + ")";
}
