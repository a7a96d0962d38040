#include "fake_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brivet {

void FakeFiles::add_file(const std::string& path, std::string content, bool read_only) {
  entries_[path] = Entry{std::move(content), FileKind::kRegular, read_only};
}

void FakeFiles::add_directory(const std::string& path) {
  entries_[path] = Entry{"", FileKind::kDirectory, false};
}

int FakeFiles::open_handles() const {
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const Open& o) { return o.is_open; }));
}

FileInfo FakeFiles::file_info(const std::string& path) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return {};
  return {it->second.kind, it->second.read_only};
}

std::vector<DirectoryEntry> FakeFiles::list_directory(const std::string& directory) {
  std::string prefix = directory;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  std::vector<DirectoryEntry> listed;
  for (const auto& [path, entry] : entries_) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = path.substr(prefix.size());
    if (name.empty() || name.find('/') != std::string::npos) continue;
    listed.push_back({name, entry.kind});
  }
  std::reverse(listed.begin(), listed.end());  // no promise of order, as on a real disk
  return listed;
}

int FakeFiles::open_read(const std::string& path) {
  const auto it = entries_.find(path);
  last_open_error_ = path == denied_path_ ? EACCES : 0;
  if (last_open_error_ != 0) return -1;
  if (it == entries_.end() || it->second.kind != FileKind::kRegular) return -1;
  handles_.push_back({path, 0, true});
  return static_cast<int>(handles_.size()) - 1;
}

long FakeFiles::read(int handle, std::uint8_t* buffer, std::size_t size) {
  if (handle < 0 || handle >= static_cast<int>(handles_.size())) return -1;
  Open& o = handles_[handle];
  if (!o.is_open) return -1;
  const std::string& content = entries_[o.path].content;
  if (o.path == failing_path_ && o.position > 0) return -1;
  const std::size_t n = std::min(size, content.size() - std::min(o.position, content.size()));
  std::memcpy(buffer, content.data() + o.position, n);
  o.position += n;
  return static_cast<long>(n);
}

bool FakeFiles::seek_start(int handle) {
  if (handle < 0 || handle >= static_cast<int>(handles_.size())) return false;
  handles_[handle].position = 0;
  return handles_[handle].is_open;
}

int FakeFiles::open_append(const std::string& path) {
  if (path == denied_path_) return -1;
  const auto it = entries_.find(path);
  if (it == entries_.end()) {
    entries_[path] = Entry{};
  } else if (it->second.kind != FileKind::kRegular || it->second.read_only) {
    return -1;
  }
  handles_.push_back({path, 0, true});
  return static_cast<int>(handles_.size()) - 1;
}

long FakeFiles::write(int handle, const std::uint8_t* bytes, std::size_t count) {
  if (handle < 0 || handle >= static_cast<int>(handles_.size())) return -1;
  const Open& o = handles_[handle];
  if (!o.is_open || o.path == failing_write_path_) return -1;
  entries_[o.path].content.append(reinterpret_cast<const char*>(bytes), count);
  return static_cast<long>(count);
}

std::string FakeFiles::content(const std::string& path) const {
  const auto it = entries_.find(path);
  return it == entries_.end() ? std::string() : it->second.content;
}

void FakeFiles::close(int handle) {
  if (handle >= 0 && handle < static_cast<int>(handles_.size())) handles_[handle].is_open = false;
}

bool FakeFiles::change_directory(const std::string& path) {
  if (file_info(path).kind != FileKind::kDirectory) return false;
  current_ = path;
  return true;
}

}  // namespace brivet
