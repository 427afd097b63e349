#include "app/drivelabel.h"

#include <cstdint>

#include "app/diskstream/diskstream.h"

namespace {
const char* const kEllipsis = "\xE2\x80\xA6";  // "…", one character wide

// Characters, not bytes: a UTF-8 continuation byte starts none.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The last `count` characters of text.
std::string lastCharacters(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  for (std::size_t seen = 0; at > 0 && seen < count;) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++seen;
  }
  return text.substr(at);
}

// The first `count` characters of text.
std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t seen = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, at);
}

std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}
}  // namespace

std::string driveKindText(DriveKind kind) {
  switch (kind) {
    case DriveKind::kFloppyDrive: return "floppy drive";
    case DriveKind::kUsbFloppy: return "USB floppy drive";
    case DriveKind::kOtherBlockDevice: return "block device";
    case DriveKind::kImageFile: return "image file";
    case DriveKind::kNone: break;
  }
  return "";
}

std::string driveShortPath(const std::string& path, std::size_t cells) {
  if (characters(path) <= cells) return path;
  if (cells == 0) return "";
  return kEllipsis + lastCharacters(path, cells - 1);
}

std::string driveMaker(const DriveTarget& target) {
  if (target.vendor.empty() || target.model.empty()) return target.vendor + target.model;
  return target.vendor + " " + target.model;
}

std::string driveLabel(int drive, const DriveTarget& target) {
  const std::string letter = std::string(1, static_cast<char>('A' + drive)) + ":  ";
  if (target.kind == DriveKind::kNone || target.path.empty()) return letter + "(no disk found)";
  const std::string shown = target.kind == DriveKind::kImageFile ? fileName(target.path) : target.path;
  // The device keeps its room first; the maker's words are cut to what is
  // left, and left out when too little is.
  std::string maker = driveMaker(target);
  if (!maker.empty()) {
    const std::size_t fixed =
        characters(letter) + characters(shown) + characters(" (, " + driveKindText(target.kind) + ")");
    const std::size_t room = fixed < kDriveLabelCells ? kDriveLabelCells - fixed : 0;
    if (characters(maker) > room) maker = room >= 4 ? firstCharacters(maker, room - 1) + kEllipsis : std::string();
  }
  const std::string kind = " (" + (maker.empty() ? "" : maker + ", ") + driveKindText(target.kind) + ")";
  const std::size_t room = kDriveLabelCells - characters(letter) - characters(kind);
  return letter + driveShortPath(shown, room) + kind;
}

std::string driveSizeText(std::uint64_t bytes) {
  if (bytes == 0) return "size unknown";
  if (bytes == kDiskImageBytes) return "1.44 MB (" + grouped(bytes) + " bytes)";
  return grouped(bytes) + " bytes";
}
