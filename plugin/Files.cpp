#include "plugin/Files.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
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

// Creates folder, and any missing parent, with the mode (less the umask); errno says why not.
bool makeFolder(const juce::File& folder, mode_t mode)
{
    if (folder.isDirectory())
        return true;
    if (folder.exists())
    {
        errno = ENOTDIR; // something else is in the way
        return false;
    }
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! makeFolder(parent, mode))
        return false;
    return ::mkdir(raw(folder), mode) == 0 || (errno == EEXIST && folder.isDirectory());
}

bool makeFolder0700(const juce::File& folder) { return makeFolder(folder, 0700); }

bool writeAll(int fd, const void* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = EIO; // nothing taken and no reason given
            return false;
        }
        done += (size_t) n;
    }
    return true;
}

// The longest entry name the file systems we meet take, in bytes.
constexpr int kMaxNameBytes = 255;

int utf8Bytes(const juce::String& s) { return (int) s.getNumBytesAsUTF8(); }

// The n-th candidate name in the Trash for a file: its own name first, then "stem.2.ext",
// "stem.3.ext"... The stem is shortened, a whole character at a time, until the name's record
// "NAME.trashinfo" fits in one entry name.
juce::String trashName(const juce::File& file, int n)
{
    auto stem = file.getFileNameWithoutExtension();
    auto ext = file.getFileExtension();
    const juce::String number = n == 1 ? juce::String() : "." + juce::String(n);
    const int budget = kMaxNameBytes - utf8Bytes(".trashinfo");
    while (utf8Bytes(stem + number + ext) > budget)
    {
        if (stem.isNotEmpty())
            stem = stem.dropLastCharacters(1);
        else
            ext = ext.dropLastCharacters(1); // an extension too long on its own
    }
    return stem + number + ext;
}

// A failed step's errno in a few words, for "Could not move 'X' to the Trash: ..." and
// "Could not write to X. ...".
juce::String failureText(int error)
{
    switch (error)
    {
        case ENOSPC:
        case EDQUOT: return "no space left";
        case EACCES:
        case EPERM: return "permission denied";
        case EROFS: return "the drive is read-only";
        case ENOENT: return "it no longer exists";
        case ENAMETOOLONG: return "the name is too long";
        case EXDEV: return "its drive has no Trash";
        default: break;
    }
    return juce::String(std::strerror(error)).toLowerCase();
}

juce::Result failed(int error) { return juce::Result::fail(failureText(error)); }

// The device of path, or of its nearest existing parent when it does not exist yet.
dev_t deviceOf(juce::File path)
{
    struct stat st {};
    while (::stat(raw(path), &st) != 0 && path.getParentDirectory() != path)
        path = path.getParentDirectory();
    return st.st_dev;
}

// The top folder (mount point) of the drive that holds folder: its highest parent on device dev.
juce::File topDirectory(juce::File folder, dev_t dev)
{
    for (auto parent = folder.getParentDirectory(); parent != folder; parent = folder.getParentDirectory())
    {
        struct stat st {};
        if (::stat(raw(parent), &st) != 0 || st.st_dev != dev)
            break;
        folder = parent;
    }
    return folder;
}

// The drive's own Trash for a file on device dev outside the home Trash's drive:
// $topdir/.Trash-$uid, made when missing; invalid unless it is a real folder of ours.
juce::File driveTrash(const juce::File& file, dev_t dev)
{
    const auto folder = resolved(file.getParentDirectory());
    if (folder == juce::File())
        return {};
    const auto trash = childNamed(topDirectory(folder, dev), ".Trash-" + juce::String((int) ::getuid()));
    struct stat st {};
    if (::lstat(raw(trash), &st) != 0 && ::mkdir(raw(trash), 0700) != 0)
        return {};
    const bool ours = ::lstat(raw(trash), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
                      && st.st_dev == dev;
    return ours ? trash : juce::File();
}

// Syncs a folder's entries to disk; a file system that cannot sync folders is no failure.
void syncFolder(const juce::File& folder)
{
    const int fd = ::open(raw(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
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

juce::File resolved(const juce::File& file)
{
    char path[PATH_MAX];
    if (::realpath(raw(file), path) == nullptr)
        return {};
    return juce::File(juce::String::fromUTF8(path));
}

juce::File resolvedInside(const juce::File& file, const juce::File& folder)
{
    const auto real = resolved(file), realFolder = resolved(folder);
    if (real == juce::File() || realFolder == juce::File())
        return {};
    return real.isAChildOf(realFolder) ? real : juce::File();
}

std::vector<Entry> entriesOf(const juce::File& folder)
{
    std::vector<Entry> entries;
    DIR* dir = ::opendir(raw(folder));
    if (dir == nullptr)
        return entries;
    while (const dirent* d = ::readdir(dir))
    {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        auto type = d->d_type;
        if (type == DT_UNKNOWN) // a file system that leaves the type to stat
        {
            struct stat st {};
            if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
        entries.push_back({ name, type == DT_REG, type == DT_LNK });
    }
    ::closedir(dir);
    return entries;
}

juce::Result moveToTrash(const juce::File& file, const juce::File& homeTrash)
{
    struct stat st {};
    if (! fromRoot(file.getFullPathName()))
        return failed(ENOENT);
    if (::lstat(raw(file), &st) != 0)
        return failed(errno);
    const auto trash = deviceOf(homeTrash) == st.st_dev ? homeTrash : driveTrash(file, st.st_dev);
    if (trash == juce::File())
        return failed(EXDEV);
    const auto filesDir = trash.getChildFile("files"), infoDir = trash.getChildFile("info");
    if (! makeFolder0700(trash) || ! makeFolder0700(filesDir) || ! makeFolder0700(infoDir))
        return failed(errno);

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
            return failed(errno);
        }
        struct stat existing {};
        if (::lstat(raw(target), &existing) == 0)
        {
            // A trashed file without its record: leave it alone and take the next name.
            ::close(fd);
            ::unlink(raw(info));
            continue;
        }
        int error = 0;
        if (! writeAll(fd, record.data(), record.size()))
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0 && ::rename(raw(file), raw(target)) == 0)
            return juce::Result::ok();
        if (error == 0)
            error = errno;
        ::unlink(raw(info));
        return failed(error);
    }
    return failed(EEXIST);
}

bool isTemporaryName(const std::string& name)
{
    const std::string prefix = kTempPrefix, suffix = ".tmp";
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0
           && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void deleteIfOlder(const juce::File& file, double maxAgeSeconds)
{
    struct stat st {};
    if (::lstat(raw(file), &st) == 0 && S_ISREG(st.st_mode)
        && std::difftime(std::time(nullptr), st.st_mtime) > maxAgeSeconds)
        ::unlink(raw(file));
}

juce::Result createFolder(const juce::File& folder)
{
    return makeFolder(folder, 0777) ? juce::Result::ok() : failed(errno);
}

juce::Result replaceFile(const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();
    const auto random = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()).paddedLeft('0', 16);
    const auto temp = childNamed(folder, kTempPrefix + random + ".tmp");
    const int fd = ::open(raw(temp), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(errno);
    // The first step that fails keeps its errno: the later ones only clean up.
    int error = 0;
    const auto check = [&error](bool ok) {
        if (! ok && error == 0)
            error = errno;
    };
    check(writeAll(fd, data, size));
    struct stat old {};
    if (error == 0 && ::stat(raw(target), &old) == 0 && S_ISREG(old.st_mode))
        check(::fchmod(fd, old.st_mode & 0777) == 0); // a re-save keeps the preset's permissions
    if (error == 0)
        check(::fsync(fd) == 0);
    check(::close(fd) == 0);
    // rename() replaces the target in one step; the framework's move deletes it first.
    if (error == 0)
        check(::rename(raw(temp), raw(target)) == 0);
    if (error != 0)
    {
        ::unlink(raw(temp));
        return failed(error);
    }
    syncFolder(folder);
    return juce::Result::ok();
}

bool isRegularFile(const juce::File& file)
{
    struct stat st {};
    return ::lstat(raw(file), &st) == 0 && S_ISREG(st.st_mode);
}

bool readRegularFile(const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
{
    struct stat st {};
    if (::lstat(raw(file), &st) != 0 || ! S_ISREG(st.st_mode) || (size_t) st.st_size > maxBytes)
        return false;
    // O_NONBLOCK: should the name have become a FIFO meanwhile, opening it does not wait for a
    // writer; O_NOFOLLOW: nor is a link that took its place followed.
    const int fd = ::open(raw(file), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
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
    // The host's files, sockets and pipes are not the opener's: it would keep them open for its whole life.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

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
