// Where the per-user objects shared between copies of the program live: the mutexes' locks and
// the registered messages' socket.
#pragma once
#include <string>

namespace layer {

// <folder>/<name><suffix>: the folder $XDG_RUNTIME_DIR, else the store's folder (created); the
// name without a "Local\" prefix, any character but letters, digits, '.', '-' and '_' as '_'.
// Empty for a name of another namespace ("Global\") or when no folder can be made.
std::string InstanceFilePath(const std::string& name, const std::string& suffix);

}  // namespace layer
