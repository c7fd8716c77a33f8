// What assistive technology reads of the desktop's windows through AT-SPI, for controls that only
// the real window shows and neither WebDriver nor the page reaches: the native choosers' own.
//
//   std::vector<std::string> filters = chooser_filters("Choose a file", 30s);   // {"ZIP archives"}
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ulvara::gui {

// The file type lists (combo boxes) of the window titled `title`, each as it reads (the chosen
// filter's name), once the window shows one; empty when none appeared within the limit.
std::vector<std::string> chooser_filters(const std::string& title, std::chrono::milliseconds limit);

}  // namespace ulvara::gui
