// One description of every refused target and every failure, in the three
// places a user meets it: the wizard's drive list, the line of script mode
// and the wizard's box; then what the wizard says after a job that did not
// finish, and where an image file was written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/cli/commandline.h"
#include "app/drivelabel.h"
#include "app/hooks/program_hooks.h"
#include "app/mainform.h"
#include "platform/vcl/application.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/app/disk_fixture.h"
#include "tests/common/as_nobody.h"
#include "tests/common/temp_dir.h"
#include "tests/vcl/pump_hook.h"

namespace {

// An image file, and anything named where one should be, is spoken of as a file.
const std::string kOpenFailed = "Unable to write the image file.";
const std::string kDriveOpenFailed =
    "Unable to open drive.\n\nA disk must be present, the drive not in use, and formatted as 1.44mb.";

// What a user is told of drive A: in each place.
struct Told {
  std::string label;       // the drive list's item
  int status = -1;         // setup.exe --write A: --yes
  std::string line;        // its standard error
  std::string list;        // setup.exe --list-drives
  std::string box;         // the wizard's box after Next; empty when none
  int page = 0;            // the page the wizard is on after Next
  int pumps = 0;           // pumps after Next: 0 when the progress page never showed
  std::string pageStatus;  // the drive page's status line after Next
  std::string before;      // the target's bytes before, and after everything
  std::string after;
};

// The bytes of a plain file; empty for anything else (a FIFO is not read).
std::string contents(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? TempDir::read(path) : std::string();
}

// setup.exe with these options, in-process; what it wrote to descriptor fd
// (1 or 2), kept in a memory file (this also works inside a death test,
// whose standard error gtest holds).
int runKeeping(int fd, std::vector<std::string> options, std::string* written) {
  options.insert(options.begin(), "setup.exe");
  std::vector<char*> argv;
  for (std::string& option : options) argv.push_back(option.data());
  argv.push_back(nullptr);
  std::FILE* const stream = fd == 1 ? stdout : stderr;
  std::fflush(stream);
  const int kept = dup(fd), memory = memfd_create("output", MFD_CLOEXEC);
  dup2(memory, fd);
  const int status = tarnwellCommandLine(static_cast<int>(options.size()), argv.data());
  std::fflush(stream);
  dup2(kept, fd);
  close(kept);
  written->clear();
  char buffer[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(memory, buffer, sizeof buffer, at)) > 0; at += n) written->append(buffer, n);
  close(memory);
  return status;
}

// setup.exe --write A: --yes; its standard error.
int writeDriveA(std::string* errors) { return runKeeping(2, {"--write", "A:", "--yes"}, errors); }

// setup.exe --list-drives; its standard output.
int listDrives(std::string* output) { return runKeeping(1, {"--list-drives"}, output); }

class SayWhatIsWrong : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramHooks();
    image = disk_fixture::sourceImage();
    setup = disk_fixture::writeSetup(dir.file("setup.exe"),
                                     disk_fixture::stream(disk_fixture::storedRecords(image), image));
    win32_setmodulepath_for_testing(setup);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    unsetenv("TARNWELL_DRIVE_B");
    Application->Title = "Tarnwell 1.07";
  }
  void TearDown() override {
    win32_setmodulepath_for_testing("");
    unsetenv("TARNWELL_DRIVE_A");
    unsetenv("XDG_STATE_HOME");
  }

  // Names `target` as drive A: and asks each place about it.
  static Told ask(const std::string& target) {
    setenv("TARNWELL_DRIVE_A", target.c_str(), 1);
    Told told;
    told.before = contents(target);
    {
      ScriptedMessageBoxes boxes;
      TFMainform form;
      form.Show();
      form.BNext->UserClick();  // the drive page
      told.label = form.CBDrive->Items().at(0);
      form.CBDrive->SetItemIndex(0);
      ScopedPumpHook hook([&] { ++told.pumps; });
      form.BNext->UserClick();
      if (!boxes.shown().empty()) told.box = boxes.shown().back().text;
      told.page = form.FPage;
      told.pageStatus = form.LDriveStatus->Caption();
    }
    told.status = writeDriveA(&told.line);
    listDrives(&told.list);
    told.after = contents(target);
    return told;
  }

  TempDir dir;
  std::string image, setup;
};

struct Expected {
  const char* name;
  std::string label;    // the whole item
  std::string refusal;  // what --list-drives says after "cannot be written: "
  std::string cause;    // the box's last paragraph, without its full stop
  std::string line{};   // the script line after "setup.exe: A: "; empty: the cause
  bool device = false;  // a device keeps the drive's own sentence
};

// Compares, and says what differs; true when all is as expected.
bool matches(const Told& told, const Expected& e, std::string* diff) {
  std::string sentence = e.cause;
  if (sentence.compare(0, 4, "the ") == 0 || sentence.compare(0, 3, "no ") == 0) sentence[0] ^= 0x20;
  const std::string box = (e.device ? kDriveOpenFailed : kOpenFailed) + "\n\n" + sentence + ".";
  // The script line says the box's words once, in one sentence; the list,
  // the short ones.
  const std::string line = "setup.exe: A: " + (e.line.empty() ? e.cause : e.line) + "; nothing was written.\n";
  const std::string listed = "    cannot be written: " + e.refusal + ".\n";
  if (told.list.find(listed) == std::string::npos) *diff += "list: '" + told.list + "'\n";
  if (told.label != e.label) *diff += "label: '" + told.label + "'\n";
  if (told.status != 2) *diff += "status " + std::to_string(told.status) + "\n";
  if (told.line != line) *diff += "line: '" + told.line + "'\n";
  if (told.box != box) *diff += "box: '" + told.box + "'\n";
  // The refusal is known on the drive page: the wizard stays there, says why,
  // and never shows the progress page.
  if (told.page != 2) *diff += "page " + std::to_string(told.page) + "\n";
  if (told.pumps != 0) *diff += "the progress page showed\n";
  if (told.pageStatus != "A: cannot be written: " + e.refusal + ".") *diff += "status: '" + told.pageStatus + "'\n";
  if (told.before != told.after) *diff += "the target changed\n";
  return diff->empty();
}

TEST_F(SayWhatIsWrong, EachRefusedTargetIsNamedAlikeInTheListTheLineAndTheBox) {
  const std::string folder = dir.file("adir"), fifo = dir.file("pipe"), small = dir.file("small.img"),
                    empty = dir.file("empty.img"), lost = dir.file("nowhere/a.img");
  mkdir(folder.c_str(), 0755);
  mkfifo(fifo.c_str(), 0644);
  dir.write("small.img", std::string(12345, 's'));
  dir.write("empty.img", "");
  const struct {
    std::string path;
    Expected expected;
  } cases[] = {
      {folder, {"folder", "A:  " + driveShortPath(folder, 35) + " (folder)", "a folder", folder + " is a folder"}},
      {fifo,
       {"FIFO", "A:  " + driveShortPath(fifo, 14) + " (not a disk or an image file)", "not a disk or an image file",
        fifo + " is not a disk or an image file"}},
      {"/dev/null",
       {"/dev/null", "A:  /dev/null (not a disk or an image file)", "not a disk or an image file",
        "/dev/null is not a disk or an image file"}},
      {small,
       {"wrong size", "A:  " + driveShortPath(small, 10) + " (image file) - not a 1.44 MB disk",
        "not a 1.44 MB disk (12,345 bytes)", small + " holds 12,345 bytes, a 1.44 MB disk holds 1,474,560"}},
      {empty,
       {"0 bytes", "A:  " + driveShortPath(empty, 10) + " (image file) - not a 1.44 MB disk",
        "not a 1.44 MB disk (0 bytes)", empty + " holds 0 bytes, a 1.44 MB disk holds 1,474,560"}},
      {lost,
       {"missing folder", "A:  " + driveShortPath(lost, 12) + " (image file) - folder not found", "folder not found",
        "the folder " + dir.file("nowhere/") + " does not exist"}},
  };
  for (const auto& c : cases) {
    std::string diff;
    EXPECT_TRUE(matches(ask(c.path), c.expected, &diff)) << c.expected.name << ":\n" << diff;
  }
  // The list names an empty file's size once, in its refusal.
  EXPECT_NE(ask(empty).list.find(empty + " (image file)\n"), std::string::npos);
  EXPECT_NE(ask(lost).list.find(lost + " (image file)\n"), std::string::npos);
}

// Seen by a user who may not write them: a root-owned image, and a device
// node root:disk 0660 (a loop device's numbers, made here with mknod).
TEST_F(SayWhatIsWrong, WhatAUserMayNotWriteIsRefusedBeforeAnythingIsOpenedForWriting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
  chmod(dir.path().c_str(), 0755);
  const std::string rootOwned = dir.write("root.img", disk_fixture::driveImage(true));
  chmod(rootOwned.c_str(), 0644);
  const std::string node = dir.file("loopnode");
  const bool haveNode = mknod(node.c_str(), S_IFBLK | 0660, makedev(7, 200)) == 0 && chown(node.c_str(), 0, 6) == 0;
  chmod(setup.c_str(), 0644);
  struct {
    std::string path;
    Expected expected;
  } cases[] = {
      {rootOwned,
       {"root's image file", "A:  " + driveShortPath(rootOwned, 15) + " (image file) - no permission", "no permission",
        "no permission to write " + rootOwned +
            " (it belongs to root): run setup.exe as root, for example with sudo, or choose a file you may write"}},
      // Not a disk this program writes, whoever runs it: said before the rights.
      {node, {"device node of group disk", "", "not a removable disk", node + " is not a removable disk", "", true}},
  };
  for (auto& c : cases) {
    if (c.path == node && !haveNode) continue;
    EXPECT_EXIT(asNobody([&] {
                  Told told = ask(c.path);
                  Expected e = c.expected;
                  if (e.label.empty()) e.label = told.label;  // a long path, cut to fit: checked below
                  std::string diff;
                  if (c.path == node && told.label.find("(block device) - not a removable disk") == std::string::npos)
                    diff += "label: '" + told.label + "'\n";
                  const bool same = matches(told, e, &diff);
                  std::fputs(diff.c_str(), stderr);
                  std::_Exit(same ? 0 : 1);
                }),
                ::testing::ExitedWithCode(0), "")
        << c.expected.name;
  }
  if (haveNode) unlink(node.c_str());
}

// A job that fails part-way, in a private mount namespace where the image
// file lies on a file system that fills up, and where the image is written.
class JobEnd : public SayWhatIsWrong {
 protected:
  // Runs the wizard's job on drive A:; the boxes it showed.
  std::vector<std::string> runJob(TFMainform& form, const std::function<void(int pump)>& atPump = nullptr) {
    ScriptedMessageBoxes boxes;
    int pump = 0;
    ScopedPumpHook hook([&] {
      if (atPump) atPump(pump);
      ++pump;
    });
    form.BNext->UserClick();
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes.shown()) texts.push_back(box.text);
    return texts;
  }
};

TEST_F(JobEnd, AFullFileSystemIsNamedWithTheCylinderAndTheDiskIsSaidToNeedWritingAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  const std::string small = dir.file("small");
  mkdir(small.c_str(), 0755);
  const auto child = [&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tarnwell-test", small.c_str(), "tmpfs", 0, "size=512k") != 0)
      std::_Exit(77);
    // A sparse image: the file system fills while the job writes it.
    const std::string target = small + "/a.img";
    const int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0 || ftruncate(fd, disk_fixture::kImageBytes) != 0) std::_Exit(78);
    close(fd);
    setenv("TARNWELL_DRIVE_A", target.c_str(), 1);
    TFMainform form;
    form.Show();
    form.BNext->UserClick();
    const std::vector<std::string> boxes = runJob(form);
    const std::regex box(
        "Unable to (write) the image file\\.\n\nCylinder ([0-9]+), head [01]: no space "
        "left on device \\(" +
        target + "\\)\\.");
    std::smatch place;
    std::string diff;
    if (boxes.size() != 1 || !std::regex_match(boxes[0], place, box) || std::stoi(place[2]) < 5)
      diff += "boxes: " + (boxes.empty() ? std::string("none") : boxes.back()) + "\n";
    if (form.FPage != 2) diff += "page " + std::to_string(form.FPage) + "\n";
    if (form.LDriveStatus->Caption() != "The image file has no boot sector and must be written again.")
      diff += "status: '" + form.LDriveStatus->Caption() + "'\n";
    // Script mode: one line with the same cause, exit 1.
    std::string line;
    const int status = writeDriveA(&line);
    if (status != 1 || line.find("Cylinder ") == std::string::npos ||
        line.find(": no space left on device (" + target + ").") == std::string::npos)
      diff += "script: " + std::to_string(status) + " '" + line + "'\n";
    std::fputs(diff.c_str(), stderr);
    std::_Exit(diff.empty() ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(JobEnd, AStoppedJobLeavesTheStatusLineAndAWrittenImageIsNamedOnTheFinishedPage) {
  const std::string target = dir.write("a.img", disk_fixture::driveImage(true));
  setenv("TARNWELL_DRIVE_A", target.c_str(), 1);
  TFMainform form;
  form.Show();
  form.BNext->UserClick();
  EXPECT_EQ(form.LDriveStatus->Caption(), "");

  // A stop after a few cylinders: the disk has no boot sector.
  runJob(form, [&](int pump) {
    if (pump == 9) form.FStopRequested = true;  // during cylinder 2
  });
  EXPECT_EQ(form.FPage, 2);
  EXPECT_EQ(form.LDriveStatus->Caption(), "The image file has no boot sector and must be written again.");
  // A job that ends before it touches the disk has nothing to add.
  win32_setmodulepath_for_testing(dir.write("plain.exe", "not an archive"));
  EXPECT_EQ(runJob(form).back(), "This setup.exe is corrupted, please download it again.");
  EXPECT_EQ(form.LDriveStatus->Caption(), "");
  win32_setmodulepath_for_testing(setup);

  // The whole job: the finished page names the file.
  EXPECT_TRUE(runJob(form).empty());
  ASSERT_EQ(form.FPage, 4);
  EXPECT_EQ(form.LFinishedWhere->Caption(), "The image file was written to:");
  EXPECT_EQ(form.LFinishedPath->Caption(),
            target.size() <= 50 ? target : "\xE2\x80\xA6" + target.substr(target.size() - 49));
  EXPECT_EQ(form.LFinishedText->Caption(), "Simply boot the disk to load Tarnwell Setup.");
}

}  // namespace
