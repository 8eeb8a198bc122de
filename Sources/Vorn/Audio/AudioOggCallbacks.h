#pragma once

// Shared by the Ogg loader and reader only.

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace Vorn::Implementation
{
	/** read/seek/close/tell over the Haxel::IO::Stream given as the decoder's data source. */
	ov_callbacks GetOggStreamCallbacks() noexcept;
}
