// Message box text broken into lines that fit a box of a given width.
#pragma once

#include <functional>
#include <string>

// Breaks every line of text wider than maxWidth (as width measures it):
// after the last space that fits, else after the last '/' (a long path
// breaks between its folders), else between two characters (never inside
// one UTF-8 character). A line with a tab (aligned "Name:\tvalue" pairs) is
// kept whole.
std::string vclWrapText(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width);
