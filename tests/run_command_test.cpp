/*
 * Drives runCommand end to end over FakePlatform, an in-memory tree of folders, files, links and
 * other entries that takes the place of the disk and the console. Most seam methods first call
 * step(), which logs a line such as "look t.txt", runs the actions registered with when() for that
 * step and may throw std::bad_alloc. A test can therefore change names between two steps and then
 * compare the log, the snapshot of the tree, the exit status and the bytes written to standard
 * output and standard error. A test arranges the tree, the flags and the triggers before it calls
 * run() or runCommand. Under kUnix a failure reaches standard error as "cap2batch: <argument>:
 * <reason>".
 */
#include "run/run_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cap2batch_version.h"
#include "conversion/batch_list.h"
#include "conversion/path_names.h"
#include "tests/worked_example.h"

namespace {

// The two ways the command speaks: the Windows program's and a Unix command's.
constexpr Conventions kWindowed{
    .lineEnd = "\r\n", .failedStatus = -1, .noListStatus = -2, .reportsFailures = false};
// Unix ends lines with LF alone, fails with 1, ends without a list with 2 and names each failed
// list on standard error; kWindowed uses CR LF, -1 and -2, and writes nothing there. Tests compare
// against these fields, e.g. kUnix.failedStatus.
constexpr Conventions kUnix{
    .lineEnd = "\n", .failedStatus = 1, .noListStatus = 2, .reportsFailures = true};

using Kind = Standing::Kind;
// Every file, link and other entry under the current folder by its path
// ('/' between the names): a file's bytes, "-> target" for a link, "(other)"
// for a FIFO or a device. Folders show through what is in them.
using Files = std::map<std::string, std::string>;

// A platform over an in-memory tree of folders, files, links and other
// entries that logs every step the run takes, so that the order of opening,
// placing and the chime can be checked, and that makes on purpose what a
// real disk gives only rarely: failures, and another run or user changing a
// name between two steps.
class FakePlatform : public Platform {
 public:
  // One struct serves every kind, and which fields count depends on the kind, as the notes beside
  // them say. Every node but root_ is owned by nodes_ and is never freed, so a node taken out of
  // every folder still backs any File or FakeFolder already opened on it.
  struct Node {
    Kind kind = Kind::file;
    // Set by make() to nodes_.size() + 1, so the first node made gets 2 and the root keeps 0.
    // identityOf pairs it with volume 1, so two names of one node report one identity, which is
    // how the run tells a second name from a distinct file.
    std::uint64_t index = 0;
    std::string bytes;  // a file's
    // A folder's entries in the order its listing gives them. Two entries,
    // here or elsewhere, may hold one node: a hard link, another letter case
    // of a name, a folder mounted twice.
    std::vector<std::pair<std::string, Node*>> entries;
    std::string target;  // a link's, '/' between names, from the link's folder
    // A file: its reads fail once this many of its bytes were read.
    std::optional<std::size_t> readsFailAfter;
    bool readOnly = false;                   // a file: may not be written, so not replaced
    bool heldByAnotherProgram = false;       // a file: a rename of it is refused
    bool listingRefused = false;             // a folder
    bool openingRefused = false;             // a folder, as a subfolder of a walk
    std::optional<Refusal> refusesLooks;     // a folder
    std::optional<Refusal> refusesNewFiles;  // a folder
    std::optional<Refusal> refusesPlacing;   // a folder
    // list() marks these names with exactName false, as a system does for names it cannot give in
    // its text.
    std::set<std::string> inexactNames;      // a folder's names its listing cannot give

    // Compares names byte for byte, so "LIST.TXT" and "list.txt" are distinct entries; a
    // letter-case alias exists only where a test makes it with secondName.
    Node* find(const std::string& name) const {
      const auto entry = std::ranges::find(entries, name, &std::pair<std::string, Node*>::first);
      return entry == entries.end() ? nullptr : entry->second;
    }
    // Replacing keeps the entry's place in the listing order, and a new name goes to the end. The
    // node that stood there is not freed, only no longer reachable by this name.
    void put(const std::string& name, Node* node) {
      const auto entry = std::ranges::find(entries, name, &std::pair<std::string, Node*>::first);
      if (entry == entries.end()) {
        entries.emplace_back(name, node);
      } else {
        entry->second = node;
      }
    }
    // Takes out every entry with this name; the node itself stays in nodes_.
    void erase(const std::string& name) {
      std::erase_if(entries, [&](const auto& entry) { return entry.first == name; });
    }
  };

  // Windows by default; a test sets it directly or through speakUnix. Setting only this field
  // keeps Windows path syntax.
  Conventions speaks = kWindowed;
  PathSyntax syntax = PathSyntax::windows;
  // Every write of every new file then fails with the reason "disk full", and the new file's bytes
  // stay as they were.
  bool failWrites = false;
  // finish() then reports "close failed", unless a write already failed, whose reason is kept
  // instead.
  bool failClose = false;
  // Read through a reference held by standardOutput_, so setting it after construction still
  // applies to every later write.
  bool failStandardOutput = false;
  // The step before which memory runs out, once.
  std::string outOfMemoryAt;
  // Every step in order, e.g. "open t.cbl" then "create t.txt". Folder steps join names with
  // pathInFolder, so under Windows syntax a step in folder "sub" reads "look sub\t.txt".
  std::vector<std::string> log;
  // What the run wrote to standard output; Capture appends here unless failStandardOutput is set.
  std::string standardOutputBytes;
  std::string standardErrorBytes;

  // The root is the current folder: a folder with index 0, which no make() call produces. Every
  // arranging path starts from it.
  FakePlatform() { root_.kind = Kind::folder; }

  // Both fields change together: Unix conventions with POSIX paths, where a backslash is a byte of
  // a name.
  void speakUnix() {
    speaks = kUnix;
    syntax = PathSyntax::posix;
  }

  // --- Arranging: paths from the current folder, '/' between names; the
  // folders on the way are made. Each call makes a new node, as another run
  // that puts its own file at a name does.
  Node& file(const std::string& path, std::string bytes) {
    // A new node every time, so file() at a taken path repoints that entry, while a second name
    // made earlier keeps the old node and its bytes.
    Node& node = make(Kind::file);
    node.bytes = std::move(bytes);
    place(path, node);
    return node;
  }
  Node& folder(const std::string& path) {
    // An existing folder is reused, so folder("archive/sub2") after files were put inside it keeps
    // them; the lookup itself makes missing parents through parentOf.
    if (Node* existing = find(path); existing != nullptr && existing->kind == Kind::folder) {
      return *existing;
    }
    Node& node = make(Kind::folder);
    place(path, node);
    return node;
  }
  Node& other(const std::string& path) {
    // A FIFO or a device: the snapshot shows it as "(other)", and openFile refuses it as not a
    // file.
    Node& node = make(Kind::other);
    place(path, node);
    return node;
  }
  Node& link(const std::string& path, std::string target) {
    Node& node = make(Kind::link);
    // Kept as given and followed only by resolve(), which reads it from the link's own folder;
    // lookAt and the other folder methods never follow it.
    node.target = std::move(target);
    place(path, node);
    return node;
  }
  // `path` becomes another name of what stands at `existing`.
  void secondName(const std::string& path, const std::string& existing) {
    // Both names then hold one node, as a hard link does: one set of bytes and one identity.
    // `existing` must name an entry.
    place(path, *find(existing));
  }
  void remove(const std::string& path) {
    // Only the entry goes; the node stays in nodes_, so an open File still reads its bytes.
    // parentOf makes any folder missing on the way.
    std::string name;
    parentOf(path, name).erase(name);
  }
  void move(const std::string& from, const std::string& to) {
    // The node is looked up before its entry is erased, and place() repoints `to` if something
    // stands there, so a move onto a taken name drops that entry.
    Node& node = *find(from);
    remove(from);
    place(to, node);
  }
  // The empty path gives the root, so p.at("") sets flags on the folder that a bare argument such
  // as "t.cbl" is in.
  Node& at(const std::string& path) { return path.empty() ? root_ : *find(path); }

  // Runs `action` just before the step `step` of the run is taken: once, or
  // every time.
  void when(std::string step, std::function<void()> action, bool everyTime = false) {
    // Triggers fire from step(), which each logged seam call runs before its own work, so an
    // action sees the tree as it is just before that step, and the step then meets whatever the
    // action changed.
    triggers_.push_back({std::move(step), std::move(action), everyTime});
  }

  Files snapshot() const {
    Files files;
    // The folders on the current walk, which addToSnapshot uses to stop at a folder mounted below
    // itself.
    std::vector<const Node*> way;
    addToSnapshot(root_, "", way, files);
    return files;
  }

  std::size_t count(const std::string& step) const {
    // Counts whole-string matches; count("chime") is 0 or 1 in these tests.
    return static_cast<std::size_t>(std::ranges::count(log, step));
  }

  // --- The seam.
  const Conventions& conventions() const override { return speaks; }
  // Decides how namesOf splits paths and how FakeFolder joins a name to its folder's path.
  PathSyntax pathSyntax() const override { return syntax; }

  Refusable<Standing> lookAtArgument(const std::string& path) override {
    // Logged with the path as given, before it is resolved.
    step("argument " + path);
    // An empty argument is never resolved and reads as nothing there. resolve follows links, so an
    // argument that is a link reports the kind of its target.
    const Node* node = path.empty() ? nullptr : resolve(path);
    if (node == nullptr) return Standing{};
    return Standing{.kind = node->kind, .identity = identityOf(*node)};
  }

  Refusable<std::unique_ptr<Folder>> openFolder(const std::string& path) override {
    // The current folder is logged as "folder .", but the FakeFolder keeps the empty path, so its
    // steps name bare entries such as "look t.txt".
    step("folder " + (path.empty() ? std::string(".") : path));
    Node* node = path.empty() ? &root_ : resolve(path);
    if (node == nullptr) return Refusal{.reason = "No such file or directory"};
    if (node->kind != Kind::folder) return Refusal{.reason = "Not a directory"};
    return std::unique_ptr<Folder>(new FakeFolder(*this, *node, path));
  }

  Refusable<std::unique_ptr<ReadableFile>> openForReading(const std::string& path) override {
    // Unlike FakeFolder::openCaptureList, this resolves the path and so follows links to their
    // target.
    step("open " + path);
    return openFile(path.empty() ? nullptr : resolve(path), path);
  }

  // The system's text here is Latin-1: one byte per character up to U+00FF.
  Refusable<std::string> systemText(std::u16string_view text) override {
    // Logged before the conversion, so a trigger or outOfMemoryAt on "convert" hits before any
    // byte is made.
    step("convert");
    std::string bytes;
    for (const char16_t unit : text) {
      // bySystem false marks the reason as the platform's own, told whole on standard error
      // instead of after a prefix. For example, U+00E9 becomes the byte 0xE9, while U+0101 is
      // refused.
      if (unit > 0xFF) return Refusal{.reason = "no such character in Latin-1", .bySystem = false};
      bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
  }

  // These append to standardOutputBytes and standardErrorBytes.
  ByteSink& standardOutput() override { return standardOutput_; }
  ByteSink& standardError() override { return standardError_; }
  // Only logged; ConvertsAndChimes expects it as the last step, after every placing.
  void playCompletionChime() override { step("chime"); }

 private:
  // done records that a once-only trigger has run; everyTime triggers ignore it.
  struct Trigger {
    std::string step;
    std::function<void()> action;
    bool everyTime = false;
    bool done = false;
  };

  // Holds references to a platform string and a flag, so tests read the bytes straight from the
  // platform and a later change of the flag applies to the next write. A failing write appends
  // nothing.
  class Capture : public ByteSink {
   public:
    Capture(std::string& bytes, const bool& fails) : bytes_(bytes), fails_(fails) {}
    bool write(const char* data, std::size_t size) override {
      if (fails_) return false;
      bytes_.append(data, size);
      return true;
    }

   private:
    std::string& bytes_;
    const bool& fails_;
  };

  class File : public ReadableFile {
   public:
    File(FakePlatform& platform, Node& node, std::string path)
        : platform_(platform), node_(node), path_(std::move(path)) {}
    // Reads the node's current bytes from at_, capped at readsFailAfter; once at_ reaches the cap,
    // a read returns 0 and marks the file failed. With 20 bytes, a cap of 8 and a 16-byte buffer,
    // the first read gives 8 bytes and the second gives 0 with failed() true. Without a cap, 0 at
    // the end is a plain end of file.
    std::size_t read(char* buffer, std::size_t size) override {
      std::size_t readable = node_.bytes.size();
      if (node_.readsFailAfter) {
        if (at_ >= *node_.readsFailAfter) {
          failed_ = true;
          return 0;
        }
        readable = std::min(readable, *node_.readsFailAfter);
      }
      // min(readable, at_) keeps the subtraction from wrapping if the node's bytes shrank after
      // earlier reads.
      const std::size_t count = std::min(size, readable - std::min(readable, at_));
      node_.bytes.copy(buffer, count, at_);
      at_ += count;
      return count;
    }
    bool failed() const override { return failed_; }
    std::optional<FileIdentity> identity() const override { return identityOf(node_); }
    // Logged as "close <path>"; ConvertsAndChimes expects the capture list to be closed after the
    // batch list's new file is created and before that file is finished.
    void close() override { platform_.step("close " + path_); }

   private:
    FakePlatform& platform_;
    Node& node_;
    std::string path_;
    std::size_t at_ = 0;
    bool failed_ = false;
  };

  // The file createNewFile makes under a temporary name beside the batch list. Its bytes go
  // straight into its node, and takePlace moves that node to the final name.
  class NewFakeFile : public NewFile {
   public:
    NewFakeFile(FakePlatform& platform, Node& folder, std::string name, Node& node,
                std::string path)
        : platform_(platform),
          folder_(folder),
          name_(std::move(name)),
          node_(node),
          path_(std::move(path)) {}
    ~NewFakeFile() override {
      // A new file dropped without being placed leaves nothing: its temporary entry is erased, but
      // only while the entry still holds this node, so something another step put at that name is
      // kept.
      if (!placed_ && folder_.find(name_) == &node_) folder_.erase(name_);
    }
    bool write(const char* data, std::size_t size) override {
      if (platform_.failWrites) {
        // Only the first reason is kept, and finish reports it.
        if (reason_.empty()) reason_ = "disk full";
        return false;
      }
      node_.bytes.append(data, size);
      return true;
    }
    RefusalOrDone finish() override {
      // Logged before the reason is read, so a trigger on "finish t.txt" runs after every write
      // and before the placing.
      platform_.step("finish " + path_);
      // A failed write's reason takes precedence over the close failure.
      if (platform_.failClose && reason_.empty()) reason_ = "close failed";
      if (reason_.empty()) return std::nullopt;
      return Refusal{.reason = reason_};
    }
    std::optional<FileIdentity> identity() const override { return identityOf(node_); }

    // Takes the entry `name` of its folder, whatever stands there.
    void takePlace(const std::string& name) {
      // Erases the temporary name, then puts the node at `name`, repointing whatever entry stood
      // there; putInPlace checks first that nothing stands there, replace does not.
      folder_.erase(name_);
      folder_.put(name, &node_);
      placed_ = true;
    }

   private:
    FakePlatform& platform_;
    Node& folder_;
    std::string name_;
    Node& node_;
    std::string path_;
    std::string reason_;
    bool placed_ = false;
  };

  class FakeFolder : public Folder {
   public:
    FakeFolder(FakePlatform& platform, Node& node, std::string path)
        : platform_(platform), node_(node), path_(std::move(path)) {}

    std::optional<FileIdentity> identity() const override { return identityOf(node_); }

    Refusable<std::vector<FolderEntry>> list() override {
      // Logged as "list ." for the current folder. Entries come in the order they were put, not
      // sorted, so any byte order in the walk comes from the run itself.
      platform_.step("list " + (path_.empty() ? std::string(".") : path_));
      if (node_.listingRefused) return Refusal{.reason = "Permission denied"};
      std::vector<FolderEntry> entries;
      for (const auto& [name, node] : node_.entries) {
        entries.push_back(
            {.name = name, .kind = node->kind, .exactName = !node_.inexactNames.contains(name)});
      }
      return entries;
    }

    Refusable<Standing> lookAt(const std::string& name) override {
      // Looks the entry up without following links, so a link at the batch list path reports
      // Kind::link even when it leads to a file. A set refusesLooks is returned as the whole
      // answer.
      platform_.step("look " + pathOf(name));
      if (node_.refusesLooks) return *node_.refusesLooks;
      const Node* node = node_.find(name);
      if (node == nullptr) return Standing{};
      return Standing{.kind = node->kind, .identity = identityOf(*node)};
    }

    Refusable<std::unique_ptr<Folder>> openSubfolder(const FolderEntry& entry) override {
      const std::string& name = entry.name;
      // The entry is looked up on entering, not taken from the listing, so a subfolder removed or
      // turned into a file or a link since the listing yields an empty pointer and is passed over;
      // a link is never entered.
      platform_.step("enter " + pathOf(name));
      Node* node = node_.find(name);
      if (node == nullptr || node->kind != Kind::folder) return std::unique_ptr<Folder>();
      // Checked only once the entry is found to be a folder.
      if (node->openingRefused) return Refusal{.reason = "Permission denied"};
      return std::unique_ptr<Folder>(new FakeFolder(platform_, *node, pathOf(name)));
    }

    Refusable<std::unique_ptr<ReadableFile>> openCaptureList(const std::string& name) override {
      // Logged before the lookup, so a trigger on "open arc/zz.cbl" can swap the entry first.
      platform_.step("open " + pathOf(name));
      Node* node = node_.find(name);
      // A link or other entry found here is refused as not a file, without being followed; a
      // missing entry falls through to openFile and its "No such file or directory".
      if (node != nullptr && node->kind != Kind::file) {
        return Refusal{.reason = "is not a file", .bySystem = false};
      }
      return platform_.openFile(node, pathOf(name));
    }

    Refusable<std::unique_ptr<NewFile>> createNewFile(const std::string& name) override {
      // Logged with the batch list's path, not the temporary name.
      platform_.step("create " + pathOf(name));
      if (node_.refusesNewFiles) return *node_.refusesNewFiles;
      // The temporary name is the batch list's name plus ".cap2batch-new", with "-" added until it
      // is free: with "t.txt.cap2batch-new" taken, the file gets "t.txt.cap2batch-new-".
      std::string newName = name + ".cap2batch-new";
      while (node_.find(newName) != nullptr) newName += "-";
      Node& node = platform_.make(Kind::file);
      node_.put(newName, &node);
      return std::unique_ptr<NewFile>(
          new NewFakeFile(platform_, node_, std::move(newName), node, pathOf(name)));
    }

    Refusable<Renamed> renameWithoutReplacing(const std::string& from,
                                              const std::string& to) override {
      // Logged as "rename t.txt t.txt.bak" before any check, so a trigger can remove or replace
      // either name first.
      platform_.step("rename " + pathOf(from) + " " + pathOf(to));
      Node* node = node_.find(from);
      // Checks in order: a missing source gives oldNameGone, a file held by another program a
      // refusal, a taken target newNameTaken; only then is the entry moved.
      if (node == nullptr) return Renamed::oldNameGone;
      if (node->heldByAnotherProgram) return Refusal{.reason = "Permission denied"};
      if (node_.find(to) != nullptr) return Renamed::newNameTaken;
      node_.erase(from);
      node_.put(to, node);
      return Renamed::moved;
    }

    Refusable<Renamed> putInPlace(NewFile& file, const std::string& name) override {
      platform_.step("place " + pathOf(name));
      if (node_.refusesPlacing) return *node_.refusesPlacing;
      // Anything at the name, even a file another run has just put there, makes this report
      // newNameTaken instead of overwriting it.
      if (node_.find(name) != nullptr) return Renamed::newNameTaken;
      static_cast<NewFakeFile&>(file).takePlace(name);
      return Renamed::moved;
    }

    RefusalOrDone replace(NewFile& file, const std::string& name) override {
      // Overwrites whatever stands at the name in one step; only a read-only file and a folder are
      // refused.
      platform_.step("replace " + pathOf(name));
      if (const Node* old = node_.find(name)) {
        if (old->readOnly) return Refusal{.reason = "Permission denied"};
        if (old->kind == Kind::folder) return Refusal{.reason = "Is a directory"};
      }
      static_cast<NewFakeFile&>(file).takePlace(name);
      return std::nullopt;
    }

   private:
    // Joined with the platform's syntax: under POSIX, "sub" and "t.txt" give "sub/t.txt", and the
    // empty path of the current folder gives "t.txt".
    std::string pathOf(const std::string& name) const {
      return pathInFolder(path_, name, platform_.syntax);
    }

    FakePlatform& platform_;
    Node& node_;
    std::string path_;
  };

  // The volume is always 1, so identity comes down to the node's index.
  static FileIdentity identityOf(const Node& node) { return {.volume = 1, .index = node.index}; }

  // Logs the step, then lets whatever was to happen just before it happen.
  void step(const std::string& what) {
    // Logged first, so a trigger's action and any bad_alloc come after the step is in the log and
    // before the seam call does its work.
    log.push_back(what);
    // By index: an action may add triggers.
    for (std::size_t at = 0; at < triggers_.size(); ++at) {
      if (triggers_[at].step == what && (triggers_[at].everyTime || !triggers_[at].done)) {
        triggers_[at].done = true;
        // Copied before it runs: an action that adds a trigger may grow triggers_ and move the
        // element being called.
        const std::function<void()> action = triggers_[at].action;
        action();
      }
    }
    // The step is already logged and its triggers have run; the throw then stops the seam call
    // before its work. Clearing first makes it happen only once.
    if (!outOfMemoryAt.empty() && what == outOfMemoryAt) {
      outOfMemoryAt.clear();
      throw std::bad_alloc();
    }
  }

  Refusable<std::unique_ptr<ReadableFile>> openFile(Node* node, const std::string& path) {
    // Checked in this order: nothing there, a folder, then any other kind that is not a file, such
    // as a FIFO or a link reached without resolving.
    if (node == nullptr) return Refusal{.reason = "No such file or directory"};
    if (node->kind == Kind::folder) return Refusal{.reason = "Is a directory"};
    if (node->kind != Kind::file) return Refusal{.reason = "is not a file", .bySystem = false};
    return std::unique_ptr<ReadableFile>(new File(*this, *node, path));
  }

  Node& make(Kind kind) {
    // A deque keeps earlier nodes in place as new ones are added, so the pointers in entries and
    // the references in File and FakeFolder stay valid.
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    // The first node made gets 2 and the next 3, and none equals the root's 0.
    node.index = nodes_.size() + 1;
    return node;
  }

  // The folder that holds `path` (made when missing), and its last name.
  Node& parentOf(const std::string& path, std::string& name) {
    // Splits only on '/' and makes each missing folder on the way; links are not followed. For
    // "a/b/c.txt" it walks a, then b, and leaves "c.txt" in `name`; for "t.txt" it returns the
    // root; for a path ending in '/', `name` is empty.
    Node* folder = &root_;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos;
         start = slash + 1) {
      const std::string part = path.substr(start, slash - start);
      Node* next = folder->find(part);
      if (next == nullptr) {
        next = &make(Kind::folder);
        folder->put(part, next);
      }
      folder = next;
    }
    name = path.substr(start);
    return *folder;
  }
  void place(const std::string& path, Node& node) {
    std::string name;
    parentOf(path, name).put(name, &node);
  }
  Node* find(const std::string& path) {
    std::string name;
    return parentOf(path, name).find(name);
  }

  // The names of `path` as this system separates them.
  std::vector<std::string> namesOf(const std::string& path) const {
    // Splits by this platform's syntax: under Windows, "D:\archive\a.cbl" gives "D:", "archive",
    // "a.cbl", so it reaches the folder a test arranged as "D:/archive"; under POSIX, "arc\a.txt"
    // stays one name. Empty names are skipped, so a doubled or leading separator adds nothing.
    std::vector<std::string> names;
    std::size_t at = 0;
    // A drive prefix is kept as one name, so a bare "D:" resolves to the arranged folder "D:".
    if (syntax == PathSyntax::windows && path.size() >= 2 && path[1] == ':') {
      names.push_back(path.substr(0, 2));
      at = 2;
    }
    std::string name;
    for (; at < path.size(); ++at) {
      if (path[at] == '/' || (syntax == PathSyntax::windows && path[at] == '\\')) {
        if (!name.empty()) names.push_back(std::move(name));
        name.clear();
      } else {
        name += path[at];
      }
    }
    if (!name.empty()) names.push_back(std::move(name));
    return names;
  }

  // What `path` leads to, links followed.
  Node* resolve(const std::string& path) {
    // Keeps the folders walked as a stack and the names still to go as a queue; "." is skipped and
    // ".." pops, but never past the root.
    std::vector<Node*> way = {&root_};
    std::deque<std::string> left;
    for (std::string& name : namesOf(path)) left.push_back(std::move(name));
    for (int links = 0; !left.empty();) {
      const std::string name = std::move(left.front());
      left.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        if (way.size() > 1) way.pop_back();
        continue;
      }
      // A name after a file or another non-folder leads nowhere.
      if (way.back()->kind != Kind::folder) return nullptr;
      Node* next = way.back()->find(name);
      if (next == nullptr) return nullptr;
      if (next->kind != Kind::link) {
        way.push_back(next);
        continue;
      }
      // More than 40 links followed on one path counts as a loop and gives nothing.
      if (++links > 40) return nullptr;
      // The target's names go to the front of the queue while the stack still ends at the link's
      // folder, so the target is read from there: "arc/s" linking to "../outside" leads to
      // "outside".
      const std::vector<std::string> target = namesOf(next->target);
      left.insert(left.begin(), target.begin(), target.end());
    }
    return way.back();
  }

  // Records files, links and other entries by their '/' paths; a folder shows only through what it
  // holds, so an empty folder leaves no entry in the snapshot.
  static void addToSnapshot(const Node& folder, const std::string& path,
                            std::vector<const Node*>& way, Files& files) {
    if (std::ranges::find(way, &folder) != way.end()) return;  // a folder mounted below itself
    way.push_back(&folder);
    for (const auto& [name, node] : folder.entries) {
      const std::string entryPath = path.empty() ? name : path + "/" + name;
      switch (node->kind) {
        case Kind::file:
          files[entryPath] = node->bytes;
          break;
        case Kind::folder:
          addToSnapshot(*node, entryPath, way, files);
          break;
        case Kind::link:
          files[entryPath] = "-> " + node->target;
          break;
        default:
          files[entryPath] = "(other)";
          break;
      }
    }
    way.pop_back();
  }

  // Bound by standardError_, whose writes therefore never fail.
  static constexpr bool kNeverFails = false;
  // Owns every node but the root; nothing is ever erased from it.
  std::deque<Node> nodes_;
  Node root_;
  std::vector<Trigger> triggers_;
  // Binds the flag by reference, so setting failStandardOutput later still applies; both members
  // it refers to are declared above it.
  Capture standardOutput_{standardOutputBytes, failStandardOutput};
  Capture standardError_{standardErrorBytes, kNeverFails};
};

// Puts "cap2batch" in front as the program name, so {"t.cbl"} gives argc 2, and returns
// runCommand's status.
int run(FakePlatform& platform, std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "cap2batch");
  return runCommand(static_cast<int>(arguments.size()), arguments.data(), platform);
}

// Both come from the worked example: a capture list, and the row its batch list holds for the stem
// "tape01".
const std::string& kClipLine = worked_example::kCaptureList;
// kRow begins with the six bytes of "tape01", which rowOf swaps for another stem: rowOf("t") is
// "t" followed by kRow from its seventh byte.
const std::string& kRow = worked_example::kRow;

// The row of the worked example in the batch list of the list `stem`.
std::string rowOf(const std::string& stem) { return stem + kRow.substr(6); }

// The log fixes the order: the batch list path is looked at before its new file is made, the
// capture list is closed before the new file is finished, and the chime comes only after the new
// file is in place.
TEST(RunCommandTest, ConvertsAndChimesAfterTheBatchListIsInPlace) {
  FakePlatform platform;
  platform.file("tape01.cbl", kClipLine);
  EXPECT_EQ(0, run(platform, {"tape01.cbl"}));
  const Files after = {{"tape01.cbl", kClipLine}, {"tape01.txt", kRow}};
  EXPECT_EQ(after, platform.snapshot());
  EXPECT_EQ("IN:tape01.cbl\r\nOUT:tape01.txt\r\n", platform.standardOutputBytes);
  // listName is shared across runs; this run is expected to leave it at the list's stem.
  EXPECT_EQ("tape01", listName);
  const std::vector<std::string> expected = {
      "argument tape01.cbl", "open tape01.cbl",   "folder .",
      "look tape01.txt",     "create tape01.txt", "close tape01.cbl",
      "finish tape01.txt",   "place tape01.txt",  "chime"};
  EXPECT_EQ(expected, platform.log);
}

TEST(RunCommandTest, NoRowNoChime) {
  // Three lists that give no row: an empty one, a comment alone, and a clip line after the byte
  // 0x1A. Each still gets an empty batch list and status 0, but the last step is the placing, so
  // there is no chime.
  for (const std::string captureList : {"", "; comment\r\n",
                                        "\x1a"
                                        "1 a b c d\r\n"}) {
    FakePlatform platform;
    platform.file("tape01.cbl", captureList);
    EXPECT_EQ(0, run(platform, {"tape01.cbl"}));
    const Files after = {{"tape01.cbl", captureList}, {"tape01.txt", ""}};
    EXPECT_EQ(after, platform.snapshot());
    EXPECT_EQ("place tape01.txt", platform.log.back());
  }
}

TEST(RunCommandTest, ListSavedAsUnicodeIsConvertedBeforeAnythingIsTouched) {
  // The fake system's text is Latin-1. A list with a byte-order mark is read
  // and converted whole before its new file is made; one that cannot be
  // converted leaves the batch list and its backup as they were.
  const std::string rowE9 = "t\ta\tb\t\xE9\r\n";
  struct Case {
    const char* name;
    std::string captureList;
    std::optional<std::string> batchList;  // nothing: -1, nothing touched
    std::optional<std::size_t> readsFailAfter = std::nullopt;
    // For a list that fails: every step the run took, and the reason.
    std::vector<std::string> steps = {};
    std::string reason = {};
  };
  // The UTF-16 literal holds zero bytes, so its length is given: 2 bytes of mark and 9 two-byte
  // units make 20.
  const Case cases[] = {
      {"UTF-8",
       "\xEF\xBB\xBF"
       "1 a b c \xC3\xA9.avi\r\n",
       rowE9},
      {"UTF-16 LE",
       std::string("\xFF\xFE"
                   "1\0 \0a\0 \0b\0 \0c\0 \0\xE9\0\n\0",
                   20),
       rowE9},
      {"a mark cut short is bytes like any other",
       "\xEF\xBB"
       "1 a b c \xC3\xA9.avi\r\n",
       "t\ta\tb\t\xC3\xA9\r\n"},
      {"a character outside the system's text",
       "\xEF\xBB\xBF"
       "1 a b c \xC4\x81.avi\r\n",
       std::nullopt,
       std::nullopt,
       {"argument t.cbl", "open t.cbl", "folder .", "look t.txt", "convert"},
       // The platform says why its text cannot hold the list.
       "no such character in Latin-1"},
      {"a read error",
       "\xEF\xBB\xBF"
       "1 a b c x.avi\r\n",
       std::nullopt,
       8,
       {"argument t.cbl", "open t.cbl", "folder .", "look t.txt"},
       "not all of it could be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speakUnix();
    // In the read error case, the cap of 8 lets the 3-byte mark and "1 a b" through; its steps
    // then end at the look, with no "convert", because the whole list is read before it is
    // converted.
    platform.file("t.cbl", c.captureList).readsFailAfter = c.readsFailAfter;
    platform.file("t.txt", "previous");
    platform.file("t.txt.bak", "backup");
    // Taken after arranging, so a failing case must leave t.txt and t.txt.bak byte for byte as
    // they were.
    const Files before = platform.snapshot();

    const int status = run(platform, {"t.cbl"});

    // A failing list ends with kUnix.failedStatus, its steps stop before any "create", and its
    // reason follows "cap2batch: t.cbl: ".
    if (!c.batchList) {
      EXPECT_EQ(kUnix.failedStatus, status);
      EXPECT_EQ(before, platform.snapshot());
      EXPECT_EQ(c.steps, platform.log);
      EXPECT_EQ("cap2batch: t.cbl: " + c.reason + "\n", platform.standardErrorBytes);
      continue;
    }
    EXPECT_EQ(0, status);
    Files after = before;
    // On success only t.txt changes; the existing backup "backup" is kept as it was.
    after["t.txt"] = *c.batchList;
    EXPECT_EQ(after, platform.snapshot());
  }
}

TEST(RunCommandTest, NoArgument) {
  FakePlatform platform;
  // listName is shared with the other tests; it is cleared here so that the check below shows this
  // run set nothing.
  listName = "";
  // -2 is kWindowed.noListStatus, and an empty log shows that nothing was looked at.
  EXPECT_EQ(-2, run(platform, {}));
  EXPECT_TRUE(platform.log.empty());
  EXPECT_EQ("", platform.standardOutputBytes);
  EXPECT_EQ("", listName);
}

TEST(RunCommandTest, BackupCases) {
  struct Case {
    Files before;
    Files after;
  };
  // Without a backup, the previous batch list becomes the backup; with one, the backup is kept and
  // the previous batch list is overwritten.
  const Case cases[] = {
      {{{"t.cbl", kClipLine}}, {{"t.cbl", kClipLine}, {"t.txt", rowOf("t")}}},
      {{{"t.cbl", kClipLine}, {"t.txt", "old"}},
       {{"t.cbl", kClipLine}, {"t.txt", rowOf("t")}, {"t.txt.bak", "old"}}},
      {{{"t.cbl", kClipLine}, {"t.txt", "old"}, {"t.txt.bak", "older"}},
       {{"t.cbl", kClipLine}, {"t.txt", rowOf("t")}, {"t.txt.bak", "older"}}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    for (const auto& [path, bytes] : c.before) platform.file(path, bytes);
    EXPECT_EQ(0, run(platform, {"t.cbl"}));
    EXPECT_EQ(c.after, platform.snapshot());
  }
}

TEST(RunCommandTest, FailuresEndWithMinusOneAndChangeNothing) {
  // Whatever fails before the new file is complete leaves the batch list and
  // its backup byte for byte as they were, and nothing of the new file.
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
  };
  // "missing capture list" arranges nothing, so t.cbl does not exist.
  const Case cases[] = {
      {"missing capture list", [](FakePlatform&) {}},
      {"read error after the first line",
       [](FakePlatform& p) {
         // Reads fail right after the first full clip line.
         p.file("t.cbl", kClipLine + kClipLine).readsFailAfter = kClipLine.size();
       }},
      {"full disk",
       [](FakePlatform& p) {
         p.file("t.cbl", kClipLine);
         p.failWrites = true;
       }},
      {"close fails",
       [](FakePlatform& p) {
         p.file("t.cbl", kClipLine);
         p.failClose = true;
       }},
      {"a folder that takes no new file",
       [](FakePlatform& p) {
         p.file("t.cbl", kClipLine);
         p.at("").refusesNewFiles = Refusal{.reason = "Permission denied"};
       }},
  };
  // Each fault is tried with no earlier files, with a previous batch list, and with a previous
  // batch list and its backup.
  const Files starts[] = {{}, {{"t.txt", "old"}}, {{"t.txt", "old"}, {"t.txt.bak", "older"}}};
  for (const Case& c : cases) {
    for (const Files& start : starts) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(start.size()) + " earlier files");
      FakePlatform platform;
      for (const auto& [path, bytes] : start) platform.file(path, bytes);
      c.arrange(platform);
      const Files before = platform.snapshot();
      EXPECT_EQ(-1, run(platform, {"t.cbl"}));
      EXPECT_EQ(before, platform.snapshot());
      EXPECT_EQ(0u, platform.count("chime"));
      // The echo is written even though the list fails.
      EXPECT_EQ("IN:t.cbl\r\nOUT:t.txt\r\n", platform.standardOutputBytes);
      EXPECT_EQ("", platform.standardErrorBytes) << "the Windows program says nothing";
    }
  }
}

TEST(RunCommandTest, OnlyAFileOrNothingAtTheBatchListPath) {
  // A folder, a FIFO, a device, NUL.txt or a link there, even one to a
  // file: the run ends at the first look, so nothing is read, made or moved.
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
  };
  // A link is refused even when it leads to a file, since the look does not follow it.
  const Case cases[] = {
      {"a folder", [](FakePlatform& p) { p.folder("t.txt"); }},
      {"a FIFO or a device", [](FakePlatform& p) { p.other("t.txt"); }},
      {"a link to a file",
       [](FakePlatform& p) {
         p.file("elsewhere.txt", "elsewhere");
         p.link("t.txt", "elsewhere.txt");
       }},
      {"a link that leads nowhere", [](FakePlatform& p) { p.link("t.txt", "gone.txt"); }},
  };
  for (const Case& c : cases) {
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (backup ? ", a backup" : ""));
      FakePlatform platform;
      platform.file("t.cbl", kClipLine);
      c.arrange(platform);
      if (backup) platform.file("t.txt.bak", "older");
      const Files before = platform.snapshot();
      EXPECT_EQ(-1, run(platform, {"t.cbl"}));
      EXPECT_EQ(before, platform.snapshot());
      // The run stops at its first look at the batch list path.
      const std::vector<std::string> expected = {"argument t.cbl", "open t.cbl", "folder .",
                                                 "look t.txt"};
      EXPECT_EQ(expected, platform.log);
    }
  }
}

TEST(RunCommandTest, CaptureListNamedLikeItsBatchListIsLeftAlone) {
  for (const char* input : {"list.txt", "LIST.TXT"}) {
    FakePlatform platform;
    platform.file("list.txt", kClipLine);
    // The fake compares names exactly, so each letter case the run may use is made another name of
    // one node: outputPathFor("LIST.TXT") gives "LIST.txt", and the look there finds the capture
    // list's own identity.
    platform.secondName("LIST.TXT", "list.txt");
    platform.secondName("LIST.txt", "list.txt");
    const Files before = platform.snapshot();
    EXPECT_EQ(-1, run(platform, {input})) << input;
    EXPECT_EQ(before, platform.snapshot()) << input;
    EXPECT_EQ("look " + outputPathFor(input), platform.log.back()) << "nothing after the look";
  }
}

TEST(RunCommandTest, EmptyArgument) {
  FakePlatform platform;
  // The empty argument is echoed with the batch list path ".txt" and fails with -1, as
  // lookAtArgument treats it as nothing there.
  EXPECT_EQ(-1, run(platform, {""}));
  EXPECT_EQ("IN:\r\nOUT:.txt\r\n", platform.standardOutputBytes);
  EXPECT_TRUE(platform.snapshot().empty());
}

TEST(RunCommandTest, EachListRunsWholeInTurnAndOneChimeEndsTheRun) {
  // A previous batch list is moved aside only once the new one is complete,
  // and only when a look then still finds it.
  FakePlatform platform;
  platform.file("a.cbl", kClipLine);
  platform.file("b.cbl", "; no clip yet\r\n");
  platform.file("b.txt", "old");
  platform.file("c.cbl", kClipLine);
  // b.cbl has a previous batch list, so after its new file is finished "look b.txt" runs again
  // before the rename to the backup; a.cbl and c.cbl have none and go straight from finish to
  // place. One chime ends the run.
  EXPECT_EQ(0, run(platform, {"a.cbl", "b.cbl", "c.cbl"}));
  const std::vector<std::string> expected = {"argument a.cbl",
                                             "open a.cbl",
                                             "folder .",
                                             "look a.txt",
                                             "create a.txt",
                                             "close a.cbl",
                                             "finish a.txt",
                                             "place a.txt",
                                             "argument b.cbl",
                                             "open b.cbl",
                                             "folder .",
                                             "look b.txt",
                                             "create b.txt",
                                             "close b.cbl",
                                             "finish b.txt",
                                             "look b.txt",
                                             "rename b.txt b.txt.bak",
                                             "place b.txt",
                                             "argument c.cbl",
                                             "open c.cbl",
                                             "folder .",
                                             "look c.txt",
                                             "create c.txt",
                                             "close c.cbl",
                                             "finish c.txt",
                                             "place c.txt",
                                             "chime"};
  EXPECT_EQ(expected, platform.log);
  // b.txt is empty, as b.cbl holds only a comment.
  const Files after = {{"a.cbl", kClipLine}, {"a.txt", rowOf("a")}, {"b.cbl", "; no clip yet\r\n"},
                       {"b.txt", ""},        {"b.txt.bak", "old"},  {"c.cbl", kClipLine},
                       {"c.txt", rowOf("c")}};
  EXPECT_EQ(after, platform.snapshot());
  EXPECT_EQ("IN:a.cbl\r\nOUT:a.txt\r\nIN:b.cbl\r\nOUT:b.txt\r\nIN:c.cbl\r\nOUT:c.txt\r\n",
            platform.standardOutputBytes);
}

TEST(RunCommandTest, ListThatFailsLeavesTheOthersConvertedAndNoChime) {
  // A fault in the middle list must not spill into the next one, and leaves
  // nothing of its own batch list.
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
  };
  // "missing" arranges nothing, so b.cbl is not there.
  const Case cases[] = {
      {"missing", [](FakePlatform&) {}},
      {"a folder at its batch list path",
       [](FakePlatform& p) {
         p.file("b.cbl", kClipLine);
         // Makes b.txt a folder holding the empty folder "inside"; neither shows in the snapshot.
         p.folder("b.txt/inside");
       }},
      {"something other than a file at its batch list path",
       [](FakePlatform& p) {
         p.file("b.cbl", kClipLine);
         p.other("b.txt");
       }},
      {"its own batch list",
       [](FakePlatform& p) {
         p.file("b.cbl", kClipLine);
         // b.txt is then another name of b.cbl, so the list would write over itself.
         p.secondName("b.txt", "b.cbl");
       }},
      {"a read error after its first line",
       [](FakePlatform& p) {
         p.file("b.cbl", kClipLine + kClipLine).readsFailAfter = kClipLine.size();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.file("a.cbl", kClipLine);
    platform.file("c.cbl", kClipLine);
    c.arrange(platform);
    // The arranged tree plus the rows of a.txt and c.txt is all that may be there afterwards.
    Files expected = platform.snapshot();
    expected["a.txt"] = rowOf("a");
    expected["c.txt"] = rowOf("c");
    EXPECT_EQ(-1, run(platform, {"a.cbl", "b.cbl", "c.cbl"}));
    EXPECT_EQ(expected, platform.snapshot());
    EXPECT_EQ(0u, platform.count("chime"));
  }
}

TEST(RunCommandTest, BatchListIsWrittenOnceInARun) {
  // Lists that share a batch list: the first one's rows stay, and the later
  // one ends with -1 after its look at the batch list, touching nothing.
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    Files before;  // beside list.cbl and list.cap
    std::map<std::string, std::string> secondNames;
    Files after;  // beside them
    // Another name of the batch list the first list makes (another letter
    // case, a hard link), and the later list's batch list.
    const char* laterName = nullptr;
  };
  // Both lists share the stem "list", so both map to list.txt.
  const std::string row = rowOf("list");
  const Case cases[] = {
      {"two stems, no batch list yet", {"list.cbl", "list.cap"}, {}, {}, {{"list.txt", row}}},
      {"two stems, a previous batch list",
       {"list.cbl", "list.cap"},
       {{"list.txt", "previous"}},
       {},
       {{"list.txt", row}, {"list.txt.bak", "previous"}}},
      {"two stems, a previous batch list and its backup",
       {"list.cbl", "list.cap"},
       {{"list.txt", "previous"}, {"list.txt.bak", "older"}},
       {},
       {{"list.txt", row}, {"list.txt.bak", "older"}}},
      {"one list named twice",
       {"list.cbl", "list.cbl"},
       {{"list.txt", "previous"}},
       {},
       {{"list.txt", row}, {"list.txt.bak", "previous"}}},
      {"another letter case of one batch list",
       {"list.cbl", "LIST.CAP"},
       {{"list.txt", "previous"}},
       {{"LIST.CAP", "list.cap"}},
       {{"list.txt", row}, {"list.txt.bak", "previous"}},
       "LIST.txt"},
      {"a second name of the earlier batch list",
       {"list.cbl", "other.cbl"},
       {{"other.cbl", kClipLine}},
       {},
       {{"list.txt", row}, {"other.cbl", kClipLine}},
       "other.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    for (const auto& [path, bytes] : c.before) platform.file(path, bytes);
    platform.file("list.cbl", kClipLine);
    const std::string otherList = "1 00:00:00:00 00:00:00:01 x D:\\other.avi\r\n";
    // Its clip line gives a different row, so list.txt holding `row` shows the first list's rows
    // stayed.
    platform.file("list.cap", otherList);
    for (const auto& [path, existing] : c.secondNames) platform.secondName(path, existing);
    const std::string second = c.arguments[1];
    // The earlier batch list's second name is there once it is in place.
    if (c.laterName) {
      // Fires at the later list's first step, after the first list's batch list is in place, and
      // makes laterName another name of it, so the later list's look meets an identity this run
      // wrote.
      platform.when("argument " + second,
                    [&platform, &c] { platform.secondName(c.laterName, "list.txt"); });
    }
    // -1 under the Windows conventions for the later list's refusal.
    EXPECT_EQ(-1, run(platform, c.arguments));
    Files expected = c.after;
    expected["list.cbl"] = kClipLine;
    expected["list.cap"] = otherList;
    // A second name shows in the snapshot with its node's bytes.
    for (const auto& [path, existing] : c.secondNames) expected[path] = expected[existing];
    if (c.laterName) expected[c.laterName] = row;
    EXPECT_EQ(expected, platform.snapshot());
    EXPECT_EQ("look " + outputPathFor(second), platform.log.back()) << "nothing else was done";
  }
}

TEST(RunCommandTest, OptionsStandOnlyBeforeTheFirstList) {
  struct Case {
    std::vector<const char*> arguments;
    int status;
    std::string standardOutputStart;
    std::vector<std::string> converted;  // the capture lists that gave a batch list
  };
  const std::string version = "cap2batch " CAP2BATCH_VERSION_TEXT "\r\n";
  // Options count only before the first list and before "--": after t.cbl, "--help" names a list
  // that exists and is converted, while "--version" names a missing list and the run ends with -1.
  // A second "--" is a list name, here a missing one.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: cap2batch [--] CAPTURE-LIST...\r\n", {}},
      {{"--help", "t.cbl"}, 0, "Usage: ", {}},
      {{"--version"}, 0, version, {}},
      {{"--version", "--help"}, 0, version, {}},
      {{"--"}, -2, "", {}},
      {{"--", "--help"}, 0, "IN:--help\r\nOUT:--help.txt\r\n", {"--help"}},
      {{"-x.cbl"}, 0, "IN:-x.cbl\r\nOUT:-x.txt\r\n", {"-x.cbl"}},
      {{"t.cbl", "--help"}, 0, "IN:t.cbl\r\n", {"t.cbl", "--help"}},
      {{"t.cbl", "--version"}, -1, "IN:t.cbl\r\n", {"t.cbl"}},
      {{"--", "--", "t.cbl"}, -1, "IN:--\r\nOUT:--.txt\r\nIN:t.cbl", {"t.cbl"}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    const std::vector<std::string> lists = {"--help", "-x.cbl", "t.cbl"};
    // "--help", "-x.cbl" and "t.cbl" exist as capture lists, so a name taken as a list converts.
    for (const std::string& list : lists) platform.file(list, kClipLine);
    const std::string name = c.arguments.empty() ? "" : c.arguments.front();
    EXPECT_EQ(c.status, run(platform, c.arguments)) << name;
    EXPECT_TRUE(platform.standardOutputBytes.starts_with(c.standardOutputStart))
        << name << ": " << platform.standardOutputBytes;
    const Files after = platform.snapshot();
    std::vector<std::string> converted;
    for (const std::string& list : lists) {
      // A list counts as converted when its batch list path exists afterwards; no .txt file is
      // arranged here.
      if (after.contains(outputPathFor(list))) converted.push_back(list);
    }
    std::vector<std::string> expected(c.converted.begin(), c.converted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, converted) << name;
  }
}

TEST(RunCommandTest, InexactArgumentIsEchoedAndRefusedWhileTheOthersGoOn) {
  // The system could not give the first list's name as it was typed: its
  // bytes name b.cbl, which must not be converted in its place.
  FakePlatform platform;
  platform.file("b.cbl", kClipLine);
  platform.file("c.cbl", kClipLine);
  // inexact holds argument indexes; 1 is "b.cbl", whose bytes name an existing list that is not
  // the one typed.
  const CommandLine commandLine{.arguments = {"cap2batch", "b.cbl", "c.cbl"}, .inexact = {1}};
  EXPECT_EQ(-1, runCommand(commandLine, platform));
  EXPECT_EQ("IN:b.cbl\r\nOUT:b.txt\r\nIN:c.cbl\r\nOUT:c.txt\r\n", platform.standardOutputBytes);
  const Files after = {{"b.cbl", kClipLine}, {"c.cbl", kClipLine}, {"c.txt", rowOf("c")}};
  EXPECT_EQ(after, platform.snapshot());
  // The refusal comes before any platform step, though the echo above is still written.
  EXPECT_EQ("argument c.cbl", platform.log.front()) << "nothing was done for b.cbl";
  EXPECT_EQ(0u, platform.count("chime"));
}

TEST(RunCommandTest, UnixCommandNamesEachListThatFailedWithItsReason) {
  // One line per failed list on standard error, the argument as given; the
  // echo stays as it is, with LF line ends, and the run ends with 1.
  struct Case {
    const char* name;
    std::string argument;
    void (*arrange)(FakePlatform&);
    std::string reason;
    bool inexact = false;
    bool alone = false;  // the fault would hit the lists around it too
  };
  const Case cases[] = {
      {"missing", "t.cbl", [](FakePlatform& p) { p.remove("t.cbl"); }, "No such file or directory"},
      {"its own batch list", "list.txt", [](FakePlatform& p) { p.file("list.txt", kClipLine); },
       "is its own batch list"},
      {"something other than a file at its batch list path", "t.cbl",
       [](FakePlatform& p) { p.other("t.txt"); }, "the batch list path is not a file"},
      {"the batch list cannot be looked at", "sub/t.cbl",
       [](FakePlatform& p) {
         p.file("sub/t.cbl", kClipLine);
         p.at("sub").refusesLooks = Refusal{.reason = "Permission denied"};
       },
       "could not look at the batch list: Permission denied"},
      {"rename refused", "t.cbl",
       [](FakePlatform& p) { p.file("t.txt", "old").heldByAnotherProgram = true; },
       "the previous batch list could not be moved aside: Permission denied"},
      {"creation refused", "sub/t.cbl",
       [](FakePlatform& p) {
         p.file("sub/t.cbl", kClipLine);
         p.at("sub").refusesNewFiles = Refusal{.reason = "Permission denied"};
       },
       "could not create the batch list: Permission denied"},
      {"creation refused for a reason of the platform's own, told whole", "sub/t.cbl",
       [](FakePlatform& p) {
         p.file("sub/t.cbl", kClipLine);
         // With bySystem false, the reason is told without the "could not create the batch list: "
         // prefix.
         p.at("sub").refusesNewFiles = Refusal{.reason = "held by another run", .bySystem = false};
       },
       "held by another run"},
      {"placing refused", "sub/t.cbl",
       [](FakePlatform& p) {
         p.file("sub/t.cbl", kClipLine);
         // A refused placing is told with the same words as a refused creation.
         p.at("sub").refusesPlacing = Refusal{.reason = "Operation not permitted"};
       },
       "could not create the batch list: Operation not permitted"},
      {"a read-only batch list with a backup kept", "t.cbl",
       [](FakePlatform& p) {
         // A read-only previous batch list beside a backup: the one-step replace is refused.
         p.file("t.txt", "old").readOnly = true;
         p.file("t.txt.bak", "older");
       },
       "could not replace the batch list: Permission denied"},
      {"its batch list already written by this run", "b.cbl",
       [](FakePlatform& p) {
         p.file("b.cbl", kClipLine);
         // Just before b.cbl's first step, b.txt becomes another name of a.txt, which this run has
         // already written.
         p.when("argument b.cbl", [&p] { p.secondName("b.txt", "a.txt"); });
       },
       "the batch list was already written by this run"},
      {"read error", "t.cbl",
       [](FakePlatform& p) {
         // Reads fail right after the first full clip line.
         p.file("t.cbl", kClipLine + kClipLine).readsFailAfter = kClipLine.size();
       },
       "not all of it could be read"},
      {"full disk", "t.cbl", [](FakePlatform& p) { p.failWrites = true; },
       "could not write the batch list: disk full", false, true},
      {"close fails", "t.cbl", [](FakePlatform& p) { p.failClose = true; },
       "could not write the batch list: close failed", false, true},
      {"a name the code page cannot hold", "t.cbl", [](FakePlatform&) {},
       "the code page cannot hold its name", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speakUnix();
    platform.file("a.cbl", kClipLine);
    platform.file("c.cbl", kClipLine);
    platform.file("t.cbl", kClipLine);
    c.arrange(platform);
    CommandLine commandLine{.arguments = {"cap2batch", "a.cbl", c.argument, "c.cbl"}};
    // Writing faults would fail a.cbl and c.cbl too, so those cases run alone.
    if (c.alone) commandLine.arguments = {"cap2batch", c.argument};
    // Index 2 is c.argument's place, after the program name and a.cbl.
    if (c.inexact) commandLine.inexact.insert(2);
    EXPECT_EQ(1, runCommand(commandLine, platform));
    // The echo is written for a failing list as well, with its batch list path.
    const std::string echo = "IN:" + c.argument + "\nOUT:" + outputPathFor(c.argument) + "\n";
    EXPECT_EQ(c.alone ? echo : "IN:a.cbl\nOUT:a.txt\n" + echo + "IN:c.cbl\nOUT:c.txt\n",
              platform.standardOutputBytes);
    EXPECT_EQ("cap2batch: " + c.argument + ": " + c.reason + "\n", platform.standardErrorBytes);
  }
}

TEST(RunCommandTest, UnixCommandPointsAMistypedCommandToItsHelp) {
  // Nothing to convert, or a missing list named like an option, is most
  // likely a mistyped command: the Unix command says where to look. A list
  // after "--" was named as a list on purpose, and the Windows program has
  // nowhere to say anything.
  const std::string tryHelp = "Try 'cap2batch --help' for more information.\n";
  // Appended to the reason line for a missing argument that starts with '-' and comes before any
  // "--"; "-fifo" exists and gets none, and "h" has no dash.
  const std::string hint = " (try 'cap2batch --help' for more information)";
  struct Case {
    const char* name;
    Conventions speaks;
    std::vector<const char*> arguments;
    int status;
    std::string standardError;
  };
  const Case cases[] = {
      {"no argument", kUnix, {}, 2, "cap2batch: no capture list given\n" + tryHelp},
      {"only --", kUnix, {"--"}, 2, "cap2batch: no capture list given\n" + tryHelp},
      {"a missing -h", kUnix, {"-h"}, 1, "cap2batch: -h: No such file or directory" + hint + "\n"},
      {"a missing --verbose among lists",
       kUnix,
       {"t.cbl", "--verbose", "-x.cbl"},
       1,
       "cap2batch: --verbose: No such file or directory" + hint + "\n"},
      {"a missing -h after --",
       kUnix,
       {"--", "-h"},
       1,
       "cap2batch: -h: No such file or directory\n"},
      {"a missing list named without a dash",
       kUnix,
       {"h"},
       1,
       "cap2batch: h: No such file or directory\n"},
      {"a list named with a dash that is there", kUnix, {"-x.cbl"}, 0, ""},
      {"a dash name that is there but no file",
       kUnix,
       {"-fifo"},
       1,
       "cap2batch: -fifo: is not a file\n"},
      {"Windows, no argument", kWindowed, {}, -2, ""},
      {"Windows, a missing -h", kWindowed, {"-h"}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    // Setting speaks alone keeps Windows path syntax, which these arguments do not depend on.
    platform.speaks = c.speaks;
    platform.file("t.cbl", kClipLine);
    platform.file("-x.cbl", kClipLine);
    // Present but not a file, so it fails without the hint.
    platform.other("-fifo");
    EXPECT_EQ(c.status, run(platform, c.arguments));
    EXPECT_EQ(c.standardError, platform.standardErrorBytes);
  }
}

TEST(RunCommandTest, StatusesAndHelpFollowThePlatformsConventions) {
  struct Case {
    const char* name;
    Conventions speaks;
    std::vector<const char*> arguments;
    bool failStandardOutput;
    int status;
  };
  // Under Unix, help or version text that cannot be written ends with 1, but an echo that cannot
  // be written does not fail the run; the Windows program still ends with 0 when its help cannot
  // be written.
  const Case cases[] = {
      {"Unix, no capture list", kUnix, {}, false, 2},
      {"Unix, only --", kUnix, {"--"}, false, 2},
      {"Unix, all converted", kUnix, {"t.cbl"}, false, 0},
      {"Unix, one missing", kUnix, {"t.cbl", "missing.cbl"}, false, 1},
      {"Unix, --help not written", kUnix, {"--help"}, true, 1},
      {"Unix, --version not written", kUnix, {"--version"}, true, 1},
      {"Unix, the echo not written", kUnix, {"t.cbl"}, true, 0},
      {"Windows, no capture list", kWindowed, {}, false, -2},
      {"Windows, one missing", kWindowed, {"t.cbl", "missing.cbl"}, false, -1},
      {"Windows, --help not written", kWindowed, {"--help"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speaks = c.speaks;
    platform.failStandardOutput = c.failStandardOutput;
    platform.file("t.cbl", kClipLine);
    EXPECT_EQ(c.status, run(platform, c.arguments));
    // Standard error stays empty on success, and in every case under the Windows conventions.
    if (c.status == 0 || !c.speaks.reportsFailures) {
      EXPECT_EQ("", platform.standardErrorBytes);
    }
  }
  // The help tells the statuses its callers see, with the platform's line
  // ends, and where a failure is told.
  for (const Conventions& speaks : {kUnix, kWindowed}) {
    FakePlatform platform;
    platform.speaks = speaks;
    EXPECT_EQ(0, run(platform, {"--help"}));
    const std::string& help = platform.standardOutputBytes;
    const std::string failed = std::to_string(speaks.failedStatus);
    const std::string noList = std::to_string(speaks.noListStatus);
    // The help names failedStatus after a space and noListStatus at the start of a line, so each
    // platform's help tells its own numbers.
    EXPECT_NE(std::string::npos, help.find(" " + failed + " when any could not be,")) << help;
    EXPECT_NE(std::string::npos,
              help.find(std::string(speaks.lineEnd) + noList + " without a capture list."))
        << help;
    EXPECT_EQ(speaks.reportsFailures, help.find("standard error") != std::string::npos) << help;
    const auto lineFeeds = std::count(help.begin(), help.end(), '\n');
    const auto carriageReturns = std::count(help.begin(), help.end(), '\r');
    // CR LF help has one CR for each LF; LF help has none.
    EXPECT_EQ(speaks.lineEnd == "\r\n" ? lineFeeds : 0, carriageReturns);
  }
}

// --- Putting the batch list in place ----------------------------------------

TEST(RunCommandTest, PlacementLooksAgainWheneverTheNameChanged) {
  // The complete new file takes the batch list's place: put there when
  // nothing stands there, after the previous batch list was moved aside, or
  // in one step over it when a backup is kept. Another run or user may change
  // the name between any two steps; the run then looks again and chooses
  // again, and ends as if the runs had gone one after the other.
  const std::string ours = rowOf("t");
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
    std::string reason;  // empty: converted
    Files after;         // beside t.cbl
  };
  // Where something appears at "place t.txt", putInPlace finds the name taken and the run looks
  // again. With "theirs" there and no backup, theirs is moved aside into the backup and ours is
  // placed; when the old one was already moved aside, a backup now exists and ours replaces theirs
  // in one step.
  const Case cases[] = {
      {"nothing there", [](FakePlatform&) {}, "", {{"t.txt", ours}}},
      {"a previous batch list",
       [](FakePlatform& p) { p.file("t.txt", "old"); },
       "",
       {{"t.txt", ours}, {"t.txt.bak", "old"}}},
      {"a previous batch list and a backup",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         p.file("t.txt.bak", "older");
       },
       "",
       {{"t.txt", ours}, {"t.txt.bak", "older"}}},
      {"another run puts its batch list there after the look",
       [](FakePlatform& p) { p.when("place t.txt", [&p] { p.file("t.txt", "theirs"); }); },
       "",
       {{"t.txt", ours}, {"t.txt.bak", "theirs"}}},
      {"another run puts its batch list there after the move aside",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         p.when("place t.txt", [&p] { p.file("t.txt", "theirs"); });
       },
       "",
       {{"t.txt", ours}, {"t.txt.bak", "old"}}},
      {"another run moves the batch list aside and puts its own there",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         // Another run moves the old one aside itself and puts its own there: the rename finds the
         // backup name taken, the run looks again and, a backup now existing, replaces theirs.
         p.when("rename t.txt t.txt.bak", [&p] {
           p.move("t.txt", "t.txt.bak");
           p.file("t.txt", "theirs");
         });
       },
       "",
       {{"t.txt", ours}, {"t.txt.bak", "old"}}},
      {"the old name is gone when it is moved aside",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         // The old name vanishes just before the rename, which reports oldNameGone; the run looks
         // again, finds nothing and places ours.
         p.when("rename t.txt t.txt.bak", [&p] { p.remove("t.txt"); });
       },
       "",
       {{"t.txt", ours}}},
      {"a backup appears before the move aside",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         // A backup appears just before the rename, which reports the name taken; the run looks
         // again and replaces the old batch list in one step, keeping theirs as the backup.
         p.when("rename t.txt t.txt.bak", [&p] { p.file("t.txt.bak", "theirs"); });
       },
       "",
       {{"t.txt", ours}, {"t.txt.bak", "theirs"}}},
      {"a read-only batch list beside a backup",
       [](FakePlatform& p) {
         // With a backup kept, the run replaces in one step, which a read-only file refuses; both
         // files stay.
         p.file("t.txt", "old").readOnly = true;
         p.file("t.txt.bak", "older");
       },
       "could not replace the batch list: Permission denied",
       {{"t.txt", "old"}, {"t.txt.bak", "older"}}},
      {"a folder at the backup name",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         // The snapshot shows the folder at the backup name only through the file inside it.
         p.file("t.txt.bak/inside", "kept");
       },
       "the previous batch list could not be moved aside: its backup name is taken by something "
       "other than a file",
       {{"t.txt", "old"}, {"t.txt.bak/inside", "kept"}}},
      {"a FIFO at the backup name",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         p.other("t.txt.bak");
       },
       "the previous batch list could not be moved aside: its backup name is taken by something "
       "other than a file",
       {{"t.txt", "old"}, {"t.txt.bak", "(other)"}}},
      {"a link to a file at the backup name",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         p.file("kept.txt", "kept");
         // A link at the backup name is refused like a folder, even though it leads to a file.
         p.link("t.txt.bak", "kept.txt");
       },
       "the previous batch list could not be moved aside: its backup name is taken by something "
       "other than a file",
       {{"t.txt", "old"}, {"kept.txt", "kept"}, {"t.txt.bak", "-> kept.txt"}}},
      {"the backup is another name of the batch list",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         // The backup name holds the same node as the batch list, so moving aside is refused.
         p.secondName("t.txt.bak", "t.txt");
       },
       "the previous batch list could not be moved aside: its backup name is another name of the "
       "same file",
       {{"t.txt", "old"}, {"t.txt.bak", "old"}}},
      {"a folder takes the batch list's place while the rows are written",
       [](FakePlatform& p) {
         p.file("t.txt", "old");
         // Just before the finish, t.txt becomes a folder; the second look refuses it, and the new
         // file, never placed, leaves nothing.
         p.when("finish t.txt", [&p] {
           p.remove("t.txt");
           p.file("t.txt/inside", "kept");
         });
       },
       "the batch list path is not a file",
       {{"t.txt/inside", "kept"}}},
      {"a folder appears after the look",
       [](FakePlatform& p) { p.when("place t.txt", [&p] { p.folder("t.txt"); }); },
       "the batch list path is not a file",
       {}},
      {"a batch list that keeps changing",
       [](FakePlatform& p) {
         // Every look puts a new "theirs" at t.txt and every rename finds it gone, so each look
         // chooses moving aside again and each rename reports the old name gone, until the run
         // gives up; the last rename's removal leaves nothing at t.txt.
         p.when(
             "look t.txt", [&p] { p.file("t.txt", "theirs"); }, true);
         p.when(
             "rename t.txt t.txt.bak", [&p] { p.remove("t.txt"); }, true);
       },
       "the batch list kept changing while it was put in place",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speakUnix();
    platform.file("t.cbl", kClipLine);
    c.arrange(platform);
    Files after = c.after;
    after["t.cbl"] = kClipLine;
    // Under Unix, 0 when converted and 1 with the reason on standard error otherwise.
    EXPECT_EQ(c.reason.empty() ? 0 : 1, run(platform, {"t.cbl"}));
    EXPECT_EQ(c.reason.empty() ? "" : "cap2batch: t.cbl: " + c.reason + "\n",
              platform.standardErrorBytes);
    EXPECT_EQ(after, platform.snapshot());
  }
}

TEST(RunCommandTest, FailureAfterTheMoveAsideLeavesThePreviousBatchListInItsBackup) {
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
  };
  const Case cases[] = {
      {"placing refused",
       [](FakePlatform& p) { p.at("").refusesPlacing = Refusal{.reason = "Input/output error"}; }},
      {"memory runs out", [](FakePlatform& p) { p.outOfMemoryAt = "place t.txt"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.file("t.cbl", kClipLine);
    platform.file("t.txt", "old");
    c.arrange(platform);
    EXPECT_EQ(-1, run(platform, {"t.cbl"}));
    // t.txt is gone: the failure came after the move aside, and nothing of the new file is left.
    const Files after = {{"t.cbl", kClipLine}, {"t.txt.bak", "old"}};
    EXPECT_EQ(after, platform.snapshot());
  }
}

TEST(RunCommandTest, RulesAreAskedOfEveryLookAtTheBatchList) {
  // Before the rows are written, and again when the name changed before the
  // new file could take it: what stands there must be a regular file, not
  // the capture list, and not a batch list this run wrote. Only the second
  // list's batch list is looked at here.
  struct Case {
    const char* name;
    void (*putThere)(FakePlatform&);
    std::string reason;
  };
  const Case cases[] = {
      {"a folder", [](FakePlatform& p) { p.folder("b.txt"); }, "the batch list path is not a file"},
      {"a FIFO", [](FakePlatform& p) { p.other("b.txt"); }, "the batch list path is not a file"},
      {"a link to the capture list", [](FakePlatform& p) { p.link("b.txt", "b.cbl"); },
       "the batch list path is not a file"},
      {"the capture list under a second name",
       [](FakePlatform& p) { p.secondName("b.txt", "b.cbl"); }, "is its own batch list"},
      {"the batch list of an earlier list", [](FakePlatform& p) { p.secondName("b.txt", "a.txt"); },
       "the batch list was already written by this run"},
  };
  for (const Case& c : cases) {
    // Each thing is put there either before the first look, at the argument step, or before the
    // placing, where the taken name forces a second look.
    for (const char* look : {"argument b.cbl", "place b.txt"}) {
      SCOPED_TRACE(std::string(c.name) + " before " + look);
      FakePlatform platform;
      platform.speakUnix();
      platform.file("a.cbl", kClipLine);
      platform.file("b.cbl", kClipLine);
      platform.when(look, [&platform, &c] { c.putThere(platform); });
      EXPECT_EQ(1, run(platform, {"a.cbl", "b.cbl"}));
      EXPECT_EQ("cap2batch: b.cbl: " + c.reason + "\n", platform.standardErrorBytes);
      EXPECT_EQ("look b.txt", platform.log.back()) << "nothing after the look";
      const Files after = platform.snapshot();
      EXPECT_EQ(rowOf("a"), after.at("a.txt"));
      // Neither the temporary "b.txt.cap2batch-new" nor a backup may remain.
      EXPECT_EQ(0, std::ranges::count_if(
                       after, [](const auto& entry) { return entry.first.starts_with("b.txt."); }))
          << "nothing of the new file is left";
    }
  }
}

// --- Folders --------------------------------------------------------------

// The capture lists a run echoed, in order.
std::vector<std::string> echoedLists(const std::string& standardOutput) {
  std::vector<std::string> lists;
  std::istringstream lines(standardOutput);
  for (std::string line; std::getline(lines, line);) {
    // Drops the CR so that CR LF output parses like LF output.
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with("IN:")) lists.push_back(line.substr(3));
  }
  return lists;
}

TEST(RunCommandTest, FolderIsWalkedListsFirstThenSubfoldersInByteOrder) {
  // A listing comes in no order; links, FIFOs, other files and a folder
  // named like a list are never converted.
  FakePlatform platform;
  platform.speakUnix();
  // The expected echo order: a folder's own lists first in byte order, "A.CBL" before "b.cbl" and
  // "c.Cbl", then its subfolders in byte order, each walked the same way: sub1's y.cbl before
  // sub1/deeper, then sub2, then the folder x.cbl.
  const std::vector<std::string> lists = {"archive/A.CBL",
                                          "archive/b.cbl",
                                          "archive/c.Cbl",
                                          "archive/sub1/y.cbl",
                                          "archive/sub1/deeper/x.cbl",
                                          "archive/sub2/z.cbl",
                                          "archive/x.cbl/w.cbl"};
  // Entries are made out of order, so the listing order differs from the expected echo.
  platform.folder("archive/sub2");
  platform.file("archive/notes.txt", kClipLine);
  platform.file("archive/c.Cbl", kClipLine);
  // Links to lists or folders elsewhere, the FIFO fifo.cbl and files not ending in ".cbl" are
  // never converted.
  platform.link("archive/link.cbl", "../elsewhere/never.cbl");
  platform.folder("archive/sub1/deeper");
  platform.file("archive/b.cbl", kClipLine);
  platform.link("archive/linked folder", "../elsewhere");
  platform.other("archive/fifo.cbl");
  platform.file("archive/A.CBL", kClipLine);
  platform.folder("archive/x.cbl");
  platform.file("archive/tape.cbl.bak", kClipLine);
  platform.file("archive/video.avi", kClipLine);
  for (const std::string& list : lists) platform.file(list, kClipLine);
  platform.file("elsewhere/never.cbl", kClipLine);
  Files expected = platform.snapshot();
  for (const std::string& list : lists) {
    // Each list's batch list, beside it, holds the row for its stem.
    expected[outputPathFor(list)] = rowOf(std::string(nameStem(list)));
  }

  EXPECT_EQ(0, run(platform, {"archive"}));
  EXPECT_EQ(lists, echoedLists(platform.standardOutputBytes));
  EXPECT_EQ(expected, platform.snapshot());
  EXPECT_EQ(1u, platform.count("chime"));
  EXPECT_EQ("", platform.standardErrorBytes);
}

TEST(RunCommandTest, FolderOutcomesCountAsTheirListsDo) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    void (*arrange)(FakePlatform&);
    int status;
    std::vector<std::string> echoed;
    std::string standardError;
  };
  const Case cases[] = {
      {"a folder and a list",
       {"archive", "t.cbl"},
       [](FakePlatform& p) { p.file("archive/a.cbl", kClipLine); },
       0,
       {"archive/a.cbl", "t.cbl"},
       ""},
      {"a separator at its end is not doubled",
       {"archive/"},
       [](FakePlatform& p) {
         p.file("archive/sub/b.cbl", kClipLine);
         p.file("archive/a.cbl", kClipLine);
       },
       0,
       {"archive/a.cbl", "archive/sub/b.cbl"},
       ""},
      {"no capture list in it or below",
       {"empty", "t.cbl"},
       [](FakePlatform& p) {
         p.file("empty/notes.txt", "");
         p.folder("empty/sub");
         p.file("t2.cbl", kClipLine);
         // A link named like a list does not count, so "empty" holds no capture list and fails.
         p.link("empty/link.cbl", "../t2.cbl");
       },
       1,
       {"t.cbl"},
       "cap2batch: empty: holds no capture list\n"},
      {"one list fails, the others convert",
       {"archive"},
       [](FakePlatform& p) {
         p.file("archive/c.cbl", kClipLine);
         p.file("archive/b.cbl", kClipLine);
         p.file("archive/a.cbl", kClipLine);
         // b.txt is a FIFO, so only b.cbl fails while a and c still convert.
         p.other("archive/b.txt");
       },
       1,
       {"archive/a.cbl", "archive/b.cbl", "archive/c.cbl"},
       "cap2batch: archive/b.cbl: the batch list path is not a file\n"},
      {"a subfolder that cannot be listed",
       {"archive"},
       [](FakePlatform& p) {
         p.file("archive/later/b.cbl", kClipLine);
         // A subfolder that cannot be listed fails the run, but the walk goes on to "later".
         p.folder("archive/locked").listingRefused = true;
         p.file("archive/a.cbl", kClipLine);
       },
       1,
       {"archive/a.cbl", "archive/later/b.cbl"},
       "cap2batch: archive/locked: Permission denied\n"},
      {"a subfolder that cannot be opened",
       {"archive"},
       [](FakePlatform& p) {
         p.file("archive/later/b.cbl", kClipLine);
         // openingRefused is checked only when the walk enters the folder.
         p.folder("archive/locked").openingRefused = true;
         p.file("archive/a.cbl", kClipLine);
       },
       1,
       {"archive/a.cbl", "archive/later/b.cbl"},
       "cap2batch: archive/locked: Permission denied\n"},
      {"only a subfolder that cannot be read: it may hold lists",
       {"archive"},
       [](FakePlatform& p) { p.folder("archive/locked").listingRefused = true; },
       1,
       {},
       "cap2batch: archive/locked: Permission denied\n"},
      {"the folder named itself cannot be read",
       {"locked"},
       [](FakePlatform& p) { p.folder("locked").listingRefused = true; },
       1,
       {},
       "cap2batch: locked: Permission denied\n"},
      {"a folder mounted below itself is not entered, so the walk never loops",
       {"archive"},
       [](FakePlatform& p) {
         p.file("archive/a.cbl", kClipLine);
         p.file("archive/sub/b.cbl", kClipLine);
         // "up" inside sub is another name of archive; the walk and the snapshot both stop there.
         p.secondName("archive/sub/up", "archive");
       },
       0,
       {"archive/a.cbl", "archive/sub/b.cbl"},
       ""},
      {"names the system cannot give in its text",
       {"archive"},
       [](FakePlatform& p) {
         p.file("archive/?.cbl", kClipLine);
         p.file("archive/?/c.cbl", kClipLine);
         p.file("archive/b.cbl", kClipLine);
         // Names the listing marks inexact: the list "?.cbl" and the list inside folder "?" are
         // echoed but refused, while b.cbl converts.
         p.at("archive").inexactNames = {"?.cbl", "?"};
       },
       1,
       {"archive/?.cbl", "archive/b.cbl", "archive/?/c.cbl"},
       "cap2batch: archive/?.cbl: the code page cannot hold its name\n"
       "cap2batch: archive/?/c.cbl: the code page cannot hold its name\n"},
      {"a folder whose name the system cannot give, without lists, fails nothing",
       {"archive"},
       [](FakePlatform& p) {
         p.file("archive/b.cbl", kClipLine);
         p.file("archive/?/photo.jpg", "");
         p.file("archive/?/deeper/notes.txt", "");
         // The inexact folder holds no capture list, so nothing fails.
         p.at("archive").inexactNames = {"?"};
       },
       0,
       {"archive/b.cbl"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speakUnix();
    platform.file("t.cbl", kClipLine);
    c.arrange(platform);
    EXPECT_EQ(c.status, run(platform, c.arguments));
    EXPECT_EQ(c.echoed, echoedLists(platform.standardOutputBytes));
    EXPECT_EQ(c.standardError, platform.standardErrorBytes);
    const Files after = platform.snapshot();
    for (const std::string& list : c.echoed) {
      // Every echoed list not named on standard error must have its batch list.
      if (c.standardError.find(list + ":") == std::string::npos) {
        EXPECT_TRUE(after.contains(outputPathFor(list))) << list;
      }
    }
    // One chime only when the status is 0.
    EXPECT_EQ(c.status == 0 ? 1u : 0u, platform.count("chime"));
  }
}

TEST(RunCommandTest, WalkNeverLeavesItsTreeWhateverChangesDuringIt) {
  // What was listed is acted on through the folder held open: a subfolder
  // or a list that something else takes the place of after the listing is
  // passed over or fails, and nothing outside the tree is read or written.
  struct Case {
    const char* name;
    const char* step;  // what happens just before this step of the run
    void (*change)(FakePlatform&);
    int status;
    std::string standardError;
  };
  const Case cases[] = {
      {"a subfolder becomes a link to a folder outside", "enter arc/s",
       [](FakePlatform& p) {
         // Just before entering, arc/s becomes a link out of the tree; openSubfolder does not
         // follow it, so it is passed over and the status stays 0.
         p.remove("arc/s");
         p.link("arc/s", "../outside");
       },
       0, ""},
      {"a subfolder is removed", "enter arc/s", [](FakePlatform& p) { p.remove("arc/s"); }, 0, ""},
      {"a subfolder becomes a file", "enter arc/s",
       [](FakePlatform& p) { p.file("arc/s", kClipLine); }, 0, ""},
      {"a list becomes a FIFO", "open arc/zz.cbl", [](FakePlatform& p) { p.other("arc/zz.cbl"); },
       1, "cap2batch: arc/zz.cbl: is not a file\n"},
      {"a list becomes a link to a list outside", "open arc/zz.cbl",
       [](FakePlatform& p) { p.link("arc/zz.cbl", "../outside/secret.cbl"); }, 1,
       "cap2batch: arc/zz.cbl: is not a file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speakUnix();
    platform.file("arc/a.cbl", kClipLine);
    platform.file("arc/zz.cbl", kClipLine);
    platform.file("arc/s/b.cbl", kClipLine);
    platform.file("outside/secret.cbl", kClipLine);
    // The change runs once, just before the named step.
    platform.when(c.step, [&platform, &c] { c.change(platform); });
    EXPECT_EQ(c.status, run(platform, {"arc"}));
    EXPECT_EQ(c.standardError, platform.standardErrorBytes);
    const Files after = platform.snapshot();
    EXPECT_EQ(rowOf("a"), after.at("arc/a.txt"));
    EXPECT_FALSE(after.contains("outside/secret.txt"));
    // No step names a path outside the tree or inside arc/s, so nothing there was entered, looked
    // at or opened.
    EXPECT_EQ(0, std::ranges::count_if(platform.log, [](const std::string& step) {
                return step.find("outside") != std::string::npos || step.find("arc/s/") == 0;
              }));
  }
}

TEST(RunCommandTest, WindowsFolderPathsAreJoinedWithOneBackslash) {
  struct Case {
    const char* argument;
    const char* folder;  // where the fake keeps it
    std::vector<std::string> echoed;
  };
  // "D:/archive/" keeps the given slash and adds a backslash below it, giving
  // "D:/archive/sub\b.cbl"; "D:" joins without a separator, giving "D:a.cbl".
  const Case cases[] = {
      {"D:\\archive", "D:/archive", {"D:\\archive\\a.cbl", "D:\\archive\\sub\\b.cbl"}},
      {"D:\\archive\\", "D:/archive", {"D:\\archive\\a.cbl", "D:\\archive\\sub\\b.cbl"}},
      {"D:/archive/", "D:/archive", {"D:/archive/a.cbl", "D:/archive/sub\\b.cbl"}},
      // The drive's current folder: "D:\a.cbl" would be another list.
      {"D:", "D:", {"D:a.cbl", "D:sub\\b.cbl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    FakePlatform platform;
    // The fake's '/' path reaches the folder the Windows argument names, because namesOf splits
    // both alike.
    platform.file(c.folder + std::string("/sub/b.cbl"), kClipLine);
    platform.file(c.folder + std::string("/a.cbl"), kClipLine);
    EXPECT_EQ(0, run(platform, {c.argument}));
    EXPECT_EQ(c.echoed, echoedLists(platform.standardOutputBytes));
    const Files after = platform.snapshot();
    // The stem of the first echoed path is "a" in every case.
    EXPECT_EQ(rowOf(std::string(nameStem(c.echoed[0]))),
              after.at(c.folder + std::string("/a.txt")));
    EXPECT_EQ(rowOf("b"), after.at(c.folder + std::string("/sub/b.txt")));
  }
}

// --- Memory -------------------------------------------------------------

TEST(RunCommandTest, MemoryRunningOutEndsWithTheFailureStatus) {
  // Wherever it runs out, the run ends with a status, never by terminating:
  // within a list, that list fails and the others go on; in the walk, the
  // walk ends; elsewhere, the run.
  struct Case {
    const char* step;
    std::vector<std::string> converted;  // the batch lists made
    std::string standardError;
  };
  // Running out at "argument t.cbl" ends the whole run without a message, leaving only a.txt; at
  // t.cbl's later steps, t.cbl fails with "out of memory" and arc still converts; at "list arc" or
  // "enter arc/sub" the walk ends with arc reported; at the chime everything is converted, yet the
  // status is still 1.
  const Case cases[] = {
      {"argument t.cbl", {"a.txt"}, ""},
      {"open t.cbl", {"a.txt", "arc/b.txt", "arc/sub/c.txt"}, "cap2batch: t.cbl: out of memory\n"},
      {"look t.txt", {"a.txt", "arc/b.txt", "arc/sub/c.txt"}, "cap2batch: t.cbl: out of memory\n"},
      {"create t.txt",
       {"a.txt", "arc/b.txt", "arc/sub/c.txt"},
       "cap2batch: t.cbl: out of memory\n"},
      {"finish t.txt",
       {"a.txt", "arc/b.txt", "arc/sub/c.txt"},
       "cap2batch: t.cbl: out of memory\n"},
      {"place t.txt", {"a.txt", "arc/b.txt", "arc/sub/c.txt"}, "cap2batch: t.cbl: out of memory\n"},
      {"list arc", {"a.txt", "t.txt"}, "cap2batch: arc: out of memory\n"},
      {"enter arc/sub", {"a.txt", "t.txt", "arc/b.txt"}, "cap2batch: arc: out of memory\n"},
      {"chime", {"a.txt", "t.txt", "arc/b.txt", "arc/sub/c.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    FakePlatform platform;
    platform.speakUnix();
    platform.file("a.cbl", kClipLine);
    platform.file("t.cbl", kClipLine);
    platform.file("t.txt", "old");
    platform.file("arc/b.cbl", kClipLine);
    platform.file("arc/sub/c.cbl", kClipLine);
    platform.outOfMemoryAt = c.step;
    // 1 in every case, since memory ran out somewhere.
    EXPECT_EQ(1, run(platform, {"a.cbl", "t.cbl", "arc"}));
    EXPECT_EQ(c.standardError, platform.standardErrorBytes);
    const Files after = platform.snapshot();
    std::vector<std::string> converted;
    for (const char* batchList : {"a.txt", "t.txt", "arc/b.txt", "arc/sub/c.txt"}) {
      // A batch list counts as converted when it exists and no longer holds "old".
      if (after.contains(batchList) && after.at(batchList) != "old") {
        converted.push_back(batchList);
      }
    }
    EXPECT_EQ(c.converted, converted);
    // The previous batch list stays, at its path or in its backup, and
    // nothing is left of a new file that did not take its place.
    const auto holdsTheOld = [&after](const char* path) {
      return after.contains(path) && after.at(path) == "old";
    };
    EXPECT_TRUE(holdsTheOld("t.txt") || holdsTheOld("t.txt.bak"));
    // No temporary ".cap2batch-new" entry may be left.
    EXPECT_EQ(0, std::ranges::count_if(after, [](const auto& entry) {
                return entry.first.find(".cap2batch-new") != std::string::npos;
              }));
  }
}

}  // namespace
