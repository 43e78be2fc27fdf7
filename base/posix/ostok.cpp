// POSIX bodies of handle tokens: duplicating and closing by kind.
//
// Descriptors are duplicated with fcntl so that the copy keeps the original's
// close-on-exec flag (whether a child program inherits it), and closed
// with close; a close interrupted by a signal has still released the
// descriptor on Linux, so EINTR counts as success. Standard descriptors are
// never closed by a token, so their copies carry the same descriptor instead
// of a new one that nothing would ever close.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

namespace {

bool isthread(std::uint32_t knob) noexcept { return (knob & knobthread) != 0; }

// Another reference of the loader on the library of handle: the library is
// opened again by the name it was loaded under, without loading anything.
void const * duplibrary(void const * handle) noexcept {
    link_map * map = nullptr;
    if (sys::dlinfo(const_cast<void *>(handle), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    char const * name = map->l_name != nullptr && map->l_name[0] != '\0' ? map->l_name : nullptr;
    return sys::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
}

void const * dupdescriptor(void const * handle) noexcept {
    int const fd = handlefd(handle);
    if (fd < 0) return nullptr;
    int const flags = sys::fcntl(fd, F_GETFD, 0);
    if (flags < 0) return nullptr;
    int const copy = sys::fcntl(fd, (flags & FD_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    return copy < 0 ? nullptr : fdhandle(copy);
}

bool closedescriptor(void const * handle) noexcept {
    int const fd = handlefd(handle);
    if (fd < 0) return false;
    return sys::close(fd) == 0 || errno == EINTR;
}

}  // namespace

void const * tokduplicate(void const *, void const * handle, std::uint32_t & knob) noexcept {
    if (handle == nullptr) return nullptr;
    if (isthread(knob)) return threadaddref(handle);
    switch (knob) {
        case knobstandard:
            return handle;
        case knoblibrary:
            return duplibrary(handle);
        default:
            return dupdescriptor(handle);
    }
}

bool tokrelease(void const *, void const * handle, std::uint32_t knob) noexcept {
    if (handle == nullptr) return false;
    if (isthread(knob)) {
        threadnotify(handle);
        return threadrelease(handle);
    }
    switch (knob) {
        case knobstandard:
            return true;
        case knoblibrary:
            return sys::dlclose(const_cast<void *>(handle)) == 0;
        default:
            return closedescriptor(handle);
    }
}

}  // namespace kvn::os
