// The "/extract-pak" tool: a pak's folder tree unpacked below a target folder, failures counted,
// hostile item names kept inside the target, and a looping or repeating index walked once.

#include <Main/GameEventHandler.h>

#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakFile.h>
#include <Shared/IO/PakWriter.h>

#include "../Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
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
			{{"top.txt", "top"}, {"Music/song.qzb", "la la"}, {"Music/Deep/er/file.bin", big}, {"Tilesets/a.qzt", "tiles"}}, deflate);

		LogCapture log;
		GameEventHandler::ExtractPakFile(view(dir.file("nested.pak")), view(dir.file("out")));

		EXPECT_EQ(Testing::ReadFile(dir.file("out/top.txt")), "top");
		EXPECT_EQ(Testing::ReadFile(dir.file("out/Music/song.qzb")), "la la");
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
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error,
		"Refused to extract 3 entries, the first \"../escaped.txt\": the path is absolute or leaves the target folder"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "1 files extracted successfully, 3 files failed with error"));
}

TEST(GameEventHandlerPakExtractionTest, ARefusedNameIsLoggedWithItsZeroByteWrittenOut)
{
	// The zero byte that refuses the name ended the line where it stood.
	TempDir dir;
	ASSERT_TRUE(Testing::WriteFile(dir.file("zero.pak"), craftPak({std::string("zero\0.txt", 9)})));
	ASSERT_EQ(mkdir(dir.file("out").c_str(), 0700), 0);
	LogCapture log;
	GameEventHandler::ExtractPakFile(view(dir.file("zero.pak")), view(dir.file("out")));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error,
		"Refused to extract 1 entries, the first \"zero\\x00.txt\": the path is absolute or leaves the target folder"));
}

namespace
{
	struct Entry
	{
		bool directory;
		std::string name;
		/** A file's contents, or the index of the node a directory points at. */
		std::string contents;
		std::size_t node = 0;
	};

	/**
		A pak whose index nodes are written as given, in order, the first being the root: directories
		may point at any node, their own and enclosing ones included, which no writer would do.
	*/
	std::string craftIndex(const std::vector<std::vector<Entry>>& nodes)
	{
		std::string bytes("\xEF\xBB\xBF\xF0\x9F\x8C\xAA\x3A", 8);
		std::vector<std::vector<std::int64_t>> dataOffsets(nodes.size());
		for (std::size_t n = 0; n < nodes.size(); n++) {
			for (const Entry& entry : nodes[n]) {
				dataOffsets[n].push_back(std::int64_t(bytes.size()));
				if (!entry.directory) {
					bytes += entry.contents;
				}
			}
		}
		// Every node is as long wherever it lies (fixed-width offsets), so the offsets are known first.
		auto encode = [&](std::size_t n, const std::vector<std::int64_t>& nodeOffsets) {
			std::string node;
			if (n == 0) {
				putVariable(node, 0);
			}
			putVariable(node, nodes[n].size());
			for (std::size_t i = 0; i < nodes[n].size(); i++) {
				const Entry& entry = nodes[n][i];
				putVariable(node, entry.directory ? 1 : 0);
				putVariable(node, entry.name.size());
				node += entry.name;
				const std::uint64_t offset = std::uint64_t(entry.directory ? nodeOffsets[entry.node] : dataOffsets[n][i]);
				for (int b = 0; b < 8; b++) {
					node += char(((offset >> (7 * b)) & 0x7F) | (b < 7 ? 0x80 : 0));
				}
				if (!entry.directory) {
					putVariable(node, entry.contents.size());
				}
			}
			return node;
		};
		std::vector<std::int64_t> nodeOffsets(nodes.size(), 0);
		std::int64_t at = std::int64_t(bytes.size());
		for (std::size_t n = nodes.size(); n-- > 1;) {
			nodeOffsets[n] = at;
			at += std::int64_t(encode(n, nodeOffsets).size());
		}
		nodeOffsets[0] = at;
		for (std::size_t n = nodes.size(); n-- > 1;) {
			bytes += encode(n, nodeOffsets);
		}
		bytes += encode(0, nodeOffsets);
		const std::uint32_t magic = Haxel::IO::PakFile::Magic;
		const std::uint16_t version = 1, pakFlags = 0;
		bytes.append(reinterpret_cast<const char*>(&magic), 4);
		bytes.append(reinterpret_cast<const char*>(&version), 2);
		bytes.append(reinterpret_cast<const char*>(&pakFlags), 2);
		bytes.append(reinterpret_cast<const char*>(&nodeOffsets[0]), 8);
		Testing::KeepFuzzSeed("PakFileFuzzer", bytes);
		Testing::KeepFuzzSeed("PakExtractionFuzzer", bytes);
		return bytes;
	}
}

TEST(GameEventHandlerPakExtractionTest, ALoopingIndexIsWalkedOnceAndItsRefusalsAreCountedOnce)
{
	// The reader refuses a folder that points back at a node read already, but keeps what it read
	// until then: nameless folders that point back at the root, or at the folder that holds them.
	// Looked up again by path, "loop/" names "loop" and lists it once more, each time one separator
	// longer: the walk never ended. Each refusal was also reported on its own.
	std::vector<Entry> backToRoot(5000, Entry{true, "", "", 0});
	backToRoot.push_back({false, "top.txt", "top"});
	const struct
	{
		const char* name;
		std::vector<std::vector<Entry>> nodes;
		std::vector<std::string> messages;
		std::vector<std::pair<std::string, std::string>> files;
	} cases[] = {
		{"back to the root", {backToRoot},
			{"Refused to extract 5000 entries, the first \"\": the path is absolute or leaves the target folder",
				"1 files extracted successfully, 0 files failed with error"},
			{{"top.txt", "top"}}},
		{"back to the enclosing folder", {{{true, "loop", "", 1}, {false, "top.txt", "top"}}, {{true, "", "", 1}, {false, "inner.txt", "inner"}}},
			{"Refused to extract 1 entries, the first \"loop/\": the name is empty, \".\" or more than one path component",
				"2 files extracted successfully, 0 files failed with error"},
			{{"top.txt", "top"}, {"loop/inner.txt", "inner"}}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		ASSERT_TRUE(Testing::WriteFile(dir.file("looping.pak"), craftIndex(c.nodes)));

		// In a child, so that a walk that never ends fails the test instead of holding it.
		const Testing::ChildResult result = Testing::RunInChild(
			[&]() {
				LogCapture log;
				GameEventHandler::ExtractPakFile(view(dir.file("looping.pak")), view(dir.file("out")));
				std::size_t refusalLines = 0;
				for (const Testing::LogRecord& record : log.records()) {
					refusalLines += (record.message.find("Refused to extract") != std::string::npos ? 1 : 0);
				}
				for (const std::string& message : c.messages) {
					if (!log.contains(message)) {
						std::fprintf(stderr, "missing: %s\n", message.c_str());
						return 1;
					}
				}
				return (refusalLines == 1 ? 0 : 2);
			},
			Testing::ChildOptions{{}, {}, 30});
		ASSERT_TRUE(result.exited) << result.err;
		EXPECT_EQ(result.exitCode, 0) << result.err;
		for (const auto& [path, contents] : c.files) {
			EXPECT_EQ(Testing::ReadFile(dir.file("out/" + path)), contents) << path;
		}
	}
}
