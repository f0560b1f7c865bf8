#pragma once
// What may touch the files below an installation folder. A listed file is named by the folder and
// a relative path (a manifest entry's path). No symbolic link below the folder is ever followed,
// nothing opened for reading blocks on a file that is not a regular one, and a download reaches
// its target only through a partial file that one writer, of any launcher process, holds at a
// time. Every act on a file that was looked up (publishing, discarding, deleting) acts on the file
// held, never on whatever stands at its name a moment later. The folder itself may be a link: the
// player chose it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace launcher::platform {

// One spelling for each file a relative path can name below a folder: two paths with the same key
// name one file. "data//a.bin", "./data/a.bin" and "data\a.bin" all give "data/a.bin". Letter case
// is kept.
std::string file_key(std::string_view relative);
// Whether a path is its own key already, as most manifest paths are: its key then needs no text of
// its own.
bool is_file_key(std::string_view relative);

// The key with letter case folded: on a file system that ignores case (vfat, exfat, some FUSE
// drivers, which may even give each spelling an inode number of its own) two paths with the same
// folded key may name one file.
std::string folded_file_key(std::string_view relative);

enum class ListedKind { RegularFile, Folder, Other };  // Other: a link, pipe, device or socket

// Which file on disk stands at a path: two spellings that a case-insensitive file system, or a
// hard link, makes one file usually have the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

struct ListedFileInfo {
  ListedKind kind = ListedKind::Other;
  std::uint64_t size = 0;
  FileIdentity identity;
};

// Another writer holds the partial file: which file it is and how far it has got, so that a wait
// for it can tell progress from a stall.
struct PartialInUse {
  FileIdentity identity;
  std::uint64_t size = 0;
  auto operator<=>(const PartialInUse&) const = default;
};

class PartialFile;
class WriteBehind;
struct FolderHandle;  // an open folder, shared by the lookups and the partial files in it
struct MadeFolders;   // the folders that the creation of one partial file made

using PartialClaim = std::variant<PartialFile, PartialInUse>;

// An installation folder through which many listed paths are looked up: the folder, and the last
// subfolder reached, stay open, so a path costs one lookup rather than a walk from the root. One
// thread at a time.
class ListedFolder {
 public:
  explicit ListedFolder(std::string_view folder);
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;
  ~ListedFolder();

  // What stands at the listed path, the last name included, without following any link; fails
  // when nothing does or a folder on the way is missing or a link.
  Result<ListedFileInfo> info(std::string_view relative);

  // Opens a listed regular file for reading; a link, a pipe or a device fails at once.
  Result<InputFile> open(std::string_view relative);

  // Removes the file at a listed path (a link there is removed, not what it points to), unless
  // `keep` says that the file found there is one to keep. A folder, a folder on the way that is a
  // link, and the partial file of a running download are left alone.
  Status remove(std::string_view relative,
                const std::function<bool(const FileIdentity&)>& keep = nullptr);

  // Creates the partial file beside the target, with its parent folders (the folder itself
  // included): the target's name plus ".part", or a shortened name that fits the system's limit
  // and that `is_listed` (asked with file keys) does not claim. The file is always a new one of
  // its own: whatever stood at that name is removed first, never opened for writing. While
  // another download holds the partial file, that file is answered instead and left alone.
  Result<PartialClaim> create_partial(std::string_view relative,
                                      const std::function<bool(std::string_view key)>& is_listed);

  // Starts writing the first `bytes` of a partial file (all of it when 0), which are final, to
  // the disk in the background, so that `flush_and_confirm` finds little left to write.
  void write_behind(const PartialFile& file, std::uint64_t bytes = 0);

  // A partial file whose bytes are verified, right before its publish: its folder becomes one that
  // `flush_and_confirm` confirms, and the rest of its bytes start on their way to the disk.
  void will_publish(const PartialFile& file);

  // Opens the folder now when it exists, so that `flush_and_confirm` confirms the folder as it
  // stood from this moment rather than from its first use.
  void open_now();

  // Before a cached manifest vouches for the files: puts everything written on the file systems of
  // the folder and of the subfolders that files were published into onto the disk, then confirms
  // that each of these folders is still the one at its path (walked again from the folder's text,
  // no link followed below it). Fails naming the first folder that was moved or replaced.
  Status flush_and_confirm();

  const std::string& folder() const { return folder_; }

 private:
  Result<std::shared_ptr<FolderHandle>> parent_of(const std::vector<std::string>& names,
                                                  MadeFolders* made);
  void forget_open_folders();
  void remember(const std::string& key, const std::shared_ptr<FolderHandle>& folder);

  std::string folder_;
  std::shared_ptr<FolderHandle> root_;    // none while not open
  std::shared_ptr<FolderHandle> parent_;  // the folder of `parent_key_`
  std::string parent_key_;
  // Each folder that files were published into, by its key ("" for the folder itself), as it was
  // when first written into; the folder itself from `open_now` on.
  std::map<std::string, FileIdentity> reached_;
  // One open folder on each of their file systems: what the flush covers.
  std::map<std::uint64_t, std::shared_ptr<FolderHandle>> file_systems_;
  std::unique_ptr<WriteBehind> write_behind_;  // started with the first file handed to it
};

// The partial file that a download of one listed file is written into, locked against every other
// writer until it is published, discarded or dropped. Dropped with bytes in it, it stays on disk
// for the next download to replace; dropped before its first byte, it goes with the folders made
// for it.
class PartialFile {
 public:
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&& other) noexcept;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  Status write(std::string_view bytes);

  // Moves the partial file over the target: the bytes written here, and no others, end under the
  // target's name. A link or a file standing at the target is replaced; a folder is not. Fails,
  // leaving it where it stands, when the partial name no longer stands for this file.
  Status publish();

  // Deletes the partial file (its bytes must not be kept), and the folders made for it when they
  // are empty, and lets it go. A file that took its name meanwhile stays.
  void discard();

  // The relative path of the partial file below the folder.
  const std::string& relative_path() const { return partial_relative_; }

 private:
  friend class ListedFolder;
  PartialFile(std::shared_ptr<FolderHandle> folder, int file, FileIdentity identity,
              std::string partial_name, std::string target_name, std::string partial_relative,
              std::unique_ptr<MadeFolders> made);
  void let_go();
  void release();

  std::shared_ptr<FolderHandle> folder_;  // the target's parent folder
  int file_ = -1;                         // the partial file, locked
  FileIdentity identity_;                 // of `file_`: what the partial name must stand for
  bool written_ = false;
  std::string partial_name_;
  std::string target_name_;
  std::string partial_relative_;
  std::unique_ptr<MadeFolders> made_;  // none when every folder was there already
};

}  // namespace launcher::platform
