// The entry the kit looks up when it loads this module.
#include "engine/kit/codecs/module/module_formats.h"
#include "engine/kit/codecs/module_codecs.h"

extern "C" __attribute__((visibility("default"))) const ImageCodec*
KadrelModuleCodec(uint32_t formatId)
{
    for (const ImageCodec* codec : {&ModuleJp2Codec(), &ModuleJpcCodec(), &ModuleMngCodec(),
                                    &ModuleRawCodec(), &ModuleWmfCodec()})
        if (codec->formatId() == formatId)
            return codec;
    return nullptr;
}
