#include "platform/vcl/term/term_path_completion.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  std::string folder = home ? home : "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
}  // namespace

std::string termExpandHome(const std::string& typed) {
  if (typed == "~" || typed.compare(0, 2, "~/") == 0) {
    const std::string home = homeFolder();
    if (!home.empty()) return home + typed.substr(1);
  }
  return typed;
}

std::string termAbbreviateHome(const std::string& path) {
  const std::string home = homeFolder();
  if (home.size() <= 1 || path.compare(0, home.size(), home) != 0) return path;
  if (path.size() == home.size()) return "~";
  return path[home.size()] == '/' ? "~" + path.substr(home.size()) : path;
}

TermCompletion termCompletePath(const std::string& typed) {
  TermCompletion result{typed, {}};
  const std::size_t slash = typed.rfind('/');
  const std::string folderPart = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  const std::string start = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (typed == "~") {
    result.text = "~/";
    return result;
  }
  const std::string folder = folderPart.empty() ? "." : termExpandHome(folderPart);

  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, start.size(), start) != 0) continue;
    if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
    std::error_code ignored;
    names.push_back(it->is_directory(ignored) ? name + "/" : name);  // a link to a folder is one too
  }
  if (names.empty()) return result;
  std::sort(names.begin(), names.end());
  // As far as every name agrees.
  std::string common = names.front();
  for (const std::string& name : names) {
    std::size_t same = 0;
    while (same < common.size() && same < name.size() && common[same] == name[same]) ++same;
    common.resize(same);
  }
  result.text = folderPart + common;
  if (names.size() > 1) result.others = names;
  return result;
}
