// Actor metadata: animations with their states, frame rates, palette offsets and deferred
// graphics, the bounding box, the sounds, separate instances and the cache.

#include "Vorn/Audio/AudioTestSupport.h"
#include "Zelk2/ContentTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"
#include "Zelk2/Resources/Fixtures/MetadataWriter.h"
#include "Zelk2/Resources/ImageFileTestSupport.h"

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/GenericGraphicResource.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using ContentTesting::ContentFolder;
using Fixtures::MetadataAnimation;
using Fixtures::MetadataFile;
using Fixtures::MetadataWriter;
using Haxel::TraceLevel;
using ImageFileTesting::Aura;
using Zelk2::ContentResolver;
using Zelk2::Resources::Metadata;

namespace
{
	/** A sheet of `frames` frames of `width` × `height`, with a duration of 1.5 s. */
	std::string sheet(std::uint32_t width, std::uint32_t height, std::uint8_t frames)
	{
		Aura aura;
		aura.frameWidth = width, aura.frameHeight = height, aura.columns = frames, aura.rows = 1, aura.frameCount = frames;
		// Stored in units of 1/256 s: 384 / 256 = 1.5.
		aura.duration = 384;
		return aura.bytes();
	}

	// An animation with a name and a path only. The other fields are pasted into the file as raw
	// JSON text, so a test can give a value of the wrong type, such as "true" for a count; a field
	// left alone keeps the writer's default.
	MetadataAnimation animation(const std::string& name, const std::string& path)
	{
		MetadataAnimation a;
		a.name = name;
		a.path = MetadataWriter::Quote(path);
		return a;
	}

	class ContentResolverMetadataTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			_content = std::make_unique<ContentFolder>();
			// The two sheets differ in frame size and count, so a bounding box or frame count
			// tells which one it came from.
			_content->Write("Animations/Turtle/Walk.aura", sheet(10, 12, 8));
			_content->Write("Animations/Turtle/Idle.aura", sheet(6, 6, 2));
		}

		void TearDown() override
		{
			// Marking everything and releasing with no request in between empties the cache of the
			// shared resolver. It is done while the content folder and the window still exist,
			// hence before both are torn down.
			resolver().MarkCachedContentUnreferenced();
			resolver().ReleaseUnreferencedContent();
			_content.reset();
			WindowTest::TearDown();
		}

		static ContentResolver& resolver()
		{
			return ContentResolver::Get();
		}

		// `path` has neither folder nor extension, the form in which RequestMetadata() takes it.
		void write(const std::string& path, const MetadataFile& file)
		{
			_content->Write("Metadata/" + path + ".res", MetadataWriter::Write(file));
		}

		std::unique_ptr<ContentFolder> _content;
	};

	TEST_F(ContentResolverMetadataTest, AnimationsAreEntriesPerStateSortedWithTheirRatesAndOffsets)
	{
		MetadataFile file;
		MetadataAnimation walk = animation("Walk", "Turtle/Walk.aura");
		// Two states give two entries that share one sheet.
		walk.states = "[3, 7]";
		walk.frameRate = "10";
		// Too large for 16 bits and wraps around: 70000 - 65536 = 4464.
		walk.paletteOffset = "70000";
		walk.flags = "1";
		walk.frameOffset = "2";
		MetadataAnimation idle = animation("Idle", "Turtle/Idle.aura");
		// Text among the states is skipped and 2.9 loses its fraction, which leaves states 1 and
		// 2.
		idle.states = "[1, \"no\", 2.9]";
		// A rate of 0 cannot be divided by; it is expected as a frame duration of -1.
		idle.frameRate = "0";
		// A negative offset becomes 0 and does not wrap as the large one does.
		idle.paletteOffset = "-5";
		// `true` is taken as the number 1, although the sheet has 2 frames.
		idle.frameCount = "true";
		// An animation with an empty path is left out, so state 9 must not appear and four entries
		// remain.
		MetadataAnimation missing = animation("Gone", "");
		missing.states = "[9]";
		file.animations = {walk, idle, missing};
		write("Turtle", file);

		Metadata* metadata = resolver().RequestMetadata("Turtle", false);
		ASSERT_NE(metadata, nullptr);
		EXPECT_EQ(metadata->Path, "Turtle");
		EXPECT_EQ(metadata->Key, "Turtle");
		EXPECT_EQ(metadata->Flags, Zelk2::Resources::ContentFlags::Referenced);
		ASSERT_EQ(metadata->Animations.size(), 4u);
		std::vector<std::uint32_t> states;
		for (const auto& entry : metadata->Animations) {
			states.push_back(entry.State);
		}
		// Sorted by state, although the animation with states 3 and 7 comes first in the list. The
		// indices used below depend on this order: 0 and 1 are "Idle", 2 and 3 are "Walk".
		EXPECT_EQ(states, (std::vector<std::uint32_t>{1, 2, 3, 7}));
		const auto& idleEntry = metadata->Animations[0];
		const auto& walkEntry = metadata->Animations[2];
		EXPECT_EQ(metadata->Animations[3].Graphics, walkEntry.Graphics);
		ASSERT_NE(walkEntry.Graphics, nullptr);
		// The duration is 5 divided by the rate: 5 / 10 = 0.5. The sheet's own 1.5 s are not used
		// once a rate is given.
		EXPECT_FLOAT_EQ(walkEntry.FrameDuration, 0.5f);
		EXPECT_EQ(walkEntry.PaletteOffset, 4464);
		EXPECT_EQ(walkEntry.LoopMode, 0u);
		// Without "FrameCount": the sheet's 8 frames less the offset.
		EXPECT_EQ(walkEntry.FrameCount, 6);
		EXPECT_EQ(walkEntry.DeferredIndex, Zelk2::Resources::NoDeferredGraphics);
		EXPECT_FLOAT_EQ(idleEntry.FrameDuration, -1.0f);
		EXPECT_EQ(idleEntry.PaletteOffset, 0);
		EXPECT_EQ(idleEntry.LoopMode, 1u);
		EXPECT_EQ(idleEntry.FrameCount, 1);
		// Members are visited by name: "Idle" first, whose 6 × 6 frames give the box.
		EXPECT_EQ(metadata->BoundingBox, (Zelk2::Resources::Vector2i{4, 2}));
	}

	TEST_F(ContentResolverMetadataTest, ALoadingScopeKeepsTheGraphicsOfMetadataRequestedAgainAndReleasesTheRest)
	{
		MetadataFile turtle;
		turtle.animations = {animation("Walk", "Turtle/Walk.aura")};
		write("Turtle", turtle);
		MetadataFile idle;
		idle.animations = {animation("Idle", "Turtle/Idle.aura")};
		write("Idle", idle);
		ASSERT_NE(resolver().RequestMetadata("Turtle", false), nullptr);
		ASSERT_NE(resolver().RequestMetadata("Idle", false), nullptr);
		// Counted with both sheets cached, so the checks below do not depend on the number itself.
		const std::size_t graphics = resolver().GetCachedGraphicsCount();

		resolver().BeginLoading();
		// A cache hit: the walk sheet is reached only through the metadata record.
		Metadata* kept = resolver().RequestMetadata("Turtle", false);
		// Releases whatever was not requested since BeginLoading(). The request for "Turtle" hit
		// the cache and loaded nothing, so it must have marked the sheet as well as the record;
		// otherwise the record would be left pointing at a released sheet.
		resolver().EndLoading();

		ASSERT_NE(kept, nullptr);
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), graphics - 1) << "the idle sheet went with its record";
		EXPECT_EQ(resolver().RequestMetadata("Turtle", false), kept) << "still cached";
		ASSERT_EQ(kept->Animations.size(), 1u);
		EXPECT_TRUE(kept->Animations[0].Graphics->HasFlag(Zelk2::Resources::GenericGraphicResourceFlags::Referenced)) << "the sheet survived";
		ASSERT_NE(resolver().RequestMetadata("Idle", false), nullptr);
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), graphics) << "a released record loads its sheet again";

		// A scope that requests nothing releases the records too.
		resolver().BeginLoading();
		resolver().EndLoading();
		// Records hold on to their sheets, so the count reaches 0 only if both records went as
		// well.
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), 0u);
	}

	TEST_F(ContentResolverMetadataTest, AnimationsWithoutStates)
	{
		MetadataFile single;
		single.animations = {animation("Idle", "Turtle/Idle.aura")};
		// A box given in the file wins over the one from the sheet, which would be 4 × 2 for
		// frames of 6 × 6.
		single.boundingBox = "[20, 30]";
		write("Single", single);
		MetadataFile twice;
		// Neither animation names a state, so nothing tells which of them is state 0. The file
		// then yields no animations and one warning, but still a metadata object.
		twice.animations = {animation("Idle", "Turtle/Idle.aura"), animation("Walk", "Turtle/Walk.aura")};
		write("Twice", twice);

		Metadata* metadata = resolver().RequestMetadata("Single", false);
		ASSERT_EQ(metadata->Animations.size(), 1u);
		EXPECT_EQ(metadata->Animations[0].State, 0u);
		// Default rate and count from the sheet.
		EXPECT_FLOAT_EQ(metadata->Animations[0].FrameDuration, 1.5f);
		EXPECT_EQ(metadata->Animations[0].FrameCount, 2);
		EXPECT_EQ(metadata->BoundingBox, (Zelk2::Resources::Vector2i{20, 30}));

		Testing::LogCapture log;
		metadata = resolver().RequestMetadata("Twice", false);
		EXPECT_TRUE(metadata->Animations.empty());
		EXPECT_EQ(log.count(TraceLevel::Warning), 1u);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Multiple animations defined but no states specified in file \"Twice\""));
	}

	TEST_F(ContentResolverMetadataTest, ADeferredSheetGivesTheBoundingBoxFromItsHeaderWithoutBeingDecoded)
	{
		_content->Write("Animations/Turtle/Big.aura", sheet(34, 42, 1));
		MetadataFile file;
		// Set for the whole file here; a single animation can be deferred too, as the test of
		// paths outside the content folders does.
		file.deferred = "true";
		MetadataAnimation big = animation("Big", "Turtle/Big.aura");
		big.frameRate = "5";
		file.animations = {big};
		write("Deferred", file);

		const std::size_t graphics = resolver().GetCachedGraphicsCount();
		Metadata* metadata = resolver().RequestMetadata("Deferred", false);
		ASSERT_NE(metadata, nullptr);
		// An unchanged count shows that the sheet was not loaded, although its header was read for
		// the box.
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), graphics);
		// The box is the frame less 2 in width and 4 in height: 34 × 42 gives 32 × 38.
		EXPECT_EQ(metadata->BoundingBox, (Zelk2::Resources::Vector2i{32, 38}));
		ASSERT_EQ(metadata->Animations.size(), 1u);
		EXPECT_EQ(metadata->Animations[0].Graphics, nullptr);
		// An index into DeferredGraphics, which holds what is needed to load the sheet later.
		EXPECT_EQ(metadata->Animations[0].DeferredIndex, 0);
		ASSERT_EQ(metadata->DeferredGraphics.size(), 1u);
		const auto& deferred = metadata->DeferredGraphics[0];
		EXPECT_EQ(deferred.Path, "Turtle/Big.aura");
		// 5 / 5 = 1, from the rate in the file. The count was not given, so it is marked as absent
		// below and not guessed.
		EXPECT_FLOAT_EQ(deferred.FrameDuration, 1.0f);
		EXPECT_EQ(deferred.KeepIndexed, 1);
		EXPECT_EQ(deferred.HasFrameRate, 1);
		EXPECT_EQ(deferred.HasFrameCount, 0);
	}

	TEST_F(ContentResolverMetadataTest, AMissingDeferredSheetWarnsOncePerLoadingScopeAndLoadsOnceItIsThere)
	{
		MetadataFile file;
		file.deferred = "true";
		// With the box given, the request does not need the header of the sheet, so the missing
		// file is first noticed when the animation is looked up.
		file.boundingBox = "[16, 16]";
		file.animations = {animation("Big", "Turtle/Later.aura")};
		write("Later", file);
		// Looking an animation up is what loads its deferred sheet; null means that the sheet
		// could not be loaded.
		auto find = [](Metadata* metadata) { return metadata->FindAnimation(Zelk2::AnimState(metadata->Animations[0].State)); };

		Testing::LogCapture log;
		for (std::int32_t scope = 0; scope < 2; scope++) {
			SCOPED_TRACE(scope);
			// Requesting the record again within a new scope makes a failed sheet eligible for
			// another try. Without that, the second round would give no warning.
			resolver().BeginLoading();
			Metadata* metadata = resolver().RequestMetadata("Later", false);
			resolver().EndLoading();
			ASSERT_NE(metadata, nullptr);
			ASSERT_EQ(metadata->Animations.size(), 1u);
			// Shown frame after frame: looked for once in the scope.
			EXPECT_EQ(find(metadata), nullptr);
			EXPECT_EQ(find(metadata), nullptr);
			EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 1u);
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Turtle/Later.aura"));
			// Cleared so that the next round counts its own warning only.
			log.clear();
		}

		// The sheet written since (a rebuilt cache) is found by the next scope.
		_content->Write("Animations/Turtle/Later.aura", sheet(20, 24, 2));
		// A third scope is needed: the failure from the round before is remembered until the
		// record is requested in a new one.
		resolver().BeginLoading();
		Metadata* metadata = resolver().RequestMetadata("Later", false);
		resolver().EndLoading();
		const Zelk2::Resources::AnimationEntry* shown = find(metadata);
		ASSERT_NE(shown, nullptr);
		EXPECT_NE(shown->Graphics, nullptr);
		EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);
	}

	TEST_F(ContentResolverMetadataTest, SeparateInstancesAreTheirOwnAndEveryRequestAfterwardsIsCached)
	{
		MetadataFile file;
		file.animations = {animation("Idle", "Turtle/Idle.aura")};
		write("Common/Scenery", file);
		Metadata* shared = resolver().RequestMetadata("Common/Scenery", false);
		// A separate instance is cached under its own key, the path with "*" added. It is
		// therefore one more shared object for all callers that pass true, not a new one per call.
		Metadata* own = resolver().RequestMetadata("Common/Scenery", true);
		ASSERT_NE(shared, nullptr);
		ASSERT_NE(own, nullptr);
		EXPECT_NE(shared, own);
		EXPECT_EQ(own->Key, "Common/Scenery*");
		EXPECT_EQ(resolver().RequestMetadata("Common/Scenery", false), shared);
		EXPECT_EQ(resolver().RequestMetadata("Common/Scenery", true), own);

		// A scope that does not ask for it again releases it.
		resolver().MarkCachedContentUnreferenced();
		// A cache hit sets the Referenced mark again, and that alone keeps the record through the
		// release below. The shared instance is not requested again, so `shared` must not be used
		// after that.
		EXPECT_EQ(resolver().RequestMetadata("Common/Scenery", true), own);
		EXPECT_TRUE((own->Flags & Zelk2::Resources::ContentFlags::Referenced) != 0);
		resolver().ReleaseUnreferencedContent();
		EXPECT_EQ(resolver().RequestMetadata("Common/Scenery", true), own);
	}

	TEST_F(ContentResolverMetadataTest, MissingBadlySizedAndUnparsableFiles)
	{
		Testing::LogCapture log;
		EXPECT_EQ(resolver().RequestMetadata("Nowhere", false), nullptr);
		// Only the file stream says that it found nothing.
		EXPECT_FALSE(log.contains("Cannot load metadata"));

		MetadataFile tiny;
		tiny.raw = "{}";
		write("Tiny", tiny);
		EXPECT_EQ(resolver().RequestMetadata("Tiny", false), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load metadata \"Tiny\" with unexpected file size of 2 bytes"));

		MetadataFile broken;
		broken.raw = "{\n\t\"Animations\": {\n\t\t\"Walk\" {}\n";
		write("Broken", broken);
		Metadata* metadata = resolver().RequestMetadata("Broken", false);
		ASSERT_NE(metadata, nullptr);
		EXPECT_TRUE(metadata->Animations.empty());
		EXPECT_EQ(metadata->BoundingBox, (Zelk2::Resources::Vector2i{0, 0}));
		// Which file, and where in it, in one line; the empty metadata is kept, so it is said once.
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load metadata \"Broken\": \"Metadata/Broken.res\" is not valid: Line 3, Column 10: "));
		EXPECT_EQ(resolver().RequestMetadata("Broken", false), metadata);
		std::size_t brokenLines = 0;
		for (const Testing::LogRecord& record : log.records()) {
			// The parser's own text may span lines; each record must be a single one.
			EXPECT_EQ(record.message.find('\n'), std::string::npos) << record.message;
			brokenLines += (record.message.find("\"Broken\"") != std::string::npos ? 1 : 0);
		}
		EXPECT_EQ(brokenLines, 1u);
	}

	TEST_F(ContentResolverMetadataTest, SoundsNeedANonEmptyArrayOfPaths)
	{
		AudioTesting::RegisteredDevice<AudioTesting::FakeAudioDevice> device;
		_content->Write("Animations/Turtle/Bite.wav", AudioTesting::MakeWav(AudioTesting::WavSpec{}, std::string(64, '\0')));
		MetadataFile file;
		// Of the four elements of "Bite", the number and the empty text are skipped, leaving two
		// paths, and only the existing file gives a buffer. An empty array or a plain text makes
		// no entry at all, so "Bite" is the only sound.
		file.sounds = {{"Bite", "[\"Turtle/Missing.wav\", 3, \"\", \"Turtle/Bite.wav\"]"}, {"Empty", "[]"}, {"Text", "\"Turtle/Bite.wav\""}};
		write("Sounds", file);
		Metadata* metadata = resolver().RequestMetadata("Sounds", false);
		ASSERT_NE(metadata, nullptr);
		EXPECT_EQ(metadata->Sounds.size(), 1u);
		auto bite = metadata->Sounds.find(Haxel::Containers::String("Bite"));
		ASSERT_NE(bite, metadata->Sounds.end());
		EXPECT_EQ(bite->second.Paths.size(), 2u);
		EXPECT_EQ(bite->second.Buffers.size(), 1u);
		EXPECT_FALSE(bite->second.LoadFailed);
		// Done here and not left to TearDown(): the audio device is a local object and would be
		// gone before the buffers made with it are released.
		resolver().MarkCachedContentUnreferenced();
		resolver().ReleaseUnreferencedContent();
	}
}

namespace
{
	TEST_F(ContentResolverMetadataTest, PathsThatLeaveTheContentFoldersAreRefusedNamingTheFile)
	{
		AudioTesting::RegisteredDevice<AudioTesting::FakeAudioDevice> device;
		// Beside the cache folder, where "Animations/../../Outside" leads from it.
		_content->Write("../Outside/Secret.aura", sheet(10, 12, 8));
		_content->Write("../Outside/Secret.wav", AudioTesting::MakeWav(AudioTesting::WavSpec{}, std::string(64, '\0')));
		// The absolute form of the same folder, with the ".." folded away, to try a path that does
		// not climb.
		const std::string outside = std::filesystem::weakly_canonical(Testing::str(resolver().GetCachePath()) + "/../Outside").string();
		MetadataFile file;
		// The one path inside the content folders. It must survive, which shows that only the
		// offending animations are skipped and not the whole file.
		MetadataAnimation walk = animation("Walk", "Turtle/Walk.aura");
		walk.states = "[1]";
		MetadataAnimation climbing = animation("Climbing", "../../Outside/Secret.aura");
		climbing.states = "[2]";
		MetadataAnimation absolute = animation("Absolute", outside + "/Secret.aura");
		absolute.states = "[3]";
		// Backslashes count as separators too: the path enters "Turtle" and climbs three folders,
		// out of "Animations" and the cache folder. Being deferred, it would not be loaded by the
		// request, so the check has to happen when it is recorded.
		MetadataAnimation deferred = animation("Deferred", "Turtle\\..\\..\\..\\Outside\\Secret.aura");
		deferred.states = "[4]";
		deferred.deferred = "true";
		file.animations = {walk, climbing, absolute, deferred};
		file.sounds = {{"Bite", "[\"../../Outside/Secret.wav\", \"" + outside + "/Secret.wav\"]"}};
		write("Escape", file);

		Testing::LogCapture log;
		Metadata* metadata = resolver().RequestMetadata("Escape", false);
		ASSERT_NE(metadata, nullptr);
		ASSERT_EQ(metadata->Animations.size(), 1u);
		EXPECT_EQ(metadata->Animations[0].State, 1u);
		EXPECT_TRUE(metadata->DeferredGraphics.empty());
		auto bite = metadata->Sounds.find(Haxel::Containers::String("Bite"));
		// The sound keeps its entry although both of its paths were refused; it merely has nothing
		// to play.
		ASSERT_NE(bite, metadata->Sounds.end());
		EXPECT_TRUE(bite->second.Paths.empty());
		EXPECT_TRUE(bite->second.Buffers.empty());
		// The messages must repeat each path as the file spells it, so that its writer can find it
		// there.
		for (const std::string& path : {std::string("../../Outside/Secret.aura"), outside + "/Secret.aura", std::string("Turtle\\..\\..\\..\\Outside\\Secret.aura")}) {
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "Metadata \"Escape\" names the graphics \"" + path +
				"\", which lies outside the content folders; the animation is skipped")) << path;
		}
		EXPECT_TRUE(log.contains(TraceLevel::Warning,
			"Metadata \"Escape\" names the sound \"../../Outside/Secret.wav\", which lies outside the content folders; it is skipped"));
		// The same path is also refused when asked for directly, without metadata in between, and
		// the message then shows it with the "Animations" folder in front.
		EXPECT_EQ(resolver().RequestGraphics(Testing::view("../../Outside/Secret.aura"), 0, true), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Content path \"Animations/../../Outside/Secret.aura\" lies outside the content folders"));
	}
}
