// What this process holds right now, for tests that check that nothing is
// left behind: open descriptors (on Windows: kernel handles, sockets and
// files among them) and threads.
#pragma once

#ifdef _WIN32
#include "common/platform.h"  // windows.h first
// clang-format off
#include <tlhelp32.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#else
#include <dirent.h>
#endif

namespace zevrin::test {

#ifdef _WIN32
namespace detail {
// NtQuerySystemInformation's extended handle list (class 64); Wine fills it
// too, where GetProcessHandleCount gives 0.
struct HandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTraceIndex;
    USHORT objectType;
    ULONG attributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

template <typename Function>
Function NtFunction(const char* name) {
    const auto found =
        reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
    if (found == nullptr) throw std::runtime_error(std::string("ntdll has no ") + name);
    return found;
}

inline bool IsFileObject(HANDLE handle) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query = NtFunction<Query>("NtQueryObject");
    alignas(8) char buffer[512];
    if (query(handle, ObjectTypeInformation, buffer, sizeof buffer, nullptr) != 0) return false;
    const UNICODE_STRING& name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer)->TypeName;
    return std::wstring_view(name.Buffer, name.Length / sizeof(wchar_t)) == L"File";
}
}  // namespace detail

// The process's handles of file objects: its sockets and open files, what
// a descriptor is on POSIX systems. Threads, events and the like are left
// out: the C and C++ runtimes make those per thread and on first use. Throws
// when the handles cannot be listed, so that a count never passes by being
// always the same.
inline int OpenDescriptorCount() {
    using Query = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    static const auto query = detail::NtFunction<Query>("NtQuerySystemInformation");
    constexpr ULONG kExtendedHandleInformation = 64;
    constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
    std::vector<char> buffer(1 << 16);
    NTSTATUS status;
    ULONG length = 0;
    while ((status = query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
           kLengthMismatch) {
        buffer.resize(std::max<size_t>(buffer.size() * 2, length));
    }
    if (status != 0) throw std::runtime_error("the process's handles cannot be listed");
    const auto* list = reinterpret_cast<const detail::HandleList*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    int count = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i) {
        const detail::HandleEntry& entry = list->entries[i];
        count += entry.processId == self && detail::IsFileObject(reinterpret_cast<HANDLE>(entry.handle));
    }
    return count;
}

inline int ThreadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("no thread snapshot");
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}
#else
namespace detail {
inline int CountEntries(const char* directory) {
    int count = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}
}  // namespace detail

inline int OpenDescriptorCount() { return detail::CountEntries("/proc/self/fd"); }
inline int ThreadCount() { return detail::CountEntries("/proc/self/task"); }
#endif

}  // namespace zevrin::test
