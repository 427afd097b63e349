// The line under the progress bar: the cylinder, and the time left once the
// pace is known.
#include "app/jobprogress.h"

#include <gtest/gtest.h>

TEST(JobProgress, NamesTheCylinderAndFromTheThirdOnTheTimeLeft) {
  struct Case {
    unsigned cylinder;
    double elapsed;
    const char* text;
  } cases[] = {
      {0, 0.0, "Cylinder 1 of 80"},
      {1, 3.0, "Cylinder 2 of 80"},                         // one cylinder is no pace yet
      {2, 2.0, "Cylinder 3 of 80, about 1 min 20 s left"},  // 1 s each, 78 left: 78 s, up to 80
      {40, 60.0, "Cylinder 41 of 80, about 1 min left"},    // 1.5 s each, 40 left
      {40, 20.0, "Cylinder 41 of 80, about 20 s left"},
      {79, 79.0, "Cylinder 80 of 80, about 5 s left"},
      {10, 0.0, "Cylinder 11 of 80, about 5 s left"},        // never "0 s"
      {10, 1e12, "Cylinder 11 of 80, about 1440 min left"},  // a clock that jumped: capped at a day
      {10, -1.0, "Cylinder 11 of 80"},                       // no nonsense from a clock that went back
  };
  for (const Case& c : cases)
    EXPECT_EQ(jobProgressText(c.cylinder, c.elapsed), c.text) << c.cylinder << " " << c.elapsed;
}

TEST(JobProgress, DurationsReadAsMinutesAndSeconds) {
  EXPECT_EQ(jobDurationText(5), "5 s");
  EXPECT_EQ(jobDurationText(60), "1 min");
  EXPECT_EQ(jobDurationText(125), "2 min 5 s");
}
