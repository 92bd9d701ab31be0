#include "src/app/desktop_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "internal/platform/http/session.hpp"
#include "src/app/bridge_script.hpp"
#include "src/app/window_icon.hpp"
#include "src/shell/assets.hpp"
#include "src/shell/commands.hpp"
#include "src/shell/config.hpp"
#include "src/shell/folders.hpp"
#include "src/shell/log.hpp"
#include "src/shell/permissions.hpp"
#include "src/shell/process.hpp"
#include "src/shell/service_manager.hpp"
#include "src/shell/shortcut.hpp"
#include "src/shell/startup.hpp"
#include "src/shell/state.hpp"

namespace vorn::desktop {

namespace {

using shell::LogError;
using shell::LogInfo;

// Runs `fn` on the main loop's thread.
void PostToMain(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A title's tooltip goes when the user acts in the page (a button press, a key, a scroll) and
// stays away until the pointer moves. The page answers the pointer's arrival on its own time: it
// may name a title only after the click that covered the titled element with a form, and the
// tooltip would then come up over that form under the still pointer.
void GuardTooltips(WebKitWebView* view) {
  struct Guard {
    bool quiet = false;
    double x = 0, y = 0;  // the pointer on the screen when the user acted
  };
  auto* guard = new Guard;
  g_object_set_data_full(G_OBJECT(view), "vorn-tooltip-guard", guard,
                         [](gpointer data) { delete static_cast<Guard*>(data); });
  auto acted = +[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
    auto* g = static_cast<Guard*>(data);
    g->quiet = true;
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    gdk_device_get_position_double(pointer, nullptr, &g->x, &g->y);
    gtk_widget_trigger_tooltip_query(widget);  // hides a tooltip already shown
    return FALSE;                              // the page gets the event
  };
  for (const char* signal : {"button-press-event", "key-press-event", "scroll-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(acted), guard);
  }
  g_signal_connect(view, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventMotion* event, gpointer data) -> gboolean {
                     auto* g = static_cast<Guard*>(data);
                     if (event->x_root != g->x || event->y_root != g->y) g->quiet = false;
                     return FALSE;
                   }),
                   guard);
  // Runs before the web view's own handler, which answers with the page's title.
  g_signal_connect(view, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*,
                                  gpointer data) -> gboolean {
                     if (!static_cast<Guard*>(data)->quiet) return FALSE;
                     g_signal_stop_emission_by_name(widget, "query-tooltip");
                     return FALSE;
                   }),
                   guard);
}

class DesktopApp final : public shell::ShellHost, public shell::CommandHost {
 public:
  DesktopApp(shell::EnvLookup env, shell::InterfaceOrigin pages)
      : env_(env),
        interface_(std::move(pages)),
        port_(shell::BackendPort(env)),
        services_(state_, port_),
        commands_(state_, *this, env) {}

  int Run(int argc, char** argv);

  // ShellHost, called from the start-up thread.
  void EmitEvent(std::string_view event, std::string_view payload_json) override;
  Status CreateMainWindow() override;
  void ShowMessageDialog(const std::string& title, const std::string& text) override;
  void RequestExit(int code) override;

  // CommandHost, called on the main thread.
  void ShowSaveDialog(const shell::SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) override;
  Status SetWindowTitle(std::string_view label, const std::string& title) override;
  void RequestRestart() override;

 private:
  struct Window {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
  };

  // Runs `fn` on the main thread and waits for its result; gives up once the loop has ended.
  template <class T>
  std::optional<T> CallOnMain(std::function<T()> fn);

  void RegisterScheme();
  // Sets the session cookie of the backend started last for the backend's origin in the web
  // view's store, and waits until it is stored; false when that failed.
  bool PresentSessionSecret();
  WebKitWebView* NewWebView(const std::string& label);
  Window BuildWindow(const shell::WindowConfig& config);
  void RegisterShortcut();
  void OnScriptMessage(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void ShowCloseConfirmation(GtkWidget* window);
  void Quit(int code);

  static void ServeScheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnMainDelete(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);

  shell::EnvLookup env_;
  shell::InterfaceOrigin interface_;
  uint16_t port_;
  shell::AppState state_;
  shell::ServiceManager services_;
  shell::CommandDispatcher commands_;
  std::map<std::string, Window> windows_;  // main thread only
  std::atomic<bool> loop_ended_{false};
  int exit_code_ = 0;
  bool restart_ = false;
};

template <class T>
std::optional<T> DesktopApp::CallOnMain(std::function<T()> fn) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  PostToMain([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (loop_ended_) return std::nullopt;
  }
  return future.get();
}

void DesktopApp::ServeScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<DesktopApp*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string expected = shell::AssetOrigin() + "/";
  GError* error = nullptr;
  if (uri == nullptr || std::string_view(uri).substr(0, expected.size()) != expected) {
    error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown origin");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = shell::ServeAsset(shell::EmbeddedAssets(), path != nullptr ? path : "",
                                  shell::ContentSecurityPolicy(self->port_));
  if (!served) {
    error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", served.error().Text().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (served->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->content_security_policy->c_str());
  }
  soup_message_headers_append(headers, "Content-Type", served->mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void DesktopApp::RegisterScheme() {
  WebKitWebContext* context = webkit_web_context_get_default();
  const std::string scheme(shell::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &DesktopApp::ServeScheme, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

gboolean DesktopApp::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<DesktopApp*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string_view u = uri != nullptr ? uri : "";
  const std::string own = std::string(shell::kAssetScheme) + ":";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (u.substr(0, own.size()) == own || self->interface_.Serves(u) || u.substr(0, 6) == "about:" ||
       u.substr(0, 5) == "data:" || u.substr(0, 5) == "blob:")) {
    return FALSE;
  }
  // The pages never leave the application's origin; links to the web open in the user's browser.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) && shell::IsOpenUrlAllowed(u)) {
    std::string target(u);
    std::thread([target] { (void)shell::RunDiscardingOutput({"xdg-open", target}); }).detach();
  }
  return TRUE;
}

WebKitWebView* DesktopApp::NewWebView(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = BridgeScript(port_);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vorn", nullptr);

  struct Ctx {
    DesktopApp* app;
    std::string label;
  };
  auto* ctx = new Ctx{this, label};
  g_signal_connect_data(
      content, "script-message-with-reply-received::vorn",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer data) -> gboolean {
        auto* c = static_cast<Ctx*>(data);
        c->app->OnScriptMessage(c->label, value, reply);
        return TRUE;
      }),
      ctx, [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); }, GConnectFlags(0));

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&DesktopApp::OnDecidePolicy), this);
  GuardTooltips(view);
  return view;
}

DesktopApp::Window DesktopApp::BuildWindow(const shell::WindowConfig& config) {
  Window w;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w.window);
  gtk_window_set_title(win, std::string(config.title).c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_decorated(win, config.decorations);
  if (config.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (config.min_width > 0 && config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!config.resizable) gtk_widget_set_size_request(w.window, config.width, config.height);
  const std::string label(config.label);
  w.view = NewWebView(label);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  const std::string uri = interface_.PageUrl(config.page);
  webkit_web_view_load_uri(w.view, uri.c_str());

  struct Ctx {
    DesktopApp* app;
    std::string label;
  };
  g_signal_connect_data(
      w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        c->app->windows_.erase(c->label);
        // Closing the main window ends the application.
        if (c->label == "main") c->app->Quit(0);
      }),
      new Ctx{this, label}, [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); },
      GConnectFlags(0));
  windows_[label] = w;
  return w;
}

void DesktopApp::OnScriptMessage(const std::string& label, JSCValue* value,
                                 WebKitScriptMessageReply* reply) {
  auto text_property = [value](const char* name) -> std::optional<std::string> {
    if (!jsc_value_is_object(value)) return std::nullopt;
    JSCValue* v = jsc_value_object_get_property(value, name);
    std::optional<std::string> out;
    if (v != nullptr && jsc_value_is_string(v)) {
      char* s = jsc_value_to_string(v);
      out = s;
      g_free(s);
    }
    if (v != nullptr) g_object_unref(v);
    return out;
  };
  auto command = text_property("cmd");
  auto args = text_property("args");
  if (!command) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return;
  }
  shell::CallContext ctx;
  ctx.window_label = label;
  auto it = windows_.find(label);
  if (it != windows_.end()) {
    const char* uri = webkit_web_view_get_uri(it->second.view);
    ctx.local_origin = uri != nullptr && interface_.Serves(uri);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  commands_.Invoke(ctx, *command, args.value_or(""), [reply, js](Result<std::string> result) {
    PostToMain([reply, js, result = std::move(result)] {
      if (result) {
        JSCValue* v = jsc_value_new_string(js, result->c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, result.error().Text().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });
}

gboolean DesktopApp::OnMainDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<DesktopApp*>(data);
  if (!self->state_.HasUnsavedChanges()) return FALSE;
  self->ShowCloseConfirmation(widget);
  return TRUE;
}

void DesktopApp::ShowCloseConfirmation(GtkWidget* window) {
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      "У вас есть несохраненные изменения. Вы уверены, что хотите закрыть приложение?\n\n"
      "Все несохраненные изменения будут потеряны.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Несохраненные изменения");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Отмена", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Закрыть без сохранения", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  struct Ctx {
    DesktopApp* app;
    GtkWidget* window;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        gtk_widget_destroy(GTK_WIDGET(d));
        if (response == GTK_RESPONSE_ACCEPT) {
          c->app->state_.SetUnsavedChanges(false);
          gtk_window_close(GTK_WINDOW(c->window));
        }
      }),
      new Ctx{this, window}, [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); },
      GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

void DesktopApp::EmitEvent(std::string_view event, std::string_view payload_json) {
  std::string script = fmt::format(
      "window.__VORN_SHELL__ && window.__VORN_SHELL__.__emit(\"{}\", {});", event, payload_json);
  PostToMain([this, script] {
    for (auto& [label, w] : windows_) {
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

bool DesktopApp::PresentSessionSecret() {
  std::string secret = services_.SessionSecret();
  if (secret.empty()) return true;
  auto stored = std::make_shared<std::promise<bool>>();
  auto future = stored->get_future();
  PostToMain([secret = std::move(secret), stored] {
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(webkit_web_context_get_default()));
    // The pages reach the backend at http://localhost:<port>, a site of the same name as the
    // shell's own origin (vorn://localhost): a host-only session cookie, never read by a script,
    // never sent for another site's page.
    SoupCookie* cookie = soup_cookie_new(std::string(http::kSessionCookie).c_str(), secret.c_str(),
                                         "localhost", "/", -1);
    soup_cookie_set_http_only(cookie, TRUE);
    soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
    webkit_cookie_manager_add_cookie(
        cookies, cookie, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<bool>>> done(
              static_cast<std::shared_ptr<std::promise<bool>>*>(data));
          GError* error = nullptr;
          gboolean ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                result, &error);
          if (error != nullptr) {
            LogError(shell::kTargetLib, "Не удалось передать окну ключ сеанса: {}", error->message);
            g_error_free(error);
          }
          (*done)->set_value(ok != FALSE);
        },
        new std::shared_ptr<std::promise<bool>>(stored));
    soup_cookie_free(cookie);
  });
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (loop_ended_) return false;
  }
  return future.get();
}

Status DesktopApp::CreateMainWindow() {
  // Before the interface loads: its every request to the backend carries the session cookie.
  if (!PresentSessionSecret()) return Fail("Не удалось передать окну ключ сеанса сервиса");
  auto done = CallOnMain<Status>([this]() -> Status {
    if (windows_.count("main") != 0) return {};
    Window w = BuildWindow(shell::kMainWindow);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(&DesktopApp::OnMainDelete), this);
    gtk_widget_show_all(w.window);
    if (!gtk_widget_get_visible(w.window))
      return Fail("Не удалось показать главное окно: окно не видно");
    if (auto loading = windows_.find("loading"); loading != windows_.end()) {
      gtk_window_close(GTK_WINDOW(loading->second.window));
    }
    return {};
  });
  if (!done) return Fail("Не удалось создать главное окно: приложение завершается");
  return *done;
}

void DesktopApp::ShowMessageDialog(const std::string& title, const std::string& text) {
  (void)CallOnMain<bool>([title, text] {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  });
}

void DesktopApp::Quit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

void DesktopApp::RequestExit(int code) {
  PostToMain([this, code] { Quit(code); });
}

void DesktopApp::RequestRestart() {
  PostToMain([this] {
    restart_ = true;
    Quit(0);
  });
}

void DesktopApp::ShowSaveDialog(const shell::SaveDialogOptions& options,
                                std::function<void(std::optional<std::string>)> done) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(options.title.empty() ? "Сохранить" : options.title.c_str(),
                                  nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "Отмена",
                                  GTK_RESPONSE_CANCEL, "Сохранить", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options.default_path.empty()) {
    std::filesystem::path p(options.default_path);
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path())) {
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, (ext == "*" ? std::string("*") : "*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* heap = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
        std::optional<std::string> picked;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            picked = name;
            g_free(name);
          }
        }
        gtk_widget_destroy(GTK_WIDGET(d));
        (*cb)(picked);
      }),
      heap,
      [](gpointer data, GClosure*) {
        delete static_cast<std::function<void(std::optional<std::string>)>*>(data);
      },
      GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

Status DesktopApp::SetWindowTitle(std::string_view label, const std::string& title) {
  auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return Failf("window not found: {}", label);
  gtk_window_set_title(GTK_WINDOW(it->second.window), title.c_str());
  return {};
}

void DesktopApp::RegisterShortcut() {
  const std::string shortcut(shell::kLogShortcut);
  auto accelerator = shell::ToAccelerator(shortcut);
  if (!accelerator) {
    LogError(shell::kTargetLib, "Не удалось зарегистрировать горячую клавишу {}: {}", shortcut,
             accelerator.error().Text());
    return;
  }
  keybinder_init();
  // Match the physical key with its modifiers: in the "cooked" mode Shift is taken as part of the
  // key's symbol and a Shift combination never matches.
  keybinder_set_use_cooked_accelerators(FALSE);
  gboolean bound = keybinder_bind(
      accelerator->c_str(),
      +[](const char*, void* data) {
        static_cast<DesktopApp*>(data)->commands_.HandleLogShortcut(true);
      },
      this);
  if (!bound) {
    LogError(shell::kTargetLib, "Не удалось зарегистрировать горячую клавишу {}: {}", shortcut,
             fmt::format("the key combination {} cannot be grabbed", *accelerator));
  }
}

// GLib, GTK and WebKit messages go to the shell's log as well.
GLogWriterOutput WriteGLibLog(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (g_log_writer_default_would_drop(level, nullptr)) return G_LOG_WRITER_HANDLED;
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < n; ++i) {
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].value != nullptr) {
      domain = static_cast<const char*>(fields[i].value);
    } else if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].value != nullptr) {
      message = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                     : std::string(static_cast<const char*>(fields[i].value),
                                                   static_cast<size_t>(fields[i].length));
    }
  }
  shell::LogLevel l = shell::LogLevel::kDebug;
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    l = shell::LogLevel::kError;
  } else if (level & G_LOG_LEVEL_WARNING) {
    l = shell::LogLevel::kWarn;
  } else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    l = shell::LogLevel::kInfo;
  }
  shell::Logger::Get().Write(l, domain, message);
  return G_LOG_WRITER_HANDLED;
}

int DesktopApp::Run(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Не удалось создать приложение: не удалось открыть дисплей\n");
    return 1;
  }
  g_log_set_writer_func(&WriteGLibLog, nullptr, nullptr);
  g_set_prgname("vorn-desktop");
  g_set_application_name(std::string(shell::kProductName).c_str());
  RegisterScheme();
  if (GdkPixbuf* icon = DefaultWindowIcon()) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  } else {
    LogError(shell::kTargetLib, "Не удалось загрузить значок окна");
  }
  if (interface_.dev_server) {
    LogInfo(shell::kTargetLib, "Интерфейс загружается с сервера разработки {}", interface_.origin);
  }

  Window loading = BuildWindow(shell::kLoadingWindow);
  gtk_widget_show_all(loading.window);

  RegisterShortcut();
  auto quit_on_signal = +[](gpointer data) -> gboolean {
    static_cast<DesktopApp*>(data)->Quit(0);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit_on_signal, this);
  g_unix_signal_add(SIGTERM, quit_on_signal, this);

  shell::StartupOptions options;
  options.env = env_;
  options.readiness = shell::DefaultReadinessOptions(port_);
  std::jthread startup([this, options](std::stop_token stop) {
    shell::RunStartup(*this, state_, services_, options, stop);
  });

  gtk_main();

  // Exit handling: stop the start-up task, then end the backend and free its port.
  loop_ended_ = true;
  startup.request_stop();
  startup.join();
  services_.StopBackend();

  if (restart_) {
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    LogError(shell::kTargetLib, "Не удалось перезапустить приложение: {}", std::strerror(errno));
  }
  return exit_code_;
}

}  // namespace

int RunApp(int argc, char** argv) {
  shell::EnvLookup env = shell::ProcessEnv();
  const auto log_folder = shell::LogFolderForLogger(env);
  // The data folder and the log folder are this account's alone.
  (void)shell::CreatePrivateFolders(log_folder.parent_path());
  (void)shell::CreatePrivateFolders(log_folder);
  std::string error;
  if (!shell::Logger::Get().OpenFile(log_folder, &error)) {
    std::fprintf(stderr, "Не удалось создать приложение: %s\n", error.c_str());
    return 1;
  }
  // A development run takes its pages from the interface's development server; the backend the
  // shell starts then admits that origin as well.
  auto pages = shell::ResolveInterfaceOrigin(env);
  if (!pages) {
    LogError(shell::kTargetLib, "Сервер разработки не используется: {}", pages.error().Text());
    pages = shell::InterfaceOrigin{shell::AssetOrigin(), false};
  } else if (pages->dev_server) {
    constexpr const char* kCorsOrigins = "SERVER.CORS.ORIGINS";
    std::string origins = pages->origin;
    if (auto current = env(kCorsOrigins); current && !current->empty()) {
      origins = *current + "," + origins;
    }
    setenv(kCorsOrigins, origins.c_str(), 1);  // before any thread of the shell starts
  }
  auto app = std::make_unique<DesktopApp>(env, *std::move(pages));
  int code = app->Run(argc, argv);
  app.reset();  // joins the command worker; the backend's threads were joined at exit
  std::fflush(nullptr);
  return code;
}

}  // namespace vorn::desktop
