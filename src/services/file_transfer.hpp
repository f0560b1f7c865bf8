#pragma once
// One file of a download run on the run's multi handle: streams the body into the partial file
// while hashing it, and moves it over the target only when the digest matches.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/http/client.hpp"
#include "core/records/manifest.hpp"
#include "core/digest/sha256.hpp"
#include "platform/files.hpp"
#include "services/download_run.hpp"

namespace launcher::download_manager {

enum class FileEnding { InPlace, Skipped, Failed };

class FileTransfer {
 public:
  FileTransfer(DownloadRun& run, CURLM* multi, const ManifestFile& entry, std::string target);
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // Adds the request to the multi handle; false when the run failed instead.
  bool start();
  // The transfer ended in libcurl with `code`: verify and move into place, or fail.
  FileEnding finish(CURLcode code);
  // A cancel was seen while the transfer waited: drop it and its partial file.
  void skip();
  // No byte for the run's read time-out: fail the run.
  bool check_stalled(std::chrono::steady_clock::time_point now);

  const std::string& target() const { return target_; }
  CURL* handle() const { return easy_.get(); }

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  size_t write_chunk(std::string_view chunk);
  bool open_partial();
  FileEnding fail(std::string text);

  DownloadRun& run_;
  CURLM* multi_;
  const ManifestFile& entry_;
  std::string target_;
  std::string partial_path_;
  std::string url_;
  http::EasyHandle easy_;
  bool added_ = false;
  std::optional<platform::OutputFile> partial_;
  bool body_started_ = false;
  bool skipped_ = false;
  Sha256 digest_;
  std::chrono::steady_clock::time_point last_byte_;
};

}  // namespace launcher::download_manager
