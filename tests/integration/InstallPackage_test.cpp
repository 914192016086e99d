// An outside program builds against the installed library: install the
// build into a temporary prefix, compile a small program with the flags
// pkg-config gives for vantune and, apart, as a CMake project that finds the
// package, and run it without any display or sound.
#include "tests/support/ShellCommand.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using testsupport::runShell;
using testsupport::ShellResult;

namespace {



std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The flags a program needs to link against a sanitizer build of the library.
std::string sanitizerFlags() {
    const std::string kind = VANTUNE_TEST_SANITIZE;
    if (kind == "address") return "-fsanitize=address,undefined";
    if (kind == "thread") return "-fsanitize=thread";
    return "";
}

constexpr const char* kProgram = R"(#include <Vantune/Vantune.h>
#include <cstdio>
int main() {
    Vantune* radio = new Vantune();
    std::printf("%s\n", Vantune::version().c_str());
    delete radio;
    return 0;
}
)";

// Headless: no sound server is asked for, and the library is found through
// the path the package put into the program.
void expectRunsHeadless(const fs::path& binary) {
    const ShellResult ran = runShell("env -u PULSE_SERVER -u DISPLAY VANTUNE_AUDIO_SINK=null " + quoted(binary));
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("1.11"), std::string::npos) << ran.output;
}

// The build installed once into a temporary prefix for all cases.
class InstallPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = fs::temp_directory_path() / ("vantune-install-" + std::to_string(getpid()));
        fs::remove_all(prefix_);
        fs::create_directories(prefix_);
        installed_ = runShell("cmake --install " + quoted(VANTUNE_BUILD_DIR) + " --prefix " + quoted(prefix_));
    }
    static void TearDownTestSuite() { fs::remove_all(prefix_); }
    void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.output; }

    static fs::path prefix_;
    static ShellResult installed_;
};
fs::path InstallPackage::prefix_;
ShellResult InstallPackage::installed_;

TEST_F(InstallPackage, ProgramBuiltWithPkgConfigRuns) {
    fs::path pcDir;
    for (const auto& entry : fs::recursive_directory_iterator(prefix_))
        if (entry.path().filename() == "vantune.pc") pcDir = entry.path().parent_path();
    ASSERT_FALSE(pcDir.empty()) << "no vantune.pc under " << prefix_;
    EXPECT_TRUE(fs::exists(prefix_ / "include" / "Vantune" / "Vantune.h"));

    const fs::path folder = prefix_ / "with-pkg-config";
    fs::create_directories(folder);
    const fs::path program = folder / "prog.cpp";
    std::ofstream(program) << kProgram;
    const fs::path binary = folder / "prog";
    const std::string pkgConfig = "PKG_CONFIG_PATH=" + quoted(pcDir.string());
    const ShellResult compile = runShell(pkgConfig + " sh -c " +
                               quoted(std::string(VANTUNE_TEST_CXX) + " -std=c++20 " + VANTUNE_TEST_CXX_FLAGS + " " +
                                      sanitizerFlags() + " " + program.string() + " -o " + binary.string() +
                                      " $(pkg-config --cflags --libs vantune)"));
    ASSERT_EQ(compile.status, 0) << compile.output;
    expectRunsHeadless(binary);

    // The library's own dependency on the date library's zones is named.
    const ShellResult privateLibs = runShell(pkgConfig + " pkg-config --libs --static vantune");
    EXPECT_NE(privateLibs.output.find("-ldate-tz"), std::string::npos) << privateLibs.output;
}

TEST_F(InstallPackage, ProgramBuiltWithTheCMakePackageRuns) {
    const fs::path source = prefix_ / "with-cmake";
    fs::create_directories(source);
    std::ofstream(source / "prog.cpp") << kProgram;
    std::ofstream(source / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                                "project(Outside LANGUAGES CXX)\n"
                                                "set(CMAKE_CXX_STANDARD 20)\n"
                                                "find_package(Vantune REQUIRED)\n"
                                                // The library links the date library's zones.
                                                "if(NOT TARGET date::date-tz)\n"
                                                "  message(FATAL_ERROR \"Vantune did not find date\")\n"
                                                "endif()\n"
                                                "add_executable(prog prog.cpp)\n"
                                                "target_link_libraries(prog PRIVATE Vantune::vantune)\n";
    const fs::path build = source / "build";
    const std::string flags = std::string(VANTUNE_TEST_CXX_FLAGS) + " " + sanitizerFlags();
    const ShellResult configure =
        runShell("cmake -S " + quoted(source) + " -B " + quoted(build) + " -G Ninja -DCMAKE_PREFIX_PATH=" + quoted(prefix_) +
            " -DCMAKE_CXX_COMPILER=" + quoted(VANTUNE_TEST_CXX) + " " + quoted("-DCMAKE_CXX_FLAGS=" + flags) +
            " " + quoted("-DCMAKE_EXE_LINKER_FLAGS=" + sanitizerFlags()));
    ASSERT_EQ(configure.status, 0) << configure.output;
    const ShellResult compile = runShell("cmake --build " + quoted(build));
    ASSERT_EQ(compile.status, 0) << compile.output;
    expectRunsHeadless(build / "prog");
}

}  // namespace
