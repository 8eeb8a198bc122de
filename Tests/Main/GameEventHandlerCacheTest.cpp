// The start-up cache check: which indexes lead to a rebuild, a rewrite or nothing, the protected
// and bypassed caches, the editions and pak retries of the rebuild, and the progress it reports.

#include <Main/GameEventHandler.h>

#include <Shared/IO/FileStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Formats/CacheIndex.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include "../Zelk2/Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "../Zelk2/ContentTestSupport.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

using Haxel::TraceLevel;
using Zelk2::PreferencesCache;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::LibraryConversionResult;
using Zelk2::RootControllerFlags::IsPlayable;
using Zelk2::RootControllerFlags::IsVerified;

namespace
{
	/** The index bytes as a writer of a given revision, program version and library time would leave them. */
	std::string indexBytes(std::uint16_t version, std::uint8_t flags, std::int64_t sourceTime, std::uint16_t eventTypes, std::uint64_t programVersion)
	{
		// The fields are appended one by one, without padding and in the machine's byte order: 8 +
		// 1 + 2 + 1 + 8 + 2 + 8 = 30 bytes, with the flags as the twelfth byte.
		std::string bytes("\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20", 8);
		bytes += char(3);
		bytes.append(reinterpret_cast<const char*>(&version), 2);
		bytes += char(flags);
		bytes.append(reinterpret_cast<const char*>(&sourceTime), 8);
		bytes.append(reinterpret_cast<const char*>(&eventTypes), 2);
		bytes.append(reinterpret_cast<const char*>(&programVersion), 8);
		Testing::KeepFuzzSeed("CacheIndexFuzzer", bytes);
		return bytes;
	}

	// What the stand-in converter saw and does; one test at a time.
	struct ConverterScript
	{
		// Outcomes handed out in order, one per conversion; once the list is used up, each further
		// conversion succeeds.
		std::vector<LibraryConversionResult> results;
		std::vector<std::string> libraries;
		std::vector<std::int32_t> delays;
		std::vector<float> progressSeen;
		GameEventHandler* handler = nullptr;
	};
	// Global because the converter is a plain function and the delay hook a lambda without
	// captures: neither can carry a pointer to the running test.
	ConverterScript script;

	// Converts nothing. It notes the library path, so the length of `libraries` is the number of
	// attempts, and reads the handler's progress right after reporting 0 and 1, which shows how
	// the handler scales the converter's own range into the whole bar.
	LibraryConversionResult fakeConverter(Haxel::Containers::StringView library, Haxel::Containers::StringView, Haxel::Containers::StringView,
		ConversionProgress progress)
	{
		script.libraries.push_back(Testing::str(library));
		progress.Report(0.0f);
		script.progressSeen.push_back(script.handler->GetConversionProgress());
		progress.Report(1.0f);
		script.progressSeen.push_back(script.handler->GetConversionProgress());
		if (script.results.empty()) {
			return LibraryConversionResult::Success;
		}
		const LibraryConversionResult result = script.results.front();
		script.results.erase(script.results.begin());
		return result;
	}

	// Runs RefreshCache() on a real handler with the converter and the retry wait replaced.
	// SetUp() and TearDown() may also be called from within a test to start over with a fresh
	// handler and script; the content folder is a member they leave alone, so files written
	// earlier stay.
	class GameEventHandlerCacheTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Clears the records of an earlier run. It has to come before the handler is stored
			// below, which it would otherwise wipe out.
			script = ConverterScript{};
			_owner = GameEventHandler::Create();
			_handler = static_cast<GameEventHandler*>(_owner.get());
			script.handler = _handler;
			GameEventHandler::SetLibraryConverter(&fakeConverter);
			// Notes the wait instead of sleeping, so the retry test takes no real time.
			GameEventHandler::SetRetryDelay([](std::int32_t milliseconds) { script.delays.push_back(milliseconds); });
			PreferencesCache::BypassCache = false;
			Zelk2::ContentResolver::Get().SetPrebaked(false);
		}

		void TearDown() override
		{
			// The hooks are static and outlive the handler, so they are taken out here for
			// whatever runs next. A second call is harmless: the loop test calls this itself
			// before the framework does.
			GameEventHandler::SetLibraryConverter(nullptr);
			GameEventHandler::SetRetryDelay(nullptr);
			PreferencesCache::BypassCache = false;
			_owner.reset();
		}

		std::string cacheFile(const std::string& name) const
		{
			return Testing::str(Zelk2::ContentResolver::Get().GetCachePath()) + name;
		}
		std::string sourceFile(const std::string& name) const
		{
			return Testing::str(Zelk2::ContentResolver::Get().GetSourcePath()) + name;
		}
		/** A library file dated `seconds` after 1970. */
		void writeLibrary(const std::string& name, std::int64_t seconds) const
		{
			// A failed assertion here leaves only this helper; the test that called it goes on,
			// already marked as failed.
			ASSERT_TRUE(Testing::WriteFile(sourceFile(name), "library"));
			struct utimbuf times = {time_t(seconds), time_t(seconds)};
			ASSERT_EQ(utime(sourceFile(name).c_str(), &times), 0);
		}
		std::uint32_t flags() const
		{
			return _handler->GetStateFlags();
		}

		// Lives as long as the test object, so it spans several SetUp() calls within one test.
		ContentTesting::ContentFolder _content;
		std::unique_ptr<Vorn::IAppEventHandler> _owner;
		// Points into `_owner` and is renewed with it in SetUp(); not valid after TearDown().
		GameEventHandler* _handler = nullptr;
	};

	// The upper two 16-bit groups are 3 and 8 and the low 32 bits are 1, which the log shows as
	// v3.8.1.
	constexpr std::uint64_t Version381 = 0x0003000800000001ull;
	// In seconds, as utime() takes it. The index stores milliseconds, hence the factor 1000
	// wherever the two are compared.
	constexpr std::int64_t LibraryTime = 1600000000;
}

TEST_F(GameEventHandlerCacheTest, IndexCasesLeadToRebuildRewriteOrNothing)
{
	// The one index that needs no work, and also what a rebuild or rewrite must produce byte for
	// byte. Most cases below differ from it in a single field, so each message can be traced to
	// that field.
	const std::string current = indexBytes(41, 0, LibraryTime * 1000, 129, Zelk2::Formats::CacheProgramVersion);
	const struct
	{
		// `rebuilt` means the converter ran and the index was written again; `rewritten` means
		// that only the index was. The message of the "up to date" case also begins those of the
		// two other-build cases, so these flags are what tells them apart.
		const char* name;
		std::string index;
		bool hasIndex;
		const char* message;
		bool rebuilt;
		bool rewritten;
	} cases[] = {
		{"missing", "", false, "Cache not found, recreating it", true, false},
		{"15 bytes", current.substr(0, 15), true, "Cache not found, recreating it", true, false},
		{"other revision", indexBytes(40, 0, LibraryTime * 1000, 129, Zelk2::Formats::CacheProgramVersion), true,
			"Cache is outdated, recreating it (version changed from 40 to 41)", true, false},
		{"other magic", std::string(30, '\0'), true, "Cache is outdated, recreating it (signature or version mismatch)", true, false},
		{"library changed", indexBytes(41, 0, (LibraryTime - 5) * 1000, 129, Zelk2::Formats::CacheProgramVersion), true,
			"Cache is outdated, recreating it (animations file modified)", true, false},
		{"event types", indexBytes(41, 0, LibraryTime * 1000, 128, Zelk2::Formats::CacheProgramVersion), true,
			"Cache is outdated, recreating it (event type count changed from 128 to 129)", true, false},
		{"up to date", current, true, "Cache is already up-to-date", false, false},
		{"older build", indexBytes(41, 0, LibraryTime * 1000, 129, Version381), true,
			"Cache is already up-to-date, but created in different build v3.8.1", false, true},
		{"experimental build", indexBytes(41, 0, LibraryTime * 1000, 129, 0x000300090FFFFFFFull), true,
			"Cache is already up-to-date, but created in experimental build v3.9.0", false, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Each case needs its own handler and an empty script, or the state flags and the
		// conversion count of the case before would carry over.
		SetUp();
		writeLibrary("Anims.qza", LibraryTime);
		// The folder is shared by all cases, so an index left by an earlier one would defeat a
		// case that expects none, whatever the order of the table.
		std::filesystem::remove(cacheFile("Source.idx"));
		if (c.hasIndex) {
			ASSERT_TRUE(Testing::WriteFile(cacheFile("Source.idx"), c.index));
		}

		Testing::LogCapture log;
		_handler->RefreshCache();

		EXPECT_TRUE(log.contains(TraceLevel::Info, c.message));
		EXPECT_EQ(script.libraries.size(), c.rebuilt ? 1u : 0u);
		EXPECT_EQ(log.contains(TraceLevel::Info, "Cache was recreated"), c.rebuilt);
		// Pruning goes with every new index, even when only the build's version differs and the
		// library is not converted again.
		EXPECT_EQ(log.contains(TraceLevel::Info, "Pruning binary shader cache (removed"), c.rebuilt || c.rewritten);
		if (c.rebuilt || c.rewritten) {
			// Comparing with `current` also proves that the new index took its time from the
			// library file: the "library changed" case starts 5 seconds off and must end at
			// LibraryTime * 1000.
			EXPECT_EQ(Testing::ReadFile(cacheFile("Source.idx")), current);
		} else {
			EXPECT_EQ(Testing::ReadFile(cacheFile("Source.idx")), c.index);
		}
		EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified | IsPlayable);
		// -1 stands for no conversion running, so the value must be back there after a rebuild as
		// well.
		EXPECT_EQ(_handler->GetConversionProgress(), -1.0f);
		TearDown();
	}
}

TEST_F(GameEventHandlerCacheTest, ProtectedCacheIsNeitherReadFurtherNorRebuilt)
{
	// The zero event type count would force a rebuild in an ordinary index, and the folder holds
	// no library to rebuild from. Only stopping at the flag leaves the game playable here.
	const std::string index = indexBytes(41, Zelk2::Formats::CacheIndexProtected, 0, 0, 0);
	ASSERT_TRUE(Testing::WriteFile(cacheFile("Source.idx"), index));
	Testing::LogCapture log;
	_handler->RefreshCache();
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Cache is protected"));
	EXPECT_TRUE(script.libraries.empty());
	EXPECT_EQ(Testing::ReadFile(cacheFile("Source.idx")), index);
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified | IsPlayable);
}

TEST_F(GameEventHandlerCacheTest, LibraryDatedZeroNeverCountsAsModified)
{
	writeLibrary("Anims.qza", 0);
	// The stored time, 12345000, differs from the library's 0. For any other library date that
	// difference means a rebuild, as in the "library changed" case above.
	ASSERT_TRUE(Testing::WriteFile(cacheFile("Source.idx"), indexBytes(41, 0, 12345000, 129, Zelk2::Formats::CacheProgramVersion)));
	Testing::LogCapture log;
	_handler->RefreshCache();
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Cache is already up-to-date"));
	EXPECT_TRUE(script.libraries.empty());
}

TEST_F(GameEventHandlerCacheTest, SharewareLibraryIsUsedWhenTheFullOneIsMissing)
{
	// Only this name is written and there is no index, so the rebuild has to fall back to it and
	// the game still becomes playable.
	writeLibrary("AnimsSw.qza", LibraryTime);
	_handler->RefreshCache();
	ASSERT_EQ(script.libraries.size(), 1u);
	EXPECT_EQ(script.libraries[0], sourceFile("AnimsSw.qza"));
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified | IsPlayable);
}

TEST_F(GameEventHandlerCacheTest, MissingLibraryLeavesTheGameUnplayable)
{
	Testing::LogCapture log;
	_handler->RefreshCache();
	const std::string folder = std::filesystem::absolute(sourceFile("")).string();
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open \"\xe2\x80\xa6/Source/Anims.qza\" file! Make sure Zelk Tervane 2 files are present in \""));
	EXPECT_TRUE(script.libraries.empty());
	// Verified without playable: the check has finished, but there is nothing to play. Masking
	// both flags and comparing with one asserts that the other is off.
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified);
	EXPECT_FALSE(Testing::PathExists(cacheFile("Source.idx")));
}

TEST_F(GameEventHandlerCacheTest, PakWritesAreRetriedFiveTimesAtMost)
{
	writeLibrary("Anims.qza", LibraryTime);
	// One failure for each permitted attempt. A sixth attempt would find the list empty and
	// succeed, so the count and the flags below would both give it away.
	script.results.assign(5, LibraryConversionResult::PakNotWritable);
	Testing::LogCapture log;
	_handler->RefreshCache();
	EXPECT_EQ(script.libraries.size(), 5u);
	// Four waits for five attempts, each 100 ms longer than the last: a wait comes only between
	// two attempts, not after the final failure.
	EXPECT_EQ(script.delays, (std::vector<std::int32_t>{200, 300, 400, 500}));
	EXPECT_TRUE(log.contains(TraceLevel::Error,
		"Cannot open \"\xe2\x80\xa6/Cache/Source.pak\" file for writing! Please check if this file is accessible and try again."));
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified);

	// Second run with a new handler on the same folder, where the library is still present. Two
	// failures followed by the default success make three conversions, and a late success counts
	// in full.
	SetUp();
	script.results.assign(2, LibraryConversionResult::PakNotWritable);
	_handler->RefreshCache();
	EXPECT_EQ(script.libraries.size(), 3u);
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified | IsPlayable);
}

TEST_F(GameEventHandlerCacheTest, UnsupportedEditionIsReported)
{
	writeLibrary("Anims.qza", LibraryTime);
	// A single scripted failure: were this result retried like an unwritable pak, the second
	// attempt would succeed and the game would be playable.
	script.results = {LibraryConversionResult::UnsupportedVersion};
	Testing::LogCapture log;
	_handler->RefreshCache();
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Provided Zelk Tervane 2 version is not supported. Make sure supported Zelk Tervane 2 version is present in \"" +
		sourceFile("") + "\" directory."));
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified);
	EXPECT_FALSE(Testing::PathExists(cacheFile("Source.idx")));
}

namespace
{
	/** What the progress bar showed each time the rebuild opened a file: a legacy episode, or the cache index it writes last. */
	std::vector<std::pair<std::string, float>> progressAtOpens;

	// Stands in for the system call that file streams use, noting the progress at that moment and
	// then opening the file as usual. Other files pass through unrecorded.
	int recordProgressAtOpen(const char* path, int flags, unsigned int mode)
	{
		const std::string name(path);
		if (name.ends_with(".qze") || name.ends_with("Source.idx")) {
			// Keeps the part after the last slash; without a slash, rfind() gives npos, and npos +
			// 1 wraps to 0, which keeps the whole name.
			progressAtOpens.emplace_back(name.substr(name.rfind('/') + 1), script.handler->GetConversionProgress());
		}
		return ::open64(path, flags, mode);
	}
}

TEST_F(GameEventHandlerCacheTest, TheRebuildFillsTheProgressBarFromStartToEnd)
{
	// The library step covers the first quarter, the levels, episodes and tile sets the rest: the
	// bar ends full just before the index is written, when the check ends.
	writeLibrary("Anims.qza", LibraryTime);
	for (const char* name : {"first.qze", "second.qze"}) {
		ASSERT_TRUE(Testing::WriteFile(sourceFile(name), Fixtures::LegacyEpisodeWriter::Write(Fixtures::LegacyEpisode())));
	}
	EXPECT_EQ(_handler->GetConversionProgress(), -1.0f);
	// The list is global, so entries of an earlier run have to go before the hook is installed.
	progressAtOpens.clear();
	Haxel::IO::FileStream::SetOpenFunction(&recordProgressAtOpen);
	_handler->RefreshCache();
	// Taken out before the assertions, since a failing ASSERT leaves the test at once and the hook
	// would stay in place for later tests.
	Haxel::IO::FileStream::SetOpenFunction(nullptr);

	// The converter's own 0 and 1 arrive as 0 and 0.25, the share of the library step.
	EXPECT_EQ(script.progressSeen, (std::vector<float>{0.0f, 0.25f}));
	// Episodes and levels take the first 60 % of the rest, each reported before it is read.
	ASSERT_EQ(progressAtOpens.size(), 3u);
	// Half of the episodes' share: 0.25 + 0.5 * 0.6 * 0.75 = 0.475. The file name serves only as
	// the failure message, so the test does not depend on which episode comes first.
	EXPECT_NEAR(progressAtOpens[0].second, 0.25f + 0.5f * 0.6f * 0.75f, 0.002f) << progressAtOpens[0].first;
	// The second of two episodes completes that share: 0.25 + 0.45 = 0.70.
	EXPECT_NEAR(progressAtOpens[1].second, 0.25f + 0.6f * 0.75f, 0.002f) << progressAtOpens[1].first;
	EXPECT_EQ(progressAtOpens[2].first, "Source.idx");
	EXPECT_EQ(progressAtOpens[2].second, 1.0f);
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified | IsPlayable);
	EXPECT_EQ(_handler->GetConversionProgress(), -1.0f);
}

TEST_F(GameEventHandlerCacheTest, BypassedCacheOpensNothing)
{
	PreferencesCache::BypassCache = true;
	Testing::LogCapture log;
	_handler->RefreshCache();
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Cache is bypassed by command-line parameter"));
	// The folder has neither index nor library, so looking for the index would log this message;
	// its absence shows that the bypass comes first.
	EXPECT_FALSE(log.contains("Cache not found"));
	EXPECT_TRUE(script.libraries.empty());
	EXPECT_EQ(flags() & (IsVerified | IsPlayable), IsVerified | IsPlayable);
}

TEST_F(GameEventHandlerCacheTest, IndexReaderStopsAtTheProtectedFlag)
{
	// The time 77 is there to be noticed: it must not reach the result.
	const std::string bytes = indexBytes(41, 1, 77, 129, 5);
	Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
	Zelk2::Formats::CacheIndex index;
	EXPECT_EQ(Zelk2::Formats::ReadCacheIndex(stream, index), Zelk2::Formats::CacheIndexState::Protected);
	EXPECT_EQ(index.SourceTime, 0);
	// 8 + 1 + 2 + 1 bytes: the position just behind the flags, with the remaining 18 bytes unread.
	EXPECT_EQ(stream.GetPosition(), 12);
}
