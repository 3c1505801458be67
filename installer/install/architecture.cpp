#include "installer/install/architecture.h"

#include "common/processors.h"

namespace {

const ProcessorNames* NativeProcessor() {
    SYSTEM_INFO info = {};
    GetNativeSystemInfo(&info);
    return FindProcessorOfArchitecture(info.wProcessorArchitecture);
}

}  // namespace

LPCWSTR NativeArchitectureFolder() {
    const ProcessorNames* names = NativeProcessor();
    return names ? names->Folder : NULL;
}

LPCWSTR NativeEnvironmentName() {
    const ProcessorNames* names = NativeProcessor();
    return names ? names->Environment : NULL;
}
