#pragma once
// One file of a download run on the run's multi handle: claims the target's partial file, streams
// the body into it while hashing it, and publishes it over the target only when the digest
// matches.

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "core/digest/sha256.hpp"
#include "core/http/client.hpp"
#include "core/records/manifest.hpp"
#include "platform/files_in_folder.hpp"
#include "services/download_run.hpp"

namespace launcher::download_manager {

enum class FileEnding { InPlace, Skipped, Failed };
enum class Claim { Claimed, Busy, Failed };

class FileTransfer {
 public:
  FileTransfer(DownloadRun& run, CURLM* multi, const ManifestFile& entry, std::string key);
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // Takes the partial file; Busy while another download writes it, Failed (the run failed) once
  // that download has not written a byte for the run's read time-out.
  Claim claim();
  // Adds the request to the multi handle; false when the run failed instead.
  bool start();
  // The transfer ended in libcurl with `code`: verify and move into place, or fail.
  FileEnding finish(CURLcode code);
  // A cancel was seen while the transfer waited, or the file is in place after all: drop the
  // transfer and its partial file.
  void skip();
  // No byte for the run's read time-out: fail the run.
  bool check_stalled(std::chrono::steady_clock::time_point now);

  const ManifestFile& entry() const { return entry_; }
  const std::string& key() const { return key_; }
  CURL* handle() const { return easy_.get(); }

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  void fail_with_thrown(std::exception_ptr thrown) noexcept;
  size_t write_chunk(std::string_view chunk);
  // The response head has arrived: only a success with no more bytes than listed gets the body.
  // An interim answer or a redirect waits for the next head, unless `last` says none will come.
  bool judge_head(bool last);
  FileEnding fail(std::string text);
  // A failure before any byte of the body came leaves no partial file behind.
  FileEnding fail_discarding(std::string text);

  DownloadRun& run_;
  CURLM* multi_;
  const ManifestFile& entry_;
  std::string key_;
  std::string url_;
  http::EasyHandle easy_;
  // What the header or body callback threw: it ends the transfer, and `finish` fails the run with it.
  framework::net::CallbackFault callback_fault_;
  bool added_ = false;
  std::optional<platform::PartialFile> partial_;
  bool head_accepted_ = false;
  bool skipped_ = false;
  std::uint64_t received_ = 0;
  Sha256 digest_;
  std::chrono::steady_clock::time_point last_byte_;
  // While another download holds the partial file: what it had written when last seen to grow.
  std::optional<platform::PartialInUse> held_elsewhere_;
  std::chrono::steady_clock::time_point held_unchanged_since_;
};

}  // namespace launcher::download_manager
