// Counting and cutting UTF-8 text by characters rather than bytes, where a
// label or a box line is measured in character cells. A continuation byte
// (10xxxxxx) starts no character.
#pragma once

#include <cstddef>
#include <string>

inline bool utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline std::size_t utf8Characters(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += !utf8Continuation(c);
  return n;
}

// The first `count` characters of text.
inline std::string utf8First(const std::string& text, std::size_t count) {
  std::size_t seen = 0, at = 0;
  for (; at < text.size(); ++at) {
    if (utf8Continuation(text[at])) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, at);
}

// The last `count` characters of text.
inline std::string utf8Last(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  for (std::size_t seen = 0; at > 0 && seen < count;) {
    --at;
    if (!utf8Continuation(text[at])) ++seen;
  }
  return text.substr(at);
}
