// A statically linked program loads no shared objects. The C library's
// dlopen can still be linked into one, but it then needs that same C
// library's shared objects at run time, and the linker warns of it. The
// libraries a suite executable links call dlopen only for what it never
// uses: SQLite for loadable extensions (never enabled here), libdw for its
// debuginfod client (backtraces read only the program's own debug
// information). A static link wraps the dl* calls (-Wl,--wrap=dlopen and
// the others, cmake/StaticSuite.cmake) to these, which refuse: nothing then
// calls the C library's dlopen, and the linker has nothing to warn of.

namespace {

const char refusal[] = "this program is linked statically and loads no shared objects";
thread_local bool refused = false;

}  // namespace

extern "C" {

void* __wrap_dlopen(const char*, int) {
    refused = true;
    return nullptr;
}

// As dlerror: the reason for the last refusal, once, then null.
char* __wrap_dlerror() {
    if (!refused) return nullptr;
    refused = false;
    return const_cast<char*>(refusal);
}

void* __wrap_dlsym(void*, const char*) {
    refused = true;
    return nullptr;
}

int __wrap_dlclose(void*) {
    refused = true;
    return -1;
}

}  // extern "C"
