// ./run's steps as its user meets them: a build folder left by a checkout
// that moved, and the progress line of a build that runs other builds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fresh_machine.h"

namespace {

namespace fs = std::filesystem;

class RunSteps : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::weakly_canonical(qeltest::TestFolder()) / "run-steps";
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override { fs::remove_all(base_); }

    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string Quoted(const std::string& word) {
        std::string out = "'";
        for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // Runs the shell command after sourcing the steps; its standard output.
    static std::string Sh(const std::string& command) {
        std::string line = "sh -euc " + Quoted(". " + Quoted(QEL_RUN_STEPS) + "; " + command) + " 2>&1";
        FILE* pipe = popen(line.c_str(), "r");
        std::string output;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }

    fs::path base_;
};

struct MadeFor {
    const char* name;
    const char* homeDirectory;  // relative to the test's folder
    bool kept;
};

class BuildFolder : public RunSteps, public ::testing::WithParamInterface<MadeFor> {};

TEST_P(BuildFolder, MadeForAnotherCheckoutStartsAfresh) {
    fs::path checkout = base_ / "checkout";
    fs::create_directories(checkout);
    fs::create_symlink(checkout, base_ / "link");
    fs::path build = base_ / "build";
    Write(build / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + (base_ / GetParam().homeDirectory).string() +
                                        "\nCMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n");
    Write(build / "objects" / "machine.o", "object");
    Sh("fresh_if_moved " + Quoted(build.string()) + " " + Quoted((base_ / "link").string()));
    EXPECT_EQ(fs::exists(build / "objects" / "machine.o"), GetParam().kept);
    EXPECT_EQ(fs::exists(build / "CMakeCache.txt"), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Checkouts, BuildFolder,
                         ::testing::Values(MadeFor{"ThisCheckout", "link", true},
                                           MadeFor{"ThisCheckoutsRealPath", "checkout", true},
                                           MadeFor{"CheckoutMovedAway", "old-checkout", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunSteps, BuildWithoutACacheIsLeftAlone) {
    Write(base_ / "build" / "partial.o", "object");
    Sh("fresh_if_moved " + Quoted((base_ / "build").string()) + " " + Quoted(base_.string()));
    EXPECT_TRUE(fs::exists(base_ / "build" / "partial.o"));
}

// One step of a make file, as CMake writes it.
std::string Steps(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text +=
            "\t@$(CMAKE_COMMAND) -E cmake_echo_color --switch=$(COLOR) --green --progress-dir=/b/CMakeFiles "
            "--progress-num=$(CMAKE_PROGRESS_" +
            std::to_string(i + 1) + ") \"Building CXX object step" + std::to_string(i) + ".o\"\n";
    return text;
}

TEST_F(RunSteps, ProgressCountsTheStepsOfTheBuildAndOfTheBuildsItRuns) {
    fs::path build = base_ / "build";
    Write(build / "CMakeFiles" / "winsim.dir" / "build.make", Steps(6));
    Write(build / "windows" / "x86" / "CMakeFiles" / "common.dir" / "build.make", Steps(4));
    // The inner build has finished its own steps and printed 100%: the whole
    // build has done 3 of its 10 steps.
    Write(base_ / "build.log",
          "[ 50%] Building CXX object machine.o\n[100%] Building CXX object common.o\n"
          "[100%] Linking CXX static library libcommon.a\n[100%] Built target common\n"
          "-- Configuring done\n");
    EXPECT_EQ(Sh("progress " + Quoted(build.string()) + " " + Quoted((base_ / "build.log").string())), "30\n");
}

TEST_F(RunSteps, ProgressOfABuildNotYetConfiguredIsNothing) {
    Write(base_ / "build.log", "-- The CXX compiler identification is GNU\n");
    EXPECT_EQ(Sh("progress " + Quoted((base_ / "build").string()) + " " + Quoted((base_ / "build.log").string())),
              "0\n");
}

// ./run test makes the ARM roots in the background while it builds: a step
// ends with its own work and does not wait for the job beside it.
TEST_F(RunSteps, StepWaitsForItsOwnWorkOnly) {
    std::string log = Quoted((base_ / "step.log").string());
    std::string output = Sh("sleep 30 >/dev/null 2>&1 & beside=$!; step 'a step' " + log +
                            " '' true; kill -0 $beside && echo beside-still-running; kill $beside");
    EXPECT_NE(output.find("a step: done"), std::string::npos) << output;
    EXPECT_NE(output.find("beside-still-running"), std::string::npos) << output;
}

}  // namespace
