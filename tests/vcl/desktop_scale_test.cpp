#include "platform/vcl/desktop_scale.h"

#include <gtest/gtest.h>

namespace {

struct ScaleCase {
  const char* what;
  DesktopScaleHints hints;
  double scale;
};

TEST(DesktopScale, TheFirstHintThatReadsAsAScaleDecides) {
  const ScaleCase cases[] = {
      {"nothing said", {}, 1.0},
      {"Xft.dpi 192", {"", "192", "", "", 0, 0}, 2.0},
      {"Xft.dpi 144", {"", "144", "", "", 0, 0}, 1.5},
      {"Xft.dpi 120: 1.25", {"", "120", "", "", 0, 0}, 1.25},
      {"Xft.dpi 110 rounds to the nearest quarter", {"", "110", "", "", 0, 0}, 1.25},
      {"Xft.dpi 72 is never below 1", {"", "72", "", "", 0, 0}, 1.0},
      {"Xft.dpi 960 stops at 4", {"", "960", "", "", 0, 0}, 4.0},
      {"the user's choice over Xft.dpi", {"1.5", "192", "", "", 0, 0}, 1.5},
      {"a choice that is no number is passed over", {"big", "192", "", "", 0, 0}, 2.0},
      {"a choice of 0 is passed over", {"0", "144", "", "", 0, 0}, 1.5},
      {"trailing text makes no number", {"2x", "", "", "", 0, 0}, 1.0},
      {"GDK_SCALE without Xft.dpi", {"", "", "2", "", 0, 0}, 2.0},
      {"Xft.dpi over GDK_SCALE", {"", "96", "2", "", 0, 0}, 1.0},
      {"QT_SCALE_FACTOR last of the variables", {"", "", "", "1.75", 0, 0}, 1.75},
      {"GDK_SCALE over QT_SCALE_FACTOR", {"", "", "3", "1.5", 0, 0}, 3.0},
      {"a 4K screen 600 mm wide (163 dpi)", {"", "", "", "", 3840, 600}, 1.75},
      {"a 4K screen 344 mm wide (284 dpi)", {"", "", "", "", 3840, 344}, 3.0},
      {"a 1080p screen 344 mm wide (141 dpi) is not plainly dense", {"", "", "", "", 1920, 344}, 1.0},
      {"a screen of unknown size", {"", "", "", "", 3840, 0}, 1.0},
      {"a variable over the screen's size", {"", "", "1", "", 3840, 344}, 1.0},
  };
  for (const ScaleCase& c : cases) EXPECT_DOUBLE_EQ(vclDesktopScale(c.hints), c.scale) << c.what;
}

TEST(DesktopScale, ResourceValuesAreReadByTheirWholeName) {
  const std::string database = "Xft.antialias:\t1\nXft.dpiExtra:\t7\nXft.dpi:\t192\n*background:\tgrey\n";
  EXPECT_EQ(vclResourceValue(database, "Xft.dpi"), "192");
  EXPECT_EQ(vclResourceValue(database, "Xft.antialias"), "1");
  EXPECT_EQ(vclResourceValue(database, "Xft.hinting"), "");
  EXPECT_EQ(vclResourceValue("Xft.dpi :  120", "Xft.dpi"), "120");
  EXPECT_EQ(vclResourceValue("no colon here\n", "no colon here"), "");
  EXPECT_EQ(vclResourceValue("", "Xft.dpi"), "");
}

TEST(DesktopScale, LengthsAreRounded) {
  EXPECT_EQ(vclScaled(11, 1.0), 11);
  EXPECT_EQ(vclScaled(11, 1.5), 17);
  EXPECT_EQ(vclScaled(496, 2.0), 992);
  EXPECT_EQ(vclScaled(23, 1.25), 29);
}

}  // namespace
