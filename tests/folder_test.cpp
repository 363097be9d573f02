/*
 * Gives each test its own temporary folder, made in SetUp and removed in TearDown, with helpers
 * that write, read and snapshot files by name inside it. newFileNameOf scans the folder for a
 * leftover batch-list file, and newFileOf reads that file through get.
 */
#include "folder_test.h"

#include <fstream>

#include "command_harness.h"

namespace fs = std::filesystem;

namespace command_harness {

void FolderTest::SetUp() {
  folder_ = makeTemporaryFolder(prefix_);
  // An empty path means no folder was made, so the test stops before its body runs.
  ASSERT_FALSE(folder_.empty());
}

void FolderTest::TearDown() { removeTemporaryFolder(folder_); }

void FolderTest::put(const std::string& name, const std::string& bytes) const {
  fs::create_directories(at(name).parent_path());
  std::ofstream(at(name), std::ios::binary) << bytes;
}

std::optional<std::string> FolderTest::get(const std::string& name) const {
  return readFile(at(name));
}

std::optional<std::string> FolderTest::newFileNameOf(const std::string& batchName) const {
  // For batch "a.txt", this matches a name such as "a.txt.cap2batch-17.part".
  const std::string start = batchName + ".cap2batch-";
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    // Returns the first match in directory order, so when several such files exist, which one is
    // returned is not fixed.
    if (name.starts_with(start) && name.ends_with(".part")) return name;
  }
  return std::nullopt;
}

std::optional<std::string> FolderTest::newFileOf(const std::string& batchName) const {
  const std::optional<std::string> name = newFileNameOf(batchName);
  if (!name) return std::nullopt;
  return get(*name);
}

std::map<std::string, std::string> FolderTest::contents() const { return folderContents(folder_); }

}  // namespace command_harness
