#include "Zelk2/Compatibility/QoiChunks.h"

#include "Zelk2/Resources/QoiCodec.h"

#include <limits>

namespace Zelk2::Compatibility
{
	void WriteQoiRgbaChunks(Haxel::IO::Stream& output, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height)
	{
		// No picture of the conversion comes near this; larger sizes are no picture at all.
		constexpr std::uint32_t MaxSide = std::uint32_t(std::numeric_limits<std::int32_t>::max());
		if (width > MaxSide || height > MaxSide) {
			return;
		}
		Resources::QoiEncoder::Encode(output, reinterpret_cast<const std::uint8_t*>(pixels), std::int32_t(width), std::int32_t(height), 4);
	}
}
