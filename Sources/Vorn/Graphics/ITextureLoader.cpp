#include "Vorn/Graphics/ITextureLoader.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Graphics/TextureLoaderPng.h"

namespace Vorn
{
	std::int32_t bytesPerPixel(PixelFormat format) noexcept
	{
		switch (format) {
			case PixelFormat::R8: return 1;
			case PixelFormat::RG8: return 2;
			case PixelFormat::RGB8: return 3;
			case PixelFormat::RGBA8: return 4;
			default: return 0;
		}
	}

	std::unique_ptr<ITextureLoader> ITextureLoader::createLoader(std::unique_ptr<Haxel::IO::Stream> stream, Haxel::Containers::StringView path)
	{
		if (stream == nullptr || !stream->IsValid()) {
			LOGE("Cannot open texture \"{}\"", path);
			return nullptr;
		}
		const Haxel::Containers::String extension = Haxel::IO::FileSystem::GetExtension(path);
		if (Haxel::Containers::StringView(extension) == "png") {
			return std::make_unique<TextureLoaderPng>(*stream, path);
		}
		LOGE("No texture loader reads \"{}\"", path);
		return nullptr;
	}
}
