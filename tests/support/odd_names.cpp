/*
 * Test helpers that make, read, list and remove files and run programs using raw file-system bytes
 * rather than Qt's file and process classes, so names that are not UTF-8 reach the system
 * unchanged. RawPath turns a folder string into bytes with EncodeFileName and appends a name that
 * is already bytes. WriteRawPicture encodes a QImage in memory and passes the bytes to
 * WriteRawBytes. RawProcess owns at most one child pid: Start kills any earlier child first, Wait
 * polls until the child exits or the timeout passes, and Kill reaps it, so m_pid is -1 whenever no
 * child is owned.
 */
#include "support/odd_names.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QBuffer>
#include <QImage>

#include "platform/file_name.h"

QByteArray RawPath(const QString& folder, const QByteArray& name)
{
    QByteArray path = EncodeFileName(folder);
    // A folder string that already ends in '/', such as the root, gets no second separator.
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

bool WriteRawPicture(const QByteArray& path, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    // Red rises with x and green with y, from 0 to just under 255. For example, x 16 of 32 gives
    // red 127, so no two pixels are the same.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgb(x * 255 / size, y * 255 / size, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format depends only on the extension: any name not ending in ".png" is written as JPEG.
    return image.save(&buffer, path.endsWith(".png") ? "PNG" : "JPG") && WriteRawBytes(path, bytes);
}

RawTreeRemoval::~RawTreeRemoval()
{
    if (m_path.isEmpty())
        return;
    ::nftw(
        m_path.constData(),
        [](const char* path, const struct stat*, int type, FTW*) {
            // The comma operator drops the result of rmdir or unlink and returns 0, so a failure
            // on one entry never stops the walk. FTW_DEPTH visits children before their folder, so
            // each folder is already empty when rmdir runs. FTW_PHYS removes links instead of
            // following them.
            return type == FTW_DP ? ::rmdir(path) : ::unlink(path), 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

bool WriteRawBytes(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // There is one write call; a short write counts as a failure and is not retried.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // The descriptor is closed even after a failed write.
    return ::close(fd) == 0 && written;
}

QByteArray ReadRawBytes(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n;
    // Reading stops at end of file or at an error; after an error, the bytes read so far are
    // returned.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

QList<QByteArray> RawEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    // The order readdir returns depends on the file system, so sorting makes the result comparable
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

bool RawProcess::Start(const QString& program, const QList<QByteArray>& arguments,
                       const QProcessEnvironment& environment, const QByteArray& folder)
{
    // Any child still owned is killed and reaped first, which keeps this object at one pid.
    Kill();
    const QByteArray path = EncodeFileName(program);
    std::vector<char*> argv{const_cast<char*>(path.constData())};
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    // The encoded strings are kept alive in `variables` because envp only points into them until
    // posix_spawn returns.
    QList<QByteArray> variables;
    for (const QString& v : environment.toStringList())
        variables << EncodeFileName(v);
    std::vector<char*> envp;
    for (const QByteArray& v : variables)
        envp.push_back(const_cast<char*>(v.constData()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = 0;
    const int started =
        posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // On failure m_pid is still -1, because Kill above reset it.
    if (started != 0)
        return false;
    m_pid = pid;
    return true;
}

int RawProcess::Wait(int timeoutMs)
{
    if (m_pid < 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; polling every 10 ms lets the deadline
    // be checked.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    // A child ended by a signal gives -1, the same result as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RawProcess::Kill()
{
    if (m_pid < 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

int RunRaw(const QString& program, const QList<QByteArray>& arguments,
           const QProcessEnvironment& environment, int timeoutMs, const QByteArray& folder)
{
    RawProcess process;
    // The result is -1 when the spawn failed. Wait clears m_pid on every path, so the destructor
    // has nothing left to kill.
    return process.Start(program, arguments, environment, folder) ? process.Wait(timeoutMs) : -1;
}
