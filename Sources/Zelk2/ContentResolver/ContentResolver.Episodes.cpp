// Episodes: the ".qze" files of the "Episodes" folder, with their chain of levels and title images.

#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"
#include "Zelk2/ContentFileHeader.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/Resources/QoiCodec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2
{
	namespace
	{
		/** A title image is small; a larger size can only come from a damaged or hostile file. */
		constexpr std::uint64_t MaxTitleImagePixels = 4096 * 4096;

		/** A u8 byte count, then that many bytes; what the stream does not deliver reads as zeros. */
		String readShortString(Haxel::IO::Stream& s)
		{
			const std::uint8_t length = s.ReadValue<std::uint8_t>();
			char buffer[256] = {};
			(void)s.ReadFully(buffer, length);
			return String(buffer, length);
		}

		/**
			Steps over the chunks of a `width` x `height` picture of four channels, row by row through one
			row's buffer, so that what follows it can be read. False when the data ends inside it.
		*/
		bool skipImageData(Haxel::IO::Stream& s, std::int32_t width, std::int32_t height)
		{
			std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[std::size_t(width) * 4]);
			if (row == nullptr) {
				return false;
			}
			Resources::QoiDecoder decoder;
			for (std::int32_t y = 0; y < height && !decoder.IsTruncated(); y++) {
				decoder.Decode(s, row.get(), width, 4);
			}
			return !decoder.IsTruncated();
		}

		/**
			Reads one title image (u16 width, u16 height, then its pixels when both are non-zero). False
			when the stream cannot go on to what follows the image (a size this reader refuses).
		*/
		bool readTitleImage(std::unique_ptr<Haxel::IO::Stream>& s, StringView path, bool allowMemoryRead, EpisodeTitleImage& image)
		{
			const std::int32_t width = s->ReadValue<std::uint16_t>();
			const std::int32_t height = s->ReadValue<std::uint16_t>();
			if (width == 0 || height == 0) {
				return true;
			}
			const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
			if (count > MaxTitleImagePixels) {
				LOGE("Episode \"{}\" has a title image of {}x{} pixels, which is too large", path, width, height);
				return false;
			}
			// Sized by the file: a few bytes may claim millions of pixels. Bytes that cannot hold the
			// picture would be decoded into filler and refused; they are refused before anything is made.
			const std::int64_t left = s->GetSize() - s->GetPosition();
			if (!Resources::QoiDecoder::CanHold(left, std::int64_t(count))) {
				LOGE("Cannot load title image of episode \"{}\": Its {}x{} pixels cannot be in the {} bytes left", path, width, height,
					std::max<std::int64_t>(left, 0));
				return false;
			}
			// Nor is a picture made that the renderer cannot hold: it is passed over, and the episode shows none.
			const std::int32_t maxTextureSize =
				Vorn::ServiceLocator::Get().GetRhiCapabilities().GetValue(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize);
			if (maxTextureSize > 0 && (width > maxTextureSize || height > maxTextureSize)) {
				LOGE("Episode \"{}\" has a title image of {}x{} pixels, larger than the renderer allows ({}); it is not shown", path, width, height,
					maxTextureSize);
				return skipImageData(*s, width, height);
			}
			image.Pixels.reset(new (std::nothrow) std::uint8_t[count * 4]());
			if (image.Pixels == nullptr) {
				LOGE("Cannot load title image of episode \"{}\": Out of memory for {}x{} pixels", path, width, height);
				return false;
			}
			image.Width = width;
			image.Height = height;
			// A failed decoding (it says why) leaves zeros, which are still shown: the episode stays usable,
			// and what a cut image decoded to is not shown as its picture.
			if (!ContentResolver::ReadImageFromFile(s, image.Pixels.get(), width, height, 4, allowMemoryRead, false)) {
				std::memset(image.Pixels.get(), 0, std::size_t(count * 4));
			}
			return true;
		}

		/** The texture of a decoded title image; null when there is none or the device refuses it. */
		std::unique_ptr<Vorn::Texture> createTitleTexture(const EpisodeTitleImage& image, StringView path, Vorn::SamplerFilter filter)
		{
			if (image.Pixels == nullptr) {
				return nullptr;
			}
			auto texture = std::make_unique<Vorn::Texture>();
			if (!texture->Initialize(path, Vorn::PixelFormat::RGBA8, image.Width, image.Height) ||
				!texture->UploadSubImage(image.Pixels.get(), 0, 0, image.Width, image.Height)) {
				return nullptr;
			}
			texture->SetMinFiltering(filter);
			texture->SetMagFiltering(filter);
			return texture;
		}
	}

	std::optional<Episode> ContentResolver::GetEpisode(StringView name)
	{
		if (name.empty() || !IsSafeContentName(name)) {
			return {};
		}
		const String fileName = String(name) + StringView(".qze");
		const String path = ResolveContentPath(FileSystem::CombinePath("Episodes", fileName));
		if (path.empty()) {
			return {};
		}
		return GetEpisodeByPath(path, false);
	}

	std::optional<Episode> ContentResolver::GetEpisodeByPath(StringView path, bool withImages)
	{
		std::unique_ptr<Haxel::IO::Stream> s = FileSystem::OpenRead(path, 8192);
		if (!withImages || _isHeadless) {
			return ReadEpisode(s, path, nullptr);
		}
		EpisodeTitleImage images[2];
		std::optional<Episode> episode = ReadEpisode(s, path, images);
		if (episode) {
			episode->TitleImage = createTitleTexture(images[0], path, Vorn::SamplerFilter::Nearest);
			episode->TitleImageLinear = createTitleTexture(images[1], path, Vorn::SamplerFilter::Linear);
		}
		return episode;
	}

	std::optional<Episode> ContentResolver::ReadEpisode(std::unique_ptr<Haxel::IO::Stream>& s, StringView path, EpisodeTitleImage* images)
	{
		// A stream that did not open has the size -1.
		if (s == nullptr || s->GetSize() <= std::int64_t(ContentFileHeader::Size) + 4) {
			return {};
		}
		const ContentFileHeader header = ContentFileHeader::Read(*s);
		if (!header.Matches(ContentType::Episode)) {
			return {};
		}

		Episode episode;
		episode.Name = FileSystem::GetFileNameWithoutExtension(path);
		episode.DisplayName = readShortString(*s);
		episode.Position = s->ReadValue<std::uint16_t>();
		episode.FirstLevel = readShortString(*s);
		episode.PreviousEpisode = readShortString(*s);
		episode.NextEpisode = readShortString(*s);
		// The names become paths of levels and episodes: one that would leave the content folders is dropped.
		for (const auto& [name, what] : {std::pair{&episode.FirstLevel, "first level"}, std::pair{&episode.PreviousEpisode, "previous episode"},
				 std::pair{&episode.NextEpisode, "next episode"}}) {
			if (!IsSafeContentName(*name)) {
				LOGW("Episode \"{}\" names the {} \"{}\", which lies outside the content folders; the name is left empty", path, what, *name);
				*name = String();
			}
		}

		if (images != nullptr) {
			// The second image ends the file, so its decoder may take the rest into memory at once.
			if (readTitleImage(s, path, false, images[0])) {
				(void)readTitleImage(s, path, true, images[1]);
			}
		}
		return episode;
	}
}
