// The words of the last failure on Windows: the system's own text for
// GetLastError(), as one clause that goes after a sentence.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/lastcause.h"

TEST(WindowsLastCause, TheSystemsWordsAsAClause) {
  for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_NOT_READY, ERROR_WRITE_PROTECT, ERROR_CRC}) {
    SetLastError(code);
    const std::string words = win32_lastcause();
    EXPECT_EQ(code, GetLastError()) << "reading the cause leaves the code";
    ASSERT_FALSE(words.empty()) << code;
    EXPECT_EQ(std::string::npos, words.find_first_of("\r\n")) << words;
    EXPECT_NE('.', words.back()) << words;
    EXPECT_FALSE(words[0] >= 'A' && words[0] <= 'Z' && words.size() > 1 && !(words[1] >= 'A' && words[1] <= 'Z'))
        << words;
  }
  // Two causes are told apart.
  SetLastError(ERROR_DISK_FULL);
  const std::string full = win32_lastcause();
  SetLastError(ERROR_WRITE_PROTECT);
  EXPECT_NE(full, win32_lastcause());
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ("", win32_lastcause());
}
