#include "platform/real_path.h"

#include <limits.h>
#include <stdlib.h>

namespace brivet {

std::optional<std::string> real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.empty() ? "." : path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool resolves_inside(const std::string& path, const std::string& directory) {
  const std::optional<std::string> target = real_path(path);
  const std::optional<std::string> base = real_path(directory);
  if (!target || !base) return false;
  if (*target == *base) return true;
  const std::string prefix = *base == "/" ? *base : *base + "/";
  return target->compare(0, prefix.size(), prefix) == 0;
}

}  // namespace brivet
