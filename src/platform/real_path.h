// The real path of a name (every symbolic link and "." or ".." resolved), for the server's
// check that a confined request stays inside the current directory. Used by the server.
#pragma once

#include <optional>
#include <string>

namespace brivet {

// Nothing when the name does not exist or cannot be resolved.
std::optional<std::string> real_path(const std::string& path);

// True when `path` resolves to `directory` itself or to an entry below it; both are
// resolved first, so ".." and symbolic links cannot lead out unnoticed.
bool resolves_inside(const std::string& path, const std::string& directory);

}  // namespace brivet
