/*
 * Stands in for the codecs kept in the separately loaded module, one ModuleCodec per format, built
 * once on first call. Detection and, where a peek function is given, size estimates run here
 * without the module. Decoding, encoding and any estimate without a peek go through Loaded, which
 * opens the sibling module on first need and asks its entry for the format's codec. Without the
 * module or the entry, those calls return false.
 */
#include "engine/kit/codecs/module_codecs.h"

#include "platform/sibling_module.h"

namespace {

CodecModuleEntry LoadModule()
{
    static const char anchor = 0;
    return reinterpret_cast<CodecModuleEntry>(
        ModuleEntry(OpenSiblingModule(&anchor, kCodecModuleName), kCodecModuleEntry));
}

// Stands for a module codec: answers detection itself and hands decoding and
// encoding to the real codec, loading the module the first time. Without the
// module the format fails to load or save like a broken file.
class ModuleCodec final : public ImageCodec {
public:
    using Probe = bool (*)(const uint8_t*, size_t);
    using Peek = bool (*)(const uint8_t*, size_t, uint64_t*);
    using PeekFile = std::optional<uint64_t> (*)(const ReadFileAt&, uint64_t);

    // A null `peek` asks the module; a `peekFile` reads the whole file instead.
    constexpr ModuleCodec(uint32_t formatId, Probe probe, Peek peek, bool writes,
                          PeekFile peekFile = nullptr)
        : m_formatId(formatId), m_probe(probe), m_peek(peek), m_peekFile(peekFile), m_writes(writes)
    {}

    uint32_t formatId() const override { return m_formatId; }
    bool probe(const uint8_t* data, size_t size) const override { return m_probe(data, size); }
    bool canWrite() const override { return m_writes; }

    bool peekDecodeBytes(const uint8_t* head, size_t size, uint64_t* bytes) const override
    {
        // The probe runs first, so a head of another format never reaches the header reader.
        if (m_peek)
            return m_probe(head, size) && m_peek(head, size, bytes);
        // Only reached by formats without a local peek; the estimate then loads the module.
        const ImageCodec* codec = Loaded();
        return codec && codec->peekDecodeBytes(head, size, bytes);
    }

    std::optional<uint64_t> estimateDecodeBytes(const uint8_t* head, size_t headSize,
                                                const ReadFileAt& read, uint64_t fileBytes,
                                                bool everyPage) const override
    {
        // Only MNG reads the file through `read`; the others take the base class's estimate.
        if (m_peekFile)
            return m_peekFile(read, fileBytes);
        return ImageCodec::estimateDecodeBytes(head, headSize, read, fileBytes, everyPage);
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        const ImageCodec* codec = Loaded();
        return codec && codec->decode(data, size, image);
    }

    bool encode(const CxImage& image, FILE* file) const override
    {
        // Read-only formats refuse at once and never load the module to encode.
        const ImageCodec* codec = m_writes ? Loaded() : nullptr;
        return codec && codec->encode(image, file);
    }

private:
    const ImageCodec* Loaded() const
    {
        // A static of a member function, so one load serves every format; a failed load stays null
        // and is not tried again.
        static const CodecModuleEntry entry = LoadModule();
        return entry ? entry(m_formatId) : nullptr;
    }

    uint32_t m_formatId;
    Probe m_probe;
    Peek m_peek;
    PeekFile m_peekFile;
    bool m_writes;
};

} // namespace

const ImageCodec& Jp2Codec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_JP2, ProbeJp2, PeekJp2Bytes, true);
    return codec;
}

const ImageCodec& JpcCodec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_JPC, ProbeJpc, PeekJpcBytes, true);
    return codec;
}

const ImageCodec& MngCodec()
{
    // Its images can lie far past the head.
    static const ModuleCodec codec(CXIMAGE_FORMAT_MNG, ProbeMng, nullptr, false, PeekMngFileBytes);
    return codec;
}

const ImageCodec& RawCodec()
{
    // No peek of either kind: LibRaw alone finds the sizes, so estimating a raw file loads the
    // module.
    static const ModuleCodec codec(CXIMAGE_FORMAT_RAW, ProbeRaw, nullptr, false);
    return codec;
}

const ImageCodec& WmfCodec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_WMF, ProbeWmf, PeekWmfBytes, false);
    return codec;
}
