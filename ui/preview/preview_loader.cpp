#include "ui/preview/preview_loader.h"

#include <algorithm>
#include <utility>

#include "engine/decode_budget.h"
#include "engine/jpeg_probe.h"
#include "engine/process_image.h"
#include "engine/target_size.h"

namespace {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Decodes the file; a JPEG reduced as a conversion aimed at `atLeast` would
// be, so the reduction that follows still has the detail it needs. `full`
// gets the file's own size.
bool Decode(CxImage& image, const QString& path, uint32_t format, Size atLeast, Size* full)
{
    const std::optional<SourceSize> declared = ProbeJpegSize(path);
    if (declared) {
        const SourceSize hint = DecodeHintFor(*declared, {atLeast.width, atLeast.height});
        image.SetDecodeMinSize(hint.width, hint.height);
    }
    bool ok = image.Load(path, format);
    const uint32_t minWidth = image.GetDecodeMinWidth(), minHeight = image.GetDecodeMinHeight();
    image.SetDecodeMinSize(0, 0);
    if (!ok)
        return false;
    *full = {image.GetWidth(), image.GetHeight()};
    if (!declared || (declared->width == full->width && declared->height == full->height))
        return true;
    const bool plausible = image.GetType() == CXIMAGE_FORMAT_JPG && full->width >= minWidth &&
                           full->height >= minHeight && full->width <= declared->width &&
                           full->height <= declared->height;
    if (plausible) {
        *full = {declared->width, declared->height};
        return true;
    }
    // The markers declared another size than the decoder found: decode it whole.
    ok = image.Load(path, format);
    *full = {image.GetWidth(), image.GetHeight()};
    return ok;
}

double FitZoom(Size full, uint32_t W, uint32_t H)
{
    return std::min({1.0, double(W) / full.width, double(H) / full.height});
}

// The file decoded and reduced to fit W x H, with its own size in `full` and
// its resolution kept. False when that fails, memory that runs out on the way
// included (a huge file on a small machine).
bool DecodeToFit(CxImage& image, const QString& path, uint32_t format, uint32_t W, uint32_t H,
                 Size* full)
{
    try {
        if (!Decode(image, path, format, {W, H}, full) || image.GetWidth() == 0 ||
            image.GetHeight() == 0 || full->width == 0 || full->height == 0)
            return false;
        if (image.GetWidth() <= W && image.GetHeight() <= H)
            return true;
        // One scale for both axes; the side that limits gets the inner size
        // exactly, the other follows the scale.
        const double zoom = FitZoom(*full, W, H);
        const bool byWidth = uint64_t(full->width) * H >= uint64_t(full->height) * W;
        const uint32_t nw =
            byWidth ? W : std::clamp<uint32_t>(uint32_t(full->width * zoom + 0.5), 1, W);
        const uint32_t nh =
            byWidth ? std::clamp<uint32_t>(uint32_t(full->height * zoom + 0.5), 1, H) : H;
        const uint32_t type = image.GetType();
        const int32_t orientation = image.GetExifOrientation();
        // A reduced decode maps by its exact scale: its last column or row
        // may be partly padding.
        const PictureExtent extent =
            ReducedPicture(image, {full->width, full->height}).value_or(WholeExtent(image));
        if (!image.ResampleExtent(int32_t(nw), int32_t(nh), extent.width, extent.height,
                                  IM_BICUBIC2, OM_REPEAT))
            return false;
        image.SetType(type);
        image.SetExifOrientation(orientation);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::optional<PreviewPicture> LoadPreviewPicture(const QString& path, uint32_t format,
                                                 uint32_t width, uint32_t height)
{
    std::optional<PreviewPicture> picture;
    // The decode and the reduction are checked against the grant, as the
    // list's thumbnails are: a file that needs more waits its turn.
    DecodeBudget& budget = DecodeBudget::Process();
    const bool done =
        RunWithinBudget(budget, EstimateDecodeBytes(path, format, budget.Capacity()), [&] {
            picture.reset();
            CxImage image;
            Size full;
            if (!DecodeToFit(image, path, format, width, height, &full))
                return ReadAttempt(false);
            picture.emplace();
            picture->width = full.width;
            picture->height = full.height;
            picture->xDpi = image.GetXDPI();
            picture->yDpi = image.GetYDPI();
            picture->zoom = FitZoom(full, width, height);
            picture->image = std::move(image);
            return ReadAttempt(true);
        });
    // What was read under a grant that gave way may lack what was refused.
    if (!done)
        picture.reset();
    return picture;
}

PreviewLoader::PreviewLoader(Done done, Load load, QObject* parent)
    : QObject(parent), m_done(std::move(done)), m_shared(std::make_shared<Shared>(std::move(load)))
{
    m_shared->owner = this;
}

PreviewLoader::~PreviewLoader()
{
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->owner = nullptr;
        m_shared->next.reset();
    }
    m_shared->wake.notify_all();
    // A hostile file can take long; closing the window must not wait for it.
    if (m_thread.joinable())
        m_thread.detach();
}

void PreviewLoader::Request(const QString& path, uint32_t format, uint32_t width, uint32_t height)
{
    const uint64_t serial = ++m_serial;
    m_loading = true;
    if (!m_thread.joinable()) {
        m_thread = StartThread("preview load", [shared = m_shared] { Run(shared); });
        if (!m_thread.joinable()) {
            // No thread to be had: the file shows as one that cannot be loaded.
            QMetaObject::invokeMethod(
                this, [this, serial] { Deliver(serial, std::nullopt); }, Qt::QueuedConnection);
            return;
        }
    }
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->next = Job{serial, path, format, width, height};
    }
    m_shared->wake.notify_one();
}

void PreviewLoader::Deliver(uint64_t serial, std::optional<PreviewPicture> result)
{
    if (serial != m_serial)
        return; // overtaken by a newer request
    m_loading = false;
    m_done(std::move(result));
}

void PreviewLoader::Run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->lock);
    for (;;) {
        shared->wake.wait(lock, [&] { return !shared->owner || shared->next; });
        if (!shared->owner)
            return;
        const Job job = std::move(*shared->next);
        shared->next.reset();
        lock.unlock();
        auto result = std::make_shared<std::optional<PreviewPicture>>();
        try {
            *result = shared->load(job.path, job.format, job.width, job.height);
        } catch (...) {
            // Out of memory: the file shows as one that cannot be loaded.
        }
        lock.lock();
        // Under the lock: the loader cannot go away while its result is posted.
        if (PreviewLoader* owner = shared->owner) {
            try {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, serial = job.serial, result] {
                        owner->Deliver(serial, std::move(*result));
                    },
                    Qt::QueuedConnection);
            } catch (...) {
                // Not even the result could be posted: the next request loads afresh.
            }
        }
    }
}
