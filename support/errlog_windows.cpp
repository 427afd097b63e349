// Windows: the log beside the executable, appended in text mode (CRLF).
#include <cstdio>

#include "support/errlog.h"

ErrLogPlace err_appendlog(const std::string& logPath, const std::string& text, const std::string&) {
  ErrLogPlace place;
  std::FILE* log = std::fopen(logPath.c_str(), "at");
  if (!log) {
    place.failure = logPath + " cannot be opened";
    return place;
  }
  const bool written = std::fputs(text.c_str(), log) >= 0;
  if (std::fclose(log) == 0 && written) {
    place.path = logPath;
    place.beside = true;
  } else {
    place.failure = logPath + " cannot be written";
  }
  return place;
}
