/*
 * Takes each message of the page from JSON text to an answer. on_message parses it, ties its id to
 * a resolver, applies the origin and permission checks and passes the call to a built-in plug-in,
 * a registered one or the application's handler. The resolver is owned by whoever handles the call
 * at the moment, and dropping it unanswered rejects the call. Replies and events share one page
 * channel that the bridge owns; resolvers and emitters refer to it weakly, so what they send after
 * the bridge is gone is dropped.
 */
#include "framework/bridge.hpp"

#include <algorithm>
#include <utility>

#include "framework/bounded_json.hpp"

namespace framework {
namespace {

using nlohmann::json;

// Answers one call of the page through the channel, from any thread. A call whose resolver is
// dropped unanswered is rejected, so the page's promise never hangs.
class PageResolver final : public Resolver {
 public:
  // The page number is taken when the call arrives and goes back with the reply, so the channel is
  // told which page asked even if another has loaded since.
  PageResolver(std::weak_ptr<PageChannel> channel, std::uint64_t page, std::uint64_t id,
               std::string command)
      : channel_(std::move(channel)), page_(page), id_(id), command_(std::move(command)) {}

  ~PageResolver() override {
    if (!answered_) reject("Command " + command_ + " ended without an answer");
  }

  void resolve(std::string reply_json) override {
    // The first answer wins: exchange sets the flag and returns its old value, so a later resolve
    // or reject sends nothing.
    if (std::exchange(answered_, true)) return;
    if (auto channel = channel_.lock()) channel->reply_value(page_, id_, reply_json);
  }

  void reject(std::string error_text) override {
    if (std::exchange(answered_, true)) return;
    if (auto channel = channel_.lock()) channel->reply_error(page_, id_, error_text);
  }

 private:
  std::weak_ptr<PageChannel> channel_;
  std::uint64_t page_;
  std::uint64_t id_;
  std::string command_;
  bool answered_ = false;
};

// Holds the channel weakly, so an emitter that the application keeps after the bridge is gone
// answers false instead of keeping the channel alive.
class WindowEvents final : public EventEmitter {
 public:
  explicit WindowEvents(std::weak_ptr<PageChannel> channel) : channel_(std::move(channel)) {}

  bool emit(std::string_view event, std::string payload_json) override {
    auto channel = channel_.lock();
    return channel && channel->emit(event, payload_json);
  }
  bool emit_replaceable(std::string_view event, std::string_view key,
                        std::string payload_json) override {
    auto channel = channel_.lock();
    return channel && channel->emit_replaceable(event, key, payload_json);
  }

 private:
  std::weak_ptr<PageChannel> channel_;
};

// Event names stay within what the page's interface accepts, so they can never break a script.
bool is_event_name(std::string_view name) {
  // The empty name needs its own test, as all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// Negative, fractional and quoted numbers count as missing: 7 is taken, while -7, 7.0 and "7" are
// not. Arguments that are no object have no members, so they give nothing as well.
std::optional<std::uint64_t> unsigned_member(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> event_member(const json& args) {
  auto it = args.find("event");
  if (it == args.end() || !it->is_string() || !is_event_name(it->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::string not_supported(std::string_view command) {
  return "Command " + std::string(command) + " is not supported on this platform";
}

}  // namespace

// One call on its way through the routing. The resolver moves out when a registered plug-in or the
// application's handler takes over; up to then the routing code answers through it.
struct Bridge::Call {
  std::string command;
  json args;
  std::unique_ptr<Resolver> resolver;
};

// window_events_ is built from channel_, so channel_ must stay declared before it in the class.
Bridge::Bridge(BridgeSetup setup, WindowHost& window, std::function<void()> wake)
    : setup_(std::move(setup)),
      window_(window),
      channel_(std::make_shared<PageChannel>(std::move(wake))),
      window_events_(std::make_shared<WindowEvents>(channel_)) {}

// A resolver or emitter on another thread may hold the channel locked at this moment, so giving up
// the bridge's own reference might not end it; closing it does.
Bridge::~Bridge() { channel_->close(); }

void Bridge::on_new_page() { channel_->new_page(); }

void Bridge::on_window_closed() { channel_->close(); }

std::string Bridge::take_script() { return channel_->take_script(); }

std::uint64_t Bridge::page() const { return channel_->page(); }

void Bridge::script_done(std::uint64_t page) { channel_->script_done(page); }

void Bridge::on_message(std::string_view text, bool from_local_origin) {
  // A stranger's page may send anything: nothing nests deeper than the limit once read.
  json message = parse_bounded_json(text, RepeatedKeys::KeepLast).value;
  // Text that is no JSON or nests too deep arrives as a discarded value and ends here without an
  // answer, since no id can be read from it.
  if (!message.is_object()) return;
  auto id = unsigned_member(message, "id");
  if (!id || *id == 0) return;  // nothing to answer to

  auto cmd = message.find("cmd");
  // Made before the remaining checks, so that each refusal below can reach the page.
  auto resolver = std::make_unique<PageResolver>(channel_, channel_->page(), *id,
                                                 cmd != message.end() && cmd->is_string()
                                                     ? cmd->get<std::string>()
                                                     : std::string("(unnamed)"));
  if (cmd == message.end() || !cmd->is_string()) {
    resolver->reject("A call needs the command name in \"cmd\"");
    return;
  }
  Call call{cmd->get<std::string>(), json::object(), std::move(resolver)};
  // Left out or null, the arguments stay an empty object. Other values are passed on as they came,
  // so a handler may also meet an array or a plain value.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    call.args = std::move(*args);
  }

  // A page of any other origin gets nothing, not even the application's own commands: it would be
  // a stranger's page that found its way into the window.
  if (!from_local_origin) {
    call.resolver->reject(acl_refusal(call.command));
    return;
  }
  switch (check_command(setup_.permissions, call.command, setup_.window_label, from_local_origin)) {
    case CommandAccess::refused:
      call.resolver->reject(acl_refusal(call.command));
      return;
    case CommandAccess::allowed: {
      // The rest after the prefix is split at its first bar: "event|listen" gives the plug-in
      // "event" and the command "listen". This relies on check_command allowing only names that
      // carry the prefix. Both parts are views into call.command, which must stay unchanged until
      // route_plugin returns.
      std::string_view name = std::string_view(call.command).substr(kPluginPrefix.size());
      auto bar = name.find('|');
      if (bar == std::string_view::npos) {
        call.resolver->reject(not_supported(call.command));
        return;
      }
      route_plugin(call, name.substr(0, bar), name.substr(bar + 1));
      return;
    }
    case CommandAccess::own_command:
      break;
  }

  Invocation invocation{call.command,
                        call.args.dump(-1, ' ', false, json::error_handler_t::replace),
                        window_events_, std::move(call.resolver)};
  // A false answer means the command is unknown, and a resolver still in place is then rejected
  // here. If the handler answers true but leaves the resolver behind, the end of this function
  // drops it and its destructor rejects the call.
  const bool known = setup_.invoke_handler && setup_.invoke_handler(invocation);
  if (!known && invocation.resolver) {
    invocation.resolver->reject("Command " + invocation.command + " not found");
  }
}

// The built-in names are compared first, so a registered plug-in named event, window or app is
// never reached.
void Bridge::route_plugin(Call& call, std::string_view plugin, std::string_view command) {
  if (plugin == "event") return handle_event_command(call, command);
  if (plugin == "window") return handle_window_command(call, command);
  if (plugin == "app") return handle_app_command(call, command);
  for (auto& registered : setup_.plugins) {
    if (registered->name() != plugin) continue;
    // From here on call.resolver is empty, and an answer has to go through plugin_call.
    PluginCall plugin_call{command, call.args, std::move(call.resolver)};
    if (!registered->handle(plugin_call) && plugin_call.resolver) {
      plugin_call.resolver->reject(not_supported(call.command));
    }
    return;
  }
  call.resolver->reject(not_supported(call.command));
}

void Bridge::handle_event_command(Call& call, std::string_view command) {
  auto event = event_member(call.args);
  if (command == "listen") {
    auto handler = unsigned_member(call.args, "handler");
    if (!event || !handler) {
      call.resolver->reject("event listen needs an event name and a handler id");
      return;
    }
    // The listener's id goes back as a bare JSON number; unlisten expects an id of this kind as
    // eventId.
    call.resolver->resolve(std::to_string(channel_->listen(std::move(*event), *handler)));
  } else if (command == "unlisten") {
    auto event_id = unsigned_member(call.args, "eventId");
    if (!event || !event_id) {
      call.resolver->reject("event unlisten needs an event name and an event id");
      return;
    }
    channel_->unlisten(*event, *event_id);
    call.resolver->resolve("null");
  } else if (command == "emit" || command == "emit_to") {
    if (!event) {
      call.resolver->reject("event " + std::string(command) + " needs an event name");
      return;
    }
    auto payload = call.args.find("payload");
    channel_->emit(*event, payload == call.args.end()
                               ? "null"
                               : payload->dump(-1, ' ', false, json::error_handler_t::replace));
    call.resolver->resolve("null");
  } else {
    call.resolver->reject(not_supported(call.command));
  }
}

void Bridge::handle_window_command(Call& call, std::string_view command) {
  if (command == "close") {
    // Answered before closing, because once on_window_closed has run the channel is closed and the
    // reply would not reach the page.
    call.resolver->resolve("null");
    window_.close();
  } else if (command == "internal_toggle_maximize") {
    window_.toggle_maximize();
    call.resolver->resolve("null");
  } else if (command == "get_all_windows") {
    // The list holds the one window of this bridge: the label main gives ["main"].
    call.resolver->resolve(json::array({setup_.window_label}).dump());
  } else if (auto value = window_.property(command)) {
    call.resolver->resolve(value->dump());
  } else {
    call.resolver->reject(not_supported(call.command));
  }
}

void Bridge::handle_app_command(Call& call, std::string_view command) {
  if (command == "name") {
    // Going through json adds the quotes and escapes, as resolve takes JSON text and not a bare
    // string.
    call.resolver->resolve(json(setup_.product_name).dump());
  } else if (command == "version") {
    call.resolver->resolve(json(setup_.version).dump());
  } else if (command == "identifier") {
    call.resolver->resolve(json(setup_.identifier).dump());
  } else {
    call.resolver->reject(not_supported(call.command));
  }
}

}  // namespace framework
