// The disk creation job, run through the wizard's Next button with image
// files as drives and a test setup.exe as the running executable.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/diskstream/diskstream.h"
#include "app/hooks/program_hooks.h"
#include "app/mainform.h"
#include "floppy/floppydisk.h"
#include "platform/linux/syscalls.h"
#include "platform/vcl/application.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/app/disk_fixture.h"
#include "tests/archive_fixtures/archive_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/vcl/pump_hook.h"

namespace {
using disk_fixture::cylinderOf;

const char* const kOpenFailed =
    "Unable to open drive.\n\nA disk must be present, the drive not in use, and formatted as 1.44mb.";
const char* const kCorrupted = "This setup.exe is corrupted, please download it again.";
const char* const kStopQuestion = "Stop creating disk?";
const char* const kExitQuestion = "Are you sure you wish to exit?";

// Records every value a control shows, as a renderer would be told.
class PositionRecorder : public TPeer {
 public:
  PositionRecorder(const TProgressBar& bar, std::vector<int>& seen) : bar_(bar), seen_(seen) {}
  void Changed() override { seen_.push_back(bar_.Position()); }

 private:
  const TProgressBar& bar_;
  std::vector<int>& seen_;
};

class DiskJob : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramHooks();
    image = disk_fixture::sourceImage();
    records = disk_fixture::storedRecords(image);
    drivePath = dir.file("a.img");
    setenv("TARNWELL_DRIVE_A", drivePath.c_str(), 1);
    unsetenv("TARNWELL_DRIVE_B");
    previous = disk_fixture::driveImage(true);
    dir.write("a.img", previous);
    useStream(disk_fixture::stream(records, image));
    Application->Title = "Tarnwell 1.07";
    form.Show();
    form.BNext->UserClick();  // the drive page
    boxes.clear();
  }

  void TearDown() override {
    win32_setmodulepath_for_testing("");
    unsetenv("TARNWELL_DRIVE_A");
    unsetenv("TARNWELL_DRIVE_B");
  }

  void useStream(const std::string& stream) {
    win32_setmodulepath_for_testing(disk_fixture::writeSetup(dir.file("setup.exe"), stream));
  }

  // Runs the job with Next; at every pump, calls act(cylinder, step), where
  // step 0..3 are the pumps after the progress update, after decoding, after
  // formatting and between the two track writes (cylinder -1: the pump
  // before the job). Returns whether the wizard reached the finished page.
  bool runJob(const std::function<void(int cylinder, int step)>& act = nullptr) {
    long pump = -1;
    ScopedPumpHook hook([&] {
      ++pump;
      pumps = pump + 1;
      if (!act) return;
      if (pump == 0)
        act(-1, 0);
      else
        act(static_cast<int>((pump - 1) / 4), static_cast<int>((pump - 1) % 4));
    });
    EXPECT_TRUE(form.BNext->UserClick());
    return form.FPage == 4;
  }

  std::string drive() const { return TempDir::read(drivePath); }
  // Cylinder c of the drive alone (cheaper than the whole image at every pump).
  std::string driveCylinder(unsigned c) const {
    std::ifstream in(drivePath, std::ios::binary);
    std::string cylinder(disk_fixture::kCylinderBytes, '\0');
    in.seekg(static_cast<std::streamoff>(c) * disk_fixture::kCylinderBytes);
    in.read(&cylinder[0], static_cast<std::streamsize>(cylinder.size()));
    return in ? cylinder : std::string();
  }
  // What cylinder c of the drive should hold once written by the job (the
  // boot sector held back in cylinder 0).
  std::string writtenCylinder(unsigned c) const {
    std::string cylinder = cylinderOf(image, c);
    if (c == 0) cylinder.replace(0, 512, std::string(512, '\0'));
    return cylinder;
  }
  void expectCylindersWrittenUpTo(int last) const {
    const std::string now = drive();
    ASSERT_EQ(now.size(), disk_fixture::kImageBytes);
    for (unsigned c = 0; c < 80; ++c) {
      const std::string expected = static_cast<int>(c) <= last ? writtenCylinder(c) : cylinderOf(previous, c);
      EXPECT_TRUE(cylinderOf(now, c) == expected) << "cylinder " << c;
    }
  }
  void expectBackOnTheDrivePage() const {
    EXPECT_EQ(form.FPage, 2);
    EXPECT_TRUE(form.Panel3->Visible());
    EXPECT_FALSE(form.Panel4->Visible());
    EXPECT_TRUE(form.BNext->Enabled());
    EXPECT_TRUE(form.BBack->Enabled());
    EXPECT_FALSE(form.FBusy);
    EXPECT_FALSE(form.FStopRequested);
    EXPECT_EQ(form.PBStatus->Position(), 0);
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes.shown()) texts.push_back(box.text);
    return texts;
  }

  TempDir dir;
  std::string image;
  std::vector<std::string> records;
  std::string drivePath;
  std::string previous;
  long pumps = 0;
  ScriptedMessageBoxes boxes;
  TFMainform form;
};
}  // namespace

TEST_F(DiskJob, WritesTheWholeImageWithTheBootSectorLastAndReachesTheFinishedPage) {
  std::vector<int> changes;
  form.PBStatus->SetPeer(std::make_unique<PositionRecorder>(*form.PBStatus, changes));
  std::vector<int> atPumps;
  std::vector<std::string> cylinderStatus(80);
  bool bootSectorEarly = false;
  bool busyThroughout = true;
  const bool finished = runJob([&](int cylinder, int step) {
    atPumps.push_back(form.PBStatus->Position());
    if (cylinder >= 0 && step == 0) cylinderStatus[cylinder] = form.LCylinderStatus->Caption();
    busyThroughout = busyThroughout && (cylinder < 0 || form.FBusy);
    if (cylinder == 79 && step == 3) bootSectorEarly = driveCylinder(0).substr(0, 512) != std::string(512, '\0');
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(drive(), image);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(bootSectorEarly);
  EXPECT_TRUE(busyThroughout);
  EXPECT_FALSE(form.FBusy);
  // One pump before the job, four per cylinder.
  EXPECT_EQ(pumps, 1 + 4 * 80);
  // The bar shows c * 100 / 80 through cylinder c, then 100, then 0.
  std::vector<int> expected{0};
  for (int c = 0; c < 80; ++c) {
    for (int step = 0; step < 4; ++step) expected.push_back(c * 100 / 80);
  }
  EXPECT_EQ(atPumps, expected);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[0], 1);
  EXPECT_EQ(changes[3], 5);
  EXPECT_EQ(changes[changes.size() - 3], 98);
  EXPECT_EQ(changes[changes.size() - 2], 100);
  EXPECT_EQ(changes.back(), 0);
  // Under the bar: the cylinder, and from the third on the time left.
  EXPECT_EQ(cylinderStatus[0], "Cylinder 1 of 80");
  EXPECT_EQ(cylinderStatus[1], "Cylinder 2 of 80");
  for (int c = 2; c < 80; ++c) {
    const std::string prefix = "Cylinder " + std::to_string(c + 1) + " of 80, about ";
    EXPECT_EQ(cylinderStatus[c].compare(0, prefix.size(), prefix), 0) << cylinderStatus[c];
    EXPECT_EQ(cylinderStatus[c].substr(cylinderStatus[c].size() - 5), " left") << cylinderStatus[c];
  }
  EXPECT_EQ(form.LCylinderStatus->Caption(), "");
  // A formatted disk is not formatted again.
  EXPECT_FALSE(form.CBFormat->Checked());
  EXPECT_EQ(form.LFormatStatus->Caption(), "");
  EXPECT_TRUE(form.Panel5->Visible());
  EXPECT_EQ(form.BNext->Caption(), "&Finish");
}

TEST_F(DiskJob, AStopDuringACylinderLetsItFinishThenEndsWithoutBootSectorOrMessage) {
  for (const int stopAt : {0, 5, 79}) {
    SCOPED_TRACE(testing::Message() << "stop during cylinder " << stopAt);
    dir.write("a.img", previous);
    boxes.clear();
    boxes.answer(IDYES);
    const bool finished = runJob([&](int cylinder, int step) {
      if (cylinder == stopAt && step == 1) form.UserClose();
    });
    EXPECT_FALSE(finished);
    expectBackOnTheDrivePage();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kStopQuestion});
    EXPECT_EQ(pumps, 1 + 4 * (stopAt + 1));
    expectCylindersWrittenUpTo(stopAt);
    EXPECT_TRUE(form.Visible());
  }
}

TEST_F(DiskJob, ANoToTheStopQuestionLetsTheJobGoOn) {
  boxes.answer(IDNO);
  const bool finished = runJob([&](int cylinder, int step) {
    if (cylinder == 10 && step == 2) form.BCancel->UserClick();
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{kStopQuestion});
  EXPECT_EQ(drive(), image);
}

TEST_F(DiskJob, ExitAfterAStopClosesTheWindowAndTheJobEndsAtTheNextCylinder) {
  boxes.answer(IDYES);  // stop
  boxes.answer(IDYES);  // exit
  runJob([&](int cylinder, int step) {
    if (cylinder == 3 && step == 0) form.UserClose();
    if (cylinder == 3 && step == 2) form.UserClose();
  });
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{kStopQuestion, kExitQuestion}));
  EXPECT_EQ(pumps, 1 + 4 * 4);
  expectCylindersWrittenUpTo(3);
  EXPECT_FALSE(form.FBusy);
}

TEST_F(DiskJob, NextBackAndHiddenControlsTakeNoInputWhileTheJobRuns) {
  int taken = 0;
  const bool finished = runJob([&](int cylinder, int) {
    if (cylinder < 0 || cylinder % 20 != 0) return;
    for (TControl* control : std::initializer_list<TControl*>{form.BNext, form.BBack, form.CBFormat, form.Label11,
                                                              form.Label1, form.Label22})
      taken += control->UserClick() ? 1 : 0;
    taken += form.CBDrive->UserSelect(1) ? 1 : 0;
  });
  EXPECT_EQ(taken, 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(pumps, 1 + 4 * 80);  // one job, once
  EXPECT_EQ(form.CBDrive->Text().substr(0, 2), "A:");
  EXPECT_EQ(drive(), image);
}

TEST_F(DiskJob, ABlankDiskTicksTheBoxAndEveryTrackIsFormattedBeforeItIsWritten) {
  previous = disk_fixture::driveImage(false);
  dir.write("a.img", previous);
  int formattedBeforeWrite = 0;
  bool statusShown = true;
  const bool finished = runJob([&](int cylinder, int step) {
    if (cylinder < 0 || step != 2) return;
    // An image file is filled, not formatted: the drive's line is not shown for it.
    statusShown = statusShown && form.LFormatStatus->Caption().empty() && form.CBFormat->Checked();
    if (driveCylinder(cylinder) == std::string(disk_fixture::kCylinderBytes, '\xF6')) ++formattedBeforeWrite;
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(formattedBeforeWrite, 80);
  EXPECT_TRUE(statusShown);
  EXPECT_EQ(drive(), image);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(DiskJob, AMissingImageFileIsABlankDiskAndTheTickedBoxStaysAfterAFailure) {
  std::remove(drivePath.c_str());
  useStream(disk_fixture::stream(records, image, 0x00000100));  // a wrong CRC
  EXPECT_FALSE(runJob());
  expectBackOnTheDrivePage();
  EXPECT_TRUE(form.CBFormat->Checked());
  expectCylindersWrittenUpTo(79);
}

TEST_F(DiskJob, ACrcMismatchIsReportedAfterTheLastCylinderAndTheDiskGetsNoBootSector) {
  useStream(disk_fixture::stream(records, image, 1));
  EXPECT_FALSE(runJob());
  expectBackOnTheDrivePage();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "CRC on disk failed.");
  EXPECT_EQ(boxes.shown()[0].caption, "Error");
  EXPECT_EQ(boxes.shown()[0].flags, 0u);
  // Every cylinder is on the disk, but sector 0 stays zero: it does not boot.
  expectCylindersWrittenUpTo(79);
  EXPECT_EQ(pumps, 1 + 4 * 80);
}

TEST_F(DiskJob, ADecodingFailureShowsOnlyTheCodecsReport) {
  records[10][17 + 1000] ^= 0x20;  // the data part no longer matches its CRC
  useStream(disk_fixture::stream(records, image));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(runJob());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error Decompressing.\n");
  expectBackOnTheDrivePage();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Error");
  EXPECT_NE(boxes.shown()[0].text.find("ccm_decompress1"), std::string::npos);
  EXPECT_NE(boxes.shown()[0].text.find("Failed CRC"), std::string::npos);
  expectCylindersWrittenUpTo(9);
}

TEST_F(DiskJob, DriveBOpensTheSecondDrive) {
  const std::string second = dir.write("b.img", disk_fixture::driveImage(true));
  setenv("TARNWELL_DRIVE_B", second.c_str(), 1);
  ASSERT_TRUE(form.CBDrive->UserSelect(1));
  EXPECT_TRUE(runJob());
  EXPECT_EQ(TempDir::read(second), image);
  EXPECT_EQ(drive(), previous);
}

TEST_F(DiskJob, EveryFailureBeforeTheFirstWriteLeavesTheDiskUntouched) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* message;
    int pumps = 1;  // no cylinder began; 0: refused before the job, on the drive page
  };
  auto recordsWith = [&](unsigned index, std::string record) {
    auto changed = records;
    changed[index] = std::move(record);
    return disk_fixture::stream(changed, image);
  };
  const std::string whole = disk_fixture::stream(records, image);
  const Case cases[] = {
      {"a drive that is no 1.44 MB medium",
       [&] {
         setenv("TARNWELL_DRIVE_A", dir.write("small.img", std::string(1000, 'x')).c_str(), 1);
         form.CBDrive->SetItemIndex(0);
       },
       "Unable to write the image file.", 0},
      {"no drive chosen", [&] { form.CBDrive->SetItemIndex(-1); }, kOpenFailed},
      {"an executable without an archive",
       [&] { win32_setmodulepath_for_testing(dir.write("plain.exe", std::string(5000, 'p'))); }, kCorrupted},
      {"an archive without members",
       [&] {
         archive_fixtures::Archive empty;
         empty.host = "host";
         archive_fixtures::writeFile(dir.file("empty.exe"), empty);
         win32_setmodulepath_for_testing(dir.file("empty.exe"));
       },
       kCorrupted},
      {"a record longer than the block buffer", [&] { useStream(recordsWith(3, std::string(18465, 'r'))); },
       kCorrupted},
      {"79 records",
       [&] { useStream(diskstream_build(std::vector<std::string>(records.begin(), records.end() - 1), 0)); },
       kCorrupted},
      {"the stored CRC cut short", [&] { useStream(whole.substr(0, whole.size() - 2)); }, kCorrupted},
      {"the last record cut short", [&] { useStream(whole.substr(0, whole.size() - 100)); }, kCorrupted},
      {"a record framed to decode to less than a cylinder (it would decode well)",
       [&] {
         const std::string part = cylinderOf(image, 5).substr(0, 18000);
         useStream(recordsWith(5, archive_fixtures::headerStream(2, part, archive_fixtures::crc32(part), 18000)));
       },
       kCorrupted},
      {"no transfer buffer",
       [&] {
         CfdAllocator none;
         none.allocate = [](std::size_t) -> void* { return nullptr; };
         none.release = [](void*) {};
         cfd_setallocator_for_testing(none);
       },
       "Not enough memory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("TARNWELL_DRIVE_A", drivePath.c_str(), 1);
    dir.write("a.img", previous);
    useStream(whole);
    form.CBDrive->SetItemIndex(0);
    boxes.clear();
    c.arrange();
    EXPECT_FALSE(runJob());
    cfd_setallocator_for_testing(CfdAllocator{});
    expectBackOnTheDrivePage();
    ASSERT_FALSE(boxes.shown().empty());
    // The archive reports its own failures first; the job's message is last,
    // its sentence as it stands, a cause (where one is known) after it.
    const std::string& text = boxes.shown().back().text;
    EXPECT_EQ(text.substr(0, text.find("\n\n", std::strlen(c.message) - 1)), c.message) << text;
    EXPECT_EQ(boxes.shown().back().caption, "Error");
    EXPECT_EQ(boxes.shown().back().flags, 0u);
    for (const ShownBox& box : boxes.shown()) EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(drive(), previous);
    EXPECT_EQ(pumps, c.pumps);
  }
}

namespace {
// Makes the drive's writes (or its track formats) fail from a chosen moment,
// through the kernel stand-in's system call table.
class FailingDrive {
 public:
  FailingDrive() {
    LinuxSyscalls& sys = linux_syscalls();
    const auto realWrite = sys.write;
    const auto realPwrite = sys.pwrite;
    sys.write = [this, realWrite](int fd, const void* buffer, size_t size) -> ssize_t {
      if (writesLeft_ >= 0 && writesLeft_-- == 0) {
        errno = EIO;
        return -1;
      }
      return realWrite(fd, buffer, size);
    };
    sys.pwrite = [this, realPwrite](int fd, const void* buffer, size_t size, off_t offset) -> ssize_t {
      if (formatsFail_) {
        errno = EIO;
        return -1;
      }
      return realPwrite(fd, buffer, size, offset);
    };
  }
  ~FailingDrive() { linux_resetsyscalls(); }
  // The write after the next n writes fails, and every one after it.
  void failWritesAfter(int n) { writesLeft_ = n; }
  void failFormats() { formatsFail_ = true; }

 private:
  int writesLeft_ = -1;
  bool formatsFail_ = false;
};
}  // namespace

TEST_F(DiskJob, AFailedTrackWriteEndsTheJobWithItsMessage) {
  struct Case {
    int cylinder;
    int writesAfter;  // counted from the pump between the two track writes
    int lastWhole;    // the last cylinder whose both tracks reach the disk
    const char* place;
  } cases[] = {
      {6, 0, 5, "Cylinder 6, head 1"},    // head 1 of cylinder 6
      {6, 1, 6, "Cylinder 7, head 0"},    // head 0 of cylinder 7
      {79, 1, 79, "Cylinder 0, head 0"},  // the boot sector
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cylinder " << c.cylinder << ", writes after " << c.writesAfter);
    dir.write("a.img", previous);
    boxes.clear();
    FailingDrive failing;
    EXPECT_FALSE(runJob([&](int cylinder, int step) {
      if (cylinder == c.cylinder && step == 3) failing.failWritesAfter(c.writesAfter);
    }));
    expectBackOnTheDrivePage();
    // The sentence for an image file, then the cause with its place.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Unable to write the image file.\n\n" + std::string(c.place) +
                                                   ": input/output error (" + drivePath + ")."});
    const std::string now = drive();
    for (int cyl = 0; cyl <= c.lastWhole; ++cyl) EXPECT_TRUE(cylinderOf(now, cyl) == writtenCylinder(cyl)) << cyl;
    if (c.lastWhole < 79) {
      EXPECT_TRUE(cylinderOf(now, c.lastWhole + 1) != writtenCylinder(c.lastWhole + 1));
    }
    EXPECT_EQ(now.substr(0, 512), std::string(512, '\0'));  // no boot sector
  }
}

TEST_F(DiskJob, AFailedTrackFormatEndsTheJobWithItsMessage) {
  previous = disk_fixture::driveImage(false);
  dir.write("a.img", previous);
  FailingDrive failing;
  EXPECT_FALSE(runJob([&](int cylinder, int step) {
    if (cylinder == 7 && step == 1) failing.failFormats();
  }));
  expectBackOnTheDrivePage();
  // A file the user did not ask to format is not said to be formatted.
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Unable to write the image file.\n\nCylinder 7, head 0: "
                                                 "input/output error (" +
                                                 drivePath + ")."});
  EXPECT_TRUE(form.CBFormat->Checked());
  EXPECT_EQ(pumps, 1 + 4 * 7 + 2);  // no pump after the failed format
  const std::string now = drive();
  for (int c = 0; c < 7; ++c) EXPECT_TRUE(cylinderOf(now, c) == writtenCylinder(c)) << c;
  EXPECT_TRUE(cylinderOf(now, 7) == cylinderOf(previous, 7));
}

TEST_F(DiskJob, AnOldLayoutSetupThatCannotBeConvertedAgainStillWritesTheDisk) {
  // setup.exe of an older layout, read through a link to the file that
  // runs (as the program reads itself): the first job converts it on
  // close, so the running file is no longer the one at its path, and the
  // second job cannot prepare a conversion. It reads what it opened and
  // writes the disk; the conversion is simply not done.
  archive_fixtures::Archive old;
  old.host = "host";
  old.layout = archive_fixtures::Layout::kVkCmp2;
  old.members.push_back(archive_fixtures::trailerMember("diskbldr.img", disk_fixture::stream(records, image), false));
  const std::string setup = dir.file("old-setup.exe");
  archive_fixtures::writeFile(setup, old);
  const int running = ::open(setup.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  win32_setmodulepath_for_testing("/proc/self/fd/" + std::to_string(running));

  EXPECT_TRUE(form.CreateDisk());
  EXPECT_TRUE(drive() == image);
  EXPECT_NE(TempDir::read(setup).find("VkCMP4"), std::string::npos) << "converted by the first job";
  dir.write("a.img", previous);
  boxes.clear();
  EXPECT_TRUE(form.CreateDisk());
  EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
  EXPECT_TRUE(drive() == image);
  ::close(running);
}
