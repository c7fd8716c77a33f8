#include "shell/gtk/shell_operations.h"

#include <libnotify/notify.h>

#include <thread>

#include <fmt/format.h>

#include "shell/gtk/file_chooser.h"
#include "shell/gtk/main_thread.h"
#include "shell/logging.h"
#include "shell/notification_text.h"

namespace ulvara::gtk {

namespace {

using nlohmann::json;

CommandAnswer value(const json& answer) { return answer.dump(); }
CommandAnswer refusal(std::string text) { return std::unexpected(std::move(text)); }

std::optional<std::string> text_argument(const json& arguments, const char* key) {
  auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool flag_argument(const json& arguments, const char* key) {
  auto found = arguments.find(key);
  return found != arguments.end() && found->is_boolean() && found->get<bool>();
}

// A filter {name, extensions: ["exe"]} as a GTK filter; extensions match in any letter case.
GtkFileFilter* file_filter(const json& filter) {
  if (!filter.is_object()) return nullptr;
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.value("name", std::string("Files")).c_str());
  auto extensions = filter.find("extensions");
  if (extensions != filter.end() && extensions->is_array()) {
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) continue;
      std::string pattern = "*.";
      for (char c : extension.get<std::string>()) {
        if (std::isalpha(static_cast<unsigned char>(c)))
          pattern += fmt::format("[{}{}]", static_cast<char>(std::tolower(c)), static_cast<char>(std::toupper(c)));
        else if (c == '*' || c == '?' || c == '[' || c == ']') continue;
        else pattern += c;
      }
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
  }
  return gtk_filter;
}

void open_dialog(ShellWindow& shell, const json& arguments, AnswerChannel answer) {
  ChooserRequest request;
  request.directory = flag_argument(arguments, "directory");
  request.multiple = flag_argument(arguments, "multiple");
  request.title = text_argument(arguments, "title").value_or(request.directory ? "Choose a folder" : "Choose a file");
  if (auto filters = arguments.find("filters"); !request.directory && filters != arguments.end() && filters->is_array())
    for (const auto& filter : *filters)
      if (GtkFileFilter* gtk_filter = file_filter(filter)) request.filters.push_back(gtk_filter);
  bool multiple = request.multiple;
  choose_files(shell.main_window(), std::move(request),
               [multiple, answer = std::move(answer)](std::optional<std::vector<std::string>> chosen) {
                 json paths = chosen ? json(*chosen) : json(nullptr);
                 if (!multiple && chosen) paths = chosen->empty() ? json(nullptr) : json(chosen->front());
                 answer(value(paths));
               });
}

// The updater talks to the network: it runs on a thread of its own and answers from there.
void run_updater_job(std::function<CommandAnswer()> job, AnswerChannel answer) {
  std::thread([job = std::move(job), answer = std::move(answer)] { answer(job()); }).detach();
}

// What the running notification server lists, or nothing when it could not be asked (libnotify
// answers no list then, as for a server that lists nothing).
std::optional<std::vector<std::string>> notification_server_capabilities() {
  GList* listed = notify_get_server_caps();
  if (!listed) return std::nullopt;
  std::vector<std::string> capabilities;
  for (GList* at = listed; at; at = at->next) capabilities.emplace_back(static_cast<const char*>(at->data));
  g_list_free_full(listed, g_free);
  return capabilities;
}

}  // namespace

Status show_desktop_notification(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init("ULVARA Launcher")) return fail("Desktop notifications are unavailable.");
  auto capabilities = notification_server_capabilities();
  std::string sent_title = notification_text(title, capabilities);
  std::string sent_body = notification_text(body, capabilities);
  NotifyNotification* note = notify_notification_new(sent_title.c_str(), sent_body.c_str(), nullptr);
  GError* error = nullptr;
  bool shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (shown) return {};
  std::string text = fmt::format("Could not show the notification: {}", error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return fail(text);
}

ShellOperationTable shell_operation_table(ShellWindow& shell, PageEventGate& events, SelfUpdater& updater) {
  ShellOperationTable table;
  table["event.listen"] = [&events](const json& arguments, AnswerChannel answer) {
    auto event = text_argument(arguments, "event");
    if (!event || event->empty()) return answer(refusal("event.listen needs an event name."));
    events.listen(*event);
    answer(value(nullptr));
  };
  table["window.is_visible"] = [&shell](const json&, AnswerChannel answer) {
    answer(value(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(shell.main_window())))));
  };
  table["dialog.open"] = [&shell](const json& arguments, AnswerChannel answer) {
    open_dialog(shell, arguments, std::move(answer));
  };
  // Notifications are granted to our page from the start: the page is never asked.
  table["notification.is_permission_granted"] = [](const json&, AnswerChannel answer) { answer(value(true)); };
  table["notification.request_permission"] = [](const json&, AnswerChannel answer) { answer(value("granted")); };
  table["notification.notify"] = [](const json& arguments, AnswerChannel answer) {
    auto title = text_argument(arguments, "title");
    if (!title) return answer(refusal("notification.notify needs a title."));
    auto shown = show_desktop_notification(*title, text_argument(arguments, "body").value_or(""));
    answer(shown ? value(nullptr) : refusal(shown.error()));
  };
  table["updater.check"] = [&updater](const json&, AnswerChannel answer) {
    run_updater_job(
        [&updater]() -> CommandAnswer {
          auto offer = updater.check();
          if (!offer) {
            // Without a release channel, or offline, nothing is wrong with the launcher: the page
            // alarms no one at start, and the log says why.
            log_info(fmt::format("Could not check for updates: {}", offer.error()));
            return refusal(offer.error());
          }
          if (!*offer) return value(nullptr);
          return value(json{{"version", (*offer)->version}, {"body", (*offer)->notes}});
        },
        std::move(answer));
  };
  table["updater.download_and_install"] = [&shell, &updater](const json&, AnswerChannel answer) {
    auto progress = [&shell](std::string event, json data) {
      std::string detail = updater_progress_detail(event, data.is_null() ? "" : data.dump());
      post_to_main_thread([&shell, detail] { shell.dispatch_to_page("ulvara-updater-progress", detail); });
    };
    UpdateProgressObserver observer{
        [progress](std::optional<uint64_t> length) {
          progress("Started", json{{"contentLength", length ? json(*length) : json(nullptr)}});
        },
        [progress](size_t chunk) { progress("Progress", json{{"chunkLength", chunk}}); },
        [progress] { progress("Finished", nullptr); }};
    run_updater_job(
        [&shell, &updater, observer]() -> CommandAnswer {
          auto installed = updater.download_and_install(observer);
          if (!installed) {
            log_error(fmt::format("Self-update failed: {}", installed.error()));
            return refusal(installed.error());
          }
          // The installer runs on its own now; the launcher leaves as an update demands.
          log_info("Update installer started; ending ULVARA Launcher");
          post_to_main_thread([&shell] { shell.request_exit(0); });
          return value(nullptr);
        },
        std::move(answer));
  };
  return table;
}

}  // namespace ulvara::gtk
