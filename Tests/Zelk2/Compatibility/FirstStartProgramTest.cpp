// The built program started as a user starts it, beside a "Source" folder of legacy files written by
// the fixture writers: the first start converts them into "Cache", later starts convert only what
// is new, a refused edition still leads to the first screen, special files named like legacy files
// never hold the start, and quitting during the conversion ends the program at once.

#include "Fixtures/AnimLibraryWriter.h"
#include "Fixtures/LegacyInstallation.h"

#include <Support/BackgroundProgram.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Fixtures::AnimLibrary;
using Fixtures::AnimLibraryWriter;
using Testing::BackgroundProgram;
using Testing::describe;
using Testing::TempDir;

namespace
{
	const std::string Program = ZELK2_PROGRAM;

	/** Long enough for a sanitized build on a loaded machine; a start that works takes seconds. */
	constexpr int StartSeconds = 180;

	/** The levels of the quitting test: together they take minutes to convert. */
	constexpr std::int32_t LargeLevelSide = 512;
	constexpr int LargeLevelCount = 200;
	/** How long quitting may take in the middle of a conversion. */
	constexpr double QuitSeconds = 10.0;

	/** What a file was after a start: its bytes and the identity and time a rewrite would change. */
	struct FileState
	{
		std::string bytes;
		ino_t inode = 0;
		std::int64_t modified = 0;

		bool operator==(const FileState&) const = default;
	};

	/**
		A working folder with "Source" in it and the user's folders apart: without an installation
		the program reads "Content", "Cache" and "Source" from its working directory.
	*/
	class FirstStartProgramTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ZELK2_REQUIRE_DISPLAY();
			std::filesystem::create_directories(_work.file("Source"));
		}

		std::string source(const std::string& name) const
		{
			return _work.file("Source/" + name);
		}

		std::string cache(const std::string& name) const
		{
			return _work.file("Cache/" + name);
		}

		/** The legacy folder of the converter's tests, with a base-game animation library and a data library. */
		void writeLegacyFolder() const
		{
			Fixtures::writeLegacyInstallation(_work.file("Source"));
		}

		/** The program's environment: a window on the test run's display and a home folder of its own. */
		std::vector<std::string> environment() const
		{
			return Testing::withGlDriverKept({"SDL_VIDEODRIVER=x11", "HOME=" + _home.path(), "XDG_CONFIG_HOME=" + _home.file("config"),
				"XDG_DATA_HOME=" + _home.file("data")}, ZELK2_GL_DRIVER_KEEPER);
		}

		/**
			Starts the program, waits for its first screen and ends it with a signal; its whole log
			(information on standard output, warnings and errors on standard error). A start that does
			not reach the menu or end cleanly fails the test.
		*/
		std::string startToTheMenu() const
		{
			BackgroundProgram program(Program, {}, environment(), _work.path());
			const bool reached = program.waitForOutput("Going to main menu", StartSeconds);
			program.signal(SIGTERM);
			const Testing::ChildResult result = program.finish(60);
			EXPECT_TRUE(reached) << describe(result);
			EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
			EXPECT_EQ(Testing::validationMessages(result), std::vector<std::string>{});
			return result.out + result.err;
		}

		/** Every file under "Cache/Episodes" and "Cache/Tilesets", by its path relative to "Cache". */
		std::map<std::string, FileState> convertedFiles() const
		{
			std::map<std::string, FileState> files;
			for (const char* folder : {"Episodes", "Tilesets"}) {
				if (!std::filesystem::is_directory(cache(folder))) {
					continue;
				}
				for (const auto& entry : std::filesystem::recursive_directory_iterator(cache(folder))) {
					if (!entry.is_regular_file()) {
						continue;
					}
					struct stat info{};
					EXPECT_EQ(0, ::stat(entry.path().c_str(), &info));
					FileState state;
					state.bytes = Testing::ReadFile(entry.path().string());
					state.inode = info.st_ino;
					state.modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
					files[std::filesystem::relative(entry.path(), _work.file("Cache")).string()] = state;
				}
			}
			return files;
		}

		static std::set<std::string> names(const std::map<std::string, FileState>& files)
		{
			std::set<std::string> result;
			for (const auto& [name, state] : files) {
				result.insert(name);
			}
			return result;
		}

		static bool contains(const std::string& output, const std::string& text)
		{
			return output.find(text) != std::string::npos;
		}

		TempDir _work;
		TempDir _home;
	};

	/** The cache of the legacy folder: known levels in their episodes' folders in playing order, the others in "unknown". */
	const std::set<std::string> ConvertedLayout = {
		"Episodes/prince/01_castle1.qzl",
		"Episodes/prince/trainer.qzl",
		"Episodes/flash/bonus_garglair.qzl",
		"Episodes/flash/bonus_tube3.qzl",
		"Episodes/unknown/mylevel.qzl",
		"Episodes/unknown/mylevel.qzas",
		"Episodes/unknown/layered.qzl",
		"Episodes/prince.qze",
		"Episodes/home.qze",
		"Episodes/user.qze",
		"Tilesets/castle1.qzt",
		"Tilesets/medivo.qzt",
		"Tilesets/extra.qzt",
	};

	TEST_F(FirstStartProgramTest, TheFirstStartConvertsAndLaterStartsConvertOnlyWhatIsNew)
	{
		writeLegacyFolder();

		const std::string first = startToTheMenu();
		EXPECT_TRUE(contains(first, "Cache not found, recreating it")) << first;
		EXPECT_TRUE(contains(first, "Searching for levels...")) << first;
		EXPECT_TRUE(contains(first, "Converting used tilesets...")) << first;
		EXPECT_TRUE(contains(first, "Cache was recreated")) << first;
		const std::map<std::string, FileState> converted = convertedFiles();
		EXPECT_EQ(ConvertedLayout, names(converted));
		// The broken level, the extension data file and the missing tile set leave nothing behind.
		EXPECT_FALSE(Testing::PathExists(cache("Episodes/unknown/broken.qzl")));
		EXPECT_FALSE(Testing::PathExists(cache("Episodes/unknown/layered-mlle-data-1.qzl")));
		EXPECT_FALSE(Testing::PathExists(cache("Tilesets/missing.qzt")));
		EXPECT_TRUE(Testing::PathExists(cache("Source.idx")));
		const std::string pak = cache("Source.pak");
		EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Animations/Pickup/carrot.aura"));
		EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Animations/UI/menu16.aura"));
		EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Cinematics/ending.qzsfx"));
		EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Animations/Weapon/shield_water_1.wav"));
		// The user's files are only read.
		EXPECT_FALSE(Testing::PathExists(source("Episodes")));

		const std::string second = startToTheMenu();
		EXPECT_TRUE(contains(second, "Cache is already up-to-date")) << second;
		EXPECT_FALSE(contains(second, "Cache was recreated")) << second;
		EXPECT_FALSE(contains(second, "Converting used tilesets...")) << second;
		EXPECT_EQ(converted, convertedFiles());
		// Existence tests only: no converted file was opened, for reading or for writing.
		EXPECT_FALSE(contains(second, "Cache/Episodes/")) << second;
		EXPECT_FALSE(contains(second, "Cache/Tilesets/")) << second;

		Fixtures::LegacyLevel added = Fixtures::level("medivo.qzt");
		Fixtures::LegacyLevelWriter::WriteFile(source("Added.qzl"), added);
		const std::string third = startToTheMenu();
		EXPECT_TRUE(contains(third, "Cache is already up-to-date")) << third;
		std::map<std::string, FileState> afterAdding = convertedFiles();
		ASSERT_EQ(1u, afterAdding.count("Episodes/unknown/added.qzl")) << third;
		EXPECT_FALSE(afterAdding["Episodes/unknown/added.qzl"].bytes.empty());
		afterAdding.erase("Episodes/unknown/added.qzl");
		// The tile set the new level uses is converted again, to the same bytes; nothing else is touched.
		EXPECT_EQ(converted.at("Tilesets/medivo.qzt").bytes, afterAdding["Tilesets/medivo.qzt"].bytes);
		afterAdding.erase("Tilesets/medivo.qzt");
		std::map<std::string, FileState> before = converted;
		before.erase("Tilesets/medivo.qzt");
		EXPECT_EQ(before, afterAdding);
	}

	TEST_F(FirstStartProgramTest, ARefusedEditionIsLoggedAndTheMenuStillOpens)
	{
		// The animation library of the Plus extension.
		ASSERT_TRUE(Testing::WriteFile(source("ANIMS.QZA"), AnimLibraryWriter::Write(AnimLibraryWriter::Empty(9))));
		Fixtures::LegacyLevelWriter::WriteFile(source("castle1.qzl"), Fixtures::level("castle1.qzt"));

		const std::string output = startToTheMenu();
		EXPECT_TRUE(contains(output, "Detected Zelk Tervane 2 Plus extension - This version is not supported!")) << output;
		EXPECT_TRUE(contains(output, "Provided Zelk Tervane 2 version is not supported.")) << output;
		EXPECT_FALSE(contains(output, "Cache was recreated")) << output;
		// Nothing is converted: no pak, no index, no levels.
		EXPECT_FALSE(Testing::PathExists(cache("Source.pak")));
		EXPECT_FALSE(Testing::PathExists(cache("Source.idx")));
		EXPECT_TRUE(convertedFiles().empty());
	}

	TEST_F(FirstStartProgramTest, FifosNamedLikeLegacyFilesNeverHoldTheStart)
	{
		writeLegacyFolder();
		// Opening one for reading would wait for a writer that never comes.
		for (const char* name : {"DATA.QZD", "Layered-MLLE-Data-1.qzl"}) {
			std::filesystem::remove(source(name));
			ASSERT_EQ(::mkfifo(source(name).c_str(), 0600), 0) << name;
		}

		const std::string output = startToTheMenu();
		EXPECT_TRUE(contains(output, "Cache was recreated")) << output;
		EXPECT_TRUE(contains(output, "is not a regular file")) << output;
		EXPECT_TRUE(Testing::PathExists(cache("Episodes/unknown/layered.qzl")));
		EXPECT_NE("(missing)", Fixtures::ReadPakItem(cache("Source.pak"), "Animations/Pickup/carrot.aura"));
	}

	TEST_F(FirstStartProgramTest, QuittingDuringTheFirstConversionEndsTheProgramAtOnce)
	{
		writeLegacyFolder();
		// Many large levels, links of one file: converted one after the other, they take far longer
		// than a program may take to quit.
		Fixtures::LegacyLevelWriter::WriteFile(source("large.qzl"), Fixtures::LegacyLevelWriter::Simple(LargeLevelSide, LargeLevelSide, 8));
		for (int i = 0; i < LargeLevelCount; i++) {
			ASSERT_EQ(::link(source("large.qzl").c_str(), source("large" + std::to_string(i) + ".qzl").c_str()), 0);
		}

		BackgroundProgram program(Program, {}, environment(), _work.path());
		ASSERT_TRUE(program.waitForOutput("Searching for levels...", StartSeconds));
		const auto signalled = std::chrono::steady_clock::now();
		program.signal(SIGTERM);
		const Testing::ChildResult result = program.finish(StartSeconds);
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
		const std::string output = result.out + result.err;

		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		// Within a second on an idle machine; the sanitized build on a loaded one is given more.
		EXPECT_LT(seconds, QuitSeconds) << output;
		EXPECT_TRUE(contains(output, "Cache conversion stopped")) << output;
		EXPECT_FALSE(contains(output, "Cache was recreated")) << output;
		// Without an index the next start converts everything again.
		EXPECT_FALSE(Testing::PathExists(cache("Source.idx")));
		EXPECT_LT(convertedFiles().size(), std::size_t(LargeLevelCount));
	}
}
