// What a kernel handle of the layer names (threads, events): CloseHandle deletes it through this base.
#pragma once

namespace layer {

struct KernelObject {
  virtual ~KernelObject() = default;
};

}  // namespace layer
