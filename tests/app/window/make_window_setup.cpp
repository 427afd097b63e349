// Prepares the window test: a copy of the built setup.exe with the test disk
// image stream appended as its archive, the image the job should write, and
// a formatted image file to serve as drive A:.
//   make_window_setup BUILT_SETUP_EXE OUT_DIR
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/app/disk_fixture.h"
#include "tests/archive_fixtures/archive_writer.h"

namespace {
bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_window_setup BUILT_SETUP_EXE OUT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (program.empty()) {
    std::fprintf(stderr, "make_window_setup: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  const std::string image = disk_fixture::sourceImage();

  archive_fixtures::Archive archive;
  archive.host = program;  // a packed build already carries an archive; ours comes last and is the one found
  archive.members.push_back(
      archive_fixtures::storedMember("diskbldr.img", disk_fixture::stream(disk_fixture::storedRecords(image), image)));
  archive_fixtures::writeFile(out + "/setup.exe", archive);
  if (chmod((out + "/setup.exe").c_str(), 0755) != 0 || !writeFile(out + "/expected.img", image) ||
      !writeFile(out + "/a.img", disk_fixture::driveImage(true))) {
    std::fprintf(stderr, "make_window_setup: cannot write into %s\n", out.c_str());
    return 1;
  }
  return 0;
}
