// Sounds loaded per sample file and shared through the sound cache; the two fonts built with the
// base palette, kept until the transient caches are dropped; the font file read by its reader.

#include "Vorn/Audio/AudioTestSupport.h"
#include "Zelk2/ContentTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"
#include "Zelk2/UI/Fixtures/FontWriter.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/UI/Font.h>

#include <gtest/gtest.h>

using ContentTesting::ContentFolder;
using Fixtures::FontFile;
using Fixtures::FontWriter;
using Haxel::TraceLevel;
using Zelk2::ContentResolver;
using Zelk2::Resources::SoundEntry;
using Zelk2::UI::Font;

namespace
{
	// A small WAV whose sample data is 64 zero bytes: silent, but it decodes to a non-empty
	// buffer, which is all the tests need.
	std::string wav()
	{
		return AudioTesting::MakeWav(AudioTesting::WavSpec{}, std::string(64, '\0'));
	}

	class ContentResolverSoundsTest : public ::testing::Test
	{
	protected:
		// The resolver outlives each test, and its caches with it, so whatever a test loads has to
		// be released before the next one counts cached sounds.
		ContentResolver& resolver = ContentResolver::Get();
		AudioTesting::RegisteredDevice<AudioTesting::FakeAudioDevice> _device;
		ContentFolder _content;

		// The body runs before the members are destroyed, so the sounds are released while the
		// audio device is still registered. Marking comes first: it takes the reference from each
		// cached item, and the release then drops those left unreferenced.
		~ContentResolverSoundsTest() override
		{
			resolver.MarkCachedContentUnreferenced();
			resolver.ReleaseUnreferencedContent();
		}
	};

	TEST_F(ContentResolverSoundsTest, MissingSamplesAreSkippedAndFoundOnesAreSharedThroughTheCache)
	{
		_content.Write("Animations/Common/Jump.wav", wav());
		SoundEntry entry;
		entry.Paths = {"Common/Missing.wav", "Common/Jump.wav"};
		// One sample found is enough for success. Only loaded samples enter Buffers, so its
		// indices do not follow Paths: Jump.wav is Paths[1] but Buffers[0]. Sample paths are
		// relative to the "Animations" folder.
		EXPECT_TRUE(resolver.RequestSound(entry));
		ASSERT_EQ(entry.Buffers.size(), 1u);
		EXPECT_GT(entry.Buffers[0]->Buffer->numSamples(), 0);
		EXPECT_EQ(entry.Buffers[0]->Flags, Zelk2::Resources::ContentFlags::Referenced);
		EXPECT_EQ(resolver.GetCachedSoundCount(), 1u);

		SoundEntry other;
		other.Paths = {"Common/Jump.wav"};
		EXPECT_TRUE(resolver.RequestSound(other));
		ASSERT_EQ(other.Buffers.size(), 1u);
		// The same object, not an equal copy: the second entry is served from the cache, and the
		// count stays at 1.
		EXPECT_EQ(other.Buffers[0], entry.Buffers[0]);
		EXPECT_EQ(resolver.GetCachedSoundCount(), 1u);
	}

	TEST_F(ContentResolverSoundsTest, ReleasingTheCachedResourcesDropsMetadataAndSoundsButKeepsThePalettes)
	{
		_content.Write("Animations/Common/Jump.wav", wav());
		_content.Write("Metadata/Common/Jumper.res", R"({"Sounds": {"Jump": {"Paths": ["Common/Jump.wav"]}}})");
		ASSERT_NE(resolver.RequestMetadata("Common/Jumper", false), nullptr);
		SoundEntry entry;
		entry.Paths = {"Common/Jump.wav"};
		ASSERT_TRUE(resolver.RequestSound(entry));
		ASSERT_EQ(resolver.GetCachedMetadataCount(), 1u);
		// The metadata names the same file as the entry, so there is one cached sound however many
		// users it has.
		ASSERT_EQ(resolver.GetCachedSoundCount(), 1u);
		// Taken before the release, to show afterwards that the palettes were left alone.
		const std::uint32_t color = resolver.GetPalettes()[5];

		// Requested just now, yet released: this is the end of the run, not the end of a loading scope.
		resolver.ReleaseCachedResources();
		EXPECT_EQ(resolver.GetCachedMetadataCount(), 0u);
		EXPECT_EQ(resolver.GetCachedSoundCount(), 0u);
		EXPECT_EQ(resolver.GetPalettes()[5], color);
		EXPECT_EQ(_device->holdCount(), 0) << "no loading scope is opened for it";
	}

	TEST_F(ContentResolverSoundsTest, AnEntryWithoutAnySampleFailsOnceAndForAll)
	{
		SoundEntry entry;
		entry.Paths = {"Common/Missing.wav"};
		// The failure is stored in the entry itself. That flag, not the state of the disk, decides
		// the next request for this entry.
		EXPECT_FALSE(resolver.RequestSound(entry));
		EXPECT_TRUE(entry.LoadFailed);
		// Even once the file is there: the entry is not tried again.
		_content.Write("Animations/Common/Missing.wav", wav());
		EXPECT_FALSE(resolver.RequestSound(entry));
		EXPECT_TRUE(entry.Buffers.empty());

		// A sample that does not decode is not cached, so that a later request tries it again.
		_content.Write("Animations/Common/Broken.wav", "RIFF");
		SoundEntry broken;
		broken.Paths = {"Common/Broken.wav"};
		EXPECT_FALSE(resolver.RequestSound(broken));
		EXPECT_EQ(resolver.GetCachedSoundCount(), 0u);
	}

	TEST_F(ContentResolverSoundsTest, AnAbsoluteSamplePathStaysBelowTheAnimationsFolder)
	{
		// Metadata files are content: a path in one names a file under "Animations", never one elsewhere.
		Testing::TempDir elsewhere;
		// A playable file really exists at the absolute path, so the refusal below cannot be put
		// down to a missing or broken sample.
		ASSERT_TRUE(Testing::WriteFile(elsewhere.file("Jump.wav"), wav()));
		SoundEntry entry;
		entry.Paths = {Testing::view(elsewhere.file("Jump.wav"))};
		EXPECT_FALSE(resolver.RequestSound(entry));
		EXPECT_EQ(resolver.GetCachedSoundCount(), 0u);

		// The absolute path is appended as it stands, giving "Animations/" followed by the whole
		// path. The doubled separator counts as one for the file system.
		_content.Write("Animations/" + elsewhere.file("Jump.wav"), wav());
		// A new entry is needed, because the first one is marked as failed and would not be tried
		// again.
		SoundEntry below;
		below.Paths = {Testing::view(elsewhere.file("Jump.wav"))};
		EXPECT_TRUE(resolver.RequestSound(below));
	}

	TEST_F(ContentResolverSoundsTest, WithoutPathsOrHeadlessNothingIsTriedNorMarkedFailed)
	{
		_content.Write("Animations/Common/Jump.wav", wav());
		SoundEntry empty;
		EXPECT_FALSE(resolver.RequestSound(empty));
		EXPECT_FALSE(empty.LoadFailed);
		SoundEntry entry;
		entry.Paths = {"Common/Jump.wav"};
		// Headless mode is state of the shared resolver. It is switched off right after the one
		// request, or it would also stop the last request here and the sounds of later tests.
		resolver.SetHeadless(true);
		EXPECT_FALSE(resolver.RequestSound(entry));
		resolver.SetHeadless(false);
		EXPECT_FALSE(entry.LoadFailed);
		// The very entry refused in headless mode now loads, which it could not if that refusal
		// had set LoadFailed.
		EXPECT_TRUE(resolver.RequestSound(entry));
	}

	TEST_F(ContentResolverSoundsTest, ALoadingScopeReleasesTheSoundsItDidNotRequest)
	{
		_content.Write("Animations/Common/Jump.wav", wav());
		SoundEntry entry;
		entry.Paths = {"Common/Jump.wav"};
		ASSERT_TRUE(resolver.RequestSound(entry));
		// These two calls bracket a loading scope. Nothing asks for the sound between them, so it
		// is unreferenced when the release comes and is dropped, although an entry had requested
		// it earlier.
		resolver.MarkCachedContentUnreferenced();
		resolver.ReleaseUnreferencedContent();
		EXPECT_EQ(resolver.GetCachedSoundCount(), 0u);
	}

	/** A font with three ASCII glyphs from code 65, one Unicode glyph and an 8 × 4 atlas. */
	FontFile fixtureFont()
	{
		FontFile font;
		font.firstAscii = 65;
		// Each row starts with the X position in the atlas; the fifth and sixth values are the
		// offsets and the last is the advance. Row 0 is code 65, so 'B' (66) is the second row: X
		// 3, offset 1, advance 3.
		font.ascii = {{0, 0, 3, 4, 0, -1, 4}, {3, 0, 2, 4, 1, 0, 3}, {5, 0, 3, 4, 0, 0, 0}};
		// The same code point appears twice on purpose, with advance 9 and then 5, to show which
		// record is kept.
		font.unicode = {{0x20AC, {0, 0, 8, 4, -2, 1, 9}}, {0x20AC, {1, 1, 2, 2, 0, 0, 5}}};
		font.lineHeight = 12;
		font.spacing = -1;
		// One palette index per pixel, for the first row of the atlas. Pixel 0 has index 0 and
		// pixel 1 has index 5, the two that are read back as colours.
		font.pixels = {0, 5, 5, 0, 7, 7, 0, 0};
		return font;
	}

	class FontTest : public RenderTesting::WindowTest
	{
	protected:
		// The window of the base class has to exist first, since fonts create textures. The
		// palette is applied here because RequestFont() takes none.
		void SetUp() override
		{
			WindowTest::SetUp();
			_content = std::make_unique<ContentFolder>();
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			ContentResolver::Get().ApplyBasePalette(palette.data());
		}

		// The reverse of SetUp(): the cached fonts and their textures go while the window still
		// exists, then the content folder, then the window.
		void TearDown() override
		{
			ContentResolver::Get().DisposeTransientCaches();
			_content.reset();
			WindowTest::TearDown();
		}

		// Held by pointer so that it can be made after the window and replaced in the middle of a
		// test.
		std::unique_ptr<ContentFolder> _content;
	};

	TEST_F(FontTest, AFontFileGivesItsGlyphsAndAnAtlasColouredWithThePalette)
	{
		const std::string bytes = FontWriter::Write(fixtureFont());
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		Font::FileContent content;
		const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
		ASSERT_TRUE(Font::ReadFile(stream, "Fixture.font", palette.data(), content));
		EXPECT_EQ(content.Width, 8);
		EXPECT_EQ(content.Height, 4);
		EXPECT_EQ(content.LineHeight, 12);
		EXPECT_EQ(content.Spacing, -1);
		// The table is indexed by character code, not by position in the file.
		EXPECT_EQ(content.AsciiGlyphs[66].X, 3);
		EXPECT_EQ(content.AsciiGlyphs[66].OffsetX, 1);
		EXPECT_EQ(content.AsciiGlyphs[65].OffsetY, -1);
		// Index 0 is transparent, index 5 is (10, 20, 30, 255).
		EXPECT_EQ(content.Pixels[3], 0);
		EXPECT_EQ(std::vector<std::uint8_t>(content.Pixels.get() + 4, content.Pixels.get() + 8), (std::vector<std::uint8_t>{10, 20, 30, 255}));

		// ReadFile() has consumed the first stream, so the constructor gets a fresh one over the
		// same bytes.
		std::unique_ptr<Haxel::IO::Stream> again = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		Font font(again, "Fixture.font", palette.data());
		EXPECT_EQ(font.GetLineHeight(), 12);
		ASSERT_NE(font.GetTexture(), nullptr);
		EXPECT_EQ(font.GetTexture()->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(font.GetTexture()->GetMinFiltering(), Vorn::SamplerFilter::Linear);
		EXPECT_EQ(font.GetGlyph('B').Advance, 3);
		// A later record of a code point replaces the earlier one.
		EXPECT_EQ(font.GetGlyph(0x20AC).Advance, 5);
		// Without a record: the glyph of code 0.
		EXPECT_EQ(&font.GetGlyph(0x1F600), &font.GetGlyph(0));
		// The largest 32-bit value must take the same way out. Comparing addresses shows that it
		// is the very glyph of code 0, not a copy.
		EXPECT_EQ(&font.GetGlyph(0xFFFFFFFF), &font.GetGlyph(0));
	}

	TEST_F(FontTest, FontFilesThatCannotBeReadLeaveAnUnusableFont)
	{
		struct Case
		{
			const char* name;
			void (*forge)(FontFile&);
			const char* message;
		};
		// Each case spoils one aspect of a good file. The huge atlas claims 65535 × 65535 =
		// 4294836225 pixels, which just fits 32 unsigned bits but not four bytes for each, while
		// its body ends after 40 bytes. The 200 claimed glyphs likewise cannot fit in 40 bytes.
		const Case cases[] = {
			{"type", [](FontFile& f) { f.contentType = 8; }, "\"Fixture.font\" is not a supported font file"},
			{"version", [](FontFile& f) { f.version = 3; }, "\"Fixture.font\" is not a supported font file"},
			{"no width", [](FontFile& f) { f.width = 0; }, "\"Fixture.font\" is corrupted"},
			{"no line height", [](FontFile& f) { f.lineHeight = 0; }, "\"Fixture.font\" is corrupted"},
			{"huge atlas", [](FontFile& f) { f.width = 65535, f.height = 65535, f.cutBodyAt = 40; }, "\"Fixture.font\" is corrupted"},
			{"cut glyphs", [](FontFile& f) { f.asciiCount = 200; f.cutBodyAt = 40; }, "\"Fixture.font\" is corrupted"},
			{"cut header", [](FontFile& f) { f.cutBodyAt = 10; }, "\"Fixture.font\" is corrupted"},
			// The last chunk missing: the filler would even match the picture's own zeros, yet the file is cut.
			{"cut glyph image", [](FontFile& f) { f.cutBodyAt = FontWriter::Body(f).size() - 1; }, "\"Fixture.font\" is corrupted"},
		};
		const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			FontFile file = fixtureFont();
			c.forge(file);
			const std::string bytes = FontWriter::Write(file);
			std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
			// A capture per case, as several cases expect the same text and an earlier message
			// must not satisfy a later check.
			Testing::LogCapture log;
			Font font(stream, "Fixture.font", palette.data());
			// An unusable font is still a constructed object: line height 0 and no texture are how
			// a caller recognises it.
			EXPECT_EQ(font.GetLineHeight(), 0);
			EXPECT_EQ(font.GetTexture(), nullptr);
			EXPECT_TRUE(log.contains(TraceLevel::Error, c.message));
		}
		Testing::LogCapture log;
		std::unique_ptr<Haxel::IO::Stream> tiny = std::make_unique<Haxel::IO::MemoryStream>("0123456789", 10);
		Font font(tiny, "Tiny.font", palette.data());
		EXPECT_TRUE(log.contains(TraceLevel::Error, "\"Tiny.font\" has an implausible size of 10 bytes"));
	}

	TEST_F(FontTest, TheResolverKeepsEachFontUntilTheTransientCachesAreDropped)
	{
		FontFile medium = fixtureFont();
		// The differing line heights, 20 and 12, tell which file a font came from: index 1 is the
		// medium font and index 0 the small one.
		medium.lineHeight = 20;
		_content->Write("Animations/UI/font_small.font", FontWriter::Write(fixtureFont()));
		_content->Write("Animations/UI/font_medium.font", FontWriter::Write(medium));
		ContentResolver& resolver = ContentResolver::Get();
		Font* font = resolver.RequestFont(1);
		ASSERT_NE(font, nullptr);
		EXPECT_EQ(font->GetLineHeight(), 20);
		EXPECT_EQ(resolver.RequestFont(1), font);
		EXPECT_EQ(resolver.RequestFont(0)->GetLineHeight(), 12);
		const Vorn::Texture* texture = font->GetTexture();
		ASSERT_NE(texture, nullptr);

		resolver.DisposeTransientCaches();
		Font* rebuilt = resolver.RequestFont(1);
		ASSERT_NE(rebuilt, nullptr);
		// The old font pointer must not be used after the caches are dropped. The rebuilt font may
		// happen to get the same address, so its content is checked and not its pointer.
		EXPECT_EQ(rebuilt->GetLineHeight(), 20);

		// A missing font file gives an unusable font, which reports why.
		resolver.DisposeTransientCaches();
		// The old folder is destroyed before the new, empty one is made. A plain assignment would
		// construct the new one first and destroy the old one after it.
		_content.reset();
		_content = std::make_unique<ContentFolder>();
		Testing::LogCapture log;
		// The result is dereferenced directly: even without a file RequestFont() gives an object,
		// not null.
		EXPECT_EQ(resolver.RequestFont(0)->GetLineHeight(), 0);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "cannot be opened"));
	}
}
