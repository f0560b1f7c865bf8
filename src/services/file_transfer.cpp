#include "services/file_transfer.hpp"

#include <cstdio>

#include "core/http/status_text.hpp"
#include "platform/files.hpp"
#include "services/download_manager.hpp"

namespace launcher::download_manager {
namespace {

using Clock = std::chrono::steady_clock;

// Larger receive buffers mean fewer chunks, so fewer system calls and reports per file.
constexpr long kReceiveBufferBytes = 256 * 1024;

std::string download_failed(std::string_view path, std::string_view reason) {
  return "Download of " + std::string(path) + " failed: " + std::string(reason);
}

std::string seconds_text(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  char text[32];
  std::snprintf(text, sizeof text, "%.3g seconds", static_cast<double>(ms) / 1000.0);
  return text;
}

std::string parent_folder(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? std::string()
                                             : std::string(path.substr(0, separator));
}

}  // namespace

FileTransfer::FileTransfer(DownloadRun& run, CURLM* multi, const ManifestFile& entry,
                           std::string target)
    : run_(run),
      multi_(multi),
      entry_(entry),
      target_(std::move(target)),
      partial_path_(partial_file_path(target_)),
      url_(run.base_url + "/" + entry.sha256) {}

FileTransfer::~FileTransfer() {
  if (added_) curl_multi_remove_handle(multi_, easy_.get());
}

bool FileTransfer::start() {
  easy_.reset(curl_easy_init());
  if (!easy_) {
    run_.fail(http::sending_error(url_));
    return false;
  }
  CURL* curl = easy_.get();
  http::apply_common_options(curl, run_.ca_bundle, run_.http);
  if (auto set = http::set_url(curl, url_); !set) {
    run_.fail(download_failed(entry_.path, set.error().message));
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_PRIVATE, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &FileTransfer::on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FileTransfer::on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  last_byte_ = Clock::now();
  if (curl_multi_add_handle(multi_, curl) != CURLM_OK) {
    run_.fail(http::sending_error(url_));
    return false;
  }
  added_ = true;
  return true;
}

size_t FileTransfer::on_header(char*, size_t size, size_t count, void* self) {
  static_cast<FileTransfer*>(self)->last_byte_ = Clock::now();
  return size * count;
}

size_t FileTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  return static_cast<FileTransfer*>(self)->write_chunk(std::string_view(data, size * count));
}

size_t FileTransfer::write_chunk(std::string_view chunk) {
  // Returning less than the chunk makes libcurl end this transfer.
  if (run_.failure || skipped_) return 0;
  last_byte_ = Clock::now();
  if (download_cancelled.load()) {
    skip();
    return 0;
  }
  if (!body_started_ && !open_partial()) return 0;
  if (auto written = partial_->write(chunk); !written) {
    fail(written.error().message);
    return 0;
  }
  digest_.update(chunk);
  const std::uint64_t downloaded = run_.downloaded.fetch_add(chunk.size()) + chunk.size();
  run_.received.fetch_add(chunk.size());
  run_.report(downloaded, entry_.path);
  return chunk.size();
}

bool FileTransfer::open_partial() {
  body_started_ = true;
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    fail(download_failed(entry_.path, "HTTP " + http::status_text(status)));
    return false;
  }
  // Most parent folders exist already; they are made only when the file cannot be created.
  auto file = platform::OutputFile::create(partial_path_);
  if (!file) {
    if (const std::string parent = parent_folder(partial_path_); !parent.empty()) {
      if (auto created = platform::create_folders(parent); !created) {
        fail(created.error().message);
        return false;
      }
    }
    file = platform::OutputFile::create(partial_path_);
  }
  if (!file) {
    fail(file.error().message);
    return false;
  }
  partial_ = std::move(*file);
  return true;
}

void FileTransfer::skip() {
  skipped_ = true;
  if (partial_) {
    partial_.reset();
    (void)platform::remove_file(partial_path_);
  }
}

bool FileTransfer::check_stalled(Clock::time_point now) {
  if (now - last_byte_ < run_.read_timeout) return false;
  fail(download_failed(entry_.path, "no data received for " + seconds_text(run_.read_timeout)));
  return true;
}

FileEnding FileTransfer::fail(std::string text) {
  run_.fail(std::move(text));
  return FileEnding::Failed;
}

FileEnding FileTransfer::finish(CURLcode code) {
  if (skipped_) return FileEnding::Skipped;
  if (run_.failure) return FileEnding::Failed;
  if (code != CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    return fail(http::transfer_error_text(code, status, url_, run_.http.low_speed_window));
  }
  // A body without a single byte still gets its (empty) partial file and its status check.
  if (!body_started_ && !open_partial()) return FileEnding::Failed;
  if (auto closed = partial_->close(); !closed) return fail(closed.error().message);
  partial_.reset();
  const std::string digest = digest_.finish_hex();
  if (!same_digest(digest, entry_.sha256)) {
    (void)platform::remove_file(partial_path_);
    return fail("SHA256 mismatch for " + entry_.path + ": expected " + entry_.sha256 + ", got " +
                digest);
  }
  // rename() swaps the verified file in at once, so the old target is never missing in between.
  if (auto moved = platform::move_file(partial_path_, target_); !moved) {
    return fail(moved.error().message);
  }
  run_.record_completed_file(entry_.path);
  return FileEnding::InPlace;
}

}  // namespace launcher::download_manager
