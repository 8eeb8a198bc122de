/*
 * Turns a font file into glyph tables and an RGBA atlas. ReadFile() checks the size and header,
 * inflates the metrics and glyph records, then decodes the atlas as palette indices and colours
 * them, all into a FileContent. The stream constructor uploads those pixels as a texture, while
 * the other constructor takes content without one. Both finish in TakeContent(), which fills the
 * lookup tables that GetGlyph() and AdvanceOf() use. A failure before that step leaves the line
 * height at 0, the mark of an unusable font.
 */
#include "Zelk2/UI/Font.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/ContentFileHeader.h"
#include "Zelk2/Resources/QoiCodec.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zelk2::UI
{
	namespace
	{
		constexpr std::uint16_t FontVersion = 2;

		// Decodes the nine bytes of a glyph, low byte first for X and Y. The offsets are signed,
		// so a byte of 0xFF means -1.
		Font::Glyph readGlyph(const std::uint8_t* p)
		{
			Font::Glyph glyph;
			glyph.X = std::uint16_t(p[0] | p[1] << 8);
			glyph.Y = std::uint16_t(p[2] | p[3] << 8);
			glyph.Width = p[4];
			glyph.Height = p[5];
			glyph.OffsetX = std::int8_t(p[6]);
			glyph.OffsetY = std::int8_t(p[7]);
			glyph.Advance = p[8];
			return glyph;
		}

		/** False when the data ended first. */
		bool readAll(Haxel::IO::Stream& stream, void* destination, std::int64_t size)
		{
			// A short read counts as failure, and a size of zero succeeds without touching the
			// stream.
			return size <= 0 || stream.ReadFully(destination, size) == size;
		}
	}

	bool Font::ReadFile(const std::unique_ptr<Haxel::IO::Stream>& stream, Haxel::Containers::StringView path, const std::uint32_t* palette,
		FileContent& content)
	{
		if (stream == nullptr || !stream->IsValid()) {
			LOGE("\"{}\" cannot be opened", path);
			return false;
		}
		const std::int64_t size = stream->GetSize();
		if (size < MinFileSize || size > MaxFileSize) {
			LOGE("\"{}\" has an implausible size of {} bytes", path, size);
			return false;
		}
		const ContentFileHeader header = ContentFileHeader::Read(*stream);
		if (header.Signature != ContentFileHeader::Magic || header.Type != ContentType::Font || header.Version != FontVersion) {
			LOGE("\"{}\" is not a supported font file", path);
			return false;
		}
		// Whatever was read stays unused: a font of line height 0 draws nothing.
		auto corrupted = [&]() {
			LOGE("\"{}\" is corrupted", path);
			content.LineHeight = 0;
			return false;
		};

		std::uint32_t compressedSize = 0;
		if (!readAll(*stream, &compressedSize, sizeof(compressedSize))) {
			return corrupted();
		}
		// The file is at most 8 MiB, so a larger block cannot be there.
		Haxel::IO::Compression::DeflateStream inflater(*stream, std::int32_t(std::min<std::uint32_t>(compressedSize, std::uint32_t(MaxFileSize))), true);

		// Width, height, line height and spacing take two bytes each, the first ASCII code and the
		// ASCII count one each, and the Unicode count two.
		std::uint8_t fields[12];
		if (!readAll(inflater, fields, sizeof(fields))) {
			return corrupted();
		}
		content.Width = fields[0] | fields[1] << 8;
		content.Height = fields[2] | fields[3] << 8;
		content.LineHeight = fields[4] | fields[5] << 8;
		// The cast restores the sign: bytes FE FF give -2 rather than 65534.
		content.Spacing = std::int16_t(fields[6] | fields[7] << 8);
		const std::int32_t firstAscii = fields[8];
		const std::int32_t asciiCount = fields[9];
		const std::int32_t unicodeCount = fields[10] | fields[11] << 8;
		// A few bytes of QOI runs can claim any atlas: one larger than a font ever needs is refused
		// rather than allocated.
		if (content.Width == 0 || content.Height == 0 || content.LineHeight == 0 || std::int64_t(content.Width) * content.Height > MaxAtlasPixels) {
			return corrupted();
		}

		std::uint8_t record[13];
		for (std::int32_t i = 0; i < asciiCount; i++) {
			if (!readAll(inflater, record, 9)) {
				return corrupted();
			}
			// Codes above 127 are read and dropped.
			if (firstAscii + i < 128) {
				// A first code of 32 with 95 glyphs fills slots 32 to 126. Slots the file leaves
				// out keep an advance of 0, so their characters are skipped.
				content.AsciiGlyphs[firstAscii + i] = readGlyph(record);
			}
		}
		for (std::int32_t i = 0; i < unicodeCount; i++) {
			if (!readAll(inflater, record, 13)) {
				return corrupted();
			}
			const std::uint32_t codePoint = std::uint32_t(record[0]) | std::uint32_t(record[1]) << 8 | std::uint32_t(record[2]) << 16 |
											std::uint32_t(record[3]) << 24;
			// The glyph follows the four bytes of its code point. A repeated code point replaces
			// the earlier glyph.
			content.UnicodeGlyphs.insertOrAssign(codePoint, readGlyph(record + 4));
		}

		const std::size_t pixelCount = std::size_t(content.Width) * std::size_t(content.Height);
		// Four bytes per pixel are reserved at once, though decoding fills only the first quarter
		// with one index per pixel.
		content.Pixels.reset(new (std::nothrow) std::uint8_t[pixelCount * 4]());
		if (content.Pixels == nullptr) {
			return corrupted();
		}
		std::uint8_t* pixels = content.Pixels.get();
		// The chunks are inflated into memory first, in steps as they arrive, so that decoding makes no
		// call per byte; no chunk takes more than five bytes for its pixel, which bounds the read.
		Haxel::Containers::SmallVector<std::uint8_t, 0> chunks;
		const std::size_t chunkLimit = pixelCount * 5;
		constexpr std::size_t Step = 65536;
		while (chunks.size() < chunkLimit) {
			const std::size_t at = chunks.size();
			const std::size_t step = std::min(Step, chunkLimit - at);
			chunks.resize(at + step);
			const std::int64_t read = inflater.Read(chunks.data() + at, std::int64_t(step));
			// Shrinks to what really arrived, so a short read leaves no gap before the next one.
			// An error, reported as a negative count, adds nothing.
			chunks.resize(at + std::size_t(std::max<std::int64_t>(read, 0)));
			if (read <= 0) {
				break;
			}
		}
		Resources::QoiDecoder decoder;
		const std::uint8_t* cursor = chunks.data();
		decoder.Decode(cursor, chunks.data() + chunks.size(), pixels, std::int32_t(pixelCount), 1);
		if (decoder.IsTruncated()) {
			// The glyph image ends early: what follows the cut would be drawn as filler.
			return corrupted();
		}
		// Expanded in place from the last pixel, so that no index is overwritten before it is read.
		for (std::size_t i = pixelCount; i-- > 0;) {
			const std::uint8_t index = pixels[i];
			std::uint32_t color = palette[index];
			if (index == 0) {
				// Clears only the alpha in the high byte: 0xFF112233 becomes 0x00112233, so linear
				// filtering at glyph edges still blends with the palette's own colour.
				color &= 0x00FFFFFFu;
			}
			std::memcpy(pixels + i * 4, &color, 4);
		}
		return true;
	}

	Font::Font(const std::unique_ptr<Haxel::IO::Stream>& stream, Haxel::Containers::StringView path, const std::uint32_t* palette)
		: _latinGlyphs{}, _directAdvances{}, _lineHeight(0), _spacing(0), _atlasWidth(0), _atlasHeight(0)
	{
		FileContent content;
		if (!ReadFile(stream, path, palette, content)) {
			return;
		}
		auto texture = std::make_unique<Vorn::Texture>();
		if (!texture->Initialize(path, Vorn::PixelFormat::RGBA8, content.Width, content.Height) ||
			!texture->UploadSubImage(content.Pixels.get(), 0, 0, content.Width, content.Height)) {
			// Returning before TakeContent() keeps the line height at 0, so a font whose texture
			// failed also draws nothing.
			return;
		}
		texture->SetMinFiltering(Vorn::SamplerFilter::Linear);
		texture->SetMagFiltering(Vorn::SamplerFilter::Linear);
		_texture = std::move(texture);
		TakeContent(content);
	}

	Font::Font(FileContent&& content) : _latinGlyphs{}, _directAdvances{}, _lineHeight(0), _spacing(0), _atlasWidth(0), _atlasHeight(0)
	{
		TakeContent(content);
	}

	// The order matters: the Latin table is filled from the map and from ASCII glyph 0, and the
	// advances need both tables and the spacing. `content` loses its map here.
	void Font::TakeContent(FileContent& content)
	{
		std::memcpy(static_cast<void*>(_asciiGlyphs), content.AsciiGlyphs, sizeof(_asciiGlyphs));
		_unicodeGlyphs = std::move(content.UnicodeGlyphs);
		_lineHeight = content.LineHeight;
		_spacing = content.Spacing;
		_atlasWidth = content.Width;
		_atlasHeight = content.Height;
		for (std::uint32_t codePoint = 128; codePoint < DirectGlyphCount; codePoint++) {
			_latinGlyphs[codePoint - 128] = GetMappedGlyph(codePoint);
		}
		for (std::uint32_t codePoint = 0; codePoint < DirectGlyphCount; codePoint++) {
			const Glyph& glyph = GetGlyph(codePoint);
			// An advance of 7 with spacing -1 is stored as 6, but an advance of 0 stays 0 so that
			// spacing never widens a skipped character.
			_directAdvances[codePoint] = (glyph.Advance != 0 ? std::int32_t(glyph.Advance) + _spacing : 0);
		}
	}

	Font::~Font() = default;

	const Font::Glyph& Font::GetMappedGlyph(std::uint32_t codePoint) const noexcept
	{
		auto found = _unicodeGlyphs.find(codePoint);
		// The reference points into this font's own map or table, so it must not outlive the font.
		return found != _unicodeGlyphs.end() ? found->second : _asciiGlyphs[0];
	}
}
