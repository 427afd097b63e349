#include "app/drivelabel.h"

#ifndef _WIN32
#include <langinfo.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/diskstream/diskstream.h"
#include "support/thousands.h"
#include "support/utf8_text.h"

namespace {
const char* const kEllipsis = "\xE2\x80\xA6";  // "…", one character wide

std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

bool isFile(const DriveEntry& target) {
  return target.kind == DriveKind::kImageFile || target.kind == DriveKind::kFolder ||
         target.kind == DriveKind::kOtherFile;
}

// A device, and anything under /dev, by its path; an image file, a folder
// or another file by its full path, so that the user sees where it is. Two
// image files of one name whose shortened paths would look alike: from the
// folder where their paths part.
std::string shownName(const DriveEntry& target, const DriveEntry* other, std::size_t room) {
  if (!isFile(target) || target.path.compare(0, 5, "/dev/") == 0) return drivePrintable(target.path);
  const std::string mine = drivePrintable(driveFullPath(target.path));
  if (target.kind != DriveKind::kImageFile || !other || other->kind != DriveKind::kImageFile) return mine;
  const std::string theirs = drivePrintable(driveFullPath(other->path)), name = fileName(mine);
  if (fileName(theirs) != name || mine == theirs || driveShortPath(mine, room) != driveShortPath(theirs, room))
    return mine;
  // The first folder, from the start, where the two paths part.
  std::size_t common = 0;
  for (std::size_t i = 0; i < mine.size() && i < theirs.size() && mine[i] == theirs[i]; ++i)
    if (mine[i] == '/') common = i + 1;
  const std::size_t end = mine.find('/', common);
  if (end == std::string::npos || end + 1 + name.size() >= mine.size()) return mine.substr(common);
  return mine.substr(common, end - common) + "/" + kEllipsis + "/" + name;
}

bool utf8Locale() {
#ifdef _WIN32
  return true;  // the window's text is UTF-8, turned into the system's wide characters
#else
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
#endif
}

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t utf8Length(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  return length;
}

// A control character as the shell writes it inside $'...'.
std::string escaped(unsigned char c) {
  switch (c) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    default: break;
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", c);
  return octal;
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
std::string drivePrintable(const std::string& text) {
  const bool utf8 = utf8Locale();
  std::string plain;
  bool control = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) control = true;
    if (c < 0x80) {
      plain += text[i++];
      continue;
    }
    // A character the terminal can show stays; a byte that is none shows as '?'.
    const std::size_t length = utf8 ? utf8Length(text, i) : 0;
    plain += length ? text.substr(i, length) : std::string("?");
    i += length ? length : 1;
  }
  if (!control) return plain;
  // As ls shows such a name: in single quotes, each control character as
  // $'\ooo' between them.
  std::string quoted = "'";
  for (const char ch : plain) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F)
      quoted += "'$'" + escaped(c) + "''";
    else if (ch == '\'')
      quoted += "'\\''";
    else
      quoted += ch;
  }
  quoted += "'";
  // Without the empty pieces that the joins leave: ''$' and a closing ''.
  for (std::size_t at; (at = quoted.find("''$'")) != std::string::npos;) quoted.erase(at, 2);
  if (quoted.size() > 2 && quoted.compare(quoted.size() - 2, 2, "''") == 0) quoted.erase(quoted.size() - 2);
  return quoted;
}

std::string driveShortPath(const std::string& path, std::size_t cells) {
  if (utf8Characters(path) <= cells) return path;
  if (cells == 0) return "";
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::size_t nameCells = utf8Characters(name);
  // The whole name after the start of its folder, cut where a folder ends
  // when that keeps at least half of the room.
  if (!folder.empty() && nameCells + 2 <= cells) {
    const std::size_t room = cells - nameCells - 2;  // "…/" goes before the name
    std::string start = utf8First(folder, room);
    const std::size_t lastSlash = start.find_last_of('/');
    if (lastSlash != std::string::npos && utf8Characters(start.substr(0, lastSlash + 1)) * 2 >= room)
      start.erase(lastSlash + 1);
    return start + kEllipsis + "/" + name;  // "/home/ann/…/a.img"
  }
  // Room for the name alone: no sign of the folder, or just "…".
  if (nameCells + 1 == cells) return kEllipsis + name;
  if (nameCells == cells) return name;
  // A name too long for the room: its start and its end (the extension),
  // its middle left out.
  if (cells < 3) return utf8First(name, cells);
  const std::size_t tail = (cells - 1) / 2, head = cells - 1 - tail;
  return utf8First(name, head) + kEllipsis + utf8Last(name, tail);
}

std::string driveMaker(const DriveEntry& target) {
  if (target.vendor.empty() || target.model.empty()) return target.vendor + target.model;
  return target.vendor + " " + target.model;
}

std::string driveTargetKind(const DriveEntry& target) {
  if (target.kind == DriveKind::kImageFile && target.missing) return "new " + driveKindText(target.kind);
  return driveKindText(target.kind);
}

std::string driveLabel(int drive, const DriveEntry& target, const DriveEntry* other) {
  const std::string letter = std::string(1, static_cast<char>('A' + drive)) + ":  ";
  if (target.kind == DriveKind::kNone || target.path.empty()) return letter + "(no disk found)";
  // A drive on a flux adapter is told by the adapter, its tty and the unit
  // (the adapter's name says the kind). Short of room the tty loses /dev/,
  // then the adapter's name goes, then the tty's path gives up its start.
  if (target.kind == DriveKind::kFluxAdapter) {
    const std::string mark = target.refusal.empty() ? std::string() : " - " + target.refusal;
    const std::string unit = ", drive 0" + mark;
    const std::string tty = target.path.compare(0, 5, "/dev/") == 0 ? target.path.substr(5) : target.path;
    for (const std::string& label :
         {letter + driveMaker(target) + " on " + target.path + unit, letter + driveMaker(target) + " on " + tty + unit})
      if (utf8Characters(label) <= kDriveLabelCells) return label;
    const std::size_t around = utf8Characters(letter + unit);
    return letter + driveShortPath(tty, around < kDriveLabelCells - 6 ? kDriveLabelCells - around : 6) + unit;
  }
  const std::string kindText = driveTargetKind(target);
  // The refusal, unless the kind says it already ("folder").
  std::string mark = target.refusal.empty() || target.kind == DriveKind::kFolder || target.kind == DriveKind::kOtherFile
                         ? std::string()
                         : " - " + target.refusal;
  // The device keeps its room first; the maker's words are cut to what is
  // left, and left out when too little is. Then the mark loses its details,
  // then its end, and the path gives up its middle.
  const auto width = [&](std::size_t name, const std::string& maker) {
    return utf8Characters(letter) + name + utf8Characters(" (" + (maker.empty() ? "" : maker + ", ") + kindText + ")") +
           utf8Characters(mark);
  };
  const std::size_t whole = utf8Characters(shownName(target, other, kDriveLabelCells));
  // A link says what it names where a drive says what it is; cut the same way.
  std::string maker = target.link.empty() ? driveMaker(target) : "link to " + drivePrintable(target.link);
  if (!maker.empty() && width(whole, maker) > kDriveLabelCells) {
    const std::size_t without = width(whole, "") + 2;  // ", " goes with the maker
    const std::size_t room = without < kDriveLabelCells ? kDriveLabelCells - without : 0;
    maker = room >= 4 ? utf8First(maker, room - 1) + kEllipsis : std::string();
  }
  // A file's path may lose its folder, but not the middle of its name,
  // before the mark loses words (a name of more than 20 characters may).
  // A device's name is short enough to give up more.
  const std::size_t nameRoom =
      std::min<std::size_t>({whole, isFile(target) ? utf8Characters(fileName(target.path)) : 6, 20});
  const std::size_t detail = mark.find(" (", 3);
  if (width(nameRoom, maker) > kDriveLabelCells && detail != std::string::npos) mark.erase(detail);
  if (width(nameRoom, maker) > kDriveLabelCells) {
    const std::size_t over = width(nameRoom, maker) - kDriveLabelCells;
    const std::size_t keep = utf8Characters(mark) > over + 4 ? utf8Characters(mark) - over - 1 : 0;
    mark = keep ? utf8First(mark, keep) + kEllipsis : std::string();
  }
  const std::string kind = " (" + (maker.empty() ? "" : maker + ", ") + kindText + ")";
  const std::size_t used = utf8Characters(letter) + utf8Characters(kind) + utf8Characters(mark);
  const std::size_t room = used < kDriveLabelCells ? kDriveLabelCells - used : 0;
  return letter + driveShortPath(shownName(target, other, room), room) + kind + mark;
}

std::vector<std::string> driveListItems(const std::vector<DriveEntry>& entries) {
  std::vector<std::string> items;
  for (const DriveEntry& entry : entries) {
    // The other image file of the same name, if there is one.
    const DriveEntry* other = nullptr;
    for (const DriveEntry& candidate : entries)
      if (&candidate != &entry && candidate.kind == DriveKind::kImageFile &&
          fileName(candidate.path) == fileName(entry.path))
        other = other ? other : &candidate;
    items.push_back(driveLabel(entry.drive, entry, other));
  }
  return items;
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

std::string driveTargetText(const DriveEntry& target) {
  const std::string maker = driveMaker(target);
  if (target.kind == DriveKind::kFluxAdapter)
    return maker + " on " + target.path + ", drive 0 (" + driveKindText(target.kind) + ")";
  std::string details = (maker.empty() ? "" : maker + ", ") + driveTargetKind(target);
  // The size as more of the list, never a bracket within the bracket. A
  // refused image file of 0 bytes may not be there at all: no size then.
  const std::string size = target.size == kDiskImageBytes ? "1.44 MB, " + groupThousands(target.size) + " bytes"
                                                          : driveSizeText(target.size);
  if (target.kind == DriveKind::kImageFile) {
    if (!target.missing && (target.size || target.refusal.empty())) details += ", " + (target.size ? size : "0 bytes");
  } else if (target.kind != DriveKind::kFolder && target.kind != DriveKind::kOtherFile) {
    details += ", " + size;
  }
  const std::string link = target.link.empty() ? "" : " (link to " + drivePrintable(target.link) + ")";
  return drivePrintable(driveFullPath(target.path)) + link + " (" + details + ")";
}

std::string driveSizeText(std::uint64_t bytes) {
  if (bytes == 0) return "size unknown";
  if (bytes == kDiskImageBytes) return "1.44 MB (" + groupThousands(bytes) + " bytes)";
  return groupThousands(bytes) + " bytes";
}

std::string driveNotFoundHint(int drive) {
  const char letter = static_cast<char>('A' + drive);
  return std::string("set TARNWELL_DRIVE_") + letter + " to a device or an image file, or plug a USB floppy drive in";
}
