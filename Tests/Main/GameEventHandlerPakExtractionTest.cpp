// The "/extract-pak" tool: a pak's folder tree unpacked below a target folder, failures counted, and
// hostile item names kept inside the target.

#include <Main/GameEventHandler.h>

#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakFile.h>
#include <Shared/IO/PakWriter.h>

#include "../Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

using Haxel::IO::MemoryStream;
using Haxel::IO::PakPreferredCompression;
using Haxel::IO::PakWriter;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;

namespace
{
	/** A pak with the given files ("path" → contents), deflated when asked. */
	void writePak(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files, bool deflate)
	{
		PakWriter writer(view(path), false, false, false);
		ASSERT_TRUE(writer.IsValid());
		for (const auto& [name, contents] : files) {
			MemoryStream source(contents.data(), std::int64_t(contents.size()));
			ASSERT_TRUE(writer.AddFile(source, view(name), deflate ? PakPreferredCompression::Deflate : PakPreferredCompression::None));
		}
		ASSERT_TRUE(writer.Finalize());
	}

	void putVariable(std::string& out, std::uint64_t value)
	{
		while (value > 0x7F) {
			out += char(value | 0x80);
			value >>= 7;
		}
		out += char(value);
	}

	/**
		A flat pak whose root names are written as given, which the writer would refuse: each file
		holds its own name as contents.
	*/
	std::string craftPak(const std::vector<std::string>& names, std::uint32_t flags = 0)
	{
		std::string bytes("\xEF\xBB\xBF\xF0\x9F\x8C\xAA\x3A", 8);
		std::vector<std::int64_t> offsets;
		for (const std::string& name : names) {
			offsets.push_back(std::int64_t(bytes.size()));
			bytes += name;
		}
		const std::int64_t root = std::int64_t(bytes.size());
		putVariable(bytes, 0);
		putVariable(bytes, names.size());
		for (std::size_t i = 0; i < names.size(); i++) {
			putVariable(bytes, flags);
			putVariable(bytes, names[i].size());
			bytes += names[i];
			putVariable(bytes, std::uint64_t(offsets[i]));
			putVariable(bytes, names[i].size());
		}
		const std::uint32_t magic = Haxel::IO::PakFile::Magic;
		const std::uint16_t version = 1, pakFlags = 0;
		bytes.append(reinterpret_cast<const char*>(&magic), 4);
		bytes.append(reinterpret_cast<const char*>(&version), 2);
		bytes.append(reinterpret_cast<const char*>(&pakFlags), 2);
		bytes.append(reinterpret_cast<const char*>(&root), 8);
		return bytes;
	}
}

TEST(GameEventHandlerPakExtractionTest, NestedFoldersAreRecreatedUnderTheTarget)
{
	for (const bool deflate : {false, true}) {
		TempDir dir;
		const std::string big(100000, 'x');
		writePak(dir.file("nested.pak"),
			{{"top.txt", "top"}, {"Music/song.j2b", "la la"}, {"Music/Deep/er/file.bin", big}, {"Tilesets/a.qzt", "tiles"}}, deflate);

		LogCapture log;
		GameEventHandler::ExtractPakFile(view(dir.file("nested.pak")), view(dir.file("out")));

		EXPECT_EQ(Testing::ReadFile(dir.file("out/top.txt")), "top");
		EXPECT_EQ(Testing::ReadFile(dir.file("out/Music/song.j2b")), "la la");
		EXPECT_EQ(Testing::ReadFile(dir.file("out/Music/Deep/er/file.bin")), big);
		EXPECT_EQ(Testing::ReadFile(dir.file("out/Tilesets/a.qzt")), "tiles");
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Extracting files from \"" + dir.file("nested.pak") + "\" to \"" + dir.file("out") + "\"..."));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "4 files extracted successfully, 0 files failed with error"));
	}
}

TEST(GameEventHandlerPakExtractionTest, AFileThatIsNoPakIsRefused)
{
	TempDir dir;
	ASSERT_TRUE(Testing::WriteFile(dir.file("not.pak"), "just some text, no archive"));
	LogCapture log;
	GameEventHandler::ExtractPakFile(view(dir.file("not.pak")), view(dir.file("out")));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Invalid .pak file specified"));
	EXPECT_FALSE(Testing::PathExists(dir.file("out")));
}

TEST(GameEventHandlerPakExtractionTest, AnUnwritableTargetCountsEveryFileAsFailed)
{
	TempDir dir;
	writePak(dir.file("two.pak"), {{"a.txt", "a"}, {"sub/b.txt", "b"}}, false);
	// A file where the folder should be: nothing can be created below it, whoever runs the test.
	ASSERT_TRUE(Testing::WriteFile(dir.file("locked"), "a file"));

	LogCapture log;
	GameEventHandler::ExtractPakFile(view(dir.file("two.pak")), view(dir.file("locked")));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to create target file \"" + dir.file("locked") + "/a.txt\""));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "0 files extracted successfully, 2 files failed with error"));
}

TEST(GameEventHandlerPakExtractionTest, HostileNamesNeverWriteOutsideTheTarget)
{
	TempDir dir;
	ASSERT_TRUE(Testing::WriteFile(dir.file("hostile.pak"), craftPak({"../escaped.txt", "..", "/absolute.txt", "fine.txt"})));
	Testing::KeepFuzzSeed("PakFileFuzzer", Testing::ReadFile(dir.file("hostile.pak")));
	ASSERT_EQ(mkdir(dir.file("out").c_str(), 0700), 0);

	LogCapture log;
	GameEventHandler::ExtractPakFile(view(dir.file("hostile.pak")), view(dir.file("out")));

	EXPECT_FALSE(Testing::PathExists(dir.file("escaped.txt")));
	EXPECT_FALSE(Testing::PathExists("/absolute.txt"));
	EXPECT_EQ(Testing::ReadFile(dir.file("out/fine.txt")), "fine.txt");
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Refused to extract \"../escaped.txt\""));
}
