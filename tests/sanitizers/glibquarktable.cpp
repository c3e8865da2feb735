// Linked into every program of a build with AddressSanitizer (see the top CMakeLists.txt).
//
// GLib keeps its table of interned names (quarks) in one array, which it replaces by a larger
// copy each time another 2,048 names come in, leaving the old array behind on purpose: lookups
// read the table without a lock and may still hold the old one. GStreamer's registry alone
// interns more than 2,047 names where many plugins are installed (about 2,400 with libav and
// plugins-bad), and the engine's tests pass that mark anyway. LeakSanitizer then reports GLib's
// first array: 16 KiB allocated by g_malloc in GLib's constructor, before main, with no frame
// of ours to tell it from any other g_malloc, so no suppression could name it alone.
//
// Before main, while that first array is still the table, this finds it through GLib's own
// data and tells LeakSanitizer to ignore that one allocation. Everything else GLib allocates,
// for us or for itself, is checked as before. Programs without GLib are left alone.
#if defined(__SANITIZE_ADDRESS__)

#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// From the sanitizers' allocator interface, whose header GCC does not ship.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace {

using QuarkToString = const char* (*)(std::uint32_t);

// GLib's QUARK_BLOCK_SIZE: the first table holds this many names.
const size_t FirstTableNames = 2048;

struct Search
{
    QuarkToString quarkToString = nullptr;
    const void* table = nullptr;
};

// GLib's table: a live heap block of exactly the first table's size whose entries are GLib's
// own strings for quarks 1 and 2 (entry 0 stays empty).
bool isQuarkTable(const void* candidate, QuarkToString quarkToString)
{
    if (!candidate || !__sanitizer_get_ownership(candidate) ||
        __sanitizer_get_allocated_size(candidate) != FirstTableNames * sizeof(char*))
        return false;
    const auto* names = static_cast<const char* const*>(candidate);
    return !names[0] && names[1] && names[1] == quarkToString(1) && names[2] == quarkToString(2);
}

// Looks through the writable segments of libglib for the pointer to its table.
int searchGlib(dl_phdr_info* info, size_t /*size*/, void* data)
{
    auto* search = static_cast<Search*>(data);
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libglib-2.0.so"))
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W))
            continue;
        const auto begin = (info->dlpi_addr + segment.p_vaddr + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
        const auto end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
        for (auto word = begin; word + sizeof(void*) <= end; word += sizeof(void*)) {
            const void* candidate = *reinterpret_cast<const void* const*>(word);
            if (isQuarkTable(candidate, search->quarkToString)) {
                search->table = candidate;
                return 1;
            }
        }
    }
    return 1;
}

__attribute__((constructor)) void keepFirstQuarkTable()
{
    Search search;
    search.quarkToString = reinterpret_cast<QuarkToString>(dlsym(RTLD_DEFAULT, "g_quark_to_string"));
    if (!search.quarkToString || !search.quarkToString(2))
        return;
    dl_iterate_phdr(&searchGlib, &search);
    if (search.table)
        __lsan_ignore_object(search.table);
    else
        std::fputs("GLib's table of interned names was not found: once the process interns more than "
                   "2,047 names, LeakSanitizer reports its first table (16384 bytes from g_malloc)\n",
                   stderr);
}

} // namespace

#endif
