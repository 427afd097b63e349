// Tab completion of a path typed in the terminal, as a shell completes it:
// "~/" stands for the home folder, a folder completes with its '/', and
// several names that start alike complete as far as they agree.
#pragma once

#include <string>
#include <vector>

struct TermCompletion {
  std::string text;                 // the typed text, completed as far as it goes
  std::vector<std::string> others;  // the names it could still become (folders with '/'), when more than one
};

// Completes the last part of typed from the folder that the part before it
// names (the current folder when none). Names starting with '.' are offered
// only when that part starts with one.
TermCompletion termCompletePath(const std::string& typed);

// The typed path as the system takes it: a leading "~/" (or "~" alone) from
// the home folder.
std::string termExpandHome(const std::string& typed);
// A path as typed: under the home folder from "~/".
std::string termAbbreviateHome(const std::string& path);
