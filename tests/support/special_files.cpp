#include "support/special_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/file_name.h"

namespace {

QByteArray Native(const QString& path)
{
    return EncodeFileName(path);
}

bool MakeSocket(const QString& path)
{
    const QByteArray name = Native(path);
    sockaddr_un address{};
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // The node stays after the socket is closed: nobody listens on it.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

std::vector<SpecialFile> MakeSpecialFiles(const QString& folder, const QString& extension)
{
    const auto at = [&](const char* stem) {
        return folder + u'/' + QLatin1String(stem) + extension;
    };
    std::vector<SpecialFile> files;
    if (::mkfifo(Native(at("fifo")).constData(), 0644) != 0 ||
        ::symlink(Native(at("fifo")).constData(), Native(at("link-to-fifo")).constData()) != 0 ||
        !MakeSocket(at("socket")))
        return {};
    files.push_back({"fifo", at("fifo")});
    files.push_back({"link to fifo", at("link-to-fifo")});
    files.push_back({"socket", at("socket")});
    // The null device's numbers: reading it ends at once, so a reader that
    // takes it shows the fault without reading for ever.
    if (::mknod(Native(at("device")).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        if (::symlink(Native(at("device")).constData(), Native(at("link-to-device")).constData()) !=
            0)
            return {};
        files.push_back({"device", at("device")});
        files.push_back({"link to device", at("link-to-device")});
    } else if (errno != EPERM) {
        return {};
    }
    return files;
}

QStringList FifoPaths(const std::vector<SpecialFile>& files)
{
    QStringList fifos;
    for (const SpecialFile& f : files)
        if (QLatin1String(f.kind) == QLatin1String("fifo"))
            fifos << f.path;
    return fifos;
}

bool FinishesWithin(const std::function<void()>& call, const QStringList& fifos,
                    std::chrono::milliseconds limit)
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    bool hung = false;
    // The call runs on this thread (a widget must); the watchdog frees it.
    std::thread watchdog([&] {
        if (done.wait_for(limit) == std::future_status::ready)
            return;
        hung = true;
        // A reader may open the FIFO again after each end it sees.
        do {
            for (const QString& fifo : fifos) {
                const int fd = ::open(Native(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        } while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    });
    call();
    finished.set_value();
    watchdog.join();
    return !hung;
}
