// A key's folder, reached one component at a time without following a symbolic link.
#pragma once
#include <string>

namespace layer {

// Opens (with create, making the missing ones) each backslash-separated component of subKey below the
// folder base, never through a symbolic link. Returns a directory descriptor, or -1 with errno:
// EINVAL for a component that could leave the tree, ELOOP or ENOTDIR for one that is not a plain folder.
int OpenKeyFolder(int base, const char* subKey, bool create);

// Removes the key folder name below parent with everything in it, never following a symbolic link
// (a link in the tree is removed, not what it points to). Returns an error code.
long RemoveKeyFolder(int parent, const char* name);

// The components of subKey appended to path with slashes, for messages.
std::string SubKeyPath(const std::string& path, const char* subKey);

}  // namespace layer
