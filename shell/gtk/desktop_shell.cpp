#include "shell/gtk/desktop_shell.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/heap_release.h"
#include "platform/http_client.h"
#include "platform/web_view_environment.h"
#include "shell/accepted_files.h"
#include "shell/asset_serving.h"
#include "shell/automation.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/file_chooser.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/shell_operations.h"
#include "shell/gtk/shell_window.h"
#include "shell/gtk/tray.h"
#include "shell/guarded.h"
#include "shell/logging.h"
#include "shell/page_events.h"
#include "shell/page_reload.h"
#include "shell/window_theme.h"
#include "shell/updater/self_updater.h"
#include "shell/updater/update_manifest.h"
#include "shell/web_process_tunables.h"

namespace ulvara::gtk {

namespace {

// The page's theme choice as last applied, beside the program's other data.
constexpr const char* kThemeChoiceFile = "window-theme";

// A write through a null pointer that the compiler cannot see through: a real fault.
[[gnu::noinline]] void fault_on_purpose() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}
// After the page has loaded, when the start-up's passing buffers are freed.
constexpr guint kHeapReleaseDelaySeconds = 3;
constexpr const char* kThemeHandler = "theme";
// In the bridge world: each theme the page applies (its data-theme) with its stored choice.
constexpr const char* kThemeWatchScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.theme;
  const report = () => {
    let choice = null;
    try { choice = window.localStorage.getItem('ulvara-launcher-theme'); } catch {}
    handler.postMessage(JSON.stringify({ theme: document.documentElement.dataset.theme ?? null, choice }));
  };
  new MutationObserver(report).observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
})();)JS";

// One page call waiting for its answer. It is answered exactly once: a channel dropped
// without an answer still settles the page's promise.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* script_context;  // of the message, for the answer's value
  bool answered = false;

  ~PendingReply() {
    if (!answered) webkit_script_message_reply_return_error_message(reply, "The call ended without an answer.");
    webkit_script_message_reply_unref(reply);
    g_object_unref(script_context);
  }
};

// WebKit objects are released on the main thread, wherever the last owner let go.
std::shared_ptr<PendingReply> pending_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
  webkit_script_message_reply_ref(reply);
  auto* script_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  return std::shared_ptr<PendingReply>(new PendingReply{reply, script_context},
                                       [](PendingReply* slot) { post_to_main_thread([slot] { delete slot; }); });
}

class DesktopShell;

// A start made while this one ends (the new version that an update's installer starts, while
// Quit waits for a last session command) is a first start of its own, not a hand-over to us.
void release_application_name() {
  GApplication* application = g_application_get_default();
  GDBusConnection* bus = application ? g_application_get_dbus_connection(application) : nullptr;
  if (!bus) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", g_application_get_application_id(application)), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

// Application events from the core (possibly on worker threads) to the page.
class PageEventSink final : public EventSink {
 public:
  PageEventSink(ShellWindow& shell, PageEventGate& gate) : shell_(&shell), gate_(&gate) {}
  void emit(std::string_view event, std::string payload_json) override {
    post_to_main_thread([shell = shell_, gate = gate_, name = std::string(event), payload = std::move(payload_json)] {
      if (!gate->forwards(name)) return;
      auto detail = app_event_detail(name, payload);
      if (!detail) return log_error(detail.error());
      shell->dispatch_to_page("ulvara-bridge-event", *detail);
    });
  }

 private:
  ShellWindow* shell_;
  PageEventGate* gate_;
};

class DesktopShell final : public ShellWindow {
 public:
  DesktopShell(const AppContext& context, AppHandle& app, const CommandHandlerFactory& make_commands,
               ShellOptions options)
      : context_(context),
        app_(app),
        options_(options),
        serving_{context.config.policy, context.config.account_service_url},
        updater_({.manifest_url = context.config.updater.endpoint,
                  .public_key = context.config.updater.public_key,
                  .current_version = context.config.identity.version,
                  .test_ca_file = context.config.test_ca_file},
                 app),
        events_(*this, gate_),
        router_(context.permissions, timed_commands(make_commands(events_)), shell_operation_table(*this, gate_, updater_),
                [this] { gate_.page_ready(); }) {}

  Result<int> run() {
    if (!gtk_init_check(nullptr, nullptr)) return fail("Cannot open a display: no graphical session is available.");
    create_web_context();
    create_window();
    // A second start of the program asks the running one to show its window.
    if (GApplication* application = g_application_get_default())
      g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<DesktopShell*>(data)->show_main_window();
                       }),
                       this);
    tray_ = TRY(setup_app(*this, app_));
    if (options_.tray_control) install_tray_control(*options_.tray_control);
    gtk_main();
    return exit_code_;
  }

  GtkWindow* main_window() override { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() override { return view_; }

  void show_main_window() override {
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }

  void request_exit(int code) override {
    exit_code_ = code;
    release_application_name();
    gtk_main_quit();
  }

  void dispatch_to_page(std::string_view event, std::string_view detail_json) override {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(std::string(event).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "detail", g_variant_new_string(std::string(detail_json).c_str()));
    webkit_web_view_call_async_javascript_function(view_, kDispatchEventFunction, -1, g_variant_builder_end(&arguments),
                                                   kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  void create_web_context() {
    // The page's local storage lives beside the program's other data; without a data folder
    // nothing of it is kept.
    WebKitWebsiteDataManager* data_manager = nullptr;
    if (auto folder = app_.data_folder()) {
      Path data = *folder / "webview";
      Path cache = Path(g_get_user_cache_dir()) / context_.config.identity.identifier / "webview";
      // Made here, the user's alone: WebKit would make a missing one readable by everyone.
      for (const Path& own : {data, cache})
        if (auto made = app_.fs->create_private_directories(own); !made)
          log_warning(fmt::format("Could not create the folder {}: {}", path_text(own), made.error().message()));
      data_manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                     cache.c_str(), nullptr);
    } else {
      log_warning(fmt::format("The page's storage is not kept: {}", folder.error()));
      data_manager = webkit_website_data_manager_new_ephemeral();
    }
    WebKitMemoryPressureSettings* memory_pressure = new_memory_pressure_settings();
    web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                   "memory-pressure-settings", memory_pressure, nullptr));
    webkit_memory_pressure_settings_free(memory_pressure);
    g_object_unref(data_manager);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), &DesktopShell::serve_request,
                                           this, nullptr);

    // Our page's notifications are granted from the start; no other origin gets any.
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri((std::string(kAppOrigin) + "/").c_str());
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(web_context_, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&DesktopShell::on_automation_started), this);
    }
  }

  // The web process keeps what a page once needed (freed allocator pages, font and image caches,
  // style caches) until it is asked to release memory, and by default it is asked only near 1 GiB.
  // Our page is small: past about 24 MB of its own heap the process releases what it can spare,
  // checked every 30 s; the strict level (a critical release, compiled code dropped too) and the
  // kill are kept far away.
  static WebKitMemoryPressureSettings* new_memory_pressure_settings() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, 120);  // MB
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.2);
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.9);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 30);
    return settings;
  }

  void create_window() {
    const WindowConfig& config = context_.config.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry minimum{};
    minimum.min_width = config.min_width;
    minimum.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    if (config.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_widget_set_name(window_, config.label.c_str());
    // No white window before the page paints: the page's theme background from the first frame.
    background_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(background_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    kept_theme_choice_ = recorded_theme_choice();
    WindowTheme theme = window_theme_at_start(kept_theme_choice_, system_prefers_light());
    // Closing hides the window into the tray; the page and running downloads stay alive.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                       gtk_widget_hide(widget);
                       return TRUE;
                     }),
                     nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(&DesktopShell::on_bridge_message), this);
    WebKitUserScript* bridge = webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kThemeHandler, kBridgeWorld);
    g_signal_connect(content, (std::string("script-message-received::") + kThemeHandler).c_str(),
                     G_CALLBACK(&DesktopShell::on_theme_message), this);
    WebKitUserScript* theme_watch = webkit_user_script_new_for_world(
        kThemeWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, theme_watch);
    webkit_user_script_unref(theme_watch);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                         nullptr));
    g_object_unref(content);
    paint_background(theme);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, options_.automation);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A flat 2D interface gains nothing from GPU compositing, which costs about 70 MiB idle.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopShell::on_decide_policy), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(&DesktopShell::on_show_notification), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_STARTED)
                         (void)guarded("Starting the page's load",
                                       [data] { static_cast<DesktopShell*>(data)->gate_.page_loading(); });
                       // The files unpacked for the page and the first answers are freed by
                       // then, but their heap pages would stay with the process.
                       if (event == WEBKIT_LOAD_FINISHED)
                         g_timeout_add_seconds(kHeapReleaseDelaySeconds, +[](gpointer) -> gboolean {
                           release_free_heap_pages();
                           return G_SOURCE_REMOVE;
                         }, nullptr);
                     }),
                     this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(&DesktopShell::on_run_file_chooser), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&DesktopShell::on_web_process_terminated), this);
    // A script's window.close() or the end of an automation session: never destroy the window.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* shell = static_cast<DesktopShell*>(data);
                       if (shell->options_.automation) shell->request_exit(0);
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, context_.config.window.url.c_str());
    gtk_widget_show_all(window_);
  }

  void paint_background(WindowTheme theme) {
    Rgb colour = window_background(theme);
    std::string css = fmt::format("window {{ background-color: #{:02x}{:02x}{:02x}; }}", colour.red, colour.green,
                                  colour.blue);
    gtk_css_provider_load_from_data(background_, css.c_str(), -1, nullptr);
    GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &rgba);
  }

  // The page's theme choice as kept at its last change, if any.
  std::optional<std::string> recorded_theme_choice() {
    auto folder = app_.data_folder();
    if (!folder) return std::nullopt;
    auto text = read_text_file(*app_.fs, *folder / kThemeChoiceFile);
    return text ? theme_choice(*text) : std::nullopt;
  }

  // As the web view judges it: GTK's dark preference, or a dark theme by its name.
  static bool system_prefers_light() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefers_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme_name, nullptr);
    std::string name = theme_name ? theme_name : "";
    g_free(theme_name);
    return !prefers_dark && !name.ends_with("-dark") && !name.ends_with(":dark");
  }

  // The page applied a theme: the window follows it, and the choice is kept for the next start.
  static void on_theme_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    (void)guarded("Keeping the page's theme", [&] { static_cast<DesktopShell*>(data)->keep_theme(result); });
  }

  void keep_theme(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* raw = jsc_value_to_string(value);
    AppliedTheme applied = applied_theme(raw);
    g_free(raw);
    if (applied.theme) paint_background(*applied.theme);
    const std::optional<std::string>& choice = applied.choice;
    if (!choice || choice == kept_theme_choice_) return;
    kept_theme_choice_ = choice;
    auto folder = app_.data_folder();
    if (!folder) return;
    if (auto kept = replace_file_atomically(*app_.fs, *folder / kThemeChoiceFile,
                                            *folder / (std::string(kThemeChoiceFile) + ".tmp"), *choice);
        !kept)
      log_warning(fmt::format("Could not keep the page's theme choice: {}", kept.error().message()));
  }

  // Test builds: the tray cannot be clicked under Xvfb, so the lines of a FIFO activate its
  // items. Opened for reading and writing, so the FIFO never reads as ended between writers.
  void install_tray_control(const Path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
      log_warning(fmt::format("The tray control {} is not a FIFO that can be opened.", path_text(path)));
      if (fd >= 0) ::close(fd);
      return;
    }
    g_unix_fd_add(fd, G_IO_IN, +[](gint control, GIOCondition, gpointer data) -> gboolean {
      auto* shell = static_cast<DesktopShell*>(data);
      (void)guarded("The tray control", [&] {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(control, buffer, sizeof buffer)) > 0)
          for (const std::string& item : shell->tray_lines_.feed(std::string_view(buffer, static_cast<size_t>(n))))
            shell->activate_tray_item(item);
      });
      return G_SOURCE_CONTINUE;
    }, this);
  }

  // As a click on the item would. "fault" is no item: a real fault on the window's thread, so
  // that a test sees the crash of a running window reach the log.
  void activate_tray_item(std::string_view item) {
    if (item == "fault") return fault_on_purpose();
    GtkWidget* widget = item == "show" ? tray_.show_item : item == "quit" ? tray_.quit_item : nullptr;
    if (!widget) return log_warning(fmt::format("The tray has no item \"{}\".", item));
    gtk_menu_item_activate(GTK_MENU_ITEM(widget));
  }

  static void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<DesktopShell*>(data);
    Result<ServedAsset> served = fail("Not found");
    if (auto ran = guarded("Serving a page file", [&] {
          std::string uri = webkit_uri_scheme_request_get_uri(request);
          served = fail(fmt::format("Not found: {}", uri));
          if (content_origin_of(uri) == ContentOrigin::local) {
            std::string_view rest = std::string_view(uri).substr(kAppOrigin.size());
            rest = rest.substr(0, rest.find_first_of("?#"));
            served = serve_app_request(shell->context_.assets, shell->serving_, rest);
          }
        });
        !ran)
      served = fail(ran.error());
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    if (served->content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* shell = static_cast<DesktopShell*>(data);
    std::shared_ptr<PendingReply> slot = pending_reply(reply, message);
    const char* page_uri = webkit_web_view_get_uri(shell->view_);
    BridgeCaller caller{shell->context_.config.window.label, page_uri ? page_uri : ""};
    std::string text;
    if (jsc_value_is_string(message)) {
      char* raw = jsc_value_to_string(message);
      text = raw;
      g_free(raw);
    }
    AnswerChannel answer = [shell, slot](CommandAnswer outcome) {
      post_to_main_thread([shell, slot, outcome = std::move(outcome)] {
        if (slot->answered) return;
        slot->answered = true;
        if (outcome) {
          JSCValue* value = jsc_value_new_string(slot->script_context, outcome->c_str());
          webkit_script_message_reply_return_value(slot->reply, value);
          g_object_unref(value);
        } else {
          webkit_script_message_reply_return_error_message(slot->reply, outcome.error().c_str());
        }
      });
    };
    if (auto handled = guarded("A call of the page", [&] { shell->router_.handle(caller, text, answer); }); !handled)
      answer(std::unexpected(handled.error()));
    return TRUE;
  }

  // Notes when the page's first native command is answered (start-up figure of the log).
  CommandHandler timed_commands(CommandHandler commands) {
    return [this, commands = std::move(commands)](CommandCall call) {
      call.answer = [this, answer = std::move(call.answer)](CommandAnswer outcome) {
        post_to_main_thread([this] { note_first_answer(); });
        answer(std::move(outcome));
      };
      return commands(std::move(call));
    };
  }

  void note_first_answer() {
    if (first_answer_logged_) return;
    first_answer_logged_ = true;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         options_.started);
    log_info(fmt::format("First native call of the page answered {} ms after start", elapsed.count()));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    bool decided = false;
    if (auto ran = guarded("Deciding a navigation of the page",
                           [&] { static_cast<DesktopShell*>(data)->decide_navigation(decision, type, decided); });
        !ran && !decided)
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  void decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, bool& decided) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && content_origin_of(target) == ContentOrigin::local) {
      webkit_policy_decision_use(decision);
      decided = true;
      return;
    }
    // The view never leaves our origin; a followed https link opens in the system browser.
    webkit_policy_decision_ignore(decision);
    decided = true;
    if (is_https_url(target) && webkit_navigation_action_is_user_gesture(action)) {
      GError* error = nullptr;
      if (!gtk_show_uri_on_window(GTK_WINDOW(window_), target.c_str(), GDK_CURRENT_TIME, &error)) {
        // The address goes to the log without its query, which may carry a token.
        log_warning(fmt::format("Could not open {} in the browser: {}", address_without_query(target),
                                error ? error->message : "unknown error"));
        if (error) g_error_free(error);
      }
    }
  }

  // A file field of the page: the same chooser as the shell's pickers, which opens on a desktop
  // without a portal too.
  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    if (auto ran = guarded("The page's file chooser",
                           [&] { static_cast<DesktopShell*>(data)->choose_for_file_field(request); });
        !ran)
      webkit_file_chooser_request_cancel(request);
    return TRUE;
  }

  void choose_for_file_field(WebKitFileChooserRequest* request) {
    ChooserRequest chooser;
    chooser.multiple = webkit_file_chooser_request_get_select_multiple(request);
    chooser.title = chooser.multiple ? "Choose files" : "Choose a file";
    if (GtkFileFilter* accepted = webkit_file_chooser_request_get_mime_types_filter(request)) {
      // WebKit's filter comes without a name, which GTK's chooser shows as "Untitled filter".
      std::vector<std::string> types;
      if (const gchar* const* listed = webkit_file_chooser_request_get_mime_types(request))
        for (; *listed; ++listed) types.emplace_back(*listed);
      gtk_file_filter_set_name(accepted, accepted_files_name(types).c_str());
      chooser.filters.push_back(accepted);
    }
    g_object_ref(request);
    choose_files(main_window(), std::move(chooser), [request](std::optional<std::vector<std::string>> chosen) {
      if (chosen && !chosen->empty()) {
        std::vector<const char*> paths;
        for (const std::string& path : *chosen) paths.push_back(path.c_str());
        paths.push_back(nullptr);
        webkit_file_chooser_request_select_files(request, paths.data());
      } else {
        webkit_file_chooser_request_cancel(request);
      }
      g_object_unref(request);
    });
  }

  // The page would stay frozen on its last frame: it is loaded again, and comes back signed in
  // from the credential store as at a start.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* shell = static_cast<DesktopShell*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory"
                                                                             : "it was ended";
    auto wait = shell->reload_pacing_.after_end(std::chrono::steady_clock::now());
    (void)guarded("Noting the web process's end", [&] {
      log_error(wait.count() == 0
                    ? fmt::format("The page's web process ended ({}); loading the page again.", why)
                    : fmt::format("The page's web process ended ({}) again soon after loading; loading the page "
                                  "again in {} s.",
                                  why, std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    });
    g_timeout_add(static_cast<guint>(wait.count()), +[](gpointer target) -> gboolean {
      auto* reloading = static_cast<DesktopShell*>(target);
      webkit_web_view_load_uri(reloading->view_, reloading->context_.config.window.url.c_str());
      return G_SOURCE_REMOVE;
    }, shell);
  }

  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer) {
    (void)guarded("Showing the page's notification", [&] {
      const char* title = webkit_notification_get_title(notification);
      show_desktop_notification(title ? title : "", webkit_notification_get_body(notification) ?: "",
                                [](Status shown) {
                                  if (!shown) log_warning(shown.error());
                                });
    });
    return TRUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "ULVARA Launcher");
    if (auto version = parse_semantic_version(static_cast<DesktopShell*>(data)->context_.config.identity.version))
      webkit_application_info_set_version(info, version->major, version->minor, version->patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                       return static_cast<DesktopShell*>(shell)->view_;
                     }),
                     data);
  }

  const AppContext& context_;
  AppHandle& app_;
  ShellOptions options_;
  ServingSettings serving_;
  SelfUpdater updater_;
  PageEventGate gate_;
  PageEventSink events_;
  BridgeRouter router_;
  Tray tray_;
  TrayControlLines tray_lines_;
  PageReloadPacing reload_pacing_;
  GtkCssProvider* background_ = nullptr;
  std::optional<std::string> kept_theme_choice_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int exit_code_ = 0;
  bool first_answer_logged_ = false;
};

}  // namespace

Result<bool> claim_single_instance() {
  // The application's start-up needs the display; without one GTK would end the process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("Cannot open a display: no graphical session is available.");
  // Kept until the process ends: it holds the name on the session bus.
  GApplication* application =
      G_APPLICATION(gtk_application_new(std::string(kAppIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    std::string text = fmt::format("Could not register the application: {}", error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return fail(text);
  }
  // Without a session bus every start is the first; it runs on its own as before.
  if (!g_application_get_is_remote(application)) return true;
  g_application_activate(application);
  // The request is sent before this start ends.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  return false;
}

void prepare_web_process_environment() {
  set_web_view_environment("GLIBC_TUNABLES", with_fixed_mmap_threshold(g_getenv("GLIBC_TUNABLES")));
}

Result<int> run_desktop_shell(const AppContext& context, AppHandle& app, const CommandHandlerFactory& make_commands,
                              ShellOptions options) {
  // Lives until the process ends: worker threads may still post answers and events to it.
  auto* shell = new DesktopShell(context, app, make_commands, options);
  return shell->run();
}

}  // namespace ulvara::gtk
