/*
 * Copies metadata through an entry point loaded at first use from a module that lies beside this
 * library.
 */
#include "engine/metadata_copy.h"

#include "engine/metadata/metadata_module.h"
#include "platform/sibling_module.h"

namespace {

MetadataModuleEntry LoadModule()
{
    static const char anchor = 0;
    return reinterpret_cast<MetadataModuleEntry>(
        ModuleEntry(OpenSiblingModule(&anchor, kMetadataModuleName), kMetadataModuleEntry));
}

} // namespace

// Without the module the step fails, as on any metadata error.
bool CopyMetadata(const QString& source, const uint8_t* jpeg, size_t size,
                  const MetadataSettings& settings, QByteArray* out)
{
    // The static local loads the module once, thread-safely; a missing module or entry stays null
    // for the rest of the process.
    static const MetadataModuleEntry copy = LoadModule();
    return copy && copy(source, jpeg, size, settings, out);
}
