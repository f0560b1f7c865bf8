#include "services/listed_files.hpp"

#include <bit>
#include <functional>

#include "core/digest/sha256.hpp"
#include "platform/files_in_folder.hpp"
#include "services/file_manager.hpp"

namespace launcher::file_manager {
namespace {

// Slots and keys are counted in 32 bits; manifests under the body cap list far fewer files.
constexpr std::size_t kMostListedFiles = std::size_t{1} << 30;

std::string also_as(std::string_view first, std::string_view second) {
  return first == second ? std::string() : " (also as " + std::string(second) + ")";
}

std::unexpected<Error> cache_name_failure(std::string_view listed, std::string_view build_type) {
  return fail(std::string(listed) +
              " is listed as a game file but is the name of the launcher's cached manifest of "
              "package " +
              std::string(build_type));
}

// Two entries for one file can both hold only when they describe the same content.
Status agree(const ManifestFile& first, const ManifestFile& second) {
  if (!same_digest(first.sha256, second.sha256)) {
    return fail(first.path + " is listed with two digests" + also_as(first.path, second.path));
  }
  if (first.size != second.size) {
    return fail(first.path + " is listed with two sizes" + also_as(first.path, second.path));
  }
  return {};
}

}  // namespace

std::uint32_t ListedFiles::hash_of(std::string_view key) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

std::size_t ListedFiles::slot_for(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0 || (slot.hash == hash && keys_[slot.entry - 1] == key)) return i;
  }
}

const ManifestFile* ListedFiles::find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_for(key, hash_of(key))];
  return slot.entry == 0 ? nullptr : entries_[slot.entry - 1];
}

void ListedFiles::make_room(std::size_t count) {
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, 2 * count));
  if (slots_.size() >= wanted) return;
  std::vector<Slot> old(wanted);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

Status ListedFiles::add(std::string_view build_type, const ManifestData& manifest) {
  if (auto name = cached_manifest_name(build_type)) {
    if (const ManifestFile* listed = find(*name)) {
      return cache_name_failure(listed->path, build_type);
    }
    cache_names_.push_back({std::move(*name), std::string(build_type)});
  }
  const std::size_t first_new = keys_.size();
  const std::size_t count = first_new + manifest.files.size();
  if (count > kMostListedFiles) return fail("the manifests list too many files");
  make_room(count);
  keys_.reserve(count);
  entries_.reserve(count);

  // Every key is made and hashed before the table is read, so that the table's scattered reads
  // overlap. Most paths are spelled as their key and cost no text of their own.
  std::vector<std::uint32_t> hashes;
  hashes.reserve(manifest.files.size());
  for (const ManifestFile& file : manifest.files) {
    std::string_view key = file.path;
    if (!platform::is_file_key(key)) key = respelled_keys_.emplace_back(platform::file_key(key));
    if (key.starts_with(kCachedManifestPrefix)) {
      for (const CacheName& cache : cache_names_) {
        if (key == cache.name) {
          return cache_name_failure(file.path, cache.build_type);
        }
      }
    }
    keys_.push_back(key);
    entries_.push_back(&file);
    hashes.push_back(hash_of(key));
  }

  // A file listed before keeps its first entry; the later ones leave, the rest close up.
  std::size_t kept = first_new;
  for (std::size_t i = first_new; i < keys_.size(); ++i) {
    const std::uint32_t hash = hashes[i - first_new];
    Slot& slot = slots_[slot_for(keys_[i], hash)];
    if (slot.entry != 0) {
      if (auto agreed = agree(*entries_[slot.entry - 1], *entries_[i]); !agreed) return agreed;
      continue;
    }
    keys_[kept] = keys_[i];
    entries_[kept] = entries_[i];
    slot = {static_cast<std::uint32_t>(kept + 1), hash};
    ++kept;
  }
  keys_.resize(kept);
  entries_.resize(kept);
  return {};
}

bool ListedFiles::names(std::string_view relative) const {
  if (platform::is_file_key(relative)) return has_key(relative);
  return has_key(platform::file_key(relative));
}

bool ListedFiles::has_key(std::string_view key) const {
  if (find(key) != nullptr) return true;
  // The threads of one command may ask at once; the set is made by the first of them.
  std::call_once(folded_once_, [&] {
    folded_keys_.reserve(keys_.size());
    for (const std::string_view listed : keys_) {
      folded_keys_.insert(platform::folded_file_key(listed));
    }
  });
  return folded_keys_.contains(platform::folded_file_key(key));
}

}  // namespace launcher::file_manager
