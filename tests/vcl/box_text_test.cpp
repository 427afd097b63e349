#include "platform/vcl/box_text.h"

#include <gtest/gtest.h>

namespace {

// One unit a character (a UTF-8 character counts once).
int characters(const std::string& text) {
  int count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

struct WrapCase {
  const char* what;
  const char* text;
  int width;
  const char* wrapped;
};

TEST(BoxText, LongLinesBreakAtSpacesThenSlashes) {
  const WrapCase cases[] = {
      {"a line that fits stays", "Error writing.", 20, "Error writing."},
      {"at the last space that fits", "Unable to write the image file.", 20, "Unable to write the\nimage file."},
      {"lines of their own stay apart", "one two three\n\nfour five six", 8, "one two\nthree\n\nfour\nfive six"},
      {"a path breaks after a folder", "/home/ann/a-very-long-folder/tarnwell.img", 24,
       "/home/ann/\na-very-long-folder/\ntarnwell.img"},
      {"a space is taken before a slash", "In /tmp/ab/cd.img now", 12, "In\n/tmp/ab/\ncd.img now"},
      {"a word without a break point is cut", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"a UTF-8 character is never split", "ééééé", 2, "éé\néé\né"},
      {"aligned pairs keep their line", "Module:\tccf_close with a long tail", 8,
       "Module:\tccf_close with a long tail"},
      {"no room at all: one character a line", "abc", 0, "a\nb\nc"},
      {"empty text", "", 10, ""},
  };
  for (const WrapCase& c : cases) EXPECT_EQ(vclWrapText(c.text, c.width, characters), c.wrapped) << c.what;
}

TEST(BoxText, NoLineIsWiderThanTheBoxWhereItCanBreak) {
  const std::string text =
      "Unable to write the image file.\n\nNo permission to write /home/someone/with/a/rather/deep/folder/"
      "structure/for/floppy/images/tarnwell-boot-disk.img (it belongs to root): run setup.exe as root.";
  const std::string wrapped = vclWrapText(text, 70, characters);
  size_t start = 0;
  while (start <= wrapped.size()) {
    size_t end = wrapped.find('\n', start);
    if (end == std::string::npos) end = wrapped.size();
    EXPECT_LE(characters(wrapped.substr(start, end - start)), 70) << wrapped.substr(start, end - start);
    start = end + 1;
  }
  // Nothing is lost but the spaces at the breaks.
  std::string joined;
  for (char c : wrapped)
    if (c != '\n' && c != ' ') joined += c;
  std::string expected;
  for (char c : text)
    if (c != '\n' && c != ' ') expected += c;
  EXPECT_EQ(joined, expected);
}

}  // namespace
