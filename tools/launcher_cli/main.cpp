// Developer tool: runs the launcher's commands through the same dispatcher and argument decoding
// as the window, printing each event and each answer as one JSON line.
//
//   launcher-cli [--api-base URL] [--data-dir DIR] [--ca-file FILE] [--workers N] COMMAND
//   'JSON-ARGS' launcher-cli [options]            (one {"id":N,"cmd":NAME,"args":{...}} request per
//   input line)
//
// --workers sets the number of task threads (default: one per logical processor), so a test can
// show that a long command does not keep the others waiting.
//
// LAUNCHER_DOWNLOAD_READ_TIMEOUT_MS shortens the time a file transfer may go without a byte
// (60 s), LAUNCHER_HTTP_LOW_SPEED_SECONDS the window in which every request must receive 1,024
// bytes (60 s), and LAUNCHER_HTTP_SMALL_REQUEST_MS the whole time of a catalogue or account
// request (120 s), so tests of stalled and trickling servers stay quick.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/task_runtime.hpp"
#include "build_settings.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "framework/invocation.hpp"

namespace {

using launcher::json::Writer;

// One line at a time on standard output, whichever thread writes it.
class LineWriter {
 public:
  void write(std::string line) {
    // One write per line: the services' own diagnostic lines ("[integrity] ...") go to the same
    // stream without taking this lock, and stdio keeps single writes whole.
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class PrintingEmitter final : public framework::EventEmitter {
 public:
  explicit PrintingEmitter(LineWriter& out) : out_(out) {}
  bool emit(std::string_view event, std::string payload_json) override {
    Writer writer;
    writer.begin_object().key("event").string(event).key("payload").raw(payload_json).end_object();
    out_.write(writer.text());
    return true;
  }

 private:
  LineWriter& out_;
};

// Counts the calls still waiting for their answer.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

class PrintingResolver final : public framework::Resolver {
 public:
  PrintingResolver(LineWriter& out, Pending& pending, std::optional<std::string> id_json)
      : out_(out), pending_(pending), id_json_(std::move(id_json)) {}
  void resolve(std::string reply_json) override { answer("ok", [&](Writer& w) { w.raw(reply_json); }); }
  void reject(std::string error_text) override { answer("err", [&](Writer& w) { w.string(error_text); }); }

 private:
  template <class Fill>
  void answer(std::string_view kind, Fill fill) {
    Writer writer;
    writer.begin_object();
    if (id_json_) writer.key("id").raw(*id_json_);
    writer.key(kind);
    fill(writer);
    writer.end_object();
    out_.write(writer.text());
    pending_.done();
  }
  LineWriter& out_;
  Pending& pending_;
  std::optional<std::string> id_json_;
};

struct Options {
  launcher::ServiceConfig config;
  std::optional<std::string> command;
  std::string args_json = "{}";
  unsigned workers = std::thread::hardware_concurrency();
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  options.config.api_base_url = std::string(launcher::build::kApiOrigin) + "/api";
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--api-base" || arg == "--data-dir" || arg == "--ca-file" || arg == "--workers") {
      auto v = value();
      if (!v) return std::nullopt;
      if (arg == "--workers") {
        const unsigned long count = std::strtoul(v->c_str(), nullptr, 10);
        if (count == 0 || count > 1024) return std::nullopt;
        options.workers = static_cast<unsigned>(count);
      }
      if (arg == "--api-base") options.config.api_base_url = *v;
      if (arg == "--data-dir") options.config.local_data_folder = *v;
      if (arg == "--ca-file") options.config.http.extra_ca_file = *v;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  // A positive whole number from the environment; absent is fine, anything else is refused.
  bool valid_environment = true;
  const auto positive = [&](const char* name) -> std::optional<long long> {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) valid_environment = false;
    return value;
  };
  if (auto ms = positive("LAUNCHER_DOWNLOAD_READ_TIMEOUT_MS")) {
    options.config.download_read_timeout = std::chrono::milliseconds(*ms);
  }
  if (auto seconds = positive("LAUNCHER_HTTP_LOW_SPEED_SECONDS")) {
    options.config.http.low_speed_window = std::chrono::seconds(*seconds);
  }
  if (auto ms = positive("LAUNCHER_HTTP_SMALL_REQUEST_MS")) {
    options.config.http.small_request_total = std::chrono::milliseconds(*ms);
  }
  if (!valid_environment) return std::nullopt;
  if (positional.size() > 2) return std::nullopt;
  if (!positional.empty()) options.command = std::string(positional[0]);
  if (positional.size() == 2) options.args_json = std::string(positional[1]);
  return options;
}

void call(launcher::app::Dispatcher& dispatcher, LineWriter& out, Pending& pending,
          const std::shared_ptr<framework::EventEmitter>& window, std::string command,
          std::string args_json, std::optional<std::string> id_json) {
  pending.add();
  framework::Invocation invocation{
      .command = std::move(command),
      .args_json = std::move(args_json),
      .window = window,
      .resolver = std::make_unique<PrintingResolver>(out, pending, std::move(id_json))};
  if (!dispatcher.invoke(invocation)) {
    invocation.resolver->reject(framework::unknown_command_text(invocation.command));
  }
}

// One request per line; each starts as soon as its line arrives, as calls from the page do.
void serve_lines(launcher::app::Dispatcher& dispatcher, LineWriter& out, Pending& pending,
                 const std::shared_ptr<framework::EventEmitter>& window) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = launcher::json::parse(line);
    std::optional<std::string> id_json;
    std::optional<std::string> command;
    std::string args_json = "{}";
    if (request) {
      for (const launcher::json::Member member : request->root().members()) {
        const launcher::json::Kind kind = member.value.kind();
        if (member.key == "id" &&
            (kind == launcher::json::Kind::Unsigned || kind == launcher::json::Kind::Integer)) {
          id_json = kind == launcher::json::Kind::Unsigned
                        ? std::to_string(member.value.unsigned_integer())
                        : std::to_string(member.value.integer());
        } else if (member.key == "cmd" && kind == launcher::json::Kind::String) {
          command = std::string(member.value.text());
        } else if (member.key == "args") {
          args_json = launcher::json::dump(member.value);
        }
      }
    }
    if (!command) {
      Writer writer;
      writer.begin_object().key("id").raw(id_json.value_or("null"))
          .key("err").string("request line needs \"cmd\"").end_object();
      out.write(writer.text());
      continue;
    }
    call(dispatcher, out, pending, window, std::move(*command), std::move(args_json),
         id_json.value_or("null"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: launcher-cli [--api-base URL] [--data-dir DIR] [--ca-file FILE] "
                 "[--workers N] [COMMAND 'JSON-ARGS']\n");
    return 2;
  }
  launcher::http::initialize();
  LineWriter out;
  Pending pending;
  auto window = std::make_shared<PrintingEmitter>(out);
  std::optional<launcher::app::TaskRuntime> runtime;
  try {
    runtime.emplace(launcher::app::PoolSettings{.workers = options->workers});
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "launcher-cli: %s\n", error.what());
    return 1;
  }
  {
    launcher::app::Dispatcher dispatcher(options->config, *runtime);
    if (options->command) {
      call(dispatcher, out, pending, window, *options->command, options->args_json, std::nullopt);
    } else {
      serve_lines(dispatcher, out, pending, window);
    }
    pending.wait_idle();
  }
  return 0;
}
