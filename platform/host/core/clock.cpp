// The machine clock's threads: which threads of which processes run and
// which wait, and the move of the clock to the earliest wake time once all
// of them wait. The "clock" document holds the time ("ms"), a count that
// grows whenever a thread begins to wait ("round") and one record per
// thread ("threads": "<pid>:<name>" -> waiting, wake time, the round it
// last looked at its condition in).
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/host/processes/processes.h"

namespace sim {
namespace {

thread_local std::string ownRecord;  // empty: the thread counts only while it waits

std::string Record() {
    if (!ownRecord.empty()) return ownRecord;
    return std::to_string(getpid()) + ":t" + std::to_string(GetCurrentThreadId());
}

int PidOf(const std::string& record) { return std::atoi(record.c_str()); }

json& Threads(json& doc) {
    if (!doc["threads"].is_object()) doc["threads"] = json::object();
    return doc["threads"];
}

// Waiters of this process hear of a new round at once; those of other
// processes find it at their next look.
struct LocalRounds {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::function<void()>> listeners;
};

LocalRounds& Local() {
    static LocalRounds* rounds = new LocalRounds();
    return *rounds;
}

int64_t Round(json& doc) { return doc.value("round", int64_t(0)); }
void NextRound(json& doc) {
    doc["round"] = Round(doc) + 1;
    auto& local = Local();
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> guard(local.mutex);
        listeners = local.listeners;
    }
    local.changed.notify_all();
    for (const auto& listener : listeners) listener();
}

// A thread of a process that ended without saying so (killed) holds no
// one up: its process's records go.
bool DropIfDead(json& threads, const std::string& record) {
    int pid = PidOf(record);
    if (pid == getpid() || ProcessAlive(pid)) return false;
    std::vector<std::string> gone;
    for (auto& [other, entry] : threads.items())
        if (PidOf(other) == pid) gone.push_back(other);
    for (const auto& other : gone) threads.erase(other);
    return true;
}

}  // namespace

std::string NewClockThread() {
    static std::atomic<uint64_t> made{0};
    std::string record = std::to_string(getpid()) + ":" + std::to_string(++made);
    WithState("clock", [&](json& doc) { Threads(doc)[record] = {{"waiting", false}}; });
    return record;
}

void JoinClockAs(const std::string& record) {
    ownRecord = record;
    WithState("clock", [&](json& doc) {
        json& threads = Threads(doc);
        if (!threads.contains(record)) threads[record] = {{"waiting", false}};
    });
}

std::string MainThreadRecord(int pid) { return std::to_string(pid) + ":main"; }

void DropClockThread(const std::string& record) {
    WithState("clock", [&](json& doc) { Threads(doc).erase(record); });
}

void JoinClock() { JoinClockAs(NewClockThread()); }

bool ClockWaitsForThisThread() { return !ownRecord.empty(); }

void PauseForClock(std::chrono::microseconds longest) {
    auto& local = Local();
    std::unique_lock<std::mutex> guard(local.mutex);
    local.changed.wait_for(guard, longest);
}

void OnClockRound(std::function<void()> listener) {
    auto& local = Local();
    std::lock_guard<std::mutex> guard(local.mutex);
    local.listeners.push_back(std::move(listener));
}

void LeaveClock() {
    if (ownRecord.empty()) return;
    WithState("clock", [](json& doc) {
        Threads(doc).erase(ownRecord);
        NextRound(doc);
    });
    ownRecord.clear();
}

void LeaveClockProcess(int pid) {
    WithState("clock", [pid](json& doc) {
        json& threads = Threads(doc);
        std::vector<std::string> gone;
        for (auto& [record, entry] : threads.items())
            if (PidOf(record) == pid) gone.push_back(record);
        for (const auto& record : gone) threads.erase(record);
        NextRound(doc);
    });
}

void ClockChanged() {
    WithState("clock", [](json& doc) { NextRound(doc); });
}

ClockWait::ClockWait(uint64_t timeoutMs, bool condition) {
    StateLock lock;
    json& doc = lock.Doc("clock");
    uint64_t now = doc.value("ms", uint64_t(0));
    wake_ = timeoutMs == kForeverMs ? kForeverMs : now + timeoutMs;
    json entry = {{"waiting", true}, {"ack", -1}};
    if (wake_ != kForeverMs) entry["wake"] = wake_;
    Threads(doc)[Record()] = entry;
    // What this thread did while it ran may wake any other: all look again.
    // So does this thread, at its first Idle: the condition it checked
    // before may have changed since. A sleeper has none to look at.
    NextRound(doc);
    if (!condition) seen_ = Round(doc);
}

ClockWait::~ClockWait() {
    WithState("clock", [](json& doc) {
        json& threads = Threads(doc);
        if (ownRecord.empty()) threads.erase(Record());
        else threads[ownRecord] = {{"waiting", false}};
    });
}

ClockWait::Look ClockWait::Idle() {
    StateLock lock;
    json& doc = lock.Doc("clock");
    json& threads = Threads(doc);
    uint64_t now = doc.value("ms", uint64_t(0));
    if (now >= wake_) return Look::Expired;
    int64_t round = Round(doc);
    json& own = threads[Record()];
    own["waiting"] = true;
    if (wake_ != kForeverMs) own["wake"] = wake_;
    // The condition was checked since this round began only if the round
    // was already seen at the last look.
    if (seen_ != round) {
        seen_ = round;
        return Look::Again;
    }
    own["ack"] = round;
    uint64_t earliest = kForeverMs;
    for (auto& [record, entry] : threads.items()) {
        if (entry.value("waiting", false) && entry.value("ack", int64_t(-1)) == round) {
            earliest = std::min(earliest, entry.value("wake", kForeverMs));
            continue;
        }
        if (!DropIfDead(threads, record)) return Look::Quiet;
        NextRound(doc);
        return Look::Again;
    }
    if (earliest == kForeverMs) return Look::Quiet;
    doc["ms"] = earliest;
    NextRound(doc);
    return earliest >= wake_ ? Look::Expired : Look::Again;
}

}  // namespace sim
