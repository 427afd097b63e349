// What the program has built in: its version, its title and the two web
// addresses its links open. There is no configuration file or option.
#pragma once

// The version of project() in CMakeLists.txt, which the build passes on.
constexpr char kVersionText[] = TARNWELL_VERSION;
constexpr char kTitleFormat[] = "Tarnwell %s";
// The maker's web site; it also completes the caption of the web-site link.
constexpr char kWebSiteAddress[] = "https://www.example.com";
// The online manual page on that site.
constexpr char kManualAddress[] = "https://www.example.com/manual.html";
