// Where the registry tree lives.
#pragma once
#include <string>

namespace layer {

// ${XDG_CONFIG_HOME:-$HOME/.config}/Tindrell/registry, resolved at each call.
std::string RegistryRootDir();

}  // namespace layer
