#include "run/folder_walk.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "conversion/path_names.h"

namespace {

// A folder on the way down the walk, held open, with the subfolders it has
// left to walk.
struct OpenFolder {
  std::string path;
  // False below a folder whose name the code page cannot hold: `path`
  // then names another folder, or none.
  bool exactPath = true;
  std::unique_ptr<Folder> folder;
  std::optional<FileIdentity> identity;
  std::vector<FolderEntry> subfolders;
  std::size_t next = 0;
};

// Where the walk stands.
struct Walk {
  RunTally& tally;
  Platform& platform;
  // Set when there was a capture list, or a folder that could not be read,
  // which may hold some.
  bool metAList = false;
  std::vector<OpenFolder> way = {};

  // Converts the capture lists directly in `folder`, in byte order of their
  // names, and goes down into it to walk its subfolders next, in that order.
  // A folder that cannot be read counts as a list that failed.
  void enter(std::string path, bool exactPath, std::unique_ptr<Folder> folder) {
    Refusable<std::vector<FolderEntry>> entries = folder->list();
    if (!entries) {
      countFailure(tally, platform, path, entries.refusal().reason.c_str());
      metAList = true;
      return;
    }
    std::ranges::sort(*entries, {}, &FolderEntry::name);
    std::vector<FolderEntry> subfolders;
    for (FolderEntry& entry : *entries) {
      if (entry.kind == Standing::Kind::folder) {
        subfolders.push_back(std::move(entry));
      } else if (entry.kind == Standing::Kind::file && hasCaptureListExtension(entry.name)) {
        metAList = true;
        convertAndCount({.path = pathInFolder(path, entry.name, platform.pathSyntax()),
                         .exactName = entry.exactName && exactPath,
                         .folder = folder.get(),
                         .name = entry.name},
                        tally, platform);
      }
    }
    const std::optional<FileIdentity> identity = folder->identity();
    way.push_back({.path = std::move(path),
                   .exactPath = exactPath,
                   .folder = std::move(folder),
                   .identity = identity,
                   .subfolders = std::move(subfolders)});
  }

  // Goes down into the next subfolder of the deepest folder on the way, or
  // back up from it when it has none left.
  void step() {
    OpenFolder& parent = way.back();
    if (parent.next == parent.subfolders.size()) {
      way.pop_back();
      return;
    }
    const FolderEntry& entry = parent.subfolders[parent.next++];
    std::string path = pathInFolder(parent.path, entry.name, platform.pathSyntax());
    // A folder whose name the code page cannot hold is walked all the same,
    // through the name the system gives: a list in it or below is echoed and
    // fails, as its path names another file; one without lists fails nothing.
    const bool exactPath = parent.exactPath && entry.exactName;
    Refusable<std::unique_ptr<Folder>> opened = parent.folder->openSubfolder(entry);
    if (!opened) {
      countFailure(tally, platform, path, opened.refusal().reason.c_str());
      metAList = true;
      return;
    }
    // Swapped for a link, a file or nothing since it was listed: passed over,
    // as a link listed there would be.
    if (!*opened) return;
    // A folder that is one of those on the way down (a mount of one of them)
    // is not walked again, so a walk never loops.
    const std::optional<FileIdentity> identity = (*opened)->identity();
    if (identity && std::ranges::any_of(way, [&](const OpenFolder& onTheWay) {
          return onTheWay.identity == identity;
        })) {
      return;
    }
    enter(std::move(path), exactPath, std::move(*opened));
  }
};

}  // namespace

// In each folder, first its capture lists, then its subfolders, each walked
// the same way. Each folder on the way down is held open, and everything in
// it is opened, created and renamed through it, never by a path that might
// lead elsewhere meanwhile: a link met on the way is neither converted nor
// entered, even one that takes a folder's place during the walk.
void convertFolder(const std::string& root, RunTally& tally, Platform& platform) {
  Walk walk{.tally = tally, .platform = platform};
  try {
    Refusable<std::unique_ptr<Folder>> opened = platform.openFolder(root);
    if (!opened) {
      countFailure(tally, platform, root, opened.refusal().reason.c_str());
      return;
    }
    walk.enter(root, true, std::move(*opened));
    while (!walk.way.empty()) walk.step();
  } catch (const std::bad_alloc&) {
    // The walk cannot go on: what is left of it is not converted.
    countFailure(tally, platform, root, "out of memory");
    return;
  }
  // Nothing created means no chime, and a status that says so.
  if (!walk.metAList) countFailure(tally, platform, root, "holds no capture list");
}
