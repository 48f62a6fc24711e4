#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QString>

#include "engine/kit/ximage.h"
#include "platform/thread_start.h"

// A file decoded for the preview and reduced to fit its box.
struct PreviewPicture {
    CxImage image;      // reduced to fit the box
    uint32_t width = 0; // the file's own size
    uint32_t height = 0;
    int32_t xDpi = 96;
    int32_t yDpi = 96;
    // The one scale for both axes from the file's size to the box, at most 1:
    // the operations then see the picture in proportion.
    double zoom = 1.0;
};

// The file decoded, under a grant of the process's decode budget, and reduced
// to fit `width` x `height`; none when it cannot be (memory that runs out
// included).
std::optional<PreviewPicture> LoadPreviewPicture(const QString& path, uint32_t format,
                                                 uint32_t width, uint32_t height);

// Loads the preview's file on a thread of its own, so that a file that takes
// long (a large one, one that waits for the decode budget, a hostile one)
// never holds up the window. Only the latest request counts: one not yet
// begun is replaced by the next, and the result of one overtaken meanwhile is
// dropped, so an older file never replaces a newer one. Destroying the loader
// does not wait: a load in flight ends unseen.
class PreviewLoader : public QObject {
    Q_OBJECT
public:
    using Load = std::function<std::optional<PreviewPicture>(const QString& path, uint32_t format,
                                                             uint32_t width, uint32_t height)>;
    using Done = std::function<void(std::optional<PreviewPicture>)>;

    // `done` is called on the GUI thread with the result of the latest request.
    explicit PreviewLoader(Done done, Load load = LoadPreviewPicture, QObject* parent = nullptr);
    ~PreviewLoader() override;

    void Request(const QString& path, uint32_t format, uint32_t width, uint32_t height);
    // A request has not yet had its result.
    bool IsLoading() const { return m_loading; }

private:
    struct Job {
        uint64_t serial;
        QString path;
        uint32_t format, width, height;
    };
    // What the thread holds; it outlives the loader while a load goes on.
    struct Shared {
        explicit Shared(Load l) : load(std::move(l)) {}
        const Load load;
        std::mutex lock; // guards the members below
        std::condition_variable wake;
        std::optional<Job> next;
        PreviewLoader* owner = nullptr; // null once the loader is gone
    };
    static void Run(const std::shared_ptr<Shared>& shared);
    void Deliver(uint64_t serial, std::optional<PreviewPicture> result);

    Done m_done;
    std::shared_ptr<Shared> m_shared;
    Thread m_thread;
    uint64_t m_serial = 0; // of the latest request
    bool m_loading = false;
};
