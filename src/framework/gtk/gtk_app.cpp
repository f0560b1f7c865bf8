// The WebKitGTK backend: one GTK window holding one web view, run on the GLib main loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "framework/backend.hpp"
#include "framework/bridge.hpp"
#include "framework/gtk/asset_scheme.hpp"
#include "framework/gtk/context_menu.hpp"
#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/gtk/window_properties.hpp"
#include "framework/posix/restart.hpp"
#include "framework/shell_plugin.hpp"

namespace framework {
namespace gtk {
namespace {

// GTK's theme would clear the window in its own (light) colour before the web view has drawn.
void paint_background(GtkWidget* window, const GdkRGBA& colour) {
  // GTK takes the colour as CSS text, so the parsed value is turned back into a string that the
  // style sheet can hold.
  GCharPtr colour_text(gdk_rgba_to_string(&colour));
  const std::string css = std::string("window { background-color: ") + colour_text.get() + "; }";
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Gives base/identifier/webview. The trailing null ends the variadic argument list.
std::string data_folder(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), "webview", nullptr));
  return path.get();
}

// The identifier becomes one component of the storage path, so a slash, "." or ".." would put the
// data in another folder. A name such as "a..b" is still accepted.
bool is_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Must be owned by a shared_ptr before `create` runs, which hands out weak references to it.
// Signal handlers get the plain `this` and are cut off in `release_web_view`; work that may finish
// later holds a weak pointer and does nothing, or reports a failure, once the app is gone. The
// order of use is `create`, `run_loop`, `release_web_view`.
class GtkApp final : public WindowHost, public std::enable_shared_from_this<GtkApp> {
 public:
  explicit GtkApp(Context context) : context_(std::move(context)) {}
  ~GtkApp() override { teardown(); }

  Status create(std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler invoke_handler);
  int run_loop();
  bool restart_requested() const { return restart_requested_; }
  // Closes the window and the web view, which writes the page's storage to its folder. The
  // application's handler and the plug-ins stay until the GtkApp goes.
  void release_web_view();

  // Main thread.
  void quit(int exit_code, bool restart) {
    // The results are stored before the loop is stopped, since `run_loop` returns `exit_code_` and
    // `run_platform` then reads the restart flag.
    exit_code_ = exit_code;
    restart_requested_ = restart;
    if (loop_) g_main_loop_quit(loop_.get());
  }
  void open_external(std::string url, std::function<void(Status)> done);

  // WindowHost
  void close() override {
    // Asks the window to close as its close button would; when it is destroyed, `on_destroy` ends
    // the run.
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }
  void toggle_maximize() override {
    if (!window_) return;
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  std::optional<nlohmann::json> property(std::string_view getter) override;

 private:
  Status create_web_view();
  void create_window();
  void flush();
  void teardown();

  static void on_script_done(GObject* view, GAsyncResult* result, gpointer pending);

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time,
                                 gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer);
  static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer);
  static void on_destroy(GtkWidget*, gpointer self);
#if LAUNCHER_WEBDRIVER
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
#endif

  Context context_;
  GMainLoopPtr loop_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebView> view_;  // our own reference; the window holds the other
  GtkWidget* window_ = nullptr;     // owned by GTK's toplevel list until destroyed
  GdkRGBA background_{};
  std::unique_ptr<Bridge> bridge_;
  int exit_code_ = 0;
  bool restart_requested_ = false;
};

// Plug-ins may call from any thread; every request goes to the main thread and is dropped once
// the run is over.
class GtkAppControl final : public AppControl {
 public:
  explicit GtkAppControl(std::weak_ptr<GtkApp> app) : app_(std::move(app)) {}

  void exit(int code) override {
    // The lambda copies the weak pointer rather than `this`, so it stays valid if the control is
    // released before it runs.
    post_to_main_thread([app = app_, code] {
      if (auto locked = app.lock()) locked->quit(code, false);
    });
  }
  void restart() override {
    post_to_main_thread([app = app_] {
      if (auto locked = app.lock()) locked->quit(0, true);
    });
  }
  void open_external(std::string url, std::function<void(Status)> done) override {
    post_to_main_thread([app = app_, url = std::move(url), done = std::move(done)]() mutable {
      if (auto locked = app.lock()) {
        locked->open_external(std::move(url), std::move(done));
      } else {
        // The caller waits for an answer, so a request that comes too late is still answered, with
        // a failure.
        done(fail("the window is closed"));
      }
    });
  }

 private:
  std::weak_ptr<GtkApp> app_;
};

Status GtkApp::create(std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler invoke_handler) {
  // The checking form returns FALSE without a display, where `gtk_init` would end the process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  if (!is_folder_name(context_.identifier)) {
    return fail("the application identifier \"" + context_.identifier + "\" is not a folder name");
  }
  if (!gdk_rgba_parse(&background_, context_.window.background.c_str())) {
    return fail("the window background \"" + context_.window.background + "\" is not a colour");
  }
  const auto& icon = context_.window_icon;
  // Four bytes per pixel: a 32 by 32 icon needs 4096. `create_window` hands GDK the bare pixel
  // pointer with the width and height, so a shorter buffer would be read past its end. The cast
  // widens the product before it can overflow an int. An empty icon means that none is set.
  if (!icon.rgba.empty() &&
      (icon.width <= 0 || icon.height <= 0 ||
       icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)) {
    return fail("the window icon's size does not match its pixels");
  }

  // The control refers to the app weakly, so a plug-in that keeps it does not keep the app alive
  // in a cycle through the bridge.
  auto control = std::make_shared<GtkAppControl>(weak_from_this());
  for (auto& plugin : plugins) {
    // A plug-in without a configuration section gets an empty text. The view points into
    // `context_`, not at a copy.
    auto section = context_.plugin_config.find(plugin->name());
    PluginSetup setup{section == context_.plugin_config.end() ? std::string_view{}
                                                              : std::string_view(section->second),
                      context_.package, control};
    // All plug-ins are set up before the bridge takes them over, and the first failure ends the
    // start before a web view or window exists.
    if (auto status = plugin->setup(setup); !status) {
      return fail("the plug-in " + std::string(plugin->name()) +
                  " failed to start: " + status.error().message);
    }
  }

  BridgeSetup bridge_setup{
      context_.window.label,    context_.permissions, context_.product_name,    context_.identifier,
      context_.package.version, std::move(plugins),   std::move(invoke_handler)};
  // The bridge calls back when it has a script to deliver. The weak pointer is checked on the main
  // thread, so a flush that is still queued when the app goes does nothing.
  bridge_ = std::make_unique<Bridge>(std::move(bridge_setup), *this, [app = weak_from_this()] {
    post_to_main_thread([app] {
      if (auto locked = app.lock()) locked->flush();
    });
  });

  loop_.reset(g_main_loop_new(nullptr, FALSE));
  if (auto status = create_web_view(); !status) return status;
  create_window();
  return {};
}

Status GtkApp::create_web_view() {
  // Private browsing keeps the page's storage in memory only, so no folder is named for it.
  if (context_.window.private_browsing) {
    data_manager_.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    const std::string data = data_folder(g_get_user_data_dir(), context_.identifier);
    const std::string cache = data_folder(g_get_user_cache_dir(), context_.identifier);
    data_manager_.reset(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  }
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  if (!web_context_) return fail("cannot create the web context");
  // The scheme must be known to the context before the view loads its first page, which has an
  // address of that scheme.
  register_asset_scheme(web_context_.get(), context_.assets);

  bool automation = false;
#if LAUNCHER_WEBDRIVER
  automation = true;
  webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
  g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                   this);
#endif

  content_manager_.reset(webkit_user_content_manager_new());
  // Connected before the handler is registered, so no message can arrive without a listener. The
  // part after "::" must equal the registered name.
  g_signal_connect(content_manager_.get(), "script-message-received::ipc",
                   G_CALLBACK(on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler(content_manager_.get(), "ipc")) {
    return fail("cannot register the page's message handler");
  }

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);

  // The context, the content manager and the automation flag can only be given at construction,
  // hence `g_object_new` with a property list.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                   content_manager_.get(), "settings", settings.get(),
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  if (view == nullptr) return fail("cannot create the web view");
  // A new widget starts with a floating reference. Sinking it makes that reference ours, so the
  // view outlives the window's destruction and goes only when `view_` is reset.
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  webkit_web_view_set_background_color(view_.get(), &background_);

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  limit_context_menu(view_.get());
  if (!context_.window.zoom_hotkeys) {
    // This handler and the drag handlers get no app pointer, so they need no disconnecting before
    // the app goes.
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
  }
  if (!context_.window.file_drops_to_page) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  }
  return {};
}

void GtkApp::create_window() {
  const WindowSettings& settings = context_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  GdkGeometry limits{};
  limits.min_width = settings.min_width;
  limits.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  if (settings.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  paint_background(window_, background_);

  const WindowIcon& icon = context_.window_icon;
  if (!icon.rgba.empty()) {
    // The pixbuf does not copy the pixels; they stay in `context_`, which lives as long as the
    // app. The row length is width times four, 128 bytes for a width of 32.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB,
                                                          TRUE, 8, icon.width, icon.height,
                                                          icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
  }

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_.get()));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  const std::string url = std::string(kLocalOrigin) + "/" + settings.url;
  webkit_web_view_load_uri(view_.get(), url.c_str());
  if (settings.visible) {
    gtk_widget_show_all(window_);
    if (settings.focused) gtk_window_present(window);
  } else {
    // The view is marked visible inside the hidden window, so that showing the window alone is
    // enough later.
    gtk_widget_show(GTK_WIDGET(view_.get()));
  }
}

int GtkApp::run_loop() {
  g_main_loop_run(loop_.get());
  return exit_code_;
}

// The script of one page that WebKit is running; the app may be gone when it ends.
struct PendingScript {
  std::weak_ptr<GtkApp> app;
  // Given back to `script_done`, so the end of a batch is reported for the page it was taken for,
  // even when another page has loaded since.
  std::uint64_t page;
};

void GtkApp::flush() {
  // Runs on the main thread, takes all the script the bridge has ready and starts it as one
  // evaluation; `on_script_done` reports its end to the bridge.
  if (!bridge_) return;
  const std::uint64_t page = bridge_->page();
  const std::string script = bridge_->take_script();
  if (script.empty()) return;
  if (!window_) {
    // Without a window the batch is dropped, but its end is still reported, or the bridge would go
    // on counting it as running.
    bridge_->script_done(page);
    return;
  }
  // The next batch waits for this one's end: WebKit would queue evaluations without limit.
  auto pending = std::make_unique<PendingScript>(PendingScript{weak_from_this(), page});
  // From here the callback owns `pending`. It holds the app weakly, so an evaluation still under
  // way does not keep the app alive.
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      &GtkApp::on_script_done, pending.release());
}

// Takes ownership of the pending record first, so it is freed on every path. The finish call gives
// null and an error for a script that threw; both results are released here and neither is passed
// on.
void GtkApp::on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingScript> pending(static_cast<PendingScript*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);  // a script that failed is finished all the same
  auto app = pending->app.lock();
  if (app && app->bridge_) app->bridge_->script_done(pending->page);
}

void GtkApp::open_external(std::string url, std::function<void(Status)> done) {
  using Done = std::function<void(Status)>;
  // The C callback carries a single pointer, so `done` travels in a heap box that the callback
  // takes back. It is called once, with success or with the desktop's error text.
  auto boxed = std::make_unique<Done>(std::move(done));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* raw_error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
          (*done)({});
        } else {
          GErrorPtr error(raw_error);
          (*done)(fail(std::string("cannot open the address: ") + error->message));
        }
      },
      boxed.release());
}

std::optional<nlohmann::json> GtkApp::property(std::string_view getter) {
  if (!window_) return std::nullopt;
  return window_property(GTK_WINDOW(window_), GTK_WIDGET(view_.get()), getter);
}

// Handlers are disconnected before anything is destroyed; otherwise destroying the window would
// run `on_destroy`, which tells the bridge of a closed window and quits again. Every step checks
// for null, so the second call from `teardown` does nothing.
void GtkApp::release_web_view() {
  if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    // `window_` is cleared before the destruction starts, so code that runs during it already
    // finds no window.
    gtk_widget_destroy(std::exchange(window_, nullptr));
  }
  // Released in the reverse order of their creation: the view uses the content manager and the
  // context, and the context uses the data manager.
  view_.reset();
  content_manager_.reset();
  web_context_.reset();
  data_manager_.reset();
}

void GtkApp::teardown() {
  release_web_view();
  // The bridge holds a reference to this object as its window host, so it goes while the app is
  // still whole and after the web view that feeds it messages.
  bridge_.reset();
}

void GtkApp::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->bridge_ || !app->view_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A string is passed on as it is, any other value as compact JSON: the string a arrives as a,
  // the object {a: 1} as {"a":1}.
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                           : jsc_value_to_json(value, 0));
  if (!text) return;
  // Navigation away from the local origin is refused (on_decide_policy); this is the second lock.
  const bool local = is_local_uri(webkit_web_view_get_uri(app->view_.get()));
  app->bridge_->on_message(text.get(), local);
}

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // Commit is the point where the new document replaces the old one. An earlier event would be too
  // soon, as the load could still fail and leave the old page in place.
  if (event == WEBKIT_LOAD_COMMITTED && app->bridge_) app->bridge_->on_new_page();
}

// The window only ever shows the embedded page. A link the user clicks to a web or mail address
// opens in the desktop's browser; any other way out of the local origin is refused.
gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Other decisions, such as those about a response, are left to WebKit's default.
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool local = is_local_uri(uri) || g_strcmp0(uri, "about:blank") == 0;
  // Only a navigation in place may go ahead. A local address that asks for a new window falls
  // through and is ignored, as there is one window only.
  if (local && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;

  webkit_policy_decision_ignore(decision);
  // The address must be openable and come from a link that the user clicked, so a script that sets
  // the location by itself opens nothing outside.
  if (!local && uri != nullptr && is_openable_url(uri) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action)) {
    static_cast<GtkApp*>(self)->open_external(uri, [](Status status) {
      if (!status) std::fprintf(stderr, "%s\n", status.error().message.c_str());
    });
  }
  // TRUE tells WebKit that the decision is already made.
  return TRUE;
}

// Drags that start outside the program (files from a file manager) never reach the page; drags
// inside the page work as usual.
gboolean GtkApp::on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time,
                                gpointer) {
  // GTK knows the source widget only for drags that began in this program; null means that the
  // drag comes from outside.
  if (gtk_drag_get_source_widget(drag) != nullptr) return FALSE;
  // An action of 0 shows the source that a drop is not accepted here, and TRUE keeps the web
  // view's own handler from seeing the drag.
  gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean GtkApp::on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(drag) != nullptr) return FALSE;
  // Reports the drop as failed and asks for no deletion, so the source keeps its data.
  gtk_drag_finish(drag, FALSE, FALSE, time);
  return TRUE;
}

void GtkApp::on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  // Setting the level raises this signal again, and the comparison ends the recursion: 1.1 is set
  // back to 1.0, and the second call finds 1.0 and stops.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void GtkApp::on_destroy(GtkWidget*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // GTK is destroying the window, so the pointer is cleared before the bridge is told and can ask
  // for a property.
  app->window_ = nullptr;
  if (app->bridge_) app->bridge_->on_window_closed();
  // Passes the stored values back, so an exit code or a restart asked for earlier is kept; without
  // one the run ends with 0.
  app->quit(app->exit_code_, app->restart_requested_);
}

#if LAUNCHER_WEBDRIVER
void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context_.product_name.c_str());
  // The driver reports this as the browser's version.
  unsigned major = 0, minor = 0, micro = 0;
  // One number is enough, and missing ones stay 0: "1.4" gives 1.4.0 and "1.4.2-beta" gives 1.4.2.
  // A text that starts with no number sets no version.
  if (std::sscanf(app->context_.package.version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1) {
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
  }
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

// The driver is given the one existing view, which was created as controlled by automation,
// instead of a new one.
WebKitWebView* GtkApp::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkApp*>(self)->view_.get();
}
#endif

}  // namespace
}  // namespace gtk

Result<int> run_platform(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                         InvokeHandler invoke_handler) {
  // Read before a self-update can rename a new build over the running file.
  const std::string executable = posix::executable_path();
  // A shared_ptr from the start, because `create` needs `weak_from_this`. If `create` fails
  // halfway, the destructor tears down whatever already exists.
  auto app = std::make_shared<gtk::GtkApp>(std::move(context));
  if (auto status = app->create(std::move(plugins), std::move(invoke_handler)); !status) {
    return std::unexpected(status.error());
  }
  const int exit_code = app->run_loop();
  // Must come before the restart: a process that is replaced runs no destructors, so the web view
  // would not be closed in order.
  app->release_web_view();
  // The new start replaces the process before the application's handler is released, so commands
  // still running cannot hold it up.
  if (app->restart_requested()) {
    // A restart that fails is returned as an error instead of the exit code.
    if (auto status = posix::restart_process(executable); !status)
      return std::unexpected(status.error());
  }
  return exit_code;
}

}  // namespace framework
