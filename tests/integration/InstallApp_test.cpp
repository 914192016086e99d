// The club guide installs as a Linux desktop program: the program in bin/
// (finding the engine library beside it), its desktop entry and its icon.
#include "tests/support/ShellCommand.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {


// A file that cannot be opened gives an empty string, not an exception, so the searches in its
// text fail.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(InstallApp, ProgramDesktopEntryAndIconGoWhereDesktopsLookForThem) {
    // The process id keeps simultaneous runs apart. Ids are reused, so a folder left under the
    // same name goes first, or its old files could satisfy the checks below.
    const fs::path prefix = fs::temp_directory_path() / ("velmora-install-" + std::to_string(getpid()));
    fs::remove_all(prefix);
    const testsupport::ShellResult installed =
        testsupport::runShell("cmake --install '" + std::string(VANTUNE_BUILD_DIR) + "' --prefix '" + prefix.string() + "'");
    ASSERT_EQ(installed.status, 0) << installed.output;

    const fs::path program = prefix / "bin" / "velmora-oriso";
    ASSERT_TRUE(fs::exists(program));
    // The pipe's status is grep's: 1 when no line matches, 0 when at least one does. So 1 passes
    // here, and a single unresolved library turns it into 0.
    const testsupport::ShellResult missing = testsupport::runShell("ldd '" + program.string() + "' | grep -c 'not found'");
    EXPECT_EQ(missing.status, 1) << "the installed program must find its libraries: " << missing.output;

    const fs::path entry = prefix / "share" / "applications" / "velmora-oriso.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = readAll(entry);
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    // The newlines at both ends make the search match a whole line: "Name=Velmora Oriso" is not
    // found within "GenericName=Velmora Oriso", nor "Exec=velmora-oriso" in a line that goes on
    // with arguments.
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Velmora Oriso\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=velmora-oriso\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=velmora-oriso\n"), std::string::npos);

    for (const char* size : {"64x64", "128x128"})
        EXPECT_TRUE(fs::exists(prefix / "share" / "icons" / "hicolor" / size / "apps" / "velmora-oriso.png")) << size;
    fs::remove_all(prefix);
}
