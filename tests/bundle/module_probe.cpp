// SPDX-License-Identifier: Apache-2.0
// Loads a module the way the program loads the updater's and prints the file every mapped
// shared object came from, one per line.

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: module_probe MODULE ENTRY\n");
        return 2;
    }
    void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    using Entry = const void*();
    void* symbol = ::dlsym(handle, argv[2]);
    if (symbol == nullptr || reinterpret_cast<Entry*>(symbol)() == nullptr) {
        std::fprintf(stderr, "no usable entry point %s\n", argv[2]);
        return 1;
    }
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto path = line.find('/');
        if (path != std::string::npos) files.insert(line.substr(path));
    }
    for (const auto& file : files) std::printf("%s\n", file.c_str());
    return 0;
}
