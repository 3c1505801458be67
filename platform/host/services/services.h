// The simulated service control manager as the other components and the
// tests see it. Every machine has the service "Spooler", running unless the
// machine is set up otherwise. States follow the virtual clock: a stop or
// start request puts a service into a pending state that ends after the
// service's stop or start latency. Programs add services with CreateServiceW;
// one marked by DeleteService leaves the machine once it is stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace sim::services {

// The service's state now (SERVICE_STOPPED, SERVICE_START_PENDING, ...);
// 0 for a service the machine does not have.
DWORD CurrentState(const std::u16string& name);
bool IsRunning(const std::u16string& name);
// How many times the service has reached SERVICE_RUNNING at the end of a
// start (neither the state the machine was made in nor states set through
// SetServiceState count), and the virtual time of the last of them (0 when
// it never did).
int StartCount(const std::u16string& name);
uint64_t LastStartMs(const std::u16string& name);

}  // namespace sim::services

namespace sim::control {

// A latency that never ends: the service stays pending.
constexpr uint64_t kNeverMs = UINT64_MAX;
constexpr uint64_t kDefaultStopLatencyMs = 300;
constexpr uint64_t kDefaultStartLatencyMs = 500;

// Both control functions add the service to the machine when it has none of
// that name. SetServiceState puts it into the state at once (a pending
// state then ends after the latency, counted from now).
void SetServiceLatency(const std::u16string& name, uint64_t stopMs, uint64_t startMs);
void SetServiceState(const std::u16string& name, DWORD state);

// The start type (SERVICE_AUTO_START, SERVICE_DEMAND_START, ...): the
// spooler starts with the system, a service added by the control
// functions only on request, unless set otherwise.
void SetServiceStartType(const std::u16string& name, DWORD startType);
// What a restart of the machine does to the services: each one stops with
// the system; while the machine is down, whileDown runs; then those that
// start with the system run again (dated now, counted as a start).
void RestartServices(const std::function<void()>& whileDown);

// A stop or start request that reached the service, with the status it got.
struct ServiceRequest {
    std::string control;  // "stop" or "start"
    uint64_t ms;  // virtual time of the request
    DWORD result;  // ERROR_SUCCESS or the error the caller got
};
std::vector<ServiceRequest> ServiceRequests(const std::u16string& name);

// A breakpoint for tests: the next thread that reads the service in this
// state through QueryServiceStatusEx stops in that call for good (it ends
// with its process), so that a test can act while the state lasts.
void StopThreadThatSees(const std::u16string& name, DWORD state);
// Whether a thread has stopped there.
bool ThreadStoppedAt(const std::u16string& name);

}  // namespace sim::control
