// "Image file…" in the wizard's drive list: the save dialog it asks with,
// the chosen file as an entry after the drives, a cancel, the question
// before an existing file is replaced, and the job writing the chosen file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/drivelabel.h"
#include "app/hooks/program_hooks.h"
#include "app/image_entry.h"
#include "app/mainform.h"
#include "platform/vcl/application.h"
#include "platform/vcl/save_dialog.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/app/disk_fixture.h"
#include "tests/common/temp_dir.h"

namespace {
const char* const kChooser = "Image file\xE2\x80\xA6";
const char* const kOpenFailed = "Unable to write the image file.";

std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

class ImageEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramHooks();
    image = disk_fixture::sourceImage();
    win32_setmodulepath_for_testing(disk_fixture::writeSetup(
        dir.file("setup.exe"), disk_fixture::stream(disk_fixture::storedRecords(image), image)));
    // A: a floppy image as today's TARNWELL_DRIVE_A; B: nothing there.
    setenv("TARNWELL_DRIVE_A", dir.write("a.img", disk_fixture::driveImage(true)).c_str(), 1);
    setenv("TARNWELL_DRIVE_B", "", 1);
    Application->Title = "Tarnwell 1.07";
    form.Show();
    form.BNext->UserClick();  // the drive page
  }
  void TearDown() override {
    win32_setmodulepath_for_testing("");
    unsetenv("TARNWELL_DRIVE_A");
    unsetenv("TARNWELL_DRIVE_B");
  }

  int last() const { return static_cast<int>(form.CBDrive->Items().size()) - 1; }
  // Chooses "Image file…" as the user would.
  void chooseImageFile() { ASSERT_TRUE(form.CBDrive->UserSelect(last())); }

  TempDir dir;
  std::string image;
  ScriptedMessageBoxes boxes;
  ScriptedSaveDialogs dialogs;
  TFMainform form;
};
}  // namespace

TEST_F(ImageEntry, TheListKeepsTheDrivesAndEndsWithTheEntry) {
  const std::vector<std::string>& items = form.CBDrive->Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "A:  " + driveShortPath(dir.file("a.img"), 31) + " (image file)");  // TARNWELL_DRIVE_A
  EXPECT_EQ(items[1].substr(0, 4), "B:  ");
  EXPECT_EQ(items[2], kChooser);
  EXPECT_EQ(form.CBDrive->ItemIndex(), 0);
  EXPECT_TRUE(dialogs.shown().empty());  // only choosing it asks
}

TEST_F(ImageEntry, ChoosingItAsksForAFileThatThenStandsInTheList) {
  const std::string path = dir.file("gotek/tarnwell.img");
  std::filesystem::create_directory(dir.file("gotek"));
  dialogs.choose(path);
  chooseImageFile();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  const TSaveDialogRequest& asked = dialogs.shown()[0];
  EXPECT_EQ(asked.fileName, "tarnwell.img");
  EXPECT_EQ(asked.patterns, (std::vector<std::string>{"*.img", "*.ima"}));
  EXPECT_EQ(asked.defaultExtension, "img");

  const std::vector<std::string>& items = form.CBDrive->Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], "A:  " + driveShortPath(dir.file("a.img"), 31) + " (image file)");
  EXPECT_EQ(items[2], imageFileLabel(describeImageFile(path)));
  EXPECT_NE(items[2].find("tarnwell.img (new image file)"), std::string::npos) << items[2];
  EXPECT_EQ(items[3], kChooser);
  EXPECT_EQ(form.CBDrive->ItemIndex(), 2);
  EXPECT_TRUE(boxes.shown().empty());           // a new file: nothing to ask
  EXPECT_FALSE(std::filesystem::exists(path));  // choosing writes nothing

  // Another choice and back: the entry stays; choosing the chooser again
  // replaces the file.
  ASSERT_TRUE(form.CBDrive->UserSelect(0));
  ASSERT_TRUE(form.CBDrive->UserSelect(2));
  dialogs.choose(dir.file("other.img"));
  chooseImageFile();
  ASSERT_EQ(form.CBDrive->Items().size(), 4u);
  EXPECT_NE(form.CBDrive->Text().find("other.img"), std::string::npos);
}

TEST_F(ImageEntry, ACancelKeepsThePreviousChoice) {
  for (int before : {0, 1}) {
    SCOPED_TRACE(before);
    ASSERT_TRUE(form.CBDrive->UserSelect(before));
    dialogs.cancel();
    chooseImageFile();
    EXPECT_EQ(form.CBDrive->ItemIndex(), before);
    EXPECT_EQ(form.CBDrive->Items().size(), 3u);
    EXPECT_EQ(form.FPage, 2);
  }
  // A chosen file stays chosen through a later cancel.
  dialogs.choose(dir.file("x.img"));
  chooseImageFile();
  dialogs.cancel();
  chooseImageFile();
  EXPECT_EQ(form.CBDrive->ItemIndex(), 2);
  EXPECT_NE(form.CBDrive->Text().find("x.img"), std::string::npos);
}

TEST_F(ImageEntry, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string existing = dir.write("old.img", std::string(1474560, 'o'));
  // No: the dialog again at that file; then a cancel keeps A:.
  dialogs.choose(existing);
  dialogs.cancel();
  boxes.answer(IDNO);
  chooseImageFile();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, existing + " already exists.\nDo you want to replace it?");
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[1].fileName, existing);
  EXPECT_EQ(form.CBDrive->ItemIndex(), 0);

  // Yes: it stands in the list, and Next writes it whole.
  dialogs.choose(existing);
  boxes.answer(IDYES);
  chooseImageFile();
  EXPECT_EQ(form.CBDrive->Text(), imageFileLabel(describeImageFile(existing)));
  EXPECT_NE(form.CBDrive->Text().find("old.img (image file)"), std::string::npos);
  boxes.clear();
  ASSERT_TRUE(form.BNext->UserClick());
  EXPECT_EQ(form.FPage, 4) << (boxes.shown().empty() ? "" : boxes.shown()[0].text);
  EXPECT_TRUE(TempDir::read(existing) == image);
  EXPECT_EQ(TempDir::read(dir.file("a.img")), disk_fixture::driveImage(true));  // A: untouched
  EXPECT_EQ(form.LFinishedPath->Caption(), existing);
}

TEST_F(ImageEntry, ANewFileIsWrittenExactly) {
  const std::string path = dir.file("new.img");
  dialogs.choose(path);
  chooseImageFile();
  ASSERT_TRUE(form.BNext->UserClick());
  ASSERT_EQ(form.FPage, 4);
  EXPECT_TRUE(TempDir::read(path) == image);
  EXPECT_EQ(form.LFinishedWhere->Caption(), "The image file was written to:");
}

TEST_F(ImageEntry, ARefusedFileIsMarkedAndNextStaysOnTheDrivePage) {
  const std::string small = dir.write("small.img", std::string(737280, 's'));
  dialogs.choose(small);
  boxes.answer(IDYES);
  chooseImageFile();
  EXPECT_NE(form.CBDrive->Text().find("small.img (image file) - "), std::string::npos) << form.CBDrive->Text();
  boxes.clear();
  form.BNext->UserClick();
  EXPECT_EQ(form.FPage, 2);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text.rfind(kOpenFailed, 0), 0u) << boxes.shown()[0].text;
  EXPECT_NE(boxes.shown()[0].text.find(small), std::string::npos);
  EXPECT_EQ(TempDir::read(small), std::string(737280, 's'));
  // The choice stays: the user chooses again or another entry.
  EXPECT_EQ(form.CBDrive->ItemIndex(), 2);
}

TEST(ImageFileLabel, ShowsThePathKindAndRefusalInTheListsWidth) {
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/ann", 1);
  struct Case {
    DriveEntry target;
    const char* label;
  } cases[] = {
      {{DriveKind::kImageFile, "/home/ann/gotek/tarnwell.img", 0, "", "", "", "", true},
       "~/gotek/tarnwell.img (new image file)"},
      {{DriveKind::kImageFile, "/home/annie/t.img", 1474560, "", "", "", "", false}, "/home/annie/t.img (image file)"},
      {{DriveKind::kImageFile, "/srv/images/for-the-gotek-drive/tarnwell-setup.img", 0, "", "", "", "", true},
       // Long: the start of the folder and the whole name.
       "/srv/images\xE2\x80\xA6/tarnwell-setup.img (new image file)"},
      {{DriveKind::kImageFile, "/home/ann/t.img", 737280, "not a 1.44 MB disk (737,280 bytes)", "", "", "", false},
       "~/t.img (image file) - not a 1.44 MB disk"},
      {{DriveKind::kImageFile, "/home/ann/a/long/way/down/t.img", 737280, "not a 1.44 MB disk (737,280 bytes)", "", "",
        "", false},
       "~/a/\xE2\x80\xA6/t.img (image file) - not a 1.44 MB disk"},
      {{DriveKind::kFolder, "/home/ann/disks", 0, "a folder", "", "", "", false}, "~/disks (folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string label = imageFileLabel(c.target);
    EXPECT_EQ(label, c.label);
    EXPECT_LE(characters(label), kDriveLabelCells);
  }
  setenv("HOME", home.c_str(), 1);
}
