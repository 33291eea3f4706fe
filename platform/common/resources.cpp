// The program's module and the resources compiled into it.
//
// Names and types compare without regard to case. The table is read-only, so
// any thread may look things up.
#include "resources/resources.h"
#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {

struct Module {
    int unused;
};

namespace {
Module gModule = {0};
}  // namespace

ModuleHandle GetModuleHandle() {
    return &gModule;
}

namespace detail {

bool FindCompiledResource(const char* name, const char* type, ResourceBlock* out) {
    if (name == nullptr || type == nullptr || out == nullptr) {
        return false;
    }
    for (size_t i = 0; i < kResourceCount; ++i) {
        const ResourceEntry& e = kResources[i];
        if (e.name != nullptr && e.type != nullptr && CompareNoCase(e.name, name) == 0 &&
            CompareNoCase(e.type, type) == 0) {
            out->data = e.data;
            out->size = e.size;
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace platform
