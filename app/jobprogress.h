// What the progress page says under the bar while the disk is written.
#pragma once

#include <cstdint>
#include <string>

// "Cylinder N of 80" for the cylinder with index `cylinder` (0-based) that
// the job is about to write; from the third cylinder on, with the time left
// estimated from the time the cylinders before it took, rounded up to 5
// seconds: "Cylinder 41 of 80, about 1 min 5 s left".
std::string jobProgressText(std::uint32_t cylinder, double elapsedSeconds);

// Seconds as the progress text shows them: "40 s", "1 min", "2 min 5 s".
std::string jobDurationText(std::uint32_t seconds);
