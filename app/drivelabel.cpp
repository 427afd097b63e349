#include "app/drivelabel.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "app/diskstream/diskstream.h"
#include "support/thousands.h"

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

// An image file, a folder or another file by its name; a device, and
// anything under /dev, by its path. Two image files of one name in different folders: from the folder
// where their paths part.
std::string shownName(const DriveTarget& target, const DriveTarget* other) {
  const bool file =
      target.kind == DriveKind::kImageFile || target.kind == DriveKind::kFolder || target.kind == DriveKind::kOtherFile;
  if (!file || target.path.compare(0, 5, "/dev/") == 0) return target.path;
  const std::string name = fileName(target.path);
  if (target.kind != DriveKind::kImageFile) return name;
  if (!other || other->kind != DriveKind::kImageFile || fileName(other->path) != name) return name;
  const std::string mine = driveFullPath(target.path), theirs = driveFullPath(other->path);
  if (mine == theirs) return name;
  // The first folder, from the start, where the two paths part.
  std::size_t common = 0;
  for (std::size_t i = 0; i < mine.size() && i < theirs.size() && mine[i] == theirs[i]; ++i)
    if (mine[i] == '/') common = i + 1;
  const std::size_t end = mine.find('/', common);
  if (end == std::string::npos || end + 1 + name.size() >= mine.size()) return mine.substr(common);
  return mine.substr(common, end - common) + "/" + kEllipsis + "/" + name;
}

}  // namespace

std::string driveKindText(DriveKind kind) {
  switch (kind) {
    case DriveKind::kFloppyDrive: return "floppy drive";
    case DriveKind::kUsbFloppy: return "USB floppy drive";
    case DriveKind::kOtherBlockDevice: return "block device";
    case DriveKind::kImageFile: return "image file";
    case DriveKind::kFolder: return "folder";
    case DriveKind::kOtherFile: return "not a disk or an image file";
    case DriveKind::kFluxAdapter: return "USB flux adapter";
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

std::string driveTargetKind(const DriveTarget& target) {
  if (target.kind == DriveKind::kImageFile && target.missing) return "new " + driveKindText(target.kind);
  return driveKindText(target.kind);
}

std::string driveLabel(int drive, const DriveTarget& target, const DriveTarget* other) {
  const std::string letter = std::string(1, static_cast<char>('A' + drive)) + ":  ";
  if (target.kind == DriveKind::kNone || target.path.empty()) return letter + "(no disk found)";
  // A drive on a flux adapter is told by the adapter, its tty and the unit
  // (the adapter's name says the kind); a long tty path gives up its start.
  if (target.kind == DriveKind::kFluxAdapter) {
    const std::string mark = target.refusal.empty() ? std::string() : " - " + target.refusal;
    const std::string around = letter + driveMaker(target) + " on " + ", drive 0" + mark;
    const std::size_t room = characters(around) < kDriveLabelCells ? kDriveLabelCells - characters(around) : 0;
    return letter + driveMaker(target) + " on " + driveShortPath(target.path, std::max<std::size_t>(room, 6)) +
           ", drive 0" + mark;
  }
  const std::string shown = shownName(target, other);
  const std::string kindText = driveTargetKind(target);
  // The refusal, unless the kind says it already ("folder").
  std::string mark = target.refusal.empty() || target.kind == DriveKind::kFolder || target.kind == DriveKind::kOtherFile
                         ? std::string()
                         : " - " + target.refusal;
  // The device keeps its room first; the maker's words are cut to what is
  // left, and left out when too little is. Then the mark loses its details,
  // then its end, and the name gives up its start.
  const auto width = [&](std::size_t name, const std::string& maker) {
    return characters(letter) + name + characters(" (" + (maker.empty() ? "" : maker + ", ") + kindText + ")") +
           characters(mark);
  };
  std::string maker = driveMaker(target);
  if (!maker.empty() && width(characters(shown), maker) > kDriveLabelCells) {
    const std::size_t without = width(characters(shown), "") + 2;  // ", " goes with the maker
    const std::size_t room = without < kDriveLabelCells ? kDriveLabelCells - without : 0;
    maker = room >= 4 ? firstCharacters(maker, room - 1) + kEllipsis : std::string();
  }
  const std::size_t nameRoom = std::min<std::size_t>(characters(shown), 6);
  const std::size_t detail = mark.find(" (", 3);
  if (width(nameRoom, maker) > kDriveLabelCells && detail != std::string::npos) mark.erase(detail);
  if (width(nameRoom, maker) > kDriveLabelCells) {
    const std::size_t over = width(nameRoom, maker) - kDriveLabelCells;
    const std::size_t keep = characters(mark) > over + 4 ? characters(mark) - over - 1 : 0;
    mark = keep ? firstCharacters(mark, keep) + kEllipsis : std::string();
  }
  const std::string kind = " (" + (maker.empty() ? "" : maker + ", ") + kindText + ")";
  const std::size_t used = characters(letter) + characters(kind) + characters(mark);
  const std::size_t room = used < kDriveLabelCells ? kDriveLabelCells - used : 0;
  return letter + driveShortPath(shown, room) + kind + mark;
}

std::string driveFullPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
#ifdef _WIN32
  // A device ("\\.\A:") or a share ("\\server\disks\a.img") is whole already.
  if (path.compare(0, 2, "\\\\") == 0) return path;
#endif
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(path, ignored);
  return full.empty() ? path : full.lexically_normal().string();
}

std::string driveTargetText(const DriveTarget& target) {
  const std::string maker = driveMaker(target);
  if (target.kind == DriveKind::kFluxAdapter)
    return maker + " on " + target.path + ", drive 0 (" + driveKindText(target.kind) + ")";
  std::string details = (maker.empty() ? "" : maker + ", ") + driveTargetKind(target);
  const bool file = target.kind == DriveKind::kImageFile;
  if (file && !target.missing)
    details += ", " + (target.size ? driveSizeText(target.size) : std::string("0 bytes"));
  else if (!file && target.kind != DriveKind::kFolder && target.kind != DriveKind::kOtherFile)
    details += ", " + driveSizeText(target.size);
  return driveFullPath(target.path) + " (" + details + ")";
}

std::string driveSizeText(std::uint64_t bytes) {
  if (bytes == 0) return "size unknown";
  if (bytes == kDiskImageBytes) return "1.44 MB (" + groupThousands(bytes) + " bytes)";
  return groupThousands(bytes) + " bytes";
}
