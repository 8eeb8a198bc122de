/*
 * Turns sprite sheets into cached GenericGraphicResource objects, keyed by path and palette.
 * RequestGraphics() sends ".aura" files, which carry their own header and frame table, one way and
 * images described by a ".res" JSON file another. Both decode into memory, build the collision
 * mask, recolour through the palette unless indices are kept or the sheet is not paletted, and
 * upload a texture unless headless. The mask comes before recolouring, which overwrites the bytes
 * it is made from. CacheGraphics() is the last step, so a failed load leaves no entry and a later
 * request tries again.
 */
#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Graphics/ITextureLoader.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/ImageFile.h"
#include "Zelk2/Resources/JsonDocument.h"

#include <cstring>
#include <limits>
#include <new>

using namespace Haxel::Containers;
using Zelk2::Resources::GenericGraphicResource;
using Zelk2::Resources::GenericGraphicResourceFlags;
using Zelk2::Resources::JsonValue;
using Zelk2::Resources::ToInteger;
using Zelk2::Resources::ToNumber;

namespace Zelk2
{
	namespace
	{
		/** The palette key of a request that keeps its indices: the colours do not depend on the palette. */
		constexpr std::uint16_t IndexedPaletteKey = 0xFFFF;
		constexpr std::int32_t ReadBufferSize = 8192;
		// The descriptor is read whole into one string, so its size is bounded before that
		// allocation.
		constexpr std::int64_t MaxDescriptorSize = 64 * 1024 * 1024;
		constexpr std::int64_t MaxSheetFileSize = 64 * 1024 * 1024;
		/** A pixel whose alpha is above this is solid in the collision mask. */
		constexpr std::uint8_t MaskAlphaThreshold = 40;

		// Descriptor flags.
		constexpr std::int64_t DescriptorPaletted = 0x01;
		// Honoured only when the paletted bit is clear; paletted images are sampled with the
		// nearest filter regardless.
		constexpr std::int64_t DescriptorLinear = 0x02;
		constexpr std::int64_t DescriptorNoMask = 0x08;

		/** A pair [a, b] of integers, each kept to its low 32 bits; `result` untouched when it is not one. */
		void readPair(const JsonValue& descriptor, const char* key, Resources::Vector2i& result) noexcept
		{
			// Both elements must convert before either is stored, so a half-valid pair changes
			// nothing. Keeping the low 32 bits turns 4294967297 into 1 and leaves -1 as -1.
			const JsonValue* value = descriptor.Find(key);
			std::int64_t x, y;
			if (value != nullptr && value->GetType() == JsonValue::Type::Array && ToInteger(value->At(0), x) && ToInteger(value->At(1), y)) {
				result.X = std::int32_t(std::uint32_t(std::uint64_t(x)));
				result.Y = std::int32_t(std::uint32_t(std::uint64_t(y)));
			}
		}

		bool readAll(Haxel::IO::Stream& stream, String& text, std::int64_t size)
		{
			// The string is not cleared first because the read overwrites all of it; after a short
			// read the result is false and the text must not be used.
			text = String(Uninitialized, std::size_t(size));
			return stream.ReadFully(text.data(), size) == size;
		}

		/** Sets the mask bit of every pixel whose alpha (byte `alphaByte` of `bytesPerPixel`) is above the threshold. */
		std::unique_ptr<Vorn::BitArray> buildMask(const std::uint8_t* pixels, std::uint64_t count, std::int32_t bytesPerPixel, std::int32_t alphaByte,
			bool indexIsSolid)
		{
			auto mask = std::make_unique<Vorn::BitArray>(count);
			// An array that did not get its full size yields null rather than a mask the loop
			// would write past.
			if (mask->size() != count) {
				return nullptr;
			}
			std::uint8_t* bits = mask->data();
			for (std::uint64_t i = 0; i < count; i++) {
				const std::uint8_t value = pixels[i * std::uint64_t(bytesPerPixel) + std::uint64_t(alphaByte)];
				// With `indexIsSolid` the byte is a palette index and any but 0 is solid.
				// Otherwise it is an alpha: 40 is still clear, 41 is solid.
				if (indexIsSolid ? value != 0 : value > MaskAlphaThreshold) {
					// Eight pixels share a byte, lowest bit first, with no padding between rows:
					// pixel 10 is bit 2 of byte 1, and pixel (x, y) is bit y * width + x.
					bits[i >> 3] = std::uint8_t(bits[i >> 3] | (1u << (i & 7)));
				}
			}
			return mask;
		}

		std::uint8_t scaleAlpha(std::uint32_t color, std::uint8_t alpha) noexcept
		{
			// The palette's alpha weighted by the pixel's: 128 and 128 give 16384 / 255 = 64,
			// while 255 on either side leaves the other unchanged.
			return std::uint8_t((color >> 24) * alpha / 255);
		}

		void putColor(std::uint8_t* out, std::uint32_t color, std::uint8_t alpha) noexcept
		{
			// Palette colours hold red in the lowest byte: 0xFF102030 is stored as 0x30, 0x20,
			// 0x10. The colour's own top byte is ignored here; the caller passes the final alpha.
			out[0] = std::uint8_t(color);
			out[1] = std::uint8_t(color >> 8);
			out[2] = std::uint8_t(color >> 16);
			out[3] = alpha;
		}

		/** Gives `texture` a new texture of the four-byte pixels with the filters chosen. */
		bool makeColorTexture(std::unique_ptr<Vorn::Texture>& texture, StringView label, const std::uint8_t* pixels, std::int32_t width, std::int32_t height)
		{
			// Built aside and moved over only after the upload succeeded, so a failure leaves
			// `texture` as it was.
			auto made = std::make_unique<Vorn::Texture>();
			if (!made->Initialize(label, Vorn::PixelFormat::RGBA8, width, height) || !made->UploadSubImage(pixels, 0, 0, width, height)) {
				return false;
			}
			texture = std::move(made);
			return true;
		}
	}

	String ContentResolver::GetAnimationPath(StringView path)
	{
		// Not FileSystem::CombinePath(), which would let an absolute path (from a content file) replace the folder.
		return String::concatenate("Animations/", path);
	}

	GenericGraphicResource* ContentResolver::RequestGraphics(StringView path, std::uint16_t paletteOffset, bool keepIndexed)
	{
		if (Haxel::IO::FileSystem::GetExtension(path) == "aura") {
			// It asks the cache first itself.
			return RequestGraphicsAura(path, paletteOffset, keepIndexed);
		}
		// Requests that keep indices share one key, so they find the same entry whatever palette
		// offset they pass. Recoloured sheets have one entry per offset, because the colours are
		// baked into their pixels.
		auto found = _cachedGraphics.find(GraphicsCacheKeyView{path, keepIndexed ? IndexedPaletteKey : paletteOffset});
		if (found != _cachedGraphics.end()) {
			// A new resource starts with this flag; a hit sets it again in case it was cleared
			// since.
			found->second->SetFlag(GenericGraphicResourceFlags::Referenced);
			return found->second.get();
		}
		return RequestGraphicsDescribed(path, paletteOffset, keepIndexed);
	}

	std::size_t ContentResolver::GetCachedGraphicsCount() const noexcept
	{
		return _cachedGraphics.size();
	}

	GenericGraphicResource* ContentResolver::CacheGraphics(StringView path, std::uint16_t paletteKey, std::unique_ptr<GenericGraphicResource> resource)
	{
		// The cache owns the resource and callers get a plain pointer. Storing under a key already
		// present destroys the older resource and leaves pointers to it dangling, which is why the
		// key is looked up before a sheet is loaded.
		auto inserted = _cachedGraphics.insertOrAssign(GraphicsCacheKey{String(path), paletteKey}, std::move(resource));
		return inserted.first->second.get();
	}

	GenericGraphicResource* ContentResolver::RequestGraphicsAura(StringView path, std::uint16_t paletteOffset, bool keepIndexed)
	{
		// The key follows the request, since the header is not read yet: a true-colour sheet asked
		// for with offsets 0 and 16 is stored twice.
		const std::uint16_t paletteKey = (keepIndexed ? IndexedPaletteKey : paletteOffset);
		{
			auto found = _cachedGraphics.find(GraphicsCacheKeyView{path, paletteKey});
			if (found != _cachedGraphics.end()) {
				found->second->SetFlag(GenericGraphicResourceFlags::Referenced);
				return found->second.get();
			}
		}

		// A sheet the user's edition lacks is reported below, once per loading scope, as a warning.
		std::unique_ptr<Haxel::IO::Stream> s = OpenContentFile(GetAnimationPath(path), ReadBufferSize, false);
		const bool opened = s->IsValid();
		const std::int64_t fileSize = (opened ? s->GetSize() : -1);
		if (fileSize < 16 || fileSize > MaxSheetFileSize) {
			// A file that did not open has size -1 and ends up here too. tryEmplace() reports an
			// insertion only for a path not yet noted, which keeps repeated requests from
			// repeating the warning.
			if (!opened && _missingGraphics.tryEmplace(String(path), true).second) {
				LOGW("Cannot load graphics \"{}\": File not found", path);
			}
			return nullptr;
		}

		Resources::SpriteSheetHeader header;
		SmallVector<Resources::FrameEntry, 0> frames;
		// Also leaves the stream at the image data, where ReadImageFromFile() goes on below;
		// nothing may be read from it in between.
		switch (Resources::ReadSpriteSheetHeader(*s, header, frames)) {
			case Resources::SpriteSheetError::None:
				break;
			case Resources::SpriteSheetError::InvalidSignature:
				LOGW("Cannot load graphics \"{}\": Invalid signature", path);
				return nullptr;
			case Resources::SpriteSheetError::UnsupportedChannels:
				LOGW("Cannot load graphics \"{}\": Unsupported {} channels", path, header.Channels);
				return nullptr;
			case Resources::SpriteSheetError::UnsupportedSize:
				LOGW("Cannot load graphics \"{}\": Unsupported sheet size", path);
				return nullptr;
			case Resources::SpriteSheetError::InvalidFrameTable:
				LOGW("Cannot load graphics \"{}\": The frame table does not fit the {}x{} sheet", path, header.SheetWidth, header.SheetHeight);
				return nullptr;
		}

		const bool trueColor = (header.Flags & Resources::AuraFlags::TrueColor) != 0;
		const bool noMask = (header.Flags & Resources::AuraFlags::NoMask) != 0;
		// At most one of these two holds. A true-colour sheet has neither: it keeps its own
		// colours, and `keepIndexed` only affects its cache key.
		const bool indexed = !trueColor && keepIndexed;
		const bool recolor = !trueColor && !keepIndexed;
		// Recolouring reads the 256 entries from `paletteOffset` on, so the offset is checked
		// before any pixel is decoded.
		if (recolor && paletteOffset > MaxPaletteOffset) {
			LOGE("Cannot load graphics \"{}\": Palette offset {} lies beyond the palettes", path, paletteOffset);
			return nullptr;
		}

		const std::int32_t width = header.SheetWidth;
		const std::int32_t height = header.SheetHeight;
		const std::int32_t channels = header.Channels;
		// Sized for the result, not the source, because recolouring widens the pixels within this
		// buffer. A 100 x 50 sheet of one channel takes 5000 bytes when indexed and 20000 when
		// recoloured, spare bytes aside.
		const std::int32_t bytesPerPixel = (indexed ? channels : 4);
		const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
		// 3 spare bytes let the recolouring below store whole four-byte pixels.
		const std::uint64_t bufferSize = count * std::uint64_t(bytesPerPixel) + 3;
		std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bufferSize]);
		if (pixels == nullptr) {
			LOGE("Cannot load graphics \"{}\": Out of memory for a {}x{} sheet ({} bytes)", path, width, height, bufferSize);
			return nullptr;
		}
		// The decoder may take the rest of the stream into memory (the `true`), as nothing is read
		// from it afterwards.
		if (!ReadImageFromFile(s, pixels.get(), width, height, channels, true, (header.Flags & Resources::AuraFlags::Lz4) != 0)) {
			LOGE("Cannot load graphics \"{}\": The image content cannot be decoded", path);
			return nullptr;
		}

		auto resource = std::make_unique<GenericGraphicResource>();
		resource->Flags = std::uint32_t(GenericGraphicResourceFlags::Referenced);
		if (indexed) {
			resource->SetFlag(GenericGraphicResourceFlags::Indexed);
		}
		// Taken from the source alpha, before the palette scales it: a pixel of alpha 100 is
		// solid, but under a palette alpha of 64 it would drop to 25 and fall below the threshold.
		if (!noMask) {
			// One channel: index 0 is the transparent one; otherwise the alpha byte decides.
			resource->Mask = (channels == 1 ? buildMask(pixels.get(), count, 1, 0, true) : buildMask(pixels.get(), count, channels, channels - 1, false));
		}

		const std::uint32_t* palette = GetPalettes() + (recolor ? paletteOffset : 0);
		if (recolor) {
			// In place from the last pixel back: each source pixel lies at or before its four-byte result.
			for (std::uint64_t i = count; i > 0; i--) {
				// With one channel, pixel 5 is read from byte 5 and written to bytes 20 to 23,
				// clear of the indices still to come. Going forwards, pixel 0 would overwrite the
				// indices of pixels 1 to 3.
				const std::uint8_t* in = pixels.get() + (i - 1) * std::uint64_t(channels);
				const std::uint32_t color = palette[in[0]];
				// A one-channel sheet has no alpha of its own, so the palette's is used alone.
				const std::uint8_t alpha = (channels == 1 ? std::uint8_t(color >> 24) : scaleAlpha(color, in[channels - 1]));
				std::uint8_t out[4];
				putColor(out, color, alpha);
				std::memcpy(pixels.get() + (i - 1) * 4, out, 4);
			}
		}

		// A headless program still gets the mask, frames and spots; its resource just has no
		// texture.
		if (!_isHeadless) {
			// Indices must not be interpolated: halfway between 10 and 20 lies 15, an unrelated
			// colour.
			const Vorn::SamplerFilter filter = (trueColor ? Vorn::SamplerFilter::Linear : Vorn::SamplerFilter::Nearest);
			const String label(path);
			bool made;
			if (indexed) {
				const bool colorZeroTransparent = (GetPalettes()[paletteOffset] >> 24) == 0;
				made = CreateIndexedTexture(resource->Texture, label.data(), pixels.get(), width, height, channels, colorZeroTransparent);
			} else {
				made = makeColorTexture(resource->Texture, label, pixels.get(), width, height);
			}
			if (!made) {
				LOGE("Cannot load graphics \"{}\": The texture cannot be made", path);
				return nullptr;
			}
			resource->Texture->SetMinFiltering(filter);
			resource->Texture->SetMagFiltering(filter);
		}

		resource->FrameSize = {std::int32_t(header.FrameWidth), std::int32_t(header.FrameHeight)};
		resource->FrameConfiguration = {header.FrameColumns, header.FrameRows};
		// The header counts in 1/256 units: 384 becomes 1.5.
		resource->AnimDuration = float(header.Duration) / 256.0f;
		resource->FrameCount = header.FrameCount;
		auto spot = [](const std::uint16_t (&value)[2], Resources::Vector2i absent) {
			// Absent only when both coordinates carry the marker; a single one is taken as a real
			// coordinate. A missing hotspot falls back to (0, 0), while the other two stay marked
			// as absent.
			return (value[0] == Resources::AbsentSpot && value[1] == Resources::AbsentSpot ? absent : Resources::Vector2i{value[0], value[1]});
		};
		resource->Hotspot = spot(header.Hotspot, Resources::Vector2i{0, 0});
		resource->Coldspot = spot(header.Coldspot, Resources::Vector2i{GenericGraphicResource::AbsentSpot, GenericGraphicResource::AbsentSpot});
		resource->Gunspot = spot(header.Gunspot, Resources::Vector2i{GenericGraphicResource::AbsentSpot, GenericGraphicResource::AbsentSpot});
		resource->Frames = std::move(frames);
		resource->SheetWidth = width;
		pixels.reset();
		return CacheGraphics(path, paletteKey, std::move(resource));
	}

	GenericGraphicResource* ContentResolver::RequestGraphicsDescribed(StringView path, std::uint16_t paletteOffset, bool keepIndexed)
	{
		std::unique_ptr<Haxel::IO::Stream> s = OpenContentFile(ConcatPathSuffix(GetAnimationPath(path), ".res"), ReadBufferSize);
		const bool opened = s->IsValid();
		const std::int64_t descriptorSize = (opened ? s->GetSize() : -1);
		// A descriptor that did not open returns null silently; only one that exists with a size
		// out of range is logged.
		if (descriptorSize < 4 || descriptorSize > MaxDescriptorSize) {
			if (opened) {
				LOGE("Cannot load animation \"{}\" with unexpected file size of {} bytes", path, descriptorSize);
			}
			return nullptr;
		}
		String text;
		Resources::JsonDocument document;
		if (!readAll(*s, text, descriptorSize) || !document.Parse(text) || document.GetRoot().GetType() != JsonValue::Type::Object) {
			return nullptr;
		}
		s.reset();
		// Held by reference, so `document` has to live until the last lookup at the end of the
		// method.
		const JsonValue& descriptor = document.GetRoot();

		const String imagePath = GetAnimationPath(path);
		std::unique_ptr<Vorn::ITextureLoader> loader = Vorn::ITextureLoader::createLoader(OpenContentFile(imagePath, ReadBufferSize), path);
		if (!loader->HasLoaded()) {
			return nullptr;
		}
		const Vorn::PixelFormat format = loader->GetPixelFormat();
		if (format != Vorn::PixelFormat::RGB8 && format != Vorn::PixelFormat::RGBA8) {
			return nullptr;
		}
		const std::int32_t width = loader->GetWidth();
		const std::int32_t height = loader->GetHeight();
		const std::int32_t sourceBytes = (format == Vorn::PixelFormat::RGB8 ? 3 : 4);
		const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
		// The copy loop trusts this check: it reads `sourceBytes` for every pixel, so a 64 x 32
		// RGB image needs at least 6144 bytes.
		if (width < 1 || height < 1 || loader->GetPixelsSize() < count * std::uint64_t(sourceBytes)) {
			LOGE("Cannot load graphics \"{}\": The image holds fewer pixels than its size", path);
			return nullptr;
		}

		// The starting value serves descriptors that give no flags: they count as paletted. An
		// explicit 0 means the image keeps its own colours.
		std::int64_t flags = DescriptorPaletted;
		ToInteger(descriptor.Find("Flags"), flags);
		const bool paletted = (flags & DescriptorPaletted) != 0;
		const bool indexed = paletted && keepIndexed;
		const bool recolor = paletted && !keepIndexed;
		if (recolor && paletteOffset > MaxPaletteOffset) {
			LOGE("Cannot load graphics \"{}\": Palette offset {} lies beyond the palettes", path, paletteOffset);
			return nullptr;
		}

		// The steps below work on four bytes per pixel, red before blue, whatever the file stores.
		std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[count * 4]);
		if (pixels == nullptr) {
			LOGE("Cannot load graphics \"{}\": Out of memory for a {}x{} sheet ({} bytes)", path, width, height, count * 4);
			return nullptr;
		}
		// The order matters beyond the colours: in a paletted image the red byte is the palette
		// index, and recolouring takes it from `out[0]`.
		const bool swap = loader->GetTextureFormat().swapRedBlue;
		for (std::uint64_t i = 0; i < count; i++) {
			const std::uint8_t* in = loader->GetPixels() + i * std::uint64_t(sourceBytes);
			std::uint8_t* out = pixels.get() + i * 4;
			out[0] = in[swap ? 2 : 0];
			out[1] = in[1];
			out[2] = in[swap ? 0 : 2];
			// An RGB image becomes fully opaque, so each of its pixels is solid in the mask and
			// the palette alone decides its final alpha.
			out[3] = (sourceBytes == 4 ? in[3] : 255);
		}
		// Frees the loader's copy before the mask and texture are made.
		loader.reset();

		auto resource = std::make_unique<GenericGraphicResource>();
		resource->Flags = std::uint32_t(GenericGraphicResourceFlags::Referenced);
		if (indexed) {
			resource->SetFlag(GenericGraphicResourceFlags::Indexed);
		}
		if ((flags & DescriptorNoMask) == 0) {
			// Alpha decides here even for paletted images; index 0 gets no special treatment,
			// unlike in one-channel ".aura" sheets.
			resource->Mask = buildMask(pixels.get(), count, 4, 3, false);
		}
		if (recolor) {
			const std::uint32_t* palette = GetPalettes() + paletteOffset;
			// Source and result are both four bytes wide, so any order works in place; the index
			// is looked up before its byte is overwritten.
			for (std::uint64_t i = 0; i < count; i++) {
				std::uint8_t* px = pixels.get() + i * 4;
				const std::uint32_t color = palette[px[0]];
				putColor(px, color, scaleAlpha(color, px[3]));
			}
		}

		if (!_isHeadless) {
			const Vorn::SamplerFilter filter = (!paletted && (flags & DescriptorLinear) != 0 ? Vorn::SamplerFilter::Linear : Vorn::SamplerFilter::Nearest);
			bool made;
			if (indexed) {
				const bool colorZeroTransparent = (GetPalettes()[paletteOffset] >> 24) == 0;
				made = CreateIndexedTexture(resource->Texture, imagePath.data(), pixels.get(), width, height, 4, colorZeroTransparent);
			} else {
				made = makeColorTexture(resource->Texture, imagePath, pixels.get(), width, height);
			}
			if (!made) {
				LOGE("Cannot load graphics \"{}\": The texture cannot be made", path);
				return nullptr;
			}
			resource->Texture->SetMinFiltering(filter);
			resource->Texture->SetMagFiltering(filter);
		}

		double duration;
		// A plain number, not the 1/256 units of the ".aura" header. `duration` has no value
		// unless the conversion succeeds.
		if (ToNumber(descriptor.Find("Duration"), duration)) {
			resource->AnimDuration = float(duration);
		}
		std::int64_t frameCount = 0;
		if (ToInteger(descriptor.Find("FrameCount"), frameCount)) {
			resource->FrameCount = std::int32_t(std::uint32_t(std::uint64_t(frameCount)));
		}
		// A pair that is missing or malformed leaves the default of the new resource in place.
		readPair(descriptor, "FrameSize", resource->FrameSize);
		readPair(descriptor, "FrameConfiguration", resource->FrameConfiguration);
		readPair(descriptor, "Hotspot", resource->Hotspot);
		readPair(descriptor, "Coldspot", resource->Coldspot);
		readPair(descriptor, "Gunspot", resource->Gunspot);
		// This must be the key RequestGraphics() looks up, or each request would load the sheet
		// again.
		return CacheGraphics(path, keepIndexed ? IndexedPaletteKey : paletteOffset, std::move(resource));
	}
}
