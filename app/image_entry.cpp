#include "app/image_entry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/drivelabel.h"

namespace {
// Characters, not bytes: a UTF-8 continuation byte starts none.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t seen = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, at);
}
}  // namespace

const char* const kImageFileItem = "Image file\xE2\x80\xA6";  // "Image file…"

TSaveDialogRequest imageFileRequest() {
  return {"Image file", "tarnwell.img", "Disk images (*.img, *.ima)", {"*.img", "*.ima"}, "img"};
}

DriveEntry describeImageFile(const std::string& path) { return catalogue_describe(path); }

std::string imageFileShownPath(const std::string& path) {
#ifndef _WIN32
  const char* home = std::getenv("HOME");
  std::string folder = home ? home : "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.size() > 1 && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
      path[folder.size()] == '/')
    return "~" + path.substr(folder.size());
#endif
  return path;
}

std::string imageFileLabel(const DriveEntry& target) {
  const std::string kind = " (" + driveTargetKind(target) + ")";
  // A folder or another file says what is wrong by its kind already.
  std::string mark = target.refusal.empty() || target.kind != DriveKind::kImageFile ? "" : " - " + target.refusal;
  // The path keeps its last characters at least; the mark gives up its
  // details, then its end.
  constexpr std::size_t kPathKept = 12;
  const std::string path = imageFileShownPath(target.path);
  const std::size_t markRoom = kDriveLabelCells - std::min(kPathKept, characters(path)) - characters(kind);
  const std::size_t detail = mark.find(" (", 3);
  if (characters(mark) > markRoom && detail != std::string::npos) mark.erase(detail);
  if (characters(mark) > markRoom) mark = firstCharacters(mark, markRoom - 1) + "\xE2\x80\xA6";
  const std::size_t room = kDriveLabelCells - characters(kind) - characters(mark);
  return driveShortPath(path, room) + kind + mark;
}
