// Asking for a file to write: the dialog's answer, and the question before
// an existing file is overwritten.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/vcl/application.h"
#include "platform/vcl/save_dialog.h"
#include "platform/vcl/scripted_boxes.h"
#include "tests/common/temp_dir.h"

namespace {
const TSaveDialogRequest kRequest{
    "Image file", "tarnwell.img", "Disk images (*.img, *.ima)", {"*.img", "*.ima"}, "img"};

// A renderer whose dialog answers as a system dialog that asks about an
// existing file itself.
class AskingRenderer : public TRenderer {
 public:
  void pump() override {}
  int messageBox(const std::string&, const std::string&, unsigned) override { return IDNO; }
  TSaveDialogAnswer saveDialog(const TSaveDialogRequest& request) override {
    asked.push_back(request.fileName);
    return {true, path, true};
  }
  std::string path;
  std::vector<std::string> asked;
};
}  // namespace

TEST(SaveDialog, AnswersAndTheQuestionBeforeOverwriting) {
  TempDir dir;
  const std::string existing = dir.write("old.img", "x");
  const std::string fresh = dir.file("new.img");
  std::filesystem::create_directory(dir.file("folder"));
  struct Case {
    const char* what;
    std::vector<std::string> dialog;  // each dialog's answer; "" cancels
    std::vector<int> boxes;           // the answers to the question
    std::optional<std::string> chosen;
    std::vector<std::string> suggested;  // what each dialog suggested
    int questions;
  } cases[] = {
      {"cancel", {""}, {}, std::nullopt, {"tarnwell.img"}, 0},
      {"a new file", {fresh}, {}, fresh, {"tarnwell.img"}, 0},
      {"a folder is no file to replace", {dir.file("folder")}, {}, dir.file("folder"), {"tarnwell.img"}, 0},
      {"an existing file, replaced", {existing}, {IDYES}, existing, {"tarnwell.img"}, 1},
      {"an existing file, kept: the dialog again at it",
       {existing, fresh},
       {IDNO},
       fresh,
       {"tarnwell.img", existing},
       1},
      {"kept, then cancelled", {existing, ""}, {IDNO}, std::nullopt, {"tarnwell.img", existing}, 1},
      {"the question unanswered keeps the file", {existing}, {}, std::nullopt, {"tarnwell.img", existing}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessageBoxes boxes;
    for (int answer : c.boxes) boxes.answer(answer);
    ScriptedSaveDialogs dialogs;
    for (const std::string& answer : c.dialog) answer.empty() ? dialogs.cancel() : dialogs.choose(answer);
    EXPECT_EQ(vclChooseSaveFile(kRequest), c.chosen);
    std::vector<std::string> suggested;
    for (const TSaveDialogRequest& shown : dialogs.shown()) {
      suggested.push_back(shown.fileName);
      EXPECT_EQ(shown.patterns, kRequest.patterns);
      EXPECT_EQ(shown.title, kRequest.title);
    }
    EXPECT_EQ(suggested, c.suggested);
    ASSERT_EQ(static_cast<int>(boxes.shown().size()), c.questions);
    if (c.questions) {
      EXPECT_EQ(boxes.shown()[0].text, existing + " already exists.\nDo you want to replace it?");
      EXPECT_EQ(boxes.shown()[0].caption, kVclOverwriteCaption);
      EXPECT_EQ(boxes.shown()[0].flags, unsigned{MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2});
    }
    EXPECT_TRUE(TempDir::read(existing) == "x");  // asking writes nothing
    EXPECT_FALSE(std::filesystem::exists(fresh));
  }
}

TEST(SaveDialog, TheRenderersDialogAndNoneToAsk) {
  TempDir dir;
  const std::string existing = dir.write("old.img", "x");
  EXPECT_EQ(vclChooseSaveFile(kRequest), std::nullopt);  // no renderer: nobody to ask

  AskingRenderer renderer;
  renderer.path = existing;
  Application->SetRenderer(&renderer);
  ScriptedMessageBoxes boxes;
  // The system's dialog asked already: no second question.
  EXPECT_EQ(vclChooseSaveFile(kRequest), existing);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(renderer.asked, std::vector<std::string>{"tarnwell.img"});
  Application->SetRenderer(nullptr);
}
