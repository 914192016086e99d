// An outside program builds against the installed library: install the
// build into a temporary prefix, compile a small program with the flags
// pkg-config gives for vantune, and run it without any display or sound.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string output;
};

Result run(const std::string& command) {
    Result result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The flags a program needs to link against a sanitizer build of the library.
std::string sanitizerFlags() {
    const std::string kind = VANTUNE_TEST_SANITIZE;
    if (kind == "address") return "-fsanitize=address,undefined";
    if (kind == "thread") return "-fsanitize=thread";
    return "";
}

TEST(InstallPackage, OutsideProgramBuildsAndRunsAgainstTheInstalledLibrary) {
    const fs::path prefix = fs::temp_directory_path() / ("vantune-install-" + std::to_string(getpid()));
    fs::remove_all(prefix);
    fs::create_directories(prefix);

    const Result install = run("cmake --install " + quoted(VANTUNE_BUILD_DIR) + " --prefix " + quoted(prefix));
    ASSERT_EQ(install.status, 0) << install.output;

    fs::path pcDir;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (entry.path().filename() == "vantune.pc") pcDir = entry.path().parent_path();
    ASSERT_FALSE(pcDir.empty()) << "no vantune.pc under " << prefix;
    EXPECT_TRUE(fs::exists(prefix / "include" / "Vantune" / "Vantune.h"));

    const fs::path program = prefix / "prog.cpp";
    std::ofstream(program) << R"(#include <Vantune/Vantune.h>
#include <cstdio>
int main() {
    Vantune* radio = new Vantune();
    std::printf("%s\n", Vantune::version().c_str());
    delete radio;
    return 0;
}
)";
    const fs::path binary = prefix / "prog";
    const std::string pkgConfig = "PKG_CONFIG_PATH=" + quoted(pcDir.string());
    const Result compile = run(pkgConfig + " sh -c " +
                               quoted(std::string(VANTUNE_TEST_CXX) + " -std=c++20 " + VANTUNE_TEST_CXX_FLAGS + " " +
                                      sanitizerFlags() + " " + program.string() + " -o " + binary.string() +
                                      " $(pkg-config --cflags --libs vantune)"));
    ASSERT_EQ(compile.status, 0) << compile.output;

    // Headless: no sound server is asked for, and the library is found
    // through the path the .pc file put into the program.
    const Result ran = run("env -u PULSE_SERVER -u DISPLAY VANTUNE_AUDIO_SINK=null " + quoted(binary));
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("1.11"), std::string::npos) << ran.output;

    fs::remove_all(prefix);
}

}  // namespace
