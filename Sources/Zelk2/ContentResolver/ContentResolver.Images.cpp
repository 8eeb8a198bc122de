/*
 * Decodes image content into a caller's pixel buffer, and turns index pixels into textures whose
 * red channel is the palette index. Decoding takes the rest of the stream into memory when allowed
 * and possible, and otherwise reads the stream directly; both routes end in the same truncation
 * check. Texture creation uploads either one index byte per pixel or an index and alpha pair, and
 * hands the texture over only once the upload has succeeded.
 */
#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Resources/QoiCodec.h"

#include <algorithm>
#include <limits>
#include <new>

using Haxel::Containers::StringView;

namespace Zelk2
{
	bool ContentResolver::ReadImageFromFile(std::unique_ptr<Haxel::IO::Stream>& s, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
		std::int32_t channels, bool allowMemoryRead, bool isLz4)
	{
		if (isLz4) {
			LOGE("The image content is LZ4, which this build does not support");
			return false;
		}
		// The product is taken in 64 bits because the decoder gets a 32-bit count: 65536x65536
		// gives 4294967296, which is rejected below instead of wrapping to 0. An image with a zero
		// side passes the check.
		const std::int64_t pixelCount = std::int64_t(width) * std::int64_t(height);
		if (s == nullptr || pixels == nullptr || width < 0 || height < 0 || channels < 1 || channels > 4
			|| pixelCount > std::numeric_limits<std::int32_t>::max()) {
			LOGE("Cannot read an image of {}x{} pixels of {} channels", width, height, channels);
			return false;
		}

		Resources::QoiDecoder decoder;
		std::unique_ptr<std::uint8_t[]> content;
		const std::int64_t read = (allowMemoryRead ? ReadRemainingContent(*s, content) : 0);
		// The choice rests on the buffer and not on the byte count: once a read was attempted, the
		// stream may have moved on and cannot serve as the fallback.
		if (content != nullptr) {
			const std::uint8_t* cursor = content.get();
			decoder.Decode(cursor, cursor + read, pixels, std::int32_t(pixelCount), channels);
		} else {
			decoder.Decode(*s, pixels, std::int32_t(pixelCount), channels);
		}
		if (decoder.IsTruncated()) {
			// The pixels from the cut on would be filler: a damaged file is reported, never shown as its picture.
			LOGE("Cannot read an image of {}x{} pixels of {} channels: The image content ends early", width, height, channels);
			return false;
		}
		return true;
	}

	std::int64_t ContentResolver::ReadRemainingContent(Haxel::IO::Stream& s, std::unique_ptr<std::uint8_t[]>& content)
	{
		content.reset();
		const std::int64_t remaining = s.GetSize() - s.GetPosition();
		if (remaining < 1 || remaining > MaxImageMemoryRead) {
			return 0;
		}
		// Decoding from memory saves a virtual read per byte; without the memory, the stream will do.
		content.reset(new (std::nothrow) std::uint8_t[std::size_t(remaining)]);
		// A negative result becomes 0, so the caller's end pointer never lies before the start of
		// the buffer. A short read just gives an earlier end.
		return (content != nullptr ? std::max<std::int64_t>(s.ReadFully(content.get(), remaining), 0) : 0);
	}

	bool ContentResolver::CreateIndexedTexture(std::unique_ptr<Vorn::Texture>& target, const char* name, const std::uint8_t* pixels,
		std::int32_t width, std::int32_t height, std::int32_t channels, bool colorZeroTransparent)
	{
		// Dropped first, so every failure leaves the target null rather than holding the previous
		// texture.
		target.reset();
		const StringView label = (name != nullptr ? StringView(name) : StringView());
		const std::uint64_t count = (width > 0 && height > 0 ? std::uint64_t(width) * std::uint64_t(height) : 0);
		if (pixels == nullptr || count == 0 || channels < 1 || channels > 4) {
			LOGE("Cannot make index texture \"{}\" of {}x{} pixels of {} channels", label, width, height, channels);
			return false;
		}

		auto texture = std::make_unique<Vorn::Texture>();
		if (channels == 1 && colorZeroTransparent) {
			// Transparency comes from the palette's own alpha: the indices are all there is.
			if (!texture->Initialize(label, Vorn::PixelFormat::R8, width, height) || !texture->UploadSubImage(pixels, 0, 0, width, height)) {
				return false;
			}
			target = std::move(texture);
			return true;
		}

		std::unique_ptr<std::uint8_t[]> pairs;
		const std::uint8_t* texels = pixels;
		// Two-channel input already has the pair layout and is uploaded as it is. Anything else is
		// repacked: a four-channel pixel 7, 0, 0, 128 becomes the pair 7, 128.
		if (channels != 2) {
			pairs.reset(new (std::nothrow) std::uint8_t[count * 2]);
			if (pairs == nullptr) {
				LOGE("Cannot make index texture \"{}\": Out of memory for {}x{} pixels", label, width, height);
				return false;
			}
			for (std::uint64_t i = 0; i < count; i++) {
				const std::uint8_t* pixel = pixels + i * std::uint64_t(channels);
				pairs[i * 2] = pixel[0];
				switch (channels) {
					case 1: pairs[i * 2 + 1] = (pixel[0] != 0 ? 255 : 0); break;
					// Three channels carry no alpha: the index is opaque.
					case 3: pairs[i * 2 + 1] = 255; break;
					default: pairs[i * 2 + 1] = pixel[3]; break;
				}
			}
			texels = pairs.get();
		}
		if (!texture->Initialize(label, Vorn::PixelFormat::RG8, width, height) || !texture->UploadSubImage(texels, 0, 0, width, height)) {
			return false;
		}
		// The index stays in red; the shaders take the alpha from alpha.
		texture->SetSwizzle(Vorn::TextureSwizzle::Red, Vorn::TextureSwizzle::Green, Vorn::TextureSwizzle::Blue, Vorn::TextureSwizzle::Green);
		target = std::move(texture);
		return true;
	}
}
