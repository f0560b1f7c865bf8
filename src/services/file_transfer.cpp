#include "services/file_transfer.hpp"

#include "core/http/status_text.hpp"
#include "core/thrown_error.hpp"
#include "services/download_manager.hpp"

namespace launcher::download_manager {
namespace {

using Clock = std::chrono::steady_clock;

// Larger receive buffers mean fewer chunks, so fewer system calls and reports per file.
constexpr long kReceiveBufferBytes = 256 * 1024;
// How much of a file is sent to the disk at a time while it downloads.
constexpr std::uint64_t kWriteBehindStep = 4 * 1024 * 1024;

std::string download_failed(std::string_view path, std::string_view reason) {
  return "Download of " + std::string(path) + " failed: " + std::string(reason);
}

std::string more_than_listed(const ManifestFile& entry) {
  return download_failed(entry.path, "the file store sent more than the listed " +
                                         std::to_string(entry.size) + " bytes");
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

FileTransfer::FileTransfer(DownloadRun& run, CURLM* multi, const ManifestFile& entry,
                           std::string key)
    : run_(run),
      multi_(multi),
      entry_(entry),
      key_(std::move(key)),
      url_(run.base_url + "/" + entry.sha256) {}

FileTransfer::~FileTransfer() {
  if (added_) curl_multi_remove_handle(multi_, easy_.get());
}

Claim FileTransfer::claim() {
  auto claimed = run_.disk.create_partial(
      entry_.path, [&](std::string_view key) { return run_.listed.has_key(key); });
  if (!claimed) {
    fail(download_failed(entry_.path, claimed.error().message));
    return Claim::Failed;
  }
  if (auto* partial = std::get_if<platform::PartialFile>(&*claimed)) {
    partial_ = std::move(*partial);
    return Claim::Claimed;
  }
  // Another download writes the file: waited for as long as it makes progress, as a transfer is
  // waited for as long as bytes arrive.
  const auto& in_use = std::get<platform::PartialInUse>(*claimed);
  const auto now = Clock::now();
  if (!held_elsewhere_ || *held_elsewhere_ != in_use) {
    held_elsewhere_ = in_use;
    held_unchanged_since_ = now;
  } else if (now - held_unchanged_since_ >= run_.read_timeout) {
    fail(download_failed(entry_.path,
                         "another download of this file stopped making progress: its partial "
                         "file did not grow for " +
                             http::duration_text(run_.read_timeout)));
    return Claim::Failed;
  }
  return Claim::Busy;
}

bool FileTransfer::start() {
  easy_.reset(curl_easy_init());
  if (!easy_) {
    run_.fail(http::sending_error(url_));
    return false;
  }
  CURL* curl = easy_.get();
  http::apply_common_options(easy_, run_.ca_bundle, run_.http);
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

size_t FileTransfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<FileTransfer*>(self);
  return transfer->callback_fault_.guard(std::size_t{0}, [&]() -> size_t {
    transfer->last_byte_ = Clock::now();
    const std::string_view line(data, size * count);
    if (!transfer->easy_.admit_header(line)) return 0;
    // The blank line ends a head; a refused one ends the transfer at once, whatever its body does.
    if ((line == "\r\n" || line == "\n") && !transfer->judge_head(/*last=*/false)) return 0;
    return size * count;
  });
}

bool FileTransfer::judge_head(bool last) {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  // Interim answers and redirects are followed by another head, unless a body or the end of the
  // transfer comes instead.
  const bool another_head_follows =
      (status >= 100 && status <= 199) || (status >= 300 && status <= 399);
  if (another_head_follows && !last) return true;
  if (!is_success(status)) {
    fail_discarding(download_failed(entry_.path, "HTTP " + http::status_text(status)));
    return false;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > 0 && static_cast<std::uint64_t>(announced) > entry_.size) {
    fail_discarding(more_than_listed(entry_));
    return false;
  }
  head_accepted_ = true;
  return true;
}

size_t FileTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<FileTransfer*>(self);
  return transfer->callback_fault_.guard(
      std::size_t{0}, [&] { return transfer->write_chunk(std::string_view(data, size * count)); });
}

void FileTransfer::fail_with_thrown(std::exception_ptr thrown) noexcept {
  try {
    fail(download_failed(entry_.path, thrown_error(thrown).message));
  } catch (...) {
    // No memory even for the text: the transfer still ends, and its end fails the run.
  }
}

size_t FileTransfer::write_chunk(std::string_view chunk) {
  // Returning less than the chunk makes libcurl end this transfer.
  if (run_.failure || skipped_) return 0;
  last_byte_ = Clock::now();
  if (download_cancelled.load()) {
    skip();
    return 0;
  }
  // A body after a redirect that was not followed.
  if (!head_accepted_ && !judge_head(/*last=*/true)) return 0;
  // Bytes beyond the listed size can never match the digest: they must not fill the disk.
  if (chunk.size() > entry_.size - received_) {
    fail_discarding(more_than_listed(entry_));
    return 0;
  }
  if (auto written = partial_->write(chunk); !written) {
    fail(download_failed(entry_.path, written.error().message));
    return 0;
  }
  received_ += chunk.size();
  // Each whole step written is final: it goes to the disk while the rest of the file arrives.
  if (received_ / kWriteBehindStep != (received_ - chunk.size()) / kWriteBehindStep) {
    run_.disk.write_behind(*partial_, received_ / kWriteBehindStep * kWriteBehindStep);
  }
  digest_.update(chunk);
  const std::uint64_t downloaded = run_.downloaded.fetch_add(chunk.size()) + chunk.size();
  run_.received.fetch_add(chunk.size());
  run_.report(downloaded, entry_.path);
  return chunk.size();
}

void FileTransfer::skip() {
  skipped_ = true;
  if (partial_) {
    partial_->discard();
    partial_.reset();
  }
}

bool FileTransfer::check_stalled(Clock::time_point now) {
  if (now - last_byte_ < run_.read_timeout) return false;
  fail(download_failed(entry_.path,
                       "no data received for " + http::duration_text(run_.read_timeout)));
  return true;
}

FileEnding FileTransfer::fail(std::string text) {
  run_.fail(std::move(text));
  return FileEnding::Failed;
}

FileEnding FileTransfer::fail_discarding(std::string text) {
  if (partial_) {
    partial_->discard();
    partial_.reset();
  }
  return fail(std::move(text));
}

FileEnding FileTransfer::finish(CURLcode code) {
  if (skipped_) return FileEnding::Skipped;
  try {
    easy_.rethrow_callback_fault();
    callback_fault_.rethrow();
  } catch (...) {
    fail_with_thrown(std::current_exception());
  }
  if (run_.failure) return FileEnding::Failed;
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (auto refused = http::refused_error(easy_, code, url_)) {
    const std::string text = download_failed(entry_.path, *refused);
    return head_accepted_ ? fail(text) : fail_discarding(text);
  }
  if (code != CURLE_OK) {
    const std::string text =
        http::transfer_error_text(code, status, url_, run_.http.low_speed_window);
    // Once the head was accepted the body broke off: that names the file, and its part stays.
    if (head_accepted_) return fail(download_failed(entry_.path, text));
    return fail_discarding(text);
  }
  // A redirect that was not followed, without a single byte of body.
  if (!head_accepted_ && !judge_head(/*last=*/true)) return FileEnding::Failed;
  const std::string digest = digest_.finish_hex();
  if (!same_digest(digest, entry_.sha256)) {
    return fail_discarding("SHA256 mismatch for " + entry_.path + ": expected " + entry_.sha256 +
                           ", got " + digest);
  }
  run_.disk.will_publish(*partial_);
  // The rename swaps the verified file in at once, so the old target is never missing between.
  auto published = partial_->publish();
  partial_.reset();
  if (!published) return fail(download_failed(entry_.path, published.error().message));
  run_.record_completed_file(entry_.path);
  return FileEnding::InPlace;
}

}  // namespace launcher::download_manager
