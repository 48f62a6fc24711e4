#include "engine/kit/codecs/module_codecs.h"

#include "platform/sibling_module.h"

namespace {

// Opens the sibling module by kCodecModuleName and casts the symbol found under kCodecModuleEntry
// to the entry type; Loaded checks the result for null.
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

    constexpr ModuleCodec(uint32_t formatId, Probe probe, bool writes)
        : m_formatId(formatId), m_probe(probe), m_writes(writes)
    {}

    uint32_t formatId() const override { return m_formatId; }
    // Detection runs without the module, so files of these formats are recognised even when the
    // module is absent.
    bool probe(const uint8_t* data, size_t size) const override { return m_probe(data, size); }
    bool canWrite() const override { return m_writes; }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        const ImageCodec* codec = Loaded();
        return codec && codec->decode(data, size, image);
    }

    bool encode(const CxImage& image, FILE* file) const override
    {
        // A read-only format never loads the module for an encode call and always fails it.
        const ImageCodec* codec = m_writes ? Loaded() : nullptr;
        return codec && codec->encode(image, file);
    }

private:
    const ImageCodec* Loaded() const
    {
        static const CodecModuleEntry entry = LoadModule();
        return entry ? entry(m_formatId) : nullptr;
    }

    uint32_t m_formatId;
    Probe m_probe;
    bool m_writes;
};

} // namespace

const ImageCodec& Jp2Codec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_JP2, ProbeJp2, true);
    return codec;
}

const ImageCodec& JpcCodec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_JPC, ProbeJpc, true);
    return codec;
}

const ImageCodec& MngCodec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_MNG, ProbeMng, false);
    return codec;
}

const ImageCodec& RawCodec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_RAW, ProbeRaw, false);
    return codec;
}

const ImageCodec& WmfCodec()
{
    static const ModuleCodec codec(CXIMAGE_FORMAT_WMF, ProbeWmf, false);
    return codec;
}
