#pragma once
// The files that the remote manifests of one command list, by the file each path names on disk,
// and the one check that those manifests can be satisfied at all.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/records/manifest.hpp"
#include "core/result.hpp"

namespace launcher::file_manager {

// No download takes the name of a listed file for its partial file, and no deletion removes one.
// The set borrows the manifests' entries and must not outlive them.
class ListedFiles {
 public:
  ListedFiles() = default;
  ListedFiles(const ListedFiles&) = delete;
  ListedFiles& operator=(const ListedFiles&) = delete;

  // Adds the files of one package, `build_type` being the catalogue's, which names its cached
  // manifest. Fails, naming the file, when two entries for one file (in any spelling, in this
  // package or another) disagree on its digest or its size, as only one of them could ever be on
  // disk, or when a listed file takes the name of a package's cached manifest, which the cache
  // would overwrite. Every command that acts on remote manifests adds them all before it reads or
  // writes a listed file, and gives up on a failure: the set is then incomplete.
  [[nodiscard]] Status add(std::string_view build_type, const ManifestData& manifest);

  // A spelling that differs from a listed one in letter case alone counts as listed too: on a file
  // system that ignores case it names the same file.
  bool names(std::string_view relative) const;
  bool has_key(std::string_view key) const;
  // One spelling of each listed file: its key.
  const std::vector<std::string_view>& paths() const { return keys_; }

 private:
  // Open addressing over `keys_`: the manifests are checked before every launch, and for 100,000
  // files a table of small slots costs a tenth of what a set of nodes, one allocated per key, does.
  struct Slot {
    std::uint32_t entry = 0;  // 0: free; else 1 + the index in `keys_`
    std::uint32_t hash = 0;
  };
  static std::uint32_t hash_of(std::string_view key);
  // The slot that holds `key`, or the free one where it would go.
  std::size_t slot_for(std::string_view key, std::uint32_t hash) const;
  const ManifestFile* find(std::string_view key) const;
  void make_room(std::size_t count);

  std::vector<std::string_view> keys_;        // one per listed file, in the order first listed
  std::vector<const ManifestFile*> entries_;  // the first entry of each
  std::vector<Slot> slots_;                   // at most half full; a power of two in size
  std::deque<std::string> respelled_keys_;    // keys that are no manifest's own spelling
  struct CacheName {
    std::string name;  // at the top of the folder
    std::string build_type;
  };
  std::vector<CacheName> cache_names_;  // one per package: a handful
  // The keys with letter case folded, made at the first question that needs them: a check before a
  // launch asks none.
  mutable std::once_flag folded_once_;
  mutable std::unordered_set<std::string> folded_keys_;
};

}  // namespace launcher::file_manager
