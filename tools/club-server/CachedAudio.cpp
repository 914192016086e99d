/*
 * Makes audio files with ffmpeg at most once per name and reads them back from a shared temporary
 * folder. cachedAudio owns the naming and the move into place, while its callback, which can use
 * runFfmpeg, only fills the path it is given. Failure to make the audio comes back as an empty
 * string, not an exception.
 */
#include "tools/club-server/CachedAudio.h"

#include "tools/club-server/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clubserver {

bool runFfmpeg(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    // argv borrows the strings in args, so args must stay unchanged until the spawn returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // stdout carries our ready line
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string cachedAudio(const std::string& name, const std::function<bool(const std::string& path)>& make) {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "club-server-audio";
    const std::filesystem::path target = folder / name;
    std::error_code error;
    // On failure file_size returns the largest unsigned value, which is above 0, so the error
    // check is needed too. An existing file is used as it is: changed audio needs a new name.
    if (std::filesystem::file_size(target, error) > 0 && !error) return readWholeFile(target.string()).value_or("");

    std::filesystem::create_directories(folder, error);
    // The process id keeps two servers from writing to the same partial file.
    const std::string partial = target.string() + ".part" + std::to_string(getpid());
    if (!make(partial)) {
        std::filesystem::remove(partial, error);
        return "";
    }
    std::filesystem::rename(partial, target, error);
    // If the rename fails, the finished audio is still read from its partial name.
    return readWholeFile(error ? partial : target.string()).value_or("");
}

}  // namespace clubserver
