#include <Support/TestSupport.h>
#include "StreamTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakFile.h>
#include <Shared/IO/PakWriter.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Haxel::TraceLevel;
using Haxel::Containers::StringView;
using Haxel::IO::MemoryStream;
using Haxel::IO::PakFile;
using Haxel::IO::PakPreferredCompression;
using Haxel::IO::PakWriter;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace
{
	using Testing::view;

	std::string contentOf(std::size_t size, unsigned seed)
	{
		std::string text(size, ' ');
		std::uint32_t state = seed * 2654435761u + 1;
		for (std::size_t i = 0; i < size; i++) {
			// Half text, half noise: both compressible and incompressible stretches.
			state = state * 1664525u + 1013904223u;
			text[i] = (i / 1000) % 2 == 0 ? char('a' + (i * 7 + seed) % 26) : char(state >> 24);
		}
		return text;
	}

	bool addBytes(PakWriter& writer, const std::string& path, const std::string& bytes, PakPreferredCompression compression)
	{
		MemoryStream source(bytes.data(), std::int64_t(bytes.size()));
		return writer.AddFile(source, view(path), compression);
	}

	/** A source that produces `size` zero bytes (or fails after `failAfter` bytes) without holding them. */
	class GeneratedStream final : public Stream
	{
	public:
		GeneratedStream(std::int64_t size, std::int64_t failAfter) : _size(size), _failAfter(failAfter) {}

		void Dispose() override {}
		std::int64_t Seek(std::int64_t, SeekOrigin) override { return Invalid; }
		std::int64_t GetPosition() const override { return _position; }
		std::int64_t Read(void* destination, std::int64_t size) override
		{
			if (_position >= _failAfter) {
				return Invalid;
			}
			const std::int64_t n = std::min({size, _size - _position, _failAfter - _position});
			std::memset(destination, 0, std::size_t(n));
			_position += n;
			return n;
		}
		std::int64_t Write(const void*, std::int64_t) override { return Invalid; }
		bool Flush() override { return true; }
		bool IsValid() override { return true; }
		std::int64_t GetSize() const override { return _size; }
		std::int64_t SetSize(std::int64_t) override { return Invalid; }

	private:
		std::int64_t _size;
		std::int64_t _failAfter;
		std::int64_t _position = 0;
	};

	struct Footer
	{
		std::uint32_t magic;
		std::uint16_t version;
		std::uint16_t flags;
		std::int64_t root;
	};

	Footer footerOf(const std::string& bytes)
	{
		Footer footer{};
		if (bytes.size() >= 16) {
			std::memcpy(&footer.magic, bytes.data() + bytes.size() - 16, 4);
			std::memcpy(&footer.version, bytes.data() + bytes.size() - 12, 2);
			std::memcpy(&footer.flags, bytes.data() + bytes.size() - 10, 2);
			std::memcpy(&footer.root, bytes.data() + bytes.size() - 8, 8);
		}
		return footer;
	}

	class PakWriterTest : public ::testing::Test
	{
	protected:
		Testing::TempDir dir;
	};
}

TEST_F(PakWriterTest, EveryLayoutReadsBackByteIdentical)
{
	struct Entry
	{
		std::string path;
		std::string bytes;
		PakPreferredCompression compression;
	};
	const std::vector<Entry> entries = {
		{"readme.txt", contentOf(1, 1), PakPreferredCompression::None},
		{"Graphics/Player.sprite", contentOf(70000, 2), PakPreferredCompression::Deflate},
		{"Graphics/Tiles/Ground.tiles", contentOf(9000, 3), PakPreferredCompression::None},
		{"Graphics\\Tiles\\Sky.tiles", contentOf(1, 4), PakPreferredCompression::Deflate},
		{"Sounds/jump.wav", contentOf(300000, 5), PakPreferredCompression::Deflate},
		{"Sounds/music/level1.it", contentOf(20000, 6), PakPreferredCompression(7)},
		{"/Levels//01.level", contentOf(4000, 7), PakPreferredCompression::None},
	};

	for (int layout = 0; layout < 8; layout++) {
		const bool hashed = (layout & 1) != 0;
		const bool deflatedIndex = (layout & 2) != 0;
		const bool relative = (layout & 4) != 0;
		const std::string where = "hashed " + std::to_string(hashed) + ", deflated index " + std::to_string(deflatedIndex) +
			", relative " + std::to_string(relative);
		const std::string path = dir.file("layout" + std::to_string(layout) + ".pak");
		{
			PakWriter writer(view(path), hashed, deflatedIndex, relative);
			ASSERT_TRUE(writer.IsValid());
			for (const auto& entry : entries) {
				ASSERT_TRUE(addBytes(writer, entry.path, entry.bytes, entry.compression)) << where << " " << entry.path;
			}
			ASSERT_TRUE(writer.Finalize()) << where;
		}

		const std::string bytes = Testing::ReadFile(path);
		ASSERT_EQ(bytes.substr(0, 8), std::string("\xEF\xBB\xBF\xF0\x9F\x8C\xAA\x3A", 8)) << where;
		const Footer footer = footerOf(bytes);
		EXPECT_EQ(footer.magic, PakFile::Magic) << where;
		EXPECT_EQ(footer.version, 1) << where;
		EXPECT_EQ(footer.flags, (hashed ? 0x4 : 0) | (deflatedIndex ? 0x1 : 0) | (relative ? 0x8 : 0)) << where;
		EXPECT_EQ(footer.root < 0, relative) << where;

		PakFile file(view(path));
		ASSERT_TRUE(file.IsValid()) << where;
		EXPECT_EQ(file.HasHashedNames(), hashed) << where;
		EXPECT_EQ(file.GetMountPoint().size(), 0u) << where;
		// Hashed archives are flat; otherwise the tree has four entries at the top.
		EXPECT_EQ(file.GetRootItems().size(), hashed ? entries.size() : 4u) << where;
		for (const auto& entry : entries) {
			const PakFile::Item* item = file.FindItem(view(entry.path));
			ASSERT_NE(item, nullptr) << where << " " << entry.path;
			const bool deflated = (entry.compression == PakPreferredCompression::Deflate);
			EXPECT_EQ(item->GetCompressionMethod(), deflated ? PakFile::CompressionMethod::Deflate : PakFile::CompressionMethod::None);
			EXPECT_EQ(item->size, entry.bytes.size());
			EXPECT_EQ(item->packedSize == 0, !deflated);

			auto stream = file.OpenFile(view(entry.path), 8192);
			ASSERT_NE(stream, nullptr) << where << " " << entry.path;
			EXPECT_EQ(stream->GetSize(), std::int64_t(entry.bytes.size()));
			EXPECT_TRUE(StreamTesting::ReadAll(*stream) == entry.bytes) << where << " " << entry.path;
		}
		if (hashed) {
			EXPECT_NE(file.FindItem("SOUNDS\\MUSIC\\LEVEL1.IT"), nullptr) << where;
		} else {
			EXPECT_EQ(file.FindItem("SOUNDS/jump.wav"), nullptr) << where;
			ASSERT_NE(file.FindItem("Graphics/Tiles"), nullptr) << where;
			EXPECT_EQ(file.FindItem("Graphics/Tiles")->children.size(), 2u) << where;
		}
	}
}

TEST_F(PakWriterTest, RelativeRootOffsetCountsFromTheFooter)
{
	const std::string path = dir.file("flat.pak");
	{
		PakWriter writer(view(path), true, false, true);
		ASSERT_TRUE(addBytes(writer, "a.bin", "0123456789", PakPreferredCompression::None));
	}
	const std::string bytes = Testing::ReadFile(path);
	const Footer footer = footerOf(bytes);
	EXPECT_EQ(footer.flags, 0x000C);
	// Signature, 10 data bytes, then the root: 1 + 8 + 1 + 1 + 1 bytes of record after count and mount point.
	const std::int64_t footerOffset = std::int64_t(bytes.size()) - 16;
	const std::int64_t rootOffset = 18;
	EXPECT_EQ(footer.root, rootOffset - footerOffset);

	const std::string absolutePath = dir.file("absolute.pak");
	{
		PakWriter writer(view(absolutePath), true, false, false);
		ASSERT_TRUE(addBytes(writer, "a.bin", "0123456789", PakPreferredCompression::None));
	}
	EXPECT_EQ(footerOf(Testing::ReadFile(absolutePath)).flags, 0x0004);
	EXPECT_EQ(footerOf(Testing::ReadFile(absolutePath)).root, rootOffset);
}

TEST_F(PakWriterTest, NamedTreeRefusals)
{
	const std::string path = dir.file("tree.pak");
	Testing::LogCapture capture;
	{
		PakWriter writer(view(path), false, false, false);
		EXPECT_TRUE(addBytes(writer, "a/b.txt", "b", PakPreferredCompression::None));
		EXPECT_TRUE(addBytes(writer, "a/c.txt", "c", PakPreferredCompression::Deflate));

		struct Case
		{
			std::string path;
			const char* message;
		};
		const std::vector<Case> cases = {
			{"a", "File \"a\" already exists in the .pak file"},
			{"a\\b.txt", "File \"a\\b.txt\" already exists in the .pak file"},
			{"a/b.txt/x", "File \"a/b.txt/x\" cannot be added to the .pak file, because one of its parent directories is a file"},
		};
		for (const auto& c : cases) {
			capture.clear();
			EXPECT_FALSE(addBytes(writer, c.path, "x", PakPreferredCompression::None)) << c.path;
			EXPECT_TRUE(capture.contains(TraceLevel::Warning, c.message)) << c.path;
		}
		// Case matters in named archives.
		EXPECT_TRUE(addBytes(writer, "A/b.txt", "B", PakPreferredCompression::None));
	}
	PakFile file(view(path));
	ASSERT_TRUE(file.IsValid());
	ASSERT_EQ(file.GetRootItems().size(), 2u);
	const PakFile::Item* a = file.FindItem("a");
	ASSERT_NE(a, nullptr);
	EXPECT_TRUE(a->IsDirectory());
	ASSERT_EQ(a->children.size(), 2u);
	auto stream = file.OpenFile("a/c.txt", 8192);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(StreamTesting::ReadAll(*stream), "c");
}

TEST_F(PakWriterTest, HashedDuplicatesInAnySpellingAreRefused)
{
	const std::string path = dir.file("hashed.pak");
	Testing::LogCapture capture;
	{
		PakWriter writer(view(path), true, false, false);
		EXPECT_TRUE(addBytes(writer, "Animations/Player/Run.aura", "run", PakPreferredCompression::Deflate));
		for (const char* spelling : {"animations/player/run.aura", "Animations\\Player//Run.aura", "/ANIMATIONS/PLAYER/RUN.AURA"}) {
			capture.clear();
			EXPECT_FALSE(addBytes(writer, spelling, "other", PakPreferredCompression::None)) << spelling;
			EXPECT_TRUE(capture.contains(TraceLevel::Warning, std::string("File \"") + spelling + "\" already exists in the .pak file"));
		}
	}
	PakFile file(view(path));
	ASSERT_TRUE(file.IsValid());
	// Flat: no directory items.
	ASSERT_EQ(file.GetRootItems().size(), 1u);
	EXPECT_FALSE(file.GetRootItems()[0].IsDirectory());
	EXPECT_EQ(file.GetRootItems()[0].name.size(), 8u);
}

TEST_F(PakWriterTest, InvalidPathsAndSourcesAreRefused)
{
	const std::string path = dir.file("refusals.pak");
	Testing::LogCapture capture;
	PakWriter writer(view(path), false, false, false);

	struct Case
	{
		std::string path;
		std::string bytes;
		const char* message;
	};
	const std::vector<Case> cases = {
		{"", "x", "\"\" is not valid file path"},
		{"a/", "x", "\"a/\" is not valid file path"},
		{"a\\", "x", "\"a\\\" is not valid file path"},
		{"../escape.txt", "x", "\"../escape.txt\" is not valid file path"},
		{"a/../../escape.txt", "x", "\"a/../../escape.txt\" is not valid file path"},
		{"a\\..\\b", "x", "\"a\\..\\b\" is not valid file path"},
		{"empty.txt", "", "Failed to copy stream to .pak file"},
	};
	for (const auto& c : cases) {
		for (auto compression : {PakPreferredCompression::None, PakPreferredCompression::Deflate}) {
			capture.clear();
			EXPECT_FALSE(addBytes(writer, c.path, c.bytes, compression)) << c.path;
			EXPECT_TRUE(capture.contains(TraceLevel::Assert, c.message)) << c.path;
		}
	}

	// A source that fails part way is not stored cut short.
	for (auto compression : {PakPreferredCompression::None, PakPreferredCompression::Deflate}) {
		capture.clear();
		GeneratedStream failing(100000, 40000);
		EXPECT_FALSE(writer.AddFile(failing, "failing.bin", compression));
		EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Failed to copy stream to .pak file"));
	}

	// Refusals leave the writer usable.
	EXPECT_TRUE(addBytes(writer, "..name/ok..", "fine", PakPreferredCompression::None));
	EXPECT_TRUE(writer.Finalize());
	PakFile file(view(path));
	ASSERT_EQ(file.GetRootItems().size(), 1u);
	auto stream = file.OpenFile("..name/ok..", 8192);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(StreamTesting::ReadAll(*stream), "fine");
	EXPECT_EQ(file.FindItem("failing.bin"), nullptr);
}

TEST_F(PakWriterTest, FileAboveTheSizeLimitIsRefused)
{
	// /dev/null takes the 4 GiB without storing them; a link keeps the writer's own path in the folder.
	const std::string path = dir.file("null");
	ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
	Testing::LogCapture capture;
	{
		PakWriter writer(view(path), true, false, false);
		GeneratedStream huge(std::int64_t(PakFile::MaxItemSize) + 1, INT64_MAX);
		EXPECT_FALSE(writer.AddFile(huge, "huge.bin", PakPreferredCompression::None));
		EXPECT_TRUE(capture.contains(TraceLevel::Assert, "File size in .pak file exceeded the allowed range"));
		GeneratedStream largest(std::int64_t(PakFile::MaxItemSize), INT64_MAX);
		EXPECT_TRUE(writer.AddFile(largest, "largest.bin", PakPreferredCompression::None));
	}
	EXPECT_TRUE(Testing::PathExists("/dev/null"));
}

TEST_F(PakWriterTest, EmptyWriterRemovesItsOutput)
{
	const std::string path = dir.file("empty.pak");
	{
		PakWriter writer(view(path), false, false, false);
		EXPECT_TRUE(Testing::PathExists(path));
		// A refused file leaves its directories behind, but no file: still nothing to keep.
		EXPECT_FALSE(addBytes(writer, "dir/empty.txt", "", PakPreferredCompression::None));
	}
	EXPECT_FALSE(Testing::PathExists(path));

	PakWriter finalized(view(path), true, true, true);
	EXPECT_TRUE(finalized.Finalize());
	EXPECT_FALSE(Testing::PathExists(path));
}

TEST_F(PakWriterTest, FinalizeWritesOnce)
{
	const std::string path = dir.file("once.pak");
	Testing::LogCapture capture;
	PakWriter writer(view(path), false, true, false);
	ASSERT_TRUE(addBytes(writer, "a/b", "bytes", PakPreferredCompression::Deflate));
	EXPECT_TRUE(writer.Finalize());
	const std::string first = Testing::ReadFile(path);
	EXPECT_TRUE(writer.Finalize());
	EXPECT_EQ(Testing::ReadFile(path), first);

	EXPECT_FALSE(writer.IsValid());
	EXPECT_FALSE(addBytes(writer, "c", "late", PakPreferredCompression::None));
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Invalid output stream specified"));
	EXPECT_TRUE(PakFile(view(path)).IsValid());
}

TEST_F(PakWriterTest, MountPointRoundTripsAndIsLimited)
{
	const std::string path = dir.file("mounted.pak");
	{
		PakWriter writer(view(path), false, false, false);
		writer.SetMountPoint("Content");
		ASSERT_TRUE(addBytes(writer, "a", "x", PakPreferredCompression::None));
	}
	PakFile file(view(path));
	EXPECT_EQ(std::string(file.GetMountPoint().data(), file.GetMountPoint().size()), "Content/");

	Testing::LogCapture capture;
	PakWriter writer(view(path), false, false, false);
	writer.SetMountPoint(view(std::string(32767, 'm')));
	ASSERT_TRUE(addBytes(writer, "a", "x", PakPreferredCompression::None));
	EXPECT_FALSE(writer.Finalize());
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Invalid mount point"));
	EXPECT_FALSE(Testing::PathExists(path));
}

TEST_F(PakWriterTest, OutputThatCannotBeOpened)
{
	Testing::LogCapture capture;
	PakWriter writer(view(dir.file("missing/dir/out.pak")), false, false, false);
	EXPECT_FALSE(writer.IsValid());
	EXPECT_FALSE(addBytes(writer, "a", "x", PakPreferredCompression::None));
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Invalid output stream specified"));
	EXPECT_FALSE(writer.Finalize());
}

TEST_F(PakWriterTest, FullDiskFailsAllTheWayUp)
{
	// Writes to /dev/full fail with ENOSPC once they reach the device. The link keeps the device
	// itself out of reach of the writer's clean-up.
	const std::string path = dir.file("full");
	ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);

	struct Case
	{
		const char* what;
		std::size_t size;
		PakPreferredCompression compression;
		bool addAccepted;   // small files stay in the output buffer until Finalize
	};
	const std::vector<Case> cases = {
		{"small stored file", 100, PakPreferredCompression::None, true},
		{"large stored file", 100000, PakPreferredCompression::None, false},
		{"large deflated file", 300000, PakPreferredCompression::Deflate, false},
	};
	for (const auto& c : cases) {
		Testing::LogCapture capture;
		PakWriter writer(view(path), false, c.compression == PakPreferredCompression::Deflate, false);
		ASSERT_TRUE(writer.IsValid()) << c.what;
		EXPECT_EQ(addBytes(writer, "first.bin", contentOf(c.size, 1), c.compression), c.addAccepted) << c.what;
		if (!c.addAccepted) {
			EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to write file \"first.bin\" to .pak file")) << c.what;
			EXPECT_FALSE(writer.IsValid()) << c.what;
			EXPECT_FALSE(addBytes(writer, "second.bin", "x", PakPreferredCompression::None)) << c.what;
		}
		EXPECT_FALSE(writer.Finalize()) << c.what;
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to write .pak file \"" + path + "\"")) << c.what;
		EXPECT_TRUE(Testing::PathExists("/dev/full")) << c.what;
	}
}

TEST_F(PakWriterTest, FailedArchiveIsNotLeftLookingComplete)
{
	// A file-size limit makes the disk "full" part way through a real file.
	const std::string path = dir.file("limited.pak");
	const auto result = Testing::RunInChild([&] {
		std::signal(SIGXFSZ, SIG_IGN);
		const rlimit limit{20000, 20000};
		if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
			return 10;
		}
		PakWriter writer(view(path), true, false, false);
		if (!addBytes(writer, "small.bin", contentOf(5000, 1), PakPreferredCompression::None)) {
			return 11;
		}
		if (addBytes(writer, "large.bin", contentOf(50000, 2), PakPreferredCompression::None)) {
			return 12;
		}
		if (writer.Finalize()) {
			return 13;
		}
		return Testing::PathExists(path) ? 14 : 0;
	});
	EXPECT_TRUE(result.exited);
	EXPECT_EQ(result.exitCode, 0) << result.err;
	EXPECT_FALSE(Testing::PathExists(path));
}
