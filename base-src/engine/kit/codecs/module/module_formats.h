#pragma once

#include "engine/kit/codecs/codec.h"

// The real codecs behind the kit's stand-ins, one accessor per format, each
// defined in its own file.
const ImageCodec& ModuleJp2Codec();
const ImageCodec& ModuleJpcCodec();
const ImageCodec& ModuleMngCodec();
const ImageCodec& ModuleRawCodec();
const ImageCodec& ModuleWmfCodec();
