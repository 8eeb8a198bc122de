/*
 * Reads a legacy episode file into one object and writes it out again as the game's own episode
 * file. Open() fills the members from the fixed fields and the two pictures behind them,
 * lower-casing all texts but the display name. Convert() builds the output in memory from those
 * members, so it relies on a successful Open(), and a failed build never touches the target path.
 * Display name, first level and links can pass through callbacks on the way; DefaultDisplayName()
 * and DefaultLinks() match two of those signatures and decide by the lower-case name that Open()
 * took from the path.
 */
#include "Zelk2/Compatibility/ZT2Episode.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Compatibility/ConvertedFile.h"
#include "Zelk2/Compatibility/LegacyMenuPalette.h"
#include "Zelk2/Compatibility/LegacyText.h"
#include "Zelk2/Compatibility/QoiChunks.h"
#include "Zelk2/Compatibility/ZT2Block.h"
#include "Zelk2/ContentFileHeader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::Containers::StringUtils::equalsIgnoreCase;
using Haxel::Containers::StringUtils::lowercase;
using Haxel::IO::FileSystem;
using Haxel::IO::MemoryStream;
using Haxel::IO::Stream;

namespace Zelk2::Compatibility
{
	namespace
	{
		constexpr std::uint16_t EpisodeVersion = 0;
		/** From the start of the file to the end of the title picture's size and its 8 unused bytes. */
		constexpr std::int64_t FixedFieldsSize = 208;
		constexpr std::int64_t StreamCapacity = 16384;

		/** A text field: up to its first zero byte, or all of it. */
		String readField(Stream& stream, std::int32_t size)
		{
			// Sized for the longest field, the 64-byte display name; a larger `size` would overrun
			// it. Zero-filled, so bytes a short read leaves alone end the text.
			char bytes[64] = {};
			stream.Read(bytes, size);
			const void* nul = std::memchr(bytes, 0, std::size_t(size));
			return String(StringView(bytes, (nul != nullptr ? std::size_t(static_cast<const char*>(nul) - bytes) : std::size_t(size))));
		}

		bool endsWithIgnoringCase(StringView text, StringView suffix)
		{
			// The length test has to come first: a text shorter than the suffix has no such tail
			// to compare.
			return text.size() >= suffix.size() && equalsIgnoreCase(text.suffix(suffix.size()), suffix);
		}

		String withoutEpisodeExtension(StringView name)
		{
			// The order of the two tests does not matter, as the last four characters of a ".qzpe"
			// name are "qzpe", not ".qze".
			if (endsWithIgnoringCase(name, ".qze")) {
				return String(name.exceptSuffix(4));
			}
			if (endsWithIgnoringCase(name, ".qzpe")) {
				return String(name.exceptSuffix(5));
			}
			return String(name);
		}

		void writeShortString(Stream& so, StringView text)
		{
			// One length byte, then the bytes without a terminator; a stored field of at most 64
			// bytes fits.
			so.WriteValue<std::uint8_t>(std::uint8_t(text.size()));
			so.Write(text.data(), std::int64_t(text.size()));
		}

		/** A picture of palette indices: the size is checked, the missing bytes are zero. */
		bool readPicture(std::unique_ptr<Stream>& stream, StringView path, std::int32_t width, std::int32_t height, std::unique_ptr<std::uint8_t[]>& pixels)
		{
			const std::int32_t packedSize = stream->ReadValue<std::int32_t>();
			// In 64 bits: two 32-bit sides overflow any 32-bit product.
			const std::int64_t count = std::int64_t(width) * height;
			// Checked before anything is allocated. 1024x1024 is the largest square that passes;
			// 2048x1024 fails by its pixel count although both sides fit. Past this test the casts
			// of `count` to 32 bits and of the sides to 16 bits lose nothing.
			if (width < 0 || height < 0 || width > ZT2Episode::MaxPictureSide || height > ZT2Episode::MaxPictureSide || count > ZT2Episode::MaxPicturePixels) {
				LOGE("Episode \"{}\" has a picture of {}x{}, which cannot be converted", path, width, height);
				return false;
			}
			ZT2Block block(stream, packedSize, std::int32_t(count));
			// An empty picture is valid: `pixels` stays null and writePicture() later writes just
			// the two sides.
			if (count == 0) {
				return true;
			}
			// The trailing parentheses zero the array, which is what turns the missing end of a
			// short picture into zeros.
			pixels.reset(new (std::nothrow) std::uint8_t[std::size_t(count)]());
			if (pixels == nullptr) {
				LOGE("Cannot allocate a picture of {}x{}", width, height);
				return false;
			}
			block.ReadBytes(pixels.get(), std::int32_t(std::min<std::int64_t>(count, block.GetLength())));
			return true;
		}

		void writePicture(Stream& so, std::int32_t width, std::int32_t height, const std::uint8_t* indices, bool transparentIndices)
		{
			so.WriteValue<std::uint16_t>(std::uint16_t(width));
			so.WriteValue<std::uint16_t>(std::uint16_t(height));
			const std::size_t count = std::size_t(width) * std::size_t(height);
			if (count == 0 || indices == nullptr) {
				return;
			}
			std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[count]);
			if (pixels == nullptr) {
				return;
			}
			for (std::size_t i = 0; i < count; i++) {
				const std::uint8_t v = indices[i];
				// Indices 63 and 143 become fully transparent pixels, but only for the title
				// picture; the other picture keeps their palette colours.
				pixels[i] = (transparentIndices && (v == 63 || v == 143) ? 0u : LegacyMenuPalette[v]);
			}
			WriteQoiRgbaChunks(so, pixels.get(), std::uint32_t(width), std::uint32_t(height));
		}
	}

	bool ZT2Episode::Open(StringView path)
	{
		std::unique_ptr<Stream> stream = OpenLegacyFile(path);
		if (stream == nullptr) {
			return false;
		}

		// A file that ends before its names and picture sizes holds no episode: converted, it would be a
		// nameless episode without a first level. Pictures cut short are still read as zeros.
		const std::int64_t size = stream->GetSize();
		if (size < FixedFieldsSize) {
			LOGE("Episode \"{}\" is {} bytes long, shorter than the {} bytes of its fixed fields; it is not converted", path,
				std::max<std::int64_t>(size, 0), FixedFieldsSize);
			return false;
		}

		// Lower case matters here, because DefaultDisplayName() and DefaultLinks() compare this
		// name exactly.
		Name = lowercase(FileSystem::GetFileNameWithoutExtension(path));
		// The reads from here to the title's size must add up to FixedFieldsSize: 16 bytes of
		// numbers, 64 + 3 * 32 = 160 of text and 2 * 16 for the picture sizes make 208. Values
		// that are read and not kept only move the stream on.
		stream->ReadValue<std::uint32_t>();
		Position = stream->ReadValue<std::int32_t>();
		stream->ReadValue<std::uint32_t>();
		stream->ReadValue<std::uint32_t>();
		DisplayName = readField(*stream, 64);
		PreviousEpisode = lowercase(readField(*stream, 32));
		NextEpisode = lowercase(readField(*stream, 32));
		FirstLevel = lowercase(readField(*stream, 32));
		// They become names of levels and episodes in the cache: one plain name each, or none.
		for (const auto& [name, what] : {std::pair{&PreviousEpisode, "previous episode"}, std::pair{&NextEpisode, "next episode"},
				 std::pair{&FirstLevel, "first level"}}) {
			// The warning quotes the name, so it comes before the clearing. A cleared link counts
			// as absent in Convert().
			if (!ZT2Level::IsPlainName(*name)) {
				LOGW("Episode \"{}\" names the {} \"{}\", which is not a plain file name; the name is left empty", path, what, *name);
				*name = String();
			}
		}
		ImageWidth = stream->ReadValue<std::int32_t>();
		ImageHeight = stream->ReadValue<std::int32_t>();
		stream->ReadValue<std::uint64_t>();
		TitleWidth = stream->ReadValue<std::int32_t>();
		TitleHeight = stream->ReadValue<std::int32_t>();
		stream->ReadValue<std::uint64_t>();

		// The pictures follow each other in the stream, so the title can be read only after the
		// image has been read.
		if (!readPicture(stream, path, ImageWidth, ImageHeight, ImageData) || !readPicture(stream, path, TitleWidth, TitleHeight, TitleData)) {
			return false;
		}
		return true;
	}

	bool ZT2Episode::Convert(StringView path, ZT2Level::LevelTokenConversion&& levelTokenConversion, DisplayNameConversion&& displayNameConversion,
		LinksConversion&& linksConversion)
	{
		MemoryStream so(StreamCapacity);
		static_cast<void>(ContentFileHeader::Write(so, ContentType::Episode, EpisodeVersion));

		const String displayName = (displayNameConversion ? displayNameConversion(this) : DisplayName);
		writeShortString(so, displayName);
		so.WriteValue<std::uint16_t>(std::uint16_t(Position));

		StringView firstLevel = FirstLevel;
		// Both extensions are four characters long, so one cut serves either: "castle.qzl" becomes
		// "castle".
		if (endsWithIgnoringCase(firstLevel, ".qzl") || endsWithIgnoringCase(firstLevel, ".lev")) {
			firstLevel = firstLevel.exceptSuffix(4);
		}
		if (levelTokenConversion) {
			const ZT2Level::LevelToken token = levelTokenConversion(firstLevel);
			writeShortString(so, token.Level);
		} else {
			writeShortString(so, firstLevel);
		}

		Links links;
		// Stored links win over the callback. One stored name is enough, and the other side then
		// stays empty.
		if (PreviousEpisode.empty() && NextEpisode.empty()) {
			if (linksConversion) {
				links = linksConversion(this);
			}
		} else {
			links.Previous = withoutEpisodeExtension(PreviousEpisode);
			links.Next = withoutEpisodeExtension(NextEpisode);
		}
		writeShortString(so, links.Previous);
		writeShortString(so, links.Next);

		// The title goes first here, the reverse of the order in which Open() reads the pictures.
		writePicture(so, TitleWidth, TitleHeight, TitleData.get(), true);
		writePicture(so, ImageWidth, ImageHeight, ImageData.get(), false);
		if (!so.IsValid()) {
			LOGE("Cannot build the episode file \"{}\"", path);
			return false;
		}
		return WriteConvertedFile(path, so.GetBuffer(), so.GetSize());
	}

	String ZT2Episode::DefaultDisplayName(ZT2Episode* episode)
	{
		struct Title
		{
			const char* Name;
			const char* Stored;
			const char* Written;
		};
		static constexpr Title Titles[] = {
			{"share", "#Shareware@Levels", "Shareware Demo"},
			{"xmas98", "#Xmas 98@Levels", "Winter Lark '98"},
			{"xmas99", "#Xmas 99@Levels", "The Yule Annals"},
			{"quieta", "#Quiet@Archive", "The Quiet Archive"},
			{"vq17", "Winter Lark 17", "Winter Lark '17"},
			{"vq18", "Winter Lark 18", "Winter Lark '18"},
			{"vq24", "VQ24", "Winter Lark '24"},
		};
		for (const Title& title : Titles) {
			// Name and stored title must both match, so another episode that reuses a file name
			// such as "xmas99" keeps its own title.
			if (StringView(episode->Name) == title.Name && StringView(episode->DisplayName) == title.Stored) {
				return String(title.Written);
			}
		}
		return ConvertLegacyText(episode->DisplayName);
	}

	ZT2Episode::Links ZT2Episode::DefaultLinks(ZT2Episode* episode)
	{
		const StringView name = episode->Name;
		// The chain runs prince, rescue, flash, monk, with an empty link at either end; any other
		// name gets two empty links.
		if (name == "prince") {
			return {String(), String("rescue")};
		}
		if (name == "rescue") {
			return {String("prince"), String("flash")};
		}
		if (name == "flash") {
			return {String("rescue"), String("monk")};
		}
		if (name == "monk") {
			return {String("flash"), String()};
		}
		return {};
	}
}
