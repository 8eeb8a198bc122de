// Episode files: their texts, their place in the chain and their title images.

#include "Zelk2/ContentTestSupport.h"
#include "Zelk2/EpisodeTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

using ContentTesting::ContentFolder;
using EpisodeTesting::EpisodeFile;
using Testing::str;
using Zelk2::ContentResolver;

namespace
{
	// Checks how episode files become Episode records: their texts and position, the files and
	// names that are refused, the title images, and moving a record. The bytes come mostly from
	// EpisodeFile and reach the resolver either as a file in a ContentFolder, looked up by name or
	// path, or as a stream handed to the static ReadEpisode. ReadEpisode gives images as raw
	// pixels and GetEpisodeByPath gives them as textures, so the last test needs a window. The
	// resolver is one shared instance, so a mode that a test switches on has to be switched off
	// again.
	ContentResolver& resolver()
	{
		return ContentResolver::Get();
	}

	/** The episode of `bytes` read from memory, images decoded into `images` when given. */
	std::optional<Zelk2::Episode> readFromMemory(const std::string& bytes, Zelk2::EpisodeTitleImage* images = nullptr)
	{
		// The stream takes the place of a file, so no content folder is needed. The path still
		// matters: the record takes its name from it, so whatever is read here is called "prince".
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		return ContentResolver::ReadEpisode(stream, "Episodes/prince.qze", images);
	}

	// The two images differ in size, so a swapped pair shows at once: 3 × 2 pixels of four
	// channels are 24 bytes, 2 × 2 are 16.
	EpisodeFile princeWithImages()
	{
		EpisodeFile file;
		file.nextEpisode = "rescue";
		file.first = {3, 2, QoiTesting::testImage(3, 2, 4, 1)};
		file.second = {2, 2, QoiTesting::testImage(2, 2, 4, 2)};
		return file;
	}

	TEST(ContentResolverEpisodesTest, TheTextsAndThePositionAreReadInFileOrder)
	{
		ContentFolder content;
		// Each text and the position get a value of their own, so two fields read in the wrong
		// order cannot pass for each other.
		EpisodeFile file;
		file.displayName = "Flash Back";
		file.position = 7;
		file.firstLevel = "01_castle";
		file.previousEpisode = "prince";
		file.nextEpisode = "rescue";
		content.Write("Episodes/flash.qze", file.bytes());
		Testing::KeepFuzzSeed("EpisodeFuzzer", file.bytes());
		Testing::KeepFuzzSeed("EpisodeFuzzer", princeWithImages().bytes());

		std::optional<Zelk2::Episode> episode = resolver().GetEpisode("flash");
		ASSERT_TRUE(episode.has_value());
		// None of the texts stored above is "flash": the name comes from the file's name, without
		// folder and extension.
		EXPECT_EQ(str(episode->Name), "flash");
		EXPECT_EQ(str(episode->DisplayName), "Flash Back");
		EXPECT_EQ(episode->Position, 7);
		EXPECT_EQ(str(episode->FirstLevel), "01_castle");
		EXPECT_EQ(str(episode->PreviousEpisode), "prince");
		EXPECT_EQ(str(episode->NextEpisode), "rescue");
		EXPECT_EQ(episode->TitleImage, nullptr) << "by name, no images";
		EXPECT_EQ(episode->TitleImageLinear, nullptr);
	}

	TEST(ContentResolverEpisodesTest, FilesThatAreNoEpisodeGiveNothing)
	{
		const std::string valid = EpisodeFile().bytes();
		EpisodeFile otherType;
		otherType.type = 1;
		EpisodeFile newer;
		newer.version = 7;
		std::string wrongMagic = valid;
		wrongMagic[0] = 'X';

		// The limit lies at 16 bytes. A file cut there is still read although it ends before the
		// image sizes, while 15 bytes are refused although the 11-byte header is whole. `read`
		// says whether a record is expected.
		const struct
		{
			const char* name;
			std::string bytes;
			bool read;
		} cases[] = {
			{"whole", valid, true},
			{"version 7", newer.bytes(), true},
			{"16 bytes", valid.substr(0, 16), true},
			// A valid header is not enough.
			{"15 bytes", valid.substr(0, 15), false},
			{"header only", valid.substr(0, 11), false},
			{"empty", "", false},
			{"a level", otherType.bytes(), false},
			{"wrong magic", wrongMagic, false},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			EXPECT_EQ(readFromMemory(c.bytes).has_value(), c.read);
		}
	}

	TEST(ContentResolverEpisodesTest, OnlyLooseEpisodeFilesWithSafeNamesAreFound)
	{
		ContentFolder content;
		content.Write("Episodes/prince.qze", EpisodeFile().bytes());
		// This shows that the file is there and readable, so the refusals below come from the
		// names alone.
		EXPECT_TRUE(resolver().GetEpisode("prince").has_value());
		EXPECT_FALSE(resolver().GetEpisode("missing").has_value());
		EXPECT_FALSE(resolver().GetEpisode("").has_value());
		// The file exists, but names from outside may not reach it through a detour.
		EXPECT_FALSE(resolver().GetEpisode("../Episodes/prince").has_value());
		// The full path of the same file, without the extension as GetEpisode expects it, is
		// refused as well.
		EXPECT_FALSE(resolver().GetEpisode(Testing::view(str(resolver().GetCachePath()) + "Episodes/prince")).has_value());
	}

	TEST(ContentResolverEpisodesTest, NamesThatWouldLeaveTheContentFoldersAreLeftEmptyNamingTheFile)
	{
		ContentFolder content;
		EpisodeFile file;
		file.firstLevel = "../../Outside/level";
		file.previousEpisode = "/absolute";
		// One folder down and two up ends above the start, here written with backslashes; the two
		// names before it try a leading ".." and an absolute path.
		file.nextEpisode = "rescue\\..\\..\\up";
		content.Write("Episodes/escape.qze", file.bytes());
		Testing::KeepFuzzSeed("EpisodeFuzzer", file.bytes());

		Testing::LogCapture log;
		std::optional<Zelk2::Episode> episode = resolver().GetEpisode("escape");
		ASSERT_TRUE(episode.has_value());
		EXPECT_EQ(str(episode->DisplayName), file.displayName);
		// The tuples hold pointers to the record's names, next to the words the warning uses and
		// the text the file stored. All three must have the same type for the braced list to
		// compile.
		for (const auto& [name, what, stored] : {std::tuple{&episode->FirstLevel, "first level", file.firstLevel},
				 std::tuple{&episode->PreviousEpisode, "previous episode", file.previousEpisode},
				 std::tuple{&episode->NextEpisode, "next episode", file.nextEpisode}}) {
			EXPECT_TRUE(name->empty()) << what;
			// The match starts at the quote that closes the file's path, so the loop does not
			// depend on where the content folder lies. The refused text survives in the log alone.
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, std::string("\" names the ") + what + " \"" + stored +
				"\", which lies outside the content folders; the name is left empty")) << what;
		}
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Episodes/escape.qze\" names the first level"));
	}

	TEST(ContentResolverEpisodesTest, ImagesAreDecodedOnlyWhenAsked)
	{
		// ReadEpisode is given room for two images: the first goes to index 0, the second to index
		// 1.
		Zelk2::EpisodeTitleImage images[2];
		EpisodeFile file = princeWithImages();
		ASSERT_TRUE(readFromMemory(file.bytes(), images).has_value());
		ASSERT_NE(images[0].Pixels, nullptr);
		EXPECT_EQ(images[0].Width, 3);
		EXPECT_EQ(images[0].Height, 2);
		EXPECT_EQ(std::vector<std::uint8_t>(images[0].Pixels.get(), images[0].Pixels.get() + 24), file.first.pixels);
		ASSERT_NE(images[1].Pixels, nullptr);
		EXPECT_EQ(std::vector<std::uint8_t>(images[1].Pixels.get(), images[1].Pixels.get() + 16), file.second.pixels);

		// A first image of width 0 has no data: the second image's size follows at once.
		file.first = {0, 5, {}};
		// A fresh array, because pixels left over from the first read would let a failed second
		// read pass.
		Zelk2::EpisodeTitleImage second[2];
		ASSERT_TRUE(readFromMemory(file.bytes(), second).has_value());
		EXPECT_EQ(second[0].Pixels, nullptr);
		ASSERT_NE(second[1].Pixels, nullptr);
		EXPECT_EQ(std::vector<std::uint8_t>(second[1].Pixels.get(), second[1].Pixels.get() + 16), file.second.pixels);
	}

	TEST(ContentResolverEpisodesTest, AnImageTooLargeForATitleIsRefusedBeforeAnyAllocation)
	{
		EpisodeFile file;
		file.displayName = "hostile";
		// With no pixels in the file, its last 8 bytes are the two image sizes, 4 bytes each.
		// Overwriting the first 4 of them changes the first image's size and nothing else.
		std::string bytes = file.bytes();
		// 65535 × 65535 pixels announced by a file of a few bytes.
		bytes.replace(bytes.size() - 8, 4, std::string("\xFF\xFF\xFF\xFF", 4));
		Testing::KeepFuzzSeed("EpisodeFuzzer", bytes);

		Testing::LogCapture capture;
		Zelk2::EpisodeTitleImage images[2];
		std::optional<Zelk2::Episode> episode = readFromMemory(bytes, images);
		ASSERT_TRUE(episode.has_value()) << "the episode itself stays usable";
		EXPECT_EQ(str(episode->DisplayName), "hostile");
		EXPECT_EQ(images[0].Pixels, nullptr);
		EXPECT_EQ(images[1].Pixels, nullptr);
		// The refusal is logged as an error even though the record is returned.
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "has a title image of 65535x65535 pixels, which is too large"));
	}

	TEST(ContentResolverEpisodesTest, ATitleImageItsBytesCannotHoldIsRefusedWithoutDecodingIt)
	{
		// A file of 60 bytes whose first image claims 65535 × 255 pixels: each was decoded, one failed
		// read a pixel, before the cut image was refused.
		EpisodeFile file;
		file.displayName = "a title of sixteen";
		file.first = {1, 1, {9, 9, 9, 255}};
		std::string bytes = file.bytes();
		// Where the first image's size starts: 11 header bytes, a length byte and the display
		// name, 2 bytes of position, a length byte and the first level, then the length bytes of
		// the empty previous and next episode names. Setting either of those two names would move
		// the offset.
		const std::size_t firstSize = 11 + 1 + file.displayName.size() + 2 + 1 + file.firstLevel.size() + 2;
		// Width and height are 16 bits each, low byte first: FF FF is 65535 and FF 00 is 255.
		bytes.replace(firstSize, 4, std::string("\xFF\xFF\xFF\x00", 4));
		// Pads the file to 60 bytes. The count is unsigned, so texts that made the file longer
		// than 60 would wrap it to a huge number and append would throw.
		bytes.append(60 - bytes.size(), '\x55');
		ASSERT_EQ(bytes.size(), 60u);
		Testing::KeepFuzzSeed("EpisodeFuzzer", bytes);

		Testing::LogCapture capture;
		auto counting = std::make_unique<QoiTesting::CountingStream>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
		// Taken before the move below, which leaves `counting` empty. It stays valid as long as
		// `stream` owns the object.
		QoiTesting::CountingStream& input = *counting;
		std::unique_ptr<Haxel::IO::Stream> stream = std::move(counting);
		Zelk2::EpisodeTitleImage images[2];
		std::optional<Zelk2::Episode> episode = ContentResolver::ReadEpisode(stream, "Episodes/prince.qze", images);
		ASSERT_TRUE(episode.has_value()) << "the episode itself stays usable";
		EXPECT_EQ(images[0].Pixels, nullptr);
		EXPECT_EQ(images[1].Pixels, nullptr);
		// 65535 × 255 is more than 16 million pixels, so even one read a pixel would go far past
		// this bound of 60.
		EXPECT_LE(input.reads, bytes.size());
		// The 19 bytes are what remains of the 60 after the first image's size.
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error,
			"Cannot load title image of episode \"Episodes/prince.qze\": Its 65535x255 pixels cannot be in the 19 bytes left"));
	}

	TEST(ContentResolverEpisodesTest, MovingAnEpisodeLeavesTheSourceEmpty)
	{
		std::optional<Zelk2::Episode> read = readFromMemory(princeWithImages().bytes());
		ASSERT_TRUE(read.has_value());
		Zelk2::Episode source = std::move(*read);
		// ReadEpisode makes no textures, so one is put in by hand to see its ownership move.
		source.TitleImage = std::make_unique<Vorn::Texture>();
		// Kept to prove that the target holds the very same texture and not a new one.
		Vorn::Texture* texture = source.TitleImage.get();

		Zelk2::Episode target(std::move(source));
		EXPECT_EQ(str(target.Name), "prince");
		EXPECT_EQ(str(target.NextEpisode), "rescue");
		EXPECT_EQ(target.TitleImage.get(), texture);
		// Reading the source after the move is intended: its emptiness is part of what Episode
		// promises. Position needs a reset of its own, since moving a plain number leaves the old
		// value behind.
		EXPECT_TRUE(source.Name.empty());
		EXPECT_TRUE(source.DisplayName.empty());
		EXPECT_TRUE(source.NextEpisode.empty());
		EXPECT_EQ(source.Position, 0);
		EXPECT_EQ(source.TitleImage, nullptr);
	}

	// Making textures needs the window the base class provides; the tests above do without one.
	class ContentResolverEpisodeImagesTest : public RenderTesting::WindowTest
	{
	};

	TEST_F(ContentResolverEpisodeImagesTest, TitleImagesBecomeTexturesNearestThenLinear)
	{
		ContentFolder content;
		content.Write("Episodes/prince.qze", princeWithImages().bytes());
		// GetEpisodeByPath takes the whole path with its extension, where GetEpisode takes the
		// bare name.
		const std::string path = str(resolver().GetCachePath()) + "Episodes/prince.qze";

		std::optional<Zelk2::Episode> episode = resolver().GetEpisodeByPath(Testing::view(path), true);
		ASSERT_TRUE(episode.has_value());
		EXPECT_EQ(str(episode->Name), "prince");
		ASSERT_NE(episode->TitleImage, nullptr);
		EXPECT_EQ(episode->TitleImage->GetWidth(), 3);
		EXPECT_EQ(episode->TitleImage->GetHeight(), 2);
		EXPECT_EQ(episode->TitleImage->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(episode->TitleImage->GetMinFiltering(), Vorn::SamplerFilter::Nearest);
		EXPECT_EQ(episode->TitleImage->GetMagFiltering(), Vorn::SamplerFilter::Nearest);
		ASSERT_NE(episode->TitleImageLinear, nullptr);
		EXPECT_EQ(episode->TitleImageLinear->GetWidth(), 2);
		EXPECT_EQ(episode->TitleImageLinear->GetMinFiltering(), Vorn::SamplerFilter::Linear);
		EXPECT_EQ(episode->TitleImageLinear->GetMagFiltering(), Vorn::SamplerFilter::Linear);

		// A first image wider than the renderer allows is passed over, said at the level of what follows
		// (the episode is shown without it), and the second image is still read.
		const std::int32_t maxSize = Vorn::ServiceLocator::Get().GetRhiCapabilities().GetValue(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize);
		ASSERT_GT(maxSize, 0);
		EpisodeFile wide = princeWithImages();
		// One pixel more than allowed: a limit of 16384 gives a width of 16385 and 65540 bytes.
		// The file stores the width in 16 bits, so this works for limits below 65535.
		wide.first = {std::uint16_t(maxSize + 1), 1, std::vector<std::uint8_t>(std::size_t(maxSize + 1) * 4, 200)};
		content.Write("Episodes/wide.qze", wide.bytes());
		Testing::LogCapture capture;
		std::optional<Zelk2::Episode> widened = resolver().GetEpisodeByPath(Testing::view(str(resolver().GetCachePath()) + "Episodes/wide.qze"), true);
		ASSERT_TRUE(widened.has_value());
		EXPECT_EQ(widened->TitleImage, nullptr);
		ASSERT_NE(widened->TitleImageLinear, nullptr);
		EXPECT_EQ(widened->TitleImageLinear->GetWidth(), 2);
		EXPECT_EQ(capture.count(Haxel::TraceLevel::Fatal), 0u);
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "Episode \"" + str(resolver().GetCachePath()) + "Episodes/wide.qze\" has a title image of " +
			std::to_string(maxSize + 1) + "x1 pixels, larger than the renderer allows (" + std::to_string(maxSize) + "); it is not shown"));

		// Without graphics (a dedicated server) the record comes without textures.
		resolver().SetHeadless(true);
		std::optional<Zelk2::Episode> headless = resolver().GetEpisodeByPath(Testing::view(path), true);
		// Set back before the assertions, because a failed ASSERT leaves the test at once and the
		// shared resolver would stay headless for later tests.
		resolver().SetHeadless(false);
		ASSERT_TRUE(headless.has_value());
		EXPECT_EQ(str(headless->NextEpisode), "rescue");
		EXPECT_EQ(headless->TitleImage, nullptr);
		EXPECT_EQ(headless->TitleImageLinear, nullptr);
	}
}
