/*
 * Builds the table of named operations the page can call. An entry takes JSON arguments and an
 * answer channel, and sends back JSON text or a refusal. Simple queries answer at once, the file
 * dialog from the chooser's callback, a notification at the end of a chain of asynchronous D-Bus
 * calls, and the updater operations from a worker thread. Window work that starts on such a thread
 * is posted to the main thread. Entries refer to the shell, the event gate and the updater, which
 * must outlive the table and its running jobs.
 */
#include "shell/gtk/shell_operations.h"

#include <gio/gio.h>

#include <memory>
#include <thread>

#include <fmt/format.h>

#include "shell/chosen_paths.h"
#include "shell/gtk/file_chooser.h"
#include "shell/gtk/main_thread.h"
#include "shell/guarded.h"
#include "shell/logging.h"
#include "shell/notification_text.h"

namespace ulvara::gtk {

namespace {

using nlohmann::json;

// A command's answer is JSON text, not a JSON object: nullptr becomes the four characters null,
// and a string keeps its quotes.
CommandAnswer value(const json& answer) { return answer.dump(); }
CommandAnswer refusal(std::string text) { return std::unexpected(std::move(text)); }

// A missing key and a value of another type both give nothing, so callers decide once between a
// default and a refusal.
std::optional<std::string> text_argument(const json& arguments, const char* key) {
  auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Only a JSON true counts; a missing key, the number 1 or the string "true" all read as false.
bool flag_argument(const json& arguments, const char* key) {
  auto found = arguments.find(key);
  return found != arguments.end() && found->is_boolean() && found->get<bool>();
}

// A filter {name, extensions: ["exe"]} as a GTK filter; extensions match in any letter case.
GtkFileFilter* file_filter(const json& filter) {
  // The caller skips a null, so one malformed entry does not cost the page its other filters.
  if (!filter.is_object()) return nullptr;
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.value("name", std::string("Files")).c_str());
  auto extensions = filter.find("extensions");
  if (extensions != filter.end() && extensions->is_array()) {
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) continue;
      // Each letter becomes a two-letter set, because the pattern match is case-sensitive: "exe"
      // gives *.[eE][xX][eE] and "7z" gives *.7[zZ]. Wildcard characters are dropped so that an
      // extension cannot widen the pattern: "e*e" gives *.[eE][eE].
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
  // The new filter still has its floating reference, which the chooser takes over when the filter
  // is added.
  return gtk_filter;
}

void open_dialog(ShellWindow& shell, const json& arguments, AnswerChannel answer) {
  ChooserRequest request;
  request.directory = flag_argument(arguments, "directory");
  request.multiple = flag_argument(arguments, "multiple");
  request.title = text_argument(arguments, "title").value_or(request.directory ? "Choose a folder" : "Choose a file");
  // Filters are built only for a file chooser. choose_files adds none to a folder chooser, so
  // nothing would take ownership of them there.
  if (auto filters = arguments.find("filters"); !request.directory && filters != arguments.end() && filters->is_array())
    for (const auto& filter : *filters)
      if (GtkFileFilter* gtk_filter = file_filter(filter)) request.filters.push_back(gtk_filter);
  // Copied out of the request before the request is moved away below; the callback needs it to
  // shape the answer.
  ChooserKind kind{.directory = request.directory, .multiple = request.multiple};
  choose_files(shell.main_window(), std::move(request),
               [kind, answer = std::move(answer)](std::optional<std::vector<std::string>> chosen) {
                 // An exception while the answer is being made becomes a refusal, so the page's
                 // call does not stay open without a reply.
                 if (auto ran = guarded("The shell operation dialog.open", [&] { answer(chooser_answer(chosen, kind)); });
                     !ran)
                   answer(refusal(ran.error()));
               });
}

// The updater talks to the network: it runs on a thread of its own and answers from there.
void run_updater_job(std::string operation, std::function<CommandAnswer()> job, AnswerChannel answer) {
  // Nothing joins this thread, so everything the job refers to has to live until it ends. The
  // strings and callbacks are moved in, as the caller returns at once.
  std::thread([operation = std::move(operation), job = std::move(job), answer = std::move(answer)] {
    // Set on both paths, by the job's result or by the text of its exception, which is why it can
    // be dereferenced at the end.
    std::optional<CommandAnswer> outcome;
    if (auto ran = guarded(fmt::format("The shell operation {}", operation), [&] { outcome = job(); }); !ran)
      outcome = refusal(ran.error());
    answer(std::move(*outcome));
  }).detach();
}

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kApplicationName = "ULVARA Launcher";

// One notification on its way: the session bus, then the server's capabilities, then the show.
// Each step is a call whose answer comes back on the caller's main context.
struct NotificationCall {
  // Own copies, since the caller's strings may be gone before the bus answers.
  std::string title, body;
  std::function<void(Status)> done;
  // Applies to each of the two server calls separately: with 5000, a slow server can take close to
  // ten seconds in all. Connecting to the bus is not covered by it.
  int timeout_ms;
  GDBusConnection* bus = nullptr;

  // The connection is null until on_session_bus stores it, and stays null if connecting failed.
  ~NotificationCall() {
    if (bus) g_object_unref(bus);
  }
};

// The call's end: `done` gets the outcome and the call is freed.
void finish(NotificationCall* call, Status outcome) {
  // Ownership is taken first, so the call is freed even if `done` throws. The pointer is dead for
  // the caller from here on.
  std::unique_ptr<NotificationCall> ended(call);
  (void)guarded("Answering a desktop notification", [&] { ended->done(std::move(outcome)); });
}

// Runs one step; a step answers nothing while its next call is on its way, or the outcome that
// ends the call. An exception ends the call with its text.
void step(NotificationCall* call, const std::function<std::optional<Status>()>& body) {
  // After a step the call belongs either to the next callback or to nobody, so callers must not
  // touch it again. A body has to start its next D-Bus call as its last act: an exception after
  // that would free the call while the callback still holds its pointer.
  std::optional<Status> ended;
  if (auto ran = guarded("Showing a desktop notification", [&] { ended = body(); }); !ran) ended = fail(ran.error());
  if (ended) finish(call, std::move(*ended));
}

// Takes over the error and frees it, after its message has been copied into the text. A null error
// is accepted and reads as "unknown error".
Status call_failure(GError* error) {
  std::string text = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                         ? "Could not show the notification: the notification server did not answer in time."
                         : fmt::format("Could not show the notification: {}", error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return fail(text);
}

// The last step. The id in the reply is not kept; only whether a reply came matters, and `error`
// is set just when none did.
void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  bool shown = reply != nullptr;
  if (reply) g_variant_unref(reply);
  step(static_cast<NotificationCall*>(data),
       [&]() -> std::optional<Status> { return shown ? Status{} : call_failure(error); });
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  auto* call = static_cast<NotificationCall*>(data);
  step(call, [&]() -> std::optional<Status> {
    // A server that cannot be asked is taken to read markup; one that does not answer at all
    // would not show the notification either.
    std::optional<std::vector<std::string>> capabilities;
    // Three cases: a reply gives a list, possibly an empty one; a timeout ends the call, sparing a
    // second wait; any other error leaves the optional unset, which notification_text can tell
    // from an empty list.
    if (reply) {
      capabilities.emplace();
      GVariantIter* listed = nullptr;
      const char* capability = nullptr;
      g_variant_get(reply, "(as)", &listed);
      while (g_variant_iter_loop(listed, "&s", &capability)) capabilities->emplace_back(capability);
      g_variant_iter_free(listed);
      g_variant_unref(reply);
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      return call_failure(error);
    } else {
      g_error_free(error);
    }
    NotificationText sent = notification_text(call->title, call->body, capabilities);
    // The 0 replaces no earlier notification, the two null builders stand for empty action and
    // hint arrays, and -1 leaves the display time to the server. The strings are copied into the
    // variant, so `sent` need not outlive this step.
    GVariant* arguments = g_variant_new("(susssasa{sv}i)", kApplicationName, 0u, "", sent.summary.c_str(),
                                        sent.body.c_str(), nullptr, nullptr, -1);
    // The call owns the floating arguments from here, and `call` travels on as the data of
    // on_shown.
    g_dbus_connection_call(call->bus, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify", arguments,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call->timeout_ms, nullptr, &on_shown, call);
    return std::nullopt;
  });
}

// The connection is stored before the step runs, so that whichever way the call ends its
// destructor releases it.
void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  auto* call = static_cast<NotificationCall*>(data);
  call->bus = g_bus_get_finish(result, &error);
  step(call, [&]() -> std::optional<Status> {
    if (!call->bus) return call_failure(error);
    g_dbus_connection_call(call->bus, kNotificationsName, kNotificationsPath, kNotificationsName, "GetCapabilities",
                           nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call->timeout_ms, nullptr,
                           &on_capabilities, call);
    return std::nullopt;
  });
}

}  // namespace

// Returns at once. `done` runs later on the main context that was the thread's default at this
// call, so that context's loop must be running.
void show_desktop_notification(const std::string& title, const std::string& body, std::function<void(Status)> done,
                               std::chrono::milliseconds timeout) {
  // The values fill the fields in their declared order, so reordering the struct means changing
  // this line. finish frees the call.
  auto* call = new NotificationCall{title, body, std::move(done), static_cast<int>(timeout.count())};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_session_bus, call);
}

ShellOperationTable shell_operation_table(ShellWindow& shell, PageEventGate& events, SelfUpdater& updater) {
  ShellOperationTable table;
  // The name is registered before the answer goes out, so once the page hears of success the gate
  // already knows the event. A missing, empty or non-string name is refused.
  table["event.listen"] = [&events](const json& arguments, AnswerChannel answer) {
    auto event = text_argument(arguments, "event");
    if (!event || event->empty()) return answer(refusal("event.listen needs an event name."));
    events.listen(*event);
    answer(value(nullptr));
  };
  // GTK answers with an integer type; without the cast the page would get 1 or 0 instead of true
  // or false.
  table["window.is_visible"] = [&shell](const json&, AnswerChannel answer) {
    answer(value(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(shell.main_window())))));
  };
  table["dialog.open"] = [&shell](const json& arguments, AnswerChannel answer) {
    open_dialog(shell, arguments, std::move(answer));
  };
  // Notifications are granted to our page from the start: the page is never asked.
  table["notification.is_permission_granted"] = [](const json&, AnswerChannel answer) { answer(value(true)); };
  // This one answers with a word, while the query above answers with a boolean.
  table["notification.request_permission"] = [](const json&, AnswerChannel answer) { answer(value("granted")); };
  // Only a title that is missing or not a string is refused; a body that is missing counts as
  // empty. The page is answered when the server has replied or the attempt has failed, not when
  // the request is sent.
  table["notification.notify"] = [](const json& arguments, AnswerChannel answer) {
    auto title = text_argument(arguments, "title");
    if (!title) return answer(refusal("notification.notify needs a title."));
    show_desktop_notification(*title, text_argument(arguments, "body").value_or(""),
                              [answer = std::move(answer)](Status shown) {
                                if (!shown) log_warning(shown.error());
                                answer(shown ? value(nullptr) : refusal(shown.error()));
                              });
  };
  // The page sees three outcomes: a refusal when the check failed, null when there is no offer,
  // and otherwise an object with the version and the notes under "body".
  table["updater.check"] = [&updater](const json&, AnswerChannel answer) {
    run_updater_job(
        "updater.check", [&updater]() -> CommandAnswer {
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
    // May be called on the updater's thread, so the event is turned into text there and only the
    // dispatch is posted. The job carries its own copy of that text.
    auto progress = [&shell](std::string event, json data) {
      std::string detail = updater_progress_detail(event, data.is_null() ? "" : data.dump());
      post_to_main_thread([&shell, detail] { shell.dispatch_to_page("ulvara-updater-progress", detail); });
    };
    UpdateProgressObserver observer{
        [progress](std::optional<uint64_t> length) {
          // An unknown length is sent as null rather than left out: a length of 1048576 gives
          // {"contentLength":1048576}, none gives {"contentLength":null}.
          progress("Started", json{{"contentLength", length ? json(*length) : json(nullptr)}});
        },
        [progress](size_t chunk) { progress("Progress", json{{"chunkLength", chunk}}); },
        [progress] { progress("Finished", nullptr); }};
    // The observer is captured by value because this handler returns while the download is still
    // going on.
    run_updater_job(
        "updater.download_and_install", [&shell, &updater, observer]() -> CommandAnswer {
          auto installed = updater.download_and_install(observer);
          // On failure no exit is requested, so the launcher keeps running and the page gets the
          // reason.
          if (!installed) {
            log_error(fmt::format("Self-update failed: {}", installed.error()));
            return refusal(installed.error());
          }
          // The installer runs on its own now; the launcher leaves as an update demands.
          log_info("Update installer started; ending ULVARA Launcher");
          // Posted because this still runs on the worker thread, while the window belongs to the
          // main one.
          post_to_main_thread([&shell] { shell.request_exit(0); });
          return value(nullptr);
        },
        std::move(answer));
  };
  return table;
}

}  // namespace ulvara::gtk
