// Writes the seed corpus of fuzz_archive: small archives of every layout and
// member kind. Run from the top folder after a build:
//   build/tests/archive_fixtures/make_archive_corpus fuzz/archive/corpus
#include <cstdio>
#include <string>

#include "tests/archive_fixtures/archive_writer.h"

using namespace archive_fixtures;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string text = sampleText(700, 4);
  int written = 0;
  auto save = [&](const std::string& name, const Archive& a) {
    writeFile(folder + "/" + name, a);
    ++written;
  };
  for (Layout layout : {Layout::kVkCmp4, Layout::kVkCmp3, Layout::kVkCmp2, Layout::kVkComp}) {
    Archive a;
    a.layout = layout;
    a.host = "MZ host";
    a.crcTrailer = layout == Layout::kVkCmp4;
    switch (layout) {
      case Layout::kVkCmp4:
      case Layout::kVkCmp3:
        a.members = {storedMember("dir\\stored.txt", "abc"), compressedMember("diskbldr.img", text),
                     storedMember("DISKBLDR.IMG", "")};
        break;
      case Layout::kVkCmp2:
        a.members = {trailerMember("stored.txt", "abc", false), trailerMember("packed.txt", text, true),
                     compressedMember("header.txt", text)};
        break;
      case Layout::kVkComp: {
        Member old = unframedMember("OLD.TXT", "abc", false);
        old.timelocal = dosStamp(1985, 1, 1, 0, 0);
        a.members = {old, unframedMember("PACKED.TXT", text, true)};
        break;
      }
    }
    save(std::string(signature(layout)) + "-host", a);
    a.host.clear();
    a.crcTrailer = !a.crcTrailer;
    save(std::string(signature(layout)) + "-bare", a);
  }
  // A "VkCMP2" member whose directory size (3) and stream (5 bytes stored)
  // disagree: it does not extract, and a conversion must not make it.
  Archive disagreeing;
  disagreeing.layout = Layout::kVkCmp2;
  disagreeing.members = {trailerMember("hello.txt", "hello", false)};
  disagreeing.members[0].origsize = 3;
  disagreeing.members[0].origcrc = crc32("hel");
  save("VkCMP2-disagreeing", disagreeing);
  Archive empty;
  empty.host = "host only";
  empty.crcTrailer = true;
  save("no-members", empty);
  std::printf("%d archives in %s\n", written, folder.c_str());
  return 0;
}
