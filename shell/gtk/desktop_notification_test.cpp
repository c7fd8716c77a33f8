// The page's `notification.notify` operation against a stand-in notification server on a
// private session bus: the server records what it receives, and a body is checked by reading it
// as a server that reads markup reads it. The server can also hold its calls unanswered, as a
// hung server that keeps its name on the bus does.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/shell_operations.h"
#include "shell/gtk/windowless_shell.h"

namespace ulvara::gtk {
namespace {

using nlohmann::json;

// GDBus checks incoming calls against this description, so the argument types must match what a
// client sends. Counting from 0, arguments 3 and 4 of Notify are the summary and the body, which
// answer() reads.
constexpr const char* kServerInterface = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

struct Received {
  std::string summary, body;
};

// Owns org.freedesktop.Notifications on the bus at `address` and answers on a thread of its own,
// so that a test's own thread sees the calls as a client does.
class StandInNotificationServer {
 public:
  // Blocks until serve() reports over the promise, so a constructed server already owns its name.
  // An empty report means success.
  explicit StandInNotificationServer(std::string address) {
    std::promise<std::string> started;
    std::future<std::string> outcome = started.get_future();
    thread_ = std::thread([this, address = std::move(address), started = std::move(started)]() mutable {
      serve(address, started);
    });
    std::string problem = outcome.get();
    if (!problem.empty()) {
      // On failure serve() skips its loop and ends. The thread must be joined before the throw,
      // because destroying a joinable std::thread ends the program.
      thread_.join();
      throw std::runtime_error(problem);
    }
  }
  ~StandInNotificationServer() {
    // Kept calls are answered first, while the loop and the connection still exist.
    hold_calls(false);
    // The quit is queued on the server's own context instead of being called here. If the thread
    // has not entered g_main_loop_run yet, a direct quit would be lost, since entering the loop
    // marks it as running again.
    g_main_context_invoke(context_, +[](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  void advertise(std::vector<std::string> capabilities) {
    std::lock_guard lock(mutex_);
    capabilities_ = std::move(capabilities);
  }
  // Taking also empties the list, so a test sees only what arrived since the last take.
  std::vector<Received> take_received() {
    std::lock_guard lock(mutex_);
    return std::exchange(received_, {});
  }

  // While held, calls are kept unanswered; letting go answers every kept call.
  void hold_calls(bool hold) {
    // The kept calls are moved out under the lock and answered after it is released, because
    // answer() takes the same mutex, which is not recursive.
    std::vector<Held> kept;
    {
      std::lock_guard lock(mutex_);
      holding_ = hold;
      if (!hold) kept = std::exchange(held_, {});
    }
    for (Held& call : kept) {
      answer(call.method, call.parameters, call.invocation);
      // Gives back the reference on_call() took; the invocation itself is used up by its reply.
      g_variant_unref(call.parameters);
    }
  }
  // The calls kept unanswered so far.
  size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  void serve(const std::string& address, std::promise<std::string>& started) {
    context_ = g_main_context_new();
    // GDBus delivers calls on the context that is thread-default when the object is registered.
    // Without this push they would go to the global default context, which the test's own thread
    // runs.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    // A connection of its own, not the shared session one, keeps server and client apart as two
    // peers on the bus. The message-bus flag makes GDBus register with the bus, which is needed
    // before a name can be requested.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kServerInterface, nullptr);
    static const GDBusInterfaceVTable vtable{&StandInNotificationServer::on_call, nullptr, nullptr, {}};
    // Each step runs only if the one before it succeeded, so error keeps the first failure. The
    // object is registered before the name is requested, so no caller can find the name without
    // the object behind it.
    guint registration = connection ? g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                                        node->interfaces[0], &vtable, this, nullptr,
                                                                        &error)
                                    : 0;
    GVariant* owned = registration ? g_dbus_connection_call_sync(
                                         connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "RequestName",
                                         g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
                                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
                                   : nullptr;
    guint32 reply = 0;
    if (owned) g_variant_get(owned, "(u)", &reply);
    // A reply of 1 means the name is now owned. If somebody else has it, the call succeeds with
    // another number and sets no error, so that case needs its own text.
    std::string problem = error ? error->message : reply == 1 ? "" : "the notification name is taken";
    if (error) g_error_free(error);
    if (owned) g_variant_unref(owned);
    // context_ and loop_ are set before this point, and the promise makes them visible to the
    // thread that later destroys the server.
    started.set_value(problem);
    if (problem.empty()) g_main_loop_run(loop_);
    // Reached after the loop ends or straight after a failed start, so each release depends on
    // what was actually created.
    if (registration) g_dbus_connection_unregister_object(connection, registration);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* server = static_cast<StandInNotificationServer*>(data);
    {
      std::lock_guard lock(server->mutex_);
      if (server->holding_) {
        // The parameters are only borrowed during this callback, so a reference is taken. The
        // invocation belongs to the handler until it is answered and can be stored as it is.
        server->held_.push_back({method, g_variant_ref(parameters), invocation});
        // The test's thread waits in its main loop for this.
        g_main_context_wakeup(nullptr);
        return;
      }
    }
    server->answer(method, parameters, invocation);
  }

  // Runs on the server's thread for a direct call and on the releasing thread for a kept one.
  // Callers must not hold the mutex.
  void answer(const std::string& name, GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::lock_guard lock(mutex_);
    if (name == "GetCapabilities") {
      GVariantBuilder listed;
      g_variant_builder_init(&listed, G_VARIANT_TYPE("as"));
      for (const std::string& capability : capabilities_) g_variant_builder_add(&listed, "s", capability.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &listed));
    } else if (name == "Notify") {
      const char* summary = nullptr;
      const char* body = nullptr;
      // "&s" borrows the text from the parameters; building the Received below copies it.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      received_.push_back({summary, body});
      // The count after the append serves as the id, so it starts at 1 and is never 0. It starts
      // over after take_received().
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(received_.size())));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
    } else {
      // Covers CloseNotification, whose reply has no values.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  struct Held {
    std::string method;
    GVariant* parameters;
    GDBusMethodInvocation* invocation;
  };

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> capabilities_;
  std::vector<Received> received_;
  bool holding_ = false;
  std::vector<Held> held_;
};

// What a server that reads markup shows of a body: its text, and the elements it would draw.
struct ReadMarkup {
  std::string text;
  std::vector<std::string> elements;
  // Empty when the body could be read as markup.
  std::string error;
};

// GMarkup wants a single root element, so the body is wrapped before parsing. For a body of "a
// <b>c</b>" the text is "a c" and the elements are "b"; a fully escaped body gives its original
// text and no elements.
ReadMarkup read_as_markup(const std::string& body) {
  ReadMarkup read;
  GMarkupParser parser{};
  parser.start_element = [](GMarkupParseContext*, const gchar* element, const gchar**, const gchar**, gpointer data,
                            GError**) { static_cast<ReadMarkup*>(data)->elements.emplace_back(element); };
  parser.text = [](GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    static_cast<ReadMarkup*>(data)->text.append(text, length);
  };
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &read, nullptr);
  std::string document = "<markup>" + body + "</markup>";
  GError* error = nullptr;
  // The second call finds what the first cannot, such as an element still open when the document
  // ends.
  if (!g_markup_parse_context_parse(context, document.data(), gssize(document.size()), &error) ||
      !g_markup_parse_context_end_parse(context, &error)) {
    read.error = error ? error->message : "unreadable";
  }
  if (error) g_error_free(error);
  g_markup_parse_context_free(context);
  if (!read.elements.empty()) read.elements.erase(read.elements.begin());  // the wrapper
  return read;
}

// Runs the test thread's main loop, where the notification's answers arrive, until `done`.
void run_main_loop_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// One private bus and one stand-in server for the whole program.
class DesktopNotification : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Starting the bus also points the session bus address in the environment at it, so the shell
    // code under test connects here and not to the user's desktop.
    g_test_dbus_up(bus_);
    server_ = new StandInNotificationServer(g_test_dbus_get_bus_address(bus_));
  }
  static void TearDownTestSuite() {
    // The server goes first, so that it can close its connection while the bus still runs.
    delete server_;
    g_test_dbus_down(bus_);  // waits for the shell's connection to the bus to end
    g_object_unref(bus_);
  }

  // The page's call, as the bridge hands it to the shell; its answer arrives later.
  void start_notify(const std::string& title, const std::string& body, std::optional<CommandAnswer>& answered) {
    // The callback writes through a reference, so the caller's optional must outlive the call.
    table_.at("notification.notify")(json{{"title", title}, {"body", body}},
                                     [&answered](CommandAnswer answer) { answered = std::move(answer); });
  }
  CommandAnswer notify(const std::string& title, const std::string& body) {
    std::optional<CommandAnswer> answered;
    start_notify(title, body, answered);
    run_main_loop_until([&] { return answered.has_value(); });
    return *answered;
  }

  static inline GTestDBus* bus_ = nullptr;
  static inline StandInNotificationServer* server_ = nullptr;
  WindowlessShell window_;
  PageEventGate events_;
  SelfUpdater updater_{UpdaterSettings{}, AppHandle{}};
  // Declared last because it is built from the three members above, which must exist first.
  ShellOperationTable table_ = shell_operation_table(window_, events_, updater_);
};

// A game's title and a refused download's reply, both from outside, as the page builds them.
const std::string kHostileTitle = R"(<b>B</b> & <a href="https://evil.example/">l</a><img src="file:///etc/x">)";
// The "&amp;" near the end is literal text: it must be sent as "&amp;amp;" and read back as
// "&amp;", which shows that existing entities are escaped too.
const std::string kFailureBody =
    kHostileTitle + R"(: Download server returned 409 Conflict: <b>refused</b> <a href='https://evil.example/'>)" +
    R"(click here</a> "quoted" it's &amp; 5 > 3)";

TEST_F(DesktopNotification, AServerThatReadsMarkupGetsTheBodyEscapedAndShowsExactlyIt) {
  // "body-markup" is the capability that matters here; the next test leaves it out and expects
  // unescaped bodies.
  server_->advertise({"actions", "body", "body-hyperlinks", "body-images", "body-markup"});
  struct Case {
    std::string title, body, sent_body;
  } cases[] = {
      {"ULVARA Launcher \xC2\xB7 Download failed", kFailureBody,
       "&lt;b&gt;B&lt;/b&gt; &amp; &lt;a href=&quot;https://evil.example/&quot;&gt;l&lt;/a&gt;&lt;img "
       "src=&quot;file:///etc/x&quot;&gt;: Download server returned 409 Conflict: &lt;b&gt;refused&lt;/b&gt; "
       "&lt;a href='https://evil.example/'&gt;click here&lt;/a&gt; &quot;quoted&quot; it's &amp;amp; 5 &gt; 3"},
      {"ULVARA Launcher \xC2\xB7 Download completed", "Tom & Jerry is ready to play.",
       "Tom &amp; Jerry is ready to play."},
      // The summary is plain text by the standard: a server that formats it escapes it itself.
      {"Tom & Jerry <3", "", ""},
      {kHostileTitle, "", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(notify(c.title, c.body).has_value()) << c.body;
    std::vector<Received> received = server_->take_received();
    ASSERT_EQ(received.size(), 1u) << c.body;
    EXPECT_EQ(received[0].summary, c.title);
    // The exact bytes are compared first; parsing them then shows that no element survives and
    // that the reader sees the original text.
    EXPECT_EQ(received[0].body, c.sent_body);
    ReadMarkup shown = read_as_markup(received[0].body);
    EXPECT_EQ(shown.error, "") << received[0].body;
    EXPECT_EQ(shown.elements, std::vector<std::string>{}) << received[0].body;
    EXPECT_EQ(shown.text, c.body);
  }
}

TEST_F(DesktopNotification, AServerThatShowsPlainTextGetsTheTextsAsTheyAre) {
  server_->advertise({"actions", "body", "body-hyperlinks"});
  for (const std::string& body : {kFailureBody, std::string("Tom & Jerry is ready to play.")}) {
    ASSERT_TRUE(notify(kHostileTitle, body).has_value()) << body;
    std::vector<Received> received = server_->take_received();
    ASSERT_EQ(received.size(), 1u) << body;
    EXPECT_EQ(received[0].summary, kHostileTitle);
    EXPECT_EQ(received[0].body, body);
  }
}

// Nothing waits for the server: the call returns at once, the window's thread goes on serving
// other work while the server holds the call, and the answer comes when the server gives it.
TEST_F(DesktopNotification, AServerThatHoldsItsAnswerHoldsUpNothingElse) {
  server_->advertise({"body", "body-markup"});
  server_->hold_calls(true);
  std::optional<CommandAnswer> first, second;
  start_notify("Tom & Jerry <3", "first", first);
  // The main loop has not run since the call, so an answer here would mean that the call had
  // waited for the server.
  EXPECT_FALSE(first.has_value());
  run_main_loop_until([&] { return server_->held() == 1; });

  bool job_ran = false;
  // The job needs the same main loop, so its running shows that the held call does not block this
  // thread.
  post_to_main_thread([&job_ran] { job_ran = true; });
  start_notify("Second", "second", second);
  // A second held call shows that the second notification is not queued behind the first.
  run_main_loop_until([&] { return job_ran && server_->held() == 2; });
  EXPECT_FALSE(first.has_value());
  EXPECT_FALSE(second.has_value());

  server_->hold_calls(false);
  run_main_loop_until([&] { return first.has_value() && second.has_value(); });
  EXPECT_EQ(*first, CommandAnswer("null"));
  EXPECT_EQ(*second, CommandAnswer("null"));
  std::vector<Received> received = server_->take_received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].summary, "Tom & Jerry <3");
  EXPECT_EQ(received[1].summary, "Second");
}

TEST_F(DesktopNotification, AServerThatNeverAnswersFailsTheNotificationAtTheTimeOut) {
  server_->hold_calls(true);
  std::optional<Status> shown;
  // Calling the function directly allows a time-out of 50 ms to be passed, which the operation's
  // JSON arguments in these tests do not carry.
  show_desktop_notification("Title", "Body", [&shown](Status outcome) { shown = std::move(outcome); },
                            std::chrono::milliseconds(50));
  run_main_loop_until([&] { return shown.has_value(); });
  // The server is shared by the whole suite, so it must stop holding before the next test.
  server_->hold_calls(false);
  EXPECT_EQ(*shown, fail("Could not show the notification: the notification server did not answer in time."));
  // Letting go answers every kept call, and a kept Notify would have been recorded then. A count
  // of 0 therefore shows that the call which timed out was an earlier one.
  EXPECT_EQ(server_->take_received().size(), 0u);
}

}  // namespace
}  // namespace ulvara::gtk
