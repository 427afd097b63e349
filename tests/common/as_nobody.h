// Runs a check without root's rights, inside a gtest death-test child:
//   EXPECT_EXIT(asNobody([&] { ...; std::_Exit(code); }), ExitedWithCode(0), "");
// Root may read and write everything, so permission cases need a plain user.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

template <typename Body>
void asNobody(Body body) {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(100);
  body();
  std::_Exit(102);  // the body must choose its exit code
}
