#include "plugin/Files.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cv::files
{
namespace
{
const char* raw(const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

// Creates folder, and any missing parent, with mode 0700.
bool makeFolder0700(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    if (folder.exists())
        return false; // something else is in the way
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! makeFolder0700(parent))
        return false;
    return ::mkdir(raw(folder), 0700) == 0 || (errno == EEXIST && folder.isDirectory());
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

// The n-th candidate name in the Trash for a file: its own name first, then "stem.2.ext", "stem.3.ext"...
juce::String trashName(const juce::File& file, int n)
{
    if (n == 1)
        return file.getFileName();
    return file.getFileNameWithoutExtension() + "." + juce::String(n) + file.getFileExtension();
}

// Programs started by openFolder, reaped once they end.
class Reaper : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~Reaper() override
    {
        reap();
        clearSingletonInstance();
    }

    void add(pid_t pid, std::function<void(bool)> done)
    {
        pending.push_back({ pid, std::move(done) });
        if (! isTimerRunning())
            startTimer(250);
    }

    void reap()
    {
        std::vector<std::pair<std::function<void(bool)>, bool>> ended;
        for (auto it = pending.begin(); it != pending.end();)
        {
            int status = 0;
            const pid_t r = ::waitpid(it->pid, &status, WNOHANG);
            if (r == 0 || (r < 0 && errno == EINTR))
            {
                ++it;
                continue;
            }
            // r < 0: someone else reaped it (a host ignoring SIGCHLD); the outcome is unknown, so no complaint.
            ended.emplace_back(std::move(it->done), r < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
            it = pending.erase(it);
        }
        if (pending.empty())
            stopTimer();
        for (auto& [done, ok] : ended)
            if (done)
                done(ok);
    }

    void timerCallback() override { reap(); }

    JUCE_DECLARE_SINGLETON(Reaper, false)

private:
    struct Started
    {
        pid_t pid;
        std::function<void(bool)> done;
    };
    std::vector<Started> pending;
};

JUCE_IMPLEMENT_SINGLETON(Reaper)

// Only a path from the root counts: the framework's own test also takes "~..." for absolute.
bool fromRoot(const juce::String& path) { return path.startsWithChar('/'); }
} // namespace

juce::File childNamed(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + "/" + name);
}

juce::File dataHome(const juce::String& xdgDataHome, const juce::File& home)
{
    if (fromRoot(xdgDataHome))
        return juce::File(xdgDataHome);
    return home.getChildFile(".local").getChildFile("share");
}

juce::File dataHomeFromEnvironment()
{
    return dataHome(juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {}),
                    juce::File::getSpecialLocation(juce::File::userHomeDirectory));
}

juce::File presetFolderIn(const juce::File& data)
{
    return data.getChildFile("Pellworth").getChildFile("Corvane").getChildFile("Presets");
}

juce::File trashIn(const juce::File& data) { return data.getChildFile("Trash"); }

juce::String encodeTrashPath(const juce::String& absolutePath)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char* s = absolutePath.toRawUTF8(); *s != 0; ++s)
    {
        const auto c = (unsigned char) *s;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            out += (char) c;
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return juce::String(out);
}

bool moveToTrash(const juce::File& file, const juce::File& trash)
{
    struct stat st {};
    if (! fromRoot(file.getFullPathName()) || ::lstat(raw(file), &st) != 0)
        return false;
    const auto filesDir = trash.getChildFile("files"), infoDir = trash.getChildFile("info");
    if (! makeFolder0700(trash) || ! makeFolder0700(filesDir) || ! makeFolder0700(infoDir))
        return false;

    const std::string record = "[Trash Info]\nPath=" + encodeTrashPath(file.getFullPathName()).toStdString()
                               + "\nDeletionDate="
                               + juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S").toStdString() + "\n";
    for (int n = 1; n <= 1000; ++n)
    {
        const auto name = trashName(file, n);
        const auto target = childNamed(filesDir, name);
        const auto info = childNamed(infoDir, name + ".trashinfo");
        // The record is reserved first: whoever creates it owns the name.
        const int fd = ::open(raw(info), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        struct stat existing {};
        if (::lstat(raw(target), &existing) == 0)
        {
            // A trashed file without its record: leave it alone and take the next name.
            ::close(fd);
            ::unlink(raw(info));
            continue;
        }
        const bool written = writeAll(fd, record);
        const bool closed = ::close(fd) == 0;
        if (written && closed && ::rename(raw(file), raw(target)) == 0)
            return true;
        ::unlink(raw(info));
        return false;
    }
    return false;
}

bool readRegularFile(const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
{
    struct stat st {};
    if (::stat(raw(file), &st) != 0 || ! S_ISREG(st.st_mode) || (size_t) st.st_size > maxBytes)
        return false;
    // O_NONBLOCK: should the name have become a FIFO meanwhile, opening it does not wait for a writer.
    const int fd = ::open(raw(file), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t) st.st_size <= maxBytes;
    juce::MemoryBlock data;
    char chunk[65536];
    while (ok)
    {
        const auto n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        data.append(chunk, (size_t) n);
        ok = data.getSize() <= maxBytes; // grown since it was measured
    }
    ::close(fd);
    if (ok)
        out = std::move(data);
    return ok;
}

bool openFolder(const juce::File& folder, std::function<void(bool)> done, const char* program)
{
    std::string path = folder.getFullPathName().toStdString();
    if (! fromRoot(folder.getFullPathName()))
        return false; // a path from the root starts with '/', so it can never be taken for an option

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    // The host's blocked or ignored signals are not the child's business.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string name = program;
    char* argv[] = { name.data(), path.data(), nullptr };
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    Reaper::getInstance()->add(pid, std::move(done));
    return true;
}

void reapOpened()
{
    if (auto* reaper = Reaper::getInstanceWithoutCreating())
        reaper->reap();
}

} // namespace cv::files
