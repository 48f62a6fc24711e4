#include <gtest/gtest.h>

#include "engine/kit/codecs/module_codecs.h"
#include "platform/sibling_module.h"

namespace {

const void* KitAnchor()
{
    return reinterpret_cast<const void*>(&CodecForFormat);
}

// The kit answers detection and "can it write" for the module's formats
// without loading it: its answers must be the module's own.
TEST(CodecModule, StandInsAnswerAsTheModuleCodecs)
{
    auto entry = reinterpret_cast<CodecModuleEntry>(
        ModuleEntry(OpenSiblingModule(KitAnchor(), kCodecModuleName), kCodecModuleEntry));
    ASSERT_NE(entry, nullptr);
    const uint32_t ids[] = {CXIMAGE_FORMAT_JP2, CXIMAGE_FORMAT_JPC, CXIMAGE_FORMAT_MNG,
                            CXIMAGE_FORMAT_RAW, CXIMAGE_FORMAT_WMF};
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        const ImageCodec* real = entry(id);
        const ImageCodec* standIn = CodecForFormat(id);
        ASSERT_NE(real, nullptr);
        ASSERT_NE(standIn, nullptr);
        EXPECT_NE(real, standIn);
        EXPECT_EQ(real->formatId(), id);
        EXPECT_EQ(real->canWrite(), standIn->canWrite());
    }
    // JPEG is not among the module's formats, so the entry returns null for it.
    EXPECT_EQ(entry(CXIMAGE_FORMAT_JPG), nullptr);
}

TEST(CodecModule, MissingModuleIsNoHandle)
{
    void* module = OpenSiblingModule(KitAnchor(), "libkadrel_no_such_module.so");
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(ModuleEntry(module, kCodecModuleEntry), nullptr);
    EXPECT_EQ(OpenSiblingModule(nullptr, kCodecModuleName), nullptr);
}

} // namespace
