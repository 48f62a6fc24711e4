/*
 * Finds the folder of the calling shared library through dladdr and loads modules from that folder
 * with dlopen.
 */
#include "platform/sibling_module.h"

#include <dlfcn.h>
#include <string>

void* OpenSiblingModule(const void* anchor, const char* fileName)
{
    Dl_info info{};
    if (!dladdr(anchor, &info) || !info.dli_fname)
        return nullptr;
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    // A bare name would make dlopen search the library path instead.
    path = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    path += fileName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ModuleEntry(void* module, const char* name)
{
    return module ? dlsym(module, name) : nullptr;
}
