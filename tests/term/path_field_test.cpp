// The terminal's save dialog: editing the path, Tab completion, a folder
// opened by Enter, the default extension, and how it is drawn.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/vcl/term/term_path_completion.h"
#include "platform/vcl/term/term_path_field.h"
#include "tests/common/temp_dir.h"

namespace {
TermKey key(TermKeyKind kind, char32_t c = 0) { return termKey(kind, c); }

void type(TermPathField& field, const std::string& text) {
  for (char32_t ch : termDecode(text)) field.handle(key(TermKeyKind::kChar, ch));
}

// A folder to complete in: gotek/, games/, tarnwell.img, tarnwell.ima, .hidden
class PathFolder : public ::testing::Test {
 protected:
  PathFolder() {
    std::filesystem::create_directory(dir.file("gotek"));
    std::filesystem::create_directory(dir.file("games"));
    dir.write("tarnwell.img", "");
    dir.write("tarnwell.ima", "");
    dir.write(".hidden", "");
    dir.write("gotek/disk1.img", "");
  }
  TempDir dir;
};
}  // namespace

TEST_F(PathFolder, TabCompletesAsFarAsTheNamesAgree) {
  const std::string at = dir.path() + "/";
  struct Case {
    std::string typed, completed;
    std::vector<std::string> others;
  } cases[] = {
      {at + "got", at + "gotek/", {}},
      {at + "g", at + "g", {"games/", "gotek/"}},
      {at + "t", at + "tarnwell.im", {"tarnwell.ima", "tarnwell.img"}},
      {at + "tarnwell.img", at + "tarnwell.img", {}},
      {at + "gotek/d", at + "gotek/disk1.img", {}},
      {at + "x", at + "x", {}},
      {at + "", at, {"games/", "gotek/", "tarnwell.ima", "tarnwell.img"}},  // no hidden names
      {at + ".h", at + ".hidden", {}},
      {at + "nothere/x", at + "nothere/x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const TermCompletion done = termCompletePath(c.typed);
    EXPECT_EQ(done.text, c.completed);
    EXPECT_EQ(done.others, c.others);
  }
}

TEST(TermPathHome, TildeStandsForTheHomeFolder) {
  const std::string saved = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/ann/", 1);
  EXPECT_EQ(termExpandHome("~/gotek/t.img"), "/home/ann/gotek/t.img");
  EXPECT_EQ(termExpandHome("~"), "/home/ann");
  EXPECT_EQ(termExpandHome("~bob/t.img"), "~bob/t.img");
  EXPECT_EQ(termExpandHome("/tmp/~/t.img"), "/tmp/~/t.img");
  EXPECT_EQ(termAbbreviateHome("/home/ann/gotek/t.img"), "~/gotek/t.img");
  EXPECT_EQ(termAbbreviateHome("/home/annie/t.img"), "/home/annie/t.img");
  EXPECT_EQ(termAbbreviateHome("/home/ann"), "~");
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(PathFolder, TypingEditingAndTabInTheField) {
  TermPathField field("Image file", dir.path() + "/", "img");
  type(field, "got");
  EXPECT_EQ(field.handle(key(TermKeyKind::kTab)), TermPathField::Outcome::kEditing);
  EXPECT_EQ(field.text(), dir.path() + "/gotek/");
  type(field, "mine");
  // Left twice, Backspace, Delete, Home then End: "mie" at the end.
  for (TermKeyKind k : {TermKeyKind::kLeft, TermKeyKind::kLeft, TermKeyKind::kBackspace, TermKeyKind::kDelete,
                        TermKeyKind::kHome, TermKeyKind::kEnd})
    field.handle(key(k));
  EXPECT_EQ(field.text(), dir.path() + "/gotek/me");
  type(field, "\xC3\xA4");  // a letter outside ASCII is one character
  field.handle(key(TermKeyKind::kBackspace));
  EXPECT_EQ(field.text(), dir.path() + "/gotek/me");

  // Several names: the others are listed under the field.
  TermPathField several("Image file", dir.path() + "/t", "img");
  several.handle(key(TermKeyKind::kTab));
  EXPECT_EQ(several.text(), dir.path() + "/tarnwell.im");
  EXPECT_EQ(several.note(), "tarnwell.ima  tarnwell.img");
  type(several, "x");
  EXPECT_EQ(several.note(), "");  // typing clears it
}

TEST_F(PathFolder, EnterGivesThePathOrOpensAFolder) {
  struct Case {
    std::string typed;
    TermPathField::Outcome outcome;
    std::string chosen;
  } cases[] = {
      {dir.path() + "/new.img", TermPathField::Outcome::kChosen, dir.path() + "/new.img"},
      {dir.path() + "/new", TermPathField::Outcome::kChosen, dir.path() + "/new.img"},  // the default extension
      {dir.path() + "/tarnwell.ima", TermPathField::Outcome::kChosen, dir.path() + "/tarnwell.ima"},
      {dir.path() + "/gotek", TermPathField::Outcome::kEditing, ""},  // a folder: opened
      {"", TermPathField::Outcome::kEditing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TermPathField field("Image file", c.typed, "img");
    EXPECT_EQ(field.handle(key(TermKeyKind::kEnter)), c.outcome);
    EXPECT_EQ(field.chosen(), c.chosen);
    if (c.outcome == TermPathField::Outcome::kEditing) {
      EXPECT_FALSE(field.note().empty());
    }
  }
  TermPathField folder("Image file", dir.path() + "/gotek", "img");
  folder.handle(key(TermKeyKind::kEnter));
  EXPECT_EQ(folder.text(), dir.path() + "/gotek/");
  type(folder, "t.img");
  EXPECT_EQ(folder.handle(key(TermKeyKind::kEnter)), TermPathField::Outcome::kChosen);
  EXPECT_EQ(folder.chosen(), dir.path() + "/gotek/t.img");

  for (TermKeyKind cancel : {TermKeyKind::kEscape, TermKeyKind::kCtrlC}) {
    TermPathField field("Image file", dir.path() + "/new.img", "img");
    EXPECT_EQ(field.handle(key(cancel)), TermPathField::Outcome::kCancelled);
  }
}

TEST(TermPathField, DrawsTheFieldAroundTheCursor) {
  TermCanvas canvas(24, 80);
  const std::string longPath = "/srv/" + std::string(100, 'x') + "/tarnwell.img";
  TermPathField field("Image file", longPath, "img");
  field.paint(canvas);
  const TermRect r = field.place(canvas);
  EXPECT_EQ(r.cols, 78);
  EXPECT_NE(canvas.line(r.row).find("Image file"), std::string::npos);
  EXPECT_NE(canvas.line(r.row + 2).find("\xE2\x94\x82 File name:"), std::string::npos);
  // The end of the path shows, the cursor after it.
  const std::string shown = canvas.line(r.row + 3);
  EXPECT_NE(shown.find("xxx/tarnwell.img"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("/srv/"), std::string::npos);
  EXPECT_EQ(canvas.at(r.row + 3, r.col + 2 + 73).attr, kTermUnderline);  // the cursor's cell
  EXPECT_EQ(canvas.at(r.row + 3, r.col + 2).attr, kTermReverse);
  EXPECT_NE(canvas.line(r.row + 6).find("Tab: complete the name"), std::string::npos);
}
