// Deciding what ShellExecuteA starts for a file name: the program itself, or the desktop's opener.
#pragma once
#include <string>

namespace layer {

struct LaunchTarget {
  enum class Kind {
    kProgram,   // a regular file we may execute: started directly
    kDocument,  // a document, folder or link (scheme:...): handed to the desktop's opener
    kFailed,
  };
  Kind kind = Kind::kFailed;
  std::string path;  // absolute path of the program or document; a link as given
  int error = 0;     // errno for kFailed; ENOTDIR also when the file's folder does not exist
};

// A name without '/' is first looked up on PATH as a program; any other name,
// or one not found there, is a path relative to the current directory.
LaunchTarget ResolveLaunchTarget(const std::string& file);

// Absolute path of the first executable regular file called name in PATH's folders; empty when none.
std::string FindProgramOnPath(const std::string& name);

}  // namespace layer
