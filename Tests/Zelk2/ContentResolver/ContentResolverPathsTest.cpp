// Content roots for portable, system-wide and bare installations; pak mounting; and the order in
// which a content path is resolved and opened.

#include "Zelk2/PreferencesTestSupport.h"

#include <Zelk2/ContentResolver/ContentResolver.h>

#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakWriter.h>
#include <Shared/IO/Stream.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace PreferencesTesting;
using Haxel::TraceLevel;
using Testing::str;
using Zelk2::ContentResolver;

namespace
{
	// Missing parent folders are created too, and a folder that already exists is no error, so
	// tests may repeat the call. A relative path lands below the working directory of the moment.
	void makeFolder(const std::string& path)
	{
		std::filesystem::create_directories(path);
	}

	/** A pak at `path` holding each (name, text) pair, under `mountPoint`. */
	void writePak(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files, const std::string& mountPoint = "")
	{
		Haxel::IO::PakWriter writer(Testing::view(path), false, false, false);
		// ASSERT_TRUE needs a void function and leaves only this helper: after a failure here the
		// test is marked as failed, yet its body goes on without the pak.
		ASSERT_TRUE(writer.IsValid());
		if (!mountPoint.empty()) {
			writer.SetMountPoint(Testing::view(mountPoint));
		}
		for (const auto& [name, text] : files) {
			// The size is passed explicitly, so the entry does not depend on a terminating zero.
			Haxel::IO::MemoryStream source(text.data(), std::int64_t(text.size()));
			ASSERT_TRUE(writer.AddFile(source, Testing::view(name), Haxel::IO::PakPreferredCompression::None));
		}
		ASSERT_TRUE(writer.Finalize());
	}

	/** The whole text of a stream. */
	std::string readAll(Haxel::IO::Stream& stream)
	{
		std::string text;
		char buffer[256];
		std::int64_t n;
		// Read() may give fewer bytes than asked for, so only n bytes are appended and the loop
		// ends at 0 or a negative result. With full reads, a 600-byte text arrives as 256, 256 and
		// 88 bytes.
		while ((n = stream.Read(buffer, sizeof(buffer))) > 0) {
			text.append(buffer, std::size_t(n));
		}
		return text;
	}

	/** What OpenContentFile() gives for `path`: its text, or "(invalid)". */
	std::string open(const char* path)
	{
		std::unique_ptr<Haxel::IO::Stream> stream = ContentResolver::Get().OpenContentFile(path, 4096);
		// A null pointer gets a text of its own, so a test that expects "(invalid)" fails with a
		// readable difference instead of crashing on the call below.
		if (stream == nullptr) {
			return "(null)";
		}
		return stream->IsValid() ? readAll(*stream) : "(invalid)";
	}

	std::string current(Haxel::Containers::StringView path)
	{
		return str(path);
	}
}

// All three candidates exist at once: the folder beside the program, the system one and the
// user's. The program's own must win for every root, and the user's content must not be mixed in.
TEST(ContentResolverPathsTest, APortableInstallationKeepsEverythingBesideTheProgram)
{
	IsolatedUser user;
	user.run([&]() {
		const std::string app = user.dir.file("app");
		makeFolder(app + "/Content");
		makeFolder("system/Content");
		makeFolder(user.dataHome() + "/Zelk\xc2\xb2 Solvane/Content");
		ContentResolver& resolver = ContentResolver::Get();
		// The first argument is the path of the program file, not of its folder: "app/zelk2" leads
		// to "app/Content/". The resolver is one shared object, so each detection replaces the
		// roots of the one before.
		resolver.DetectContentRoots(Testing::view(app + "/zelk2"), "system/");
		EXPECT_EQ(current(resolver.GetContentPath()), app + "/Content/");
		EXPECT_EQ(current(resolver.GetSourcePath()), app + "/Source/");
		EXPECT_EQ(current(resolver.GetCachePath()), app + "/Cache/");
		EXPECT_EQ(current(resolver.GetUserContentPath()), "") << "no user content beside a portable program";
		EXPECT_FALSE(resolver.IsPrebaked());
	});
}

TEST(ContentResolverPathsTest, ASystemInstallationKeepsCacheAndLegacyDataInTheLocalStorage)
{
	IsolatedUser user;
	// The bytes C2 B2 are UTF-8 for a superscript two. A hex escape takes in every hex digit that
	// follows, and the space ends it here.
	const std::string storage = user.dataHome() + "/Zelk\xc2\xb2 Solvane/";
	const std::string fallback = user.dataHome() + "/zelk2/";
	user.run([&]() {
		makeFolder("system/Content");
		ContentResolver& resolver = ContentResolver::Get();
		Testing::LogCapture capture;

		// Without the program's own folder in the local storage, the short-named one is used.
		resolver.DetectContentRoots("/nonexistent/bin/zelk2", "system/");
		EXPECT_EQ(current(resolver.GetContentPath()), "system/Content/");
		EXPECT_EQ(current(resolver.GetCachePath()), fallback + "Cache/");
		EXPECT_EQ(current(resolver.GetSourcePath()), fallback + "Source/");
		EXPECT_EQ(current(resolver.GetUserContentPath()), "");

		makeFolder(storage + "Cache");
		makeFolder(storage + "Content");
		// The disk is looked at anew in each detection, so the folders made since the last call
		// change the answer. The Source path asked for below is given although no such folder
		// exists yet.
		resolver.DetectContentRoots("/nonexistent/bin/zelk2", "system/");
		EXPECT_EQ(current(resolver.GetCachePath()), storage + "Cache/");
		EXPECT_EQ(current(resolver.GetSourcePath()), storage + "Source/");
		EXPECT_EQ(current(resolver.GetUserContentPath()), storage + "Content/");
		EXPECT_TRUE(capture.contains(TraceLevel::Info, "Using also user content from \"" + storage + "Content/\""));

		// Legacy data shipped with the system is taken when the user has none.
		makeFolder("system/Source");
		Testing::WriteFile("system/Source/AnimsSw.qza", "x");
		resolver.DetectContentRoots("/nonexistent/bin/zelk2", "system/");
		EXPECT_EQ(current(resolver.GetSourcePath()), "system/Source/");
		makeFolder(storage + "Source");
		// Both places now hold legacy data, and the user's own wins over the system's.
		Testing::WriteFile(storage + "Source/ANIMS.QZA", "x");
		resolver.DetectContentRoots("/nonexistent/bin/zelk2", "system/");
		EXPECT_EQ(current(resolver.GetSourcePath()), storage + "Source/") << "found in any letter case";
	});

	// A relative XDG_DATA_HOME is ignored: HOME/.local/share is the local storage.
	user.run([&]() {
		makeFolder("system/Content");
		ContentResolver::Get().DetectContentRoots("/nonexistent/bin/zelk2", "system/");
		EXPECT_EQ(current(ContentResolver::Get().GetCachePath()), user.home() + "/.local/share/zelk2/Cache/");
	}, {"XDG_DATA_HOME=data"});
	// Without any home the cache is in the working directory.
	user.run([&]() {
		// Legacy data in system/Source, such as the first block writes, would be chosen in place
		// of "Source/" below. Removing a folder that is not there is no error.
		std::filesystem::remove_all("system/Source");
		makeFolder("system/Content");
		Testing::LogCapture capture;
		ContentResolver::Get().DetectContentRoots("/nonexistent/bin/zelk2", "system/");
		EXPECT_EQ(current(ContentResolver::Get().GetCachePath()), "Cache/");
		EXPECT_EQ(current(ContentResolver::Get().GetSourcePath()), "Source/");
		// Both variables are set but empty, which counts as having no home. That is logged as an
		// error, yet detection still ends with usable relative paths.
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Cannot find home directory"));
	}, {"XDG_DATA_HOME=", "HOME="});
}

TEST(ContentResolverPathsTest, WithoutAnInstallationTheWorkingDirectoryHoldsEverything)
{
	IsolatedUser user;
	user.run([&]() {
		ContentResolver& resolver = ContentResolver::Get();
		// Neither the program's folder nor the system root exists, and there is no Content folder
		// yet either: the relative paths are the last resort and are given without a check that
		// they exist.
		resolver.DetectContentRoots("/nonexistent/bin/zelk2", "/nonexistent/system/");
		EXPECT_EQ(current(resolver.GetContentPath()), "Content/");
		EXPECT_EQ(current(resolver.GetSourcePath()), "Source/");
		EXPECT_EQ(current(resolver.GetCachePath()), "Cache/");
		EXPECT_EQ(current(resolver.GetUserContentPath()), "");

		makeFolder("Content");
		// The entry is a mere placeholder; the presence of Prebaked.pak in the content folder is
		// what the next detection reports.
		writePak("Content/Prebaked.pak", {{"x", "y"}});
		Testing::LogCapture capture;
		resolver.DetectContentRoots("/nonexistent/bin/zelk2", "/nonexistent/system/");
		EXPECT_TRUE(resolver.IsPrebaked());
		EXPECT_TRUE(capture.contains(TraceLevel::Info, "Content in \"Content/\" was prepared ahead of time"));
	});
}

TEST(ContentResolverPathsTest, PaksAreMountedByTheirExtensionInAnyCase)
{
	IsolatedUser user;
	user.run([&]() {
		// Four candidates, of which one is mounted: a folder with the extension, a real pak in
		// capitals, a real pak whose whole name is "pak" without a dot, and a text file posing as
		// a pak.
		makeFolder("content/folder.pak");
		writePak("content/upper.PAK", {{"upper.txt", "U"}});
		writePak("content/pak", {{"nodot.txt", "N"}});
		Testing::WriteFile("content/bad.pak", "not an archive at all, just text");
		ContentResolver& resolver = ContentResolver::Get();
		// The order is user content, content, cache, source. An empty first root means no user
		// content, and the names need no trailing separator.
		resolver.SetContentRoots("", "content", "cache", "source");

		Testing::LogCapture capture;
		resolver.RemountPaks();
		EXPECT_EQ(resolver.GetMountedPakCount(), 1u);
		EXPECT_TRUE(capture.contains(TraceLevel::Info, "/content/upper.PAK\" mounted successfully"));
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to mount file \"") && capture.contains(TraceLevel::Error, "/content/bad.pak\""));
		// The folder is passed over silently: its name must not appear in the log at any level,
		// unlike bad.pak, which is tried and reported.
		EXPECT_FALSE(capture.contains("folder.pak"));
		EXPECT_EQ(open("upper.txt"), "U");
		EXPECT_EQ(open("nodot.txt"), "(invalid)");

		// A cache rebuilt while the game runs is mounted again.
		makeFolder("cache");
		writePak("cache/Source.pak", {{"new.txt", "new"}});
		EXPECT_EQ(open("new.txt"), "(invalid)");
		resolver.RemountPaks();
		// Two and not three: a remount replaces the earlier set, so upper.PAK is counted once
		// beside the new Source.pak.
		EXPECT_EQ(resolver.GetMountedPakCount(), 2u);
		EXPECT_EQ(open("new.txt"), "new");
	});
}

TEST(ContentResolverPathsTest, FilesOpenFromUserContentThenPaksThenLooseContentThenCache)
{
	IsolatedUser user;
	user.run([&]() {
		for (const char* folder : {"user", "content", "cache"}) {
			makeFolder(folder);
		}
		// Each of the names a, b, c and d lies in two neighbouring places, so each pair settles
		// one step of the order: user pak, loose user file, content or cache pak, loose content
		// file, loose cache file.
		writePak("user/user.pak", {{"a.txt", "user pak"}});
		Testing::WriteFile("user/a.txt", "user loose");
		Testing::WriteFile("user/b.txt", "user loose");
		writePak("content/content.pak", {{"b.txt", "content pak"}, {"x.txt", "content pak"}});
		writePak("cache/Source.pak", {{"c.txt", "cache pak"}});
		writePak("cache/Mounted.pak", {{"f.txt", "mounted"}}, "Data/");
		Testing::WriteFile("content/c.txt", "content loose");
		Testing::WriteFile("content/d.txt", "content loose");
		Testing::WriteFile("cache/d.txt", "cache loose");
		Testing::WriteFile("cache/e.txt", "cache loose");
		ContentResolver& resolver = ContentResolver::Get();
		resolver.SetContentRoots("user", "content", "cache", "source");
		resolver.RemountPaks();
		// One pak from user, one from content and two from cache. The checks below mean nothing
		// unless all are mounted, hence the assertion.
		ASSERT_EQ(resolver.GetMountedPakCount(), 4u);

		EXPECT_EQ(open("a.txt"), "user pak") << "a user pak before a loose user file";
		EXPECT_EQ(open("b.txt"), "user loose") << "a loose user file before any content pak";
		EXPECT_EQ(open("c.txt"), "cache pak") << "a cache pak before a loose content file";
		EXPECT_EQ(open("d.txt"), "content loose");
		EXPECT_EQ(open("e.txt"), "cache loose");
		EXPECT_EQ(open("Data/f.txt"), "mounted") << "under the pak's mount point";
		EXPECT_EQ(open("f.txt"), "(invalid)");
		EXPECT_EQ(open("x.txt/"), "(invalid)") << "a path ending in a separator is never a pak's file";

		Testing::LogCapture capture;
		EXPECT_EQ(open("missing.txt"), "(invalid)") << "an invalid stream, never null";
		// The message names the cache path, the last place in the order.
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to open file \"cache/missing.txt\""));

		// Resolving looks at loose files only.
		EXPECT_EQ(str(resolver.ResolveContentPath("x.txt")), "");
		EXPECT_EQ(str(resolver.ResolveContentPath("b.txt")), "user/b.txt");
		EXPECT_EQ(str(resolver.ResolveContentPath("d.txt")), "content/d.txt");
		EXPECT_EQ(str(resolver.ResolveContentPath("e.txt")), "cache/e.txt");
		EXPECT_EQ(str(resolver.ResolveContentPath("missing.txt")), "");

		// Without a user folder its paks and files are not looked at.
		resolver.SetContentRoots("", "content", "cache", "source");
		// The mounted set is built again for the new roots. a.txt had copies only in the user
		// folder and is gone, while b.txt now comes from the content pak, which
		// ResolveContentPath() does not see.
		resolver.RemountPaks();
		EXPECT_EQ(open("a.txt"), "(invalid)");
		EXPECT_EQ(open("b.txt"), "content pak");
		EXPECT_EQ(str(resolver.ResolveContentPath("b.txt")), "");
	});
}

TEST(ContentResolverPathsTest, FilesOpenWhileThePaksAreMountedAgain)
{
	IsolatedUser user;
	user.run([&]() {
		makeFolder("content");
		writePak("content/content.pak", {{"a.txt", "pak"}});
		ContentResolver& resolver = ContentResolver::Get();
		resolver.SetContentRoots("", "content", "cache", "source");
		resolver.RemountPaks();

		std::atomic<bool> stop{false};
		// The reader only counts, and the check is made after join(). A gap between dropping the
		// old paks and mounting the new ones would give "(invalid)" and raise the count, as would
		// a stream that broke when its pak was replaced.
		std::atomic<int> wrong{0};
		std::thread reader([&]() {
			while (!stop.load()) {
				if (open("a.txt") != "pak") {
					wrong++;
				}
			}
		});
		for (int i = 0; i < 50; i++) {
			resolver.RemountPaks();
		}
		// The flag must be set before join(), or the reader would loop forever. Nothing between
		// starting the thread and joining it may return early, since destroying a joinable
		// std::thread terminates the process.
		stop = true;
		reader.join();
		EXPECT_EQ(wrong.load(), 0);
	});
}
