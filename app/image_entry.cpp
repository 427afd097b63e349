#include "app/image_entry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/drivelabel.h"
#include "support/utf8_text.h"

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
  const std::size_t markRoom = kDriveLabelCells - std::min(kPathKept, utf8Characters(path)) - utf8Characters(kind);
  const std::size_t detail = mark.find(" (", 3);
  if (utf8Characters(mark) > markRoom && detail != std::string::npos) mark.erase(detail);
  if (utf8Characters(mark) > markRoom) mark = utf8First(mark, markRoom - 1) + "\xE2\x80\xA6";
  const std::size_t room = kDriveLabelCells - utf8Characters(kind) - utf8Characters(mark);
  return driveShortPath(path, room) + kind + mark;
}
