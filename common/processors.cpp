#include "common/processors.h"

const ProcessorNames* FindProcessorOfArchitecture(WORD architecture) {
    for (const ProcessorNames& names : kProcessors) {
        if (names.Architecture == architecture) return &names;
    }
    return NULL;
}

const ProcessorNames* FindProcessorOfMachine(WORD machine) {
    for (const ProcessorNames& names : kProcessors) {
        if (names.Machine == machine) return &names;
    }
    return NULL;
}
