/*
 * Adds the table rows for the user's own applications. The rows that read or change the entries
 * answer through one shared helper with a list of entries, so the page can redraw from any of
 * those replies. Launching answers null instead. Adding and updating share a second helper that
 * gathers the descriptive texts.
 */
#include "library/software_entries.h"
#include "shell/commands/command_groups.h"

namespace ulvara {
namespace {

// The order here must follow the fields of SoftwareTexts, since all are texts and a swap would
// compile. The id and the executable path stay out because only one of the two callers declares
// each.
SoftwareTexts software_texts(const CommandArguments& a) {
  return {a.text("name"), a.text("version"), a.text("accessEmail"), a.text("price"), a.text("description"),
          a.text("imageUrl")};
}

// Takes the result by value and moves it on, so a failure passes through the same path as a list.
CommandAnswer answer_entries(Result<std::vector<SoftwareEntry>> entries) {
  return answer_record(std::move(entries), software_entries_to_json);
}

}  // namespace

void add_software_commands(CommandTable& table) {
  table.push_back({"get_software", {}, [](const CommandContext& c, const CommandArguments&) {
                     return answer_entries(get_software(c.app));
                   },
                   CommandThread::lists});
  table.push_back({"add_software",
                   {text_argument("name"), text_argument("version"), path_argument("executablePath"),
                    text_argument("accessEmail"), text_argument("price"), text_argument("description"),
                    text_argument("imageUrl")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     // The executable path travels apart from the texts, having been declared as a
                     // path argument.
                     return answer_entries(add_software(c.app, software_texts(a), a.text("executablePath")));
                   }});
  // There is no executablePath argument here, so this command passes on an id and new texts but no
  // new path.
  table.push_back({"update_software",
                   {text_argument("id"), text_argument("name"), text_argument("version"),
                    text_argument("accessEmail"), text_argument("price"), text_argument("description"),
                    text_argument("imageUrl")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_entries(update_software(c.app, a.text("id"), software_texts(a)));
                   }});
  table.push_back({"remove_software", {text_argument("id")}, [](const CommandContext& c, const CommandArguments& a) {
                     return answer_entries(remove_software(c.app, a.text("id")));
                   }});
  table.push_back({"launch_software", {text_argument("id")}, [](const CommandContext& c, const CommandArguments& a) {
                     return answer_null(launch_software(c.app, a.text("id")));
                   }});
}

}  // namespace ulvara
