// The answer to the page's `dialog.open` once the chooser has closed. A path is recorded and
// answered as UTF-8 text; a name that is not valid UTF-8 (a folder named on an old drive in
// Latin-1) cannot be, so the choice is refused with a text that names it.
//
//   CommandAnswer answer = chooser_answer(chosen, {.directory = true, .multiple = false});
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_call.h"

namespace ulvara {

struct ChooserKind {
  bool directory = false;
  bool multiple = false;
};

// The chosen path, or the list of them for a choice of several; null when nothing was chosen;
// refused when any of them cannot be used.
CommandAnswer chooser_answer(const std::optional<std::vector<std::string>>& chosen, ChooserKind kind);

}  // namespace ulvara
