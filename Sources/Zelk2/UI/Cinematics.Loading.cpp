// Opening a cinematic: finding the file, reading its header, and setting up the frame buffers, the
// textures and the reading machinery of its format.

#include "Zelk2/UI/Cinematics.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/ScreenRendering.h"

#include <algorithm>
#include <new>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::UI
{
	namespace
	{
		/** Read buffer of the video file. */
		constexpr std::int32_t VideoBufferSize = 65536;

		/** `bytes` zero-filled bytes, or null when they cannot be had. */
		std::unique_ptr<std::uint8_t[]> allocateFrame(std::size_t bytes)
		{
			// The nothrow form turns a failed allocation into null instead of an exception; the
			// callers test for it and give up the video. A size of 0 still requests 1 byte.
			return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[std::max<std::size_t>(bytes, 1)]());
		}

		std::unique_ptr<Vorn::Texture> makeTexture(const char* name, Vorn::PixelFormat format, std::int32_t width, std::int32_t height)
		{
			auto texture = std::make_unique<Vorn::Texture>();
			if (!texture->Initialize(name, format, width, height)) {
				return nullptr;
			}
			// A frame texture holds palette indices, which must not be blended: halfway between
			// indices 10 and 200 lies 105, an unrelated colour.
			texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			return texture;
		}
	}

	bool Cinematics::LoadCinematicsFromFile(StringView name)
	{
		ContentResolver& resolver = ContentResolver::Get();
		const String fileName = String::concatenate(name, ".qzv");
		// The content folders come first; the source folder is searched only when they give no
		// valid stream.
		std::unique_ptr<Haxel::IO::Stream> s = resolver.OpenContentFile(FileSystem::CombinePath("Cinematics", fileName), VideoBufferSize);
		if (s == nullptr || !s->IsValid()) {
			// The legacy data folder keeps its videos under their own names, in any letter case.
			const String path = FileSystem::FindPathCaseInsensitive(FileSystem::CombinePath(resolver.GetSourcePath(), fileName));
			s.reset();
			if (!path.empty()) {
				s = FileSystem::OpenRead(path, VideoBufferSize);
			}
		}
		if (s == nullptr || !s->IsValid()) {
			LOGW("Cannot load \"{}.qzv\" - Cinematics skipped", name);
			return false;
		}

		const std::int64_t size = s->GetSize();
		Formats::VideoHeader header;
		const bool accepted = Formats::ReadVideoHeader(*s, size, name, header);
		// Stored before the verdict is looked at, so a rejected file changes the delay too; size
		// and frame count are taken from an accepted header alone.
		_frameDelay = float(header.FrameDelay) / Formats::VideoDelayUnit;
		if (!accepted) {
			return false;
		}
		_width = header.Width;
		_height = header.Height;
		_framesLeft = header.FrameCount;
		// Ownership of the stream passes to the loader chosen here. Both loaders rely on _width
		// and _height being set above.
		return (header.Format == Formats::VideoFormat::Legacy ? LoadLegacyVideo(std::move(s), size, header, name) : LoadNativeVideo(std::move(s), header, name));
	}

	bool Cinematics::LoadLegacyVideo(std::unique_ptr<Haxel::IO::Stream> s, std::int64_t size, const Formats::VideoHeader& header, StringView name)
	{
		_isNative = false;
		if (!SetupFrameTextureSize(name)) {
			return false;
		}
		// The second full-size frame belongs to this format alone; the current one was allocated
		// in SetupFrameTextureSize().
		_lastFrame = allocateFrame(std::size_t(_width) * std::size_t(_height));
		if (_lastFrame == nullptr) {
			LOGE("Cannot load \"{}.qzv\" - Not enough memory for its frames", name);
			return false;
		}
		// Made at the first legacy video and used again for later ones.
		if (_legacyStreams == nullptr) {
			_legacyStreams = std::make_unique<Formats::LegacyVideoStreams>();
		}
		if (!_legacyStreams->Open(std::move(s), size, header.BodyOffset, name)) {
			return false;
		}
		LOGI("Playing cinematic \"{}.qzv\" ({}x{}, {} frames, original format)", name, _width, _height, header.FrameCount);
		// Comes last and cannot fail the video: without a readable list it plays silently.
		LoadSfxList(name);
		return true;
	}

	bool Cinematics::LoadNativeVideo(std::unique_ptr<Haxel::IO::Stream> s, const Formats::VideoHeader& header, StringView name)
	{
		_isNative = true;
		if (!SetupFrameTextureSize(name)) {
			return false;
		}
		// A running reader reads the old file: it stops before the file goes.
		_ring.StopThread();
		_source = std::move(s);
		// The ring receives a plain pointer while _source keeps ownership, so the file has to
		// outlive the ring's reading.
		if (!_ring.Reset(_source.get(), header.BodyOffset)) {
			LOGE("Cannot load \"{}.qzv\" - Cannot seek in the file", name);
			return false;
		}
		LOGI("Playing cinematic \"{}.qzv\" ({}x{}, {} frames)", name, _width, _height, header.FrameCount);
		LoadSfxList(name);
		return true;
	}

	bool Cinematics::SetupFrameTextureSize(StringView name)
	{
		const std::int32_t maxSize =
			Vorn::ServiceLocator::Get().GetRhiCapabilities().GetValue(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize);
		// Doubles until both sides fit. A 1920 x 1080 video with a limit of 1024 gets 2, giving
		// 960 x 540; a width of 2049 also needs just 2, as the division rounds down to 1024. A
		// limit of 0 or less leaves the full size.
		_downscale = 1;
		if (maxSize > 0) {
			while (std::uint32_t(maxSize) < std::uint32_t(_width) / _downscale || std::uint32_t(maxSize) < std::uint32_t(_height) / _downscale) {
				_downscale *= 2;
			}
		}
		if (_downscale > 1) {
			LOGI("Video {}x{} exceeds the {}x{} it can be drawn at (maximum texture size {}), playing it downscaled {}x", _width, _height, maxSize, maxSize,
				maxSize, _downscale);
		}
		// At least 1, since a very flat video could be divided down to 0: a height of 1 halved is
		// 0.
		_textureWidth = std::max<std::uint32_t>(std::uint32_t(_width) / _downscale, 1);
		_textureHeight = std::max<std::uint32_t>(std::uint32_t(_height) / _downscale, 1);

		// Without a device (a run without a window) the frames are decoded but never uploaded.
		if (Rendering::HasRenderingDevice()) {
			// A texture that cannot be made is left null and does not fail the load.
			for (std::unique_ptr<Vorn::Texture>& texture : _textures) {
				texture = makeTexture("Cinematics", Vorn::PixelFormat::R8, std::int32_t(_textureWidth), std::int32_t(_textureHeight));
			}
			// One texel for each value a byte of the frame can have.
			_paletteTexture = makeTexture("CinematicsPalette", Vorn::PixelFormat::RGBA8, 256, 1);
			if (_paletteTexture != nullptr) {
				// Keeps a lookup at either end of the palette from wrapping round to the colour at
				// the other end.
				_paletteTexture->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
			}
		}
		// The colours have not been put into the new palette texture yet.
		_paletteDirty = true;
		_currentTexture = 0;
		// Full video size even when downscaling; the reduced copy has a buffer of its own below.
		_currentFrame = allocateFrame(std::size_t(_width) * std::size_t(_height));
		// Frees the buffer of an earlier video, which this one may not need.
		_downscaledFrame.reset();
		if (_downscale > 1) {
			_downscaledFrame = allocateFrame(std::size_t(_textureWidth) * std::size_t(_textureHeight));
		}
		if (_currentFrame == nullptr || (_downscale > 1 && _downscaledFrame == nullptr)) {
			LOGE("Cannot load \"{}.qzv\" - Not enough memory for its frames", name);
			return false;
		}
		return true;
	}
}
