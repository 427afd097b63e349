#include "platform/vcl/fltk/fltk_savedialog.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {
// FLTK's filter: "Disk images\t*.{img,ima}".
std::string filterOf(const TSaveDialogRequest& request) {
  if (request.patterns.empty()) return "";
  std::string name = request.filterName.substr(0, request.filterName.find(" ("));
  std::string extensions;
  for (const std::string& pattern : request.patterns)
    extensions += (extensions.empty() ? "" : ",") + pattern.substr(pattern.rfind('.') + 1);
  return name + "\t*." + (request.patterns.size() > 1 ? "{" + extensions + "}" : extensions);
}
}  // namespace

TSaveDialogAnswer fltkSaveDialog(const TSaveDialogRequest& request) {
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
  chooser.title(request.title.c_str());
  const std::string filter = filterOf(request);
  if (!filter.empty()) chooser.filter(filter.c_str());
  // A path to start from opens its folder with its name in the field.
  const std::size_t slash = request.fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : request.fileName.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? request.fileName : request.fileName.substr(slash + 1);
  // A bare name starts in the current folder (not in the desktop's list
  // of recent files, which is no place to save in).
  char here[4096];
  if (!folder.empty())
    chooser.directory(folder.c_str());
  else if (::getcwd(here, sizeof here))
    chooser.directory(here);
  chooser.preset_file(name.c_str());
  // The existing file's question is the framework's, the same with either
  // chooser; a No comes back here.
  chooser.options(Fl_Native_File_Chooser::NEW_FOLDER);
  if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename()) return {};
  std::string path = chooser.filename();
  // A new file's name typed without an extension gets the first pattern's.
  const std::size_t last = path.rfind('/');
  struct stat st {};
  if (!request.defaultExtension.empty() && path.find('.', last == std::string::npos ? 0 : last) == std::string::npos &&
      ::stat(path.c_str(), &st) != 0)
    path += "." + request.defaultExtension;
  return {true, path, false};
}
