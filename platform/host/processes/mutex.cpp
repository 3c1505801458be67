// Mutexes. Named ones are machine-wide (a name in a private namespace is
// kept with the namespace's key), in the state document "mutexes":
//   name -> {"holders": [{"pid", "stamp", "handles"}], "owner": {...}}
// A named mutex lives while a running process holds a handle to it. Owners
// are threads, known by id and start stamp, so that one that ended without
// releasing leaves the mutex abandoned. Unnamed mutexes are the process's own.
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/host/processes/processes.h"
#include "platform/host/security/security.h"

namespace sim {
namespace {

json Me() {
    DWORD tid = GetCurrentThreadId();
    return {{"pid", getpid()}, {"tid", tid}, {"stamp", ProcessStamp(int(tid)).value_or(0)}, {"count", 1}};
}

bool OwnerRuns(const json& owner) {
    auto stamp = ProcessStamp(owner.value("tid", 0));
    return stamp && *stamp == owner.value("stamp", uint64_t(0));
}

// Takes the mutex for the calling thread when it is free, abandoned or
// already the thread's own (recursively).
bool Acquire(json& mutex, bool* abandoned) {
    json& owner = mutex["owner"];
    if (owner.is_object()) {
        if (owner.value("pid", 0) == getpid() && owner.value("tid", DWORD(0)) == GetCurrentThreadId()) {
            owner["count"] = owner.value("count", 0) + 1;
            return true;
        }
        if (!owner.value("abandoned", false) && OwnerRuns(owner)) return false;
        *abandoned = true;
    }
    owner = Me();
    return true;
}

bool Release(json& mutex) {
    json& owner = mutex["owner"];
    if (!owner.is_object() || owner.value("pid", 0) != getpid() || owner.value("tid", DWORD(0)) != GetCurrentThreadId())
        return false;
    int count = owner.value("count", 1) - 1;
    if (count > 0) owner["count"] = count;
    else owner = nullptr;
    return true;
}

// Forgets holders that no longer run, and the mutex when none is left.
void Prune(json& doc, const std::string& name) {
    if (!doc.contains(name)) return;
    json& holders = doc[name]["holders"];
    json kept = json::array();
    for (auto& holder : holders) {
        auto stamp = ProcessStamp(holder.value("pid", 0));
        if (stamp && *stamp == holder.value("stamp", uint64_t(0))) kept.push_back(holder);
    }
    holders = kept;
    if (holders.empty()) doc.erase(name);
}

struct Mutex : Waitable {
    ~Mutex() override {
        if (name.empty()) return;
        StateLock lock;
        DropHolder(lock.Doc("mutexes"), name);
    }
    bool TryWait(bool* abandoned) override {
        if (name.empty()) {
            std::lock_guard<std::mutex> guard(mutex);
            return Acquire(local, abandoned);
        }
        StateLock lock;
        json& doc = lock.Doc("mutexes");
        Prune(doc, name);
        return doc.contains(name) && Acquire(doc[name], abandoned);
    }
    void Pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    bool ReleaseByOwner() {
        if (name.empty()) {
            std::lock_guard<std::mutex> guard(mutex);
            return Release(local);
        }
        return WithState("mutexes", [&](json& doc) { return doc.contains(name) && Release(doc[name]); });
    }

    std::string name;  // empty for an unnamed mutex
    std::mutex mutex;
    json local = json::object();
};

}  // namespace

void DropProcessMutexes(int pid) {
    WithState("mutexes", [&](json& doc) {
        std::vector<std::string> unheld;
        for (auto& [name, mutex] : doc.items()) {
            json kept = json::array();
            for (auto& holder : mutex["holders"])
                if (holder.value("pid", 0) != pid) kept.push_back(holder);
            mutex["holders"] = kept;
            if (mutex["owner"].is_object() && mutex["owner"].value("pid", 0) == pid)
                mutex["owner"] = {{"abandoned", true}};
            if (kept.empty()) unheld.push_back(name);
        }
        for (const auto& name : unheld) doc.erase(name);
    });
}

}  // namespace sim

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    if (sim::Fault("CreateMutexW", sim::Str(name))) return NULL;
    auto mutex = std::make_shared<sim::Mutex>();
    bool abandoned = false;
    if (!name || !*name) {
        if (initialOwner) sim::Acquire(mutex->local, &abandoned);
        SetLastError(ERROR_SUCCESS);
        return sim::NewHandle(mutex);
    }
    DWORD error = 0;
    auto objectName = sim::KernelObjectName(sim::Str(name), &error);
    if (!objectName) {
        SetLastError(error);
        return NULL;
    }
    mutex->name = *objectName;
    bool existed = sim::WithState("mutexes", [&](sim::json& doc) {
        sim::Prune(doc, mutex->name);
        bool found = doc.contains(mutex->name);
        sim::json& entry = doc[mutex->name];
        if (!found) entry = {{"holders", sim::json::array()}, {"owner", nullptr}};
        int pid = getpid();
        bool counted = false;
        for (auto& holder : entry["holders"]) {
            if (holder.value("pid", 0) != pid) continue;
            holder["handles"] = holder.value("handles", 0) + 1;
            counted = true;
        }
        if (!counted)
            entry["holders"].push_back({{"pid", pid}, {"stamp", sim::ProcessStamp(pid).value_or(0)}, {"handles", 1}});
        if (!found && initialOwner) sim::Acquire(entry, &abandoned);
        return found;
    });
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return sim::NewHandle(mutex);
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    if (sim::Fault("ReleaseMutex")) return FALSE;
    auto mutex = sim::HandleAs<sim::Mutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->ReleaseByOwner()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
