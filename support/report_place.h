// Where a module reports a failure from: the operation's name and the number
// that the error log shows beside it. Each module names its places once
// (the archive's kOpenReport, the codec's kDecompressReport, the path's
// kSetPathReport) and reports through the name.
#pragma once

struct ReportPlace {
  const char* operation;
  long number;
};
