// Reading the QOI pixels of the game's picture files, and making index textures of them.

#include "Vorn/Graphics/RenderTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Haxel::TraceLevel;
using Zelk2::ContentResolver;

namespace
{
	/** A stream over bytes that counts the reads made of it. */
	class CountingStream final : public Haxel::IO::Stream
	{
	public:
		explicit CountingStream(const std::string& bytes) : _inner(bytes.data(), std::int64_t(bytes.size())) {}

		void Dispose() override { _inner.Dispose(); }
		std::int64_t Seek(std::int64_t offset, Haxel::IO::SeekOrigin origin) override { return _inner.Seek(offset, origin); }
		std::int64_t GetPosition() const override { return _inner.GetPosition(); }
		std::int64_t Read(void* destination, std::int64_t size) override
		{
			reads++;
			return _inner.Read(destination, size);
		}
		std::int64_t Write(const void*, std::int64_t) override { return 0; }
		bool Flush() override { return true; }
		bool IsValid() override { return _inner.IsValid(); }
		std::int64_t GetSize() const override { return _inner.GetSize() + claimedExtra; }
		std::int64_t SetSize(std::int64_t) override { return -1; }

		std::int64_t reads = 0;
		/** Bytes the size claims beyond what the stream delivers. */
		std::int64_t claimedExtra = 0;

	private:
		Haxel::IO::MemoryStream _inner;
	};

	/** `prefix` bytes, then one-channel RGB chunks (two bytes a pixel) of `pixels` values 1, 2, 1, 2... and `extra` bytes nobody reads. */
	std::string chunkFile(std::size_t prefix, std::size_t pixels, std::size_t extra)
	{
		std::string file(prefix, 'h');
		file.reserve(prefix + pixels * 2 + extra);
		for (std::size_t i = 0; i < pixels; i++) {
			file += '\xFE';
			file += char(1 + i % 2);
		}
		file.append(extra, '\0');
		return file;
	}

	struct ReadResult
	{
		bool read;
		std::int64_t reads;
		std::vector<std::uint8_t> pixels;
	};

	ReadResult readImage(const std::string& file, std::size_t prefix, std::int32_t width, std::int32_t height, bool allowMemoryRead, bool isLz4 = false,
		std::int64_t claimedExtra = 0)
	{
		auto counting = std::make_unique<CountingStream>(file);
		CountingStream* stream = counting.get();
		stream->claimedExtra = claimedExtra;
		(void)stream->Seek(std::int64_t(prefix), Haxel::IO::SeekOrigin::Begin);
		std::unique_ptr<Haxel::IO::Stream> s = std::move(counting);
		std::vector<std::uint8_t> pixels(std::size_t(std::max(width, 1)) * std::size_t(std::max(height, 1)), 0xCD);
		const bool read = ContentResolver::ReadImageFromFile(s, pixels.data(), width, height, 1, allowMemoryRead, isLz4);
		return {read, stream->reads, std::move(pixels)};
	}

	TEST(ContentResolverImagesTest, ContentOfUpToTwoMebibytesIsDecodedFromMemory)
	{
		// After a 5-byte prefix, exactly 2 MiB of chunks: 1 Mi pixels.
		const std::size_t pixels = std::size_t(ContentResolver::MaxImageMemoryRead) / 2;
		const std::string exact = chunkFile(5, pixels, 0);
		const ReadResult memory = readImage(exact, 5, 1024, 1024, true);
		ASSERT_TRUE(memory.read);
		EXPECT_LE(memory.reads, 4) << "the content is taken at once";
		EXPECT_EQ(memory.pixels[0], 1);
		EXPECT_EQ(memory.pixels[1], 2);
		EXPECT_EQ(memory.pixels.back(), 2);

		// One byte more, or memory reading not allowed: the chunks come from the stream, one byte a read, with the same pixels.
		const ReadResult longer = readImage(chunkFile(5, pixels, 1), 5, 1024, 1024, true);
		ASSERT_TRUE(longer.read);
		EXPECT_GE(longer.reads, std::int64_t(pixels * 2));
		EXPECT_EQ(longer.pixels, memory.pixels);
		const ReadResult notAllowed = readImage(exact, 5, 1024, 1024, false);
		ASSERT_TRUE(notAllowed.read);
		EXPECT_GE(notAllowed.reads, std::int64_t(pixels * 2));
		EXPECT_EQ(notAllowed.pixels, memory.pixels);
	}

	TEST(ContentResolverImagesTest, ShortContentIsRefusedWithItsReasonAndLz4IsRefused)
	{
		// Two pixels of data for four, from memory or from the stream; or the last payload byte missing.
		struct Case
		{
			const char* name;
			std::string file;
			bool allowMemoryRead;
		};
		const Case cases[] = {
			{"from memory", chunkFile(0, 2, 0), true},
			{"from the stream", chunkFile(0, 2, 0), false},
			{"payload cut", chunkFile(0, 4, 0).substr(0, 7), true},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::LogCapture log;
			EXPECT_FALSE(readImage(c.file, 0, 2, 2, c.allowMemoryRead).read);
			EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot read an image of 2x2 pixels of 1 channels: The image content ends early"));
		}

		// A stream that ends before its size says: what arrived is decoded, not dropped.
		for (const bool allowMemoryRead : {true, false}) {
			const ReadResult cut = readImage(chunkFile(0, 4, 0), 0, 2, 2, allowMemoryRead, false, 10);
			ASSERT_TRUE(cut.read);
			EXPECT_EQ(cut.pixels, (std::vector<std::uint8_t>{1, 2, 1, 2})) << (allowMemoryRead ? "from memory" : "from the stream");
		}

		Testing::LogCapture log;
		EXPECT_FALSE(readImage(chunkFile(0, 4, 0), 0, 2, 2, true, true).read);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "The image content is LZ4, which this build does not support"));
		log.clear();
		EXPECT_FALSE(readImage(chunkFile(0, 4, 0), 0, -2, 2, true).read);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot read an image of -2x2 pixels of 1 channels"));
	}

	class ContentResolverIndexTextureTest : public RenderTesting::WindowTest
	{
	};

	TEST_F(ContentResolverIndexTextureTest, TheFormatFollowsTheChannelsAndTwoChannelsReadAlphaFromGreen)
	{
		const std::vector<std::uint8_t> pixels = {0, 5, 7, 9, 11, 13, 15, 17};
		struct Case
		{
			const char* name;
			std::int32_t channels;
			bool colorZeroTransparent;
			Vorn::PixelFormat format;
		};
		const Case cases[] = {
			{"indices over a transparent colour 0", 1, true, Vorn::PixelFormat::R8},
			{"indices with their own alpha", 1, false, Vorn::PixelFormat::RG8},
			{"index and alpha", 2, true, Vorn::PixelFormat::RG8},
			{"four channels", 4, false, Vorn::PixelFormat::RG8},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			std::unique_ptr<Vorn::Texture> texture = std::make_unique<Vorn::Texture>();
			// The address may come back once the old texture is freed; the object id never does.
			const std::uint32_t old = texture->GetObjectId();
			const std::int32_t width = 8 / c.channels;
			ASSERT_TRUE(ContentResolver::CreateIndexedTexture(texture, "Sheet", pixels.data(), width, 1, c.channels, c.colorZeroTransparent));
			ASSERT_NE(texture, nullptr);
			EXPECT_NE(texture->GetObjectId(), old) << "the target gets a new texture";
			EXPECT_EQ(texture->GetFormat(), c.format);
			EXPECT_EQ(texture->GetWidth(), width);
			EXPECT_EQ(texture->GetSwizzle(0), Vorn::TextureSwizzle::Red);
			EXPECT_EQ(texture->GetSwizzle(3), c.format == Vorn::PixelFormat::RG8 ? Vorn::TextureSwizzle::Green : Vorn::TextureSwizzle::Alpha);
		}

		Testing::LogCapture log;
		std::unique_ptr<Vorn::Texture> texture = std::make_unique<Vorn::Texture>();
		EXPECT_FALSE(ContentResolver::CreateIndexedTexture(texture, "Empty", pixels.data(), 0, 1, 1, false));
		EXPECT_EQ(texture, nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot make index texture \"Empty\" of 0x1 pixels of 1 channels"));
	}
}
