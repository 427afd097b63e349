// The words of an errno value for a user, as the drive layer and the kernel
// stand-in put them after their own sentence.
#pragma once

#include <string>

// The system's text for an errno value, starting in lower case as it goes
// after a colon: "no space left on device".
std::string linux_errnotext(int error);

// The errno text with the path it happened on: "no space left on device
// (/home/ann/floppy.img)".
std::string linux_errnocause(int error, const std::string& path);
