// The conformance tests as a Windows console program, for Wine:
//   conformance-x64.exe [ROUTINE...]   runs the routines (all by default) and
//                                      ends with the number of failures
//   conformance-x64.exe child WORDS    the child process of the tests
#include <cstdio>
#include <cstring>

#include "tests/external/conformance/conformance.h"

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && lstrcmpW(argv[1], L"child") == 0) {
        const wchar_t* words = wcsstr(GetCommandLineW(), L" child ");
        return words ? int(conformance::ChildMain(words + 7)) : 0xbad;
    }
    conformance::Totals totals;
    int routines = 0;
    for (int i = 0; const char* name = conformance::RoutineName(i); ++i) {
        bool chosen = argc < 2;
        for (int a = 1; a < argc && !chosen; ++a) {
            char wanted[128];
            WideCharToMultiByte(CP_UTF8, 0, argv[a], -1, wanted, sizeof wanted, NULL, NULL);
            chosen = std::strcmp(wanted, name) == 0;
        }
        if (!chosen) continue;
        conformance::Totals routine;
        conformance::Run(name, &routine);
        std::printf("%s: %d tests executed (%d marked as todo, %d failures)\n", name, routine.checks, routine.todos,
                    routine.failures);
        totals.checks += routine.checks;
        totals.todos += routine.todos;
        totals.failures += routine.failures;
        ++routines;
    }
    std::printf("conformance%s: %d routines, %d tests executed (%d marked as todo, %d failures)\n",
                conformance::RunningOnWine() ? " under Wine" : "", routines, totals.checks, totals.todos,
                totals.failures);
    std::fflush(stdout);
    return totals.failures > 255 ? 255 : totals.failures;
}
