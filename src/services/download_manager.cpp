#include "services/download_manager.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "core/digest/sha256.hpp"
#include "platform/files_in_folder.hpp"
#include "services/download_run.hpp"
#include "services/file_manager.hpp"
#include "services/file_transfer.hpp"
#include "services/progress.hpp"

namespace launcher::download_manager {

CancelFlag download_cancelled;

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for network activity lasts at most, so cancels and stalls are seen promptly.
constexpr int kPollMilliseconds = 100;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// The transfers of a run in progress; each removes itself from the multi handle when it goes, so
// they must go before the multi handle.
class Transfers {
 public:
  std::size_t size() const { return active_.size(); }
  // Compared by the file each path names: "a\\b", "./a//b" and "a/b" are one file.
  bool writes_to(const std::string& key) const {
    return std::any_of(active_.begin(), active_.end(),
                       [&](const auto& transfer) { return transfer->key() == key; });
  }
  void add(std::unique_ptr<FileTransfer> transfer) { active_.push_back(std::move(transfer)); }
  FileTransfer* find(CURL* handle) {
    auto it = std::find_if(active_.begin(), active_.end(),
                           [&](const auto& transfer) { return transfer->handle() == handle; });
    return it == active_.end() ? nullptr : it->get();
  }
  void remove(FileTransfer* transfer) {
    std::erase_if(active_, [&](const auto& owned) { return owned.get() == transfer; });
  }
  template <class Action>
  void for_each(Action action) {
    for (auto& transfer : active_) action(*transfer);
  }
  void clear() { active_.clear(); }

 private:
  std::vector<std::unique_ptr<FileTransfer>> active_;
};

// The already-correct test: an installed copy with the listed digest is kept as it is.
bool already_in_place(DownloadRun& run, const ManifestFile& entry) {
  auto digest = file_manager::file_sha256(run.disk, entry.path);
  if (!digest || !same_digest(*digest, entry.sha256)) return false;
  const std::uint64_t downloaded = run.downloaded.fetch_add(entry.size) + entry.size;
  run.record_completed_file(entry.path);
  run.report(downloaded, entry.path);
  return true;
}

}  // namespace

void DownloadRun::report(std::uint64_t downloaded_now, std::string_view file) {
  report_download_progress(window, downloaded_now, total, received, start, package, file);
}

Result<DownloadOutcome> download_files(ProgressSink& window, const ServiceConfig& config,
                                       std::string_view base_url,
                                       const std::vector<ManifestFile>& files,
                                       const std::string& folder, std::string_view package,
                                       std::uint64_t start_value, std::uint64_t total,
                                       const file_manager::ListedFiles& listed) {
  platform::ListedFolder disk(folder);
  return download_files(window, config, base_url, files, disk, package, start_value, total, listed);
}

Result<DownloadOutcome> download_files(ProgressSink& window, const ServiceConfig& config,
                                       std::string_view base_url,
                                       const std::vector<ManifestFile>& files,
                                       platform::ListedFolder& disk, std::string_view package,
                                       std::uint64_t start_value, std::uint64_t total,
                                       const file_manager::ListedFiles& listed) {
  auto bundle = http::ca_bundle(config.http);
  if (!bundle) return std::unexpected(bundle.error());
  MultiHandle multi(curl_multi_init());
  if (!multi) return fail("error building the HTTP client");
  curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kMaxTransfers);
  curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kMaxTransfers);

  DownloadRun run{.window = window,
                  .ca_bundle = std::move(*bundle),
                  .base_url = without_trailing_slashes(base_url),
                  .folder = disk.folder(),
                  .listed = listed,
                  .disk = disk,
                  .package = package,
                  .total = total,
                  .read_timeout = config.download_read_timeout,
                  .http = config.http};
  run.downloaded = start_value;
  run.start = Clock::now();

  Transfers transfers;
  // Entries whose partial file another download holds; they hold nothing themselves meanwhile.
  std::deque<std::unique_ptr<FileTransfer>> waiting;
  // Entries whose file a transfer or a waiting entry of this run is about already: they start
  // once it has ended, and the entries after them do not wait for that.
  std::deque<std::size_t> held_back;
  std::size_t next = 0;
  bool skipped_any = false;
  const auto about_file = [&](const std::string& key) {
    return transfers.writes_to(key) ||
           std::any_of(waiting.begin(), waiting.end(),
                       [&](const auto& transfer) { return transfer->key() == key; });
  };
  // Claims the entry's partial file and sends its request, or lets it wait.
  const auto begin_transfer = [&](std::unique_ptr<FileTransfer> transfer, bool waited) {
    const Claim claim = transfer->claim();
    if (claim == Claim::Busy) {
      waiting.push_back(std::move(transfer));
      return;
    }
    if (claim == Claim::Failed) return;
    // The download that held the partial file has most likely put the file in place.
    if (waited && already_in_place(run, transfer->entry())) {
      transfer->skip();
      return;
    }
    if (transfer->start()) transfers.add(std::move(transfer));
  };
  const auto start_entry = [&](std::size_t index, std::string key) {
    const ManifestFile& entry = files[index];
    if (download_cancelled.load()) {
      skipped_any = true;
      return;
    }
    if (already_in_place(run, entry)) return;
    begin_transfer(std::make_unique<FileTransfer>(run, multi.get(), entry, std::move(key)), false);
  };
  const auto has_room = [&] {
    return !run.failure && transfers.size() < static_cast<std::size_t>(kMaxTransfers);
  };
  for (;;) {
    if (download_cancelled.load() && (!waiting.empty() || !held_back.empty())) {
      waiting.clear();
      held_back.clear();
      skipped_any = true;
    }
    for (std::size_t left = waiting.size(); left > 0 && !run.failure; --left) {
      auto transfer = std::move(waiting.front());
      waiting.pop_front();
      begin_transfer(std::move(transfer), true);
    }
    for (auto it = held_back.begin(); it != held_back.end() && has_room();) {
      std::string key = platform::file_key(files[*it].path);
      if (about_file(key)) {
        ++it;
        continue;
      }
      const std::size_t index = *it;
      it = held_back.erase(it);
      start_entry(index, std::move(key));
    }
    // Start files in list order while places are free. Two transfers never write one file.
    while (has_room() && next < files.size()) {
      const std::size_t index = next++;
      std::string key = platform::file_key(files[index].path);
      if (about_file(key)) {
        held_back.push_back(index);
        continue;
      }
      start_entry(index, std::move(key));
    }
    if (run.failure) return std::unexpected(*run.failure);
    if (transfers.size() == 0 && next == files.size() && waiting.empty() && held_back.empty()) {
      break;
    }

    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
      return fail(curl_multi_strerror(code));
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode result = message->data.result;
      FileTransfer* transfer = transfers.find(message->easy_handle);
      if (!transfer) continue;
      if (transfer->finish(result) == FileEnding::Skipped) skipped_any = true;
      transfers.remove(transfer);
      if (run.failure) return std::unexpected(*run.failure);
    }
    if (run.failure) return std::unexpected(*run.failure);

    // Transfers whose body has ended were finished above; the rest give way to a cancel at once,
    // even when no chunk arrives.
    if (download_cancelled.load() && transfers.size() > 0) {
      transfers.for_each([](FileTransfer& transfer) { transfer.skip(); });
      transfers.clear();
      skipped_any = true;
      continue;
    }
    const auto now = Clock::now();
    transfers.for_each([&](FileTransfer& transfer) { transfer.check_stalled(now); });
    if (run.failure) return std::unexpected(*run.failure);

    // With no transfer in progress this only waits, for the files that wait for another download.
    if (transfers.size() > 0 || !waiting.empty()) {
      curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
    }
  }

  if (!download_cancelled.load() && !skipped_any) return Complete{run.downloaded.load()};
  std::lock_guard lock(run.completed_mutex);
  return Interrupted{run.completed};
}

}  // namespace launcher::download_manager
