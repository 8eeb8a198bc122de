/*
 * Builds .pak archives and checks how PakFile opens, indexes and reads them. Well-formed ones come
 * from PakWriter through WriteSample(); the others are assembled from bytes with encodeNode(),
 * footer() and Crafted, so that a single field can be given a wrong value. A crafted archive is
 * laid out as signature, data, child nodes, root node and footer, because a node needs the offsets
 * of what it points at and the footer needs the offset of the root. makeElf() and makePe() wrap
 * archive bytes in a section of an executable image. The fixture supplies the directory the files
 * go to and the `sample` list, which serves both as input for the writer and as the expected
 * content.
 */
#include <Support/TestSupport.h>
#include "StreamTestSupport.h"

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakFile.h>
#include <Shared/IO/PakWriter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Haxel::TraceLevel;
using Haxel::Containers::StringView;
using Haxel::IO::MemoryStream;
using Haxel::IO::PakFile;
using Haxel::IO::PakPreferredCompression;
using Haxel::IO::PakWriter;
using Haxel::IO::Stream;

namespace
{
	using Testing::view;

	// Repeatable lowercase text, so expected content can be recomputed instead of stored. The i /
	// 5 term shifts the pattern as it goes, and the seed shifts all letters: with seed 1 the text
	// starts with 'b' (0 + 1), then 'i' (7 + 1).
	std::string textOf(std::size_t size, unsigned seed)
	{
		std::string text(size, ' ');
		for (std::size_t i = 0; i < size; i++) {
			text[i] = char('a' + (i * 7 + seed + i / 5) % 26);
		}
		return text;
	}

	// ---- Crafting archives byte by byte ----

	void putVariable(std::string& out, std::uint64_t value)
	{
		// Writes 7 bits per byte, lowest group first, with the high bit set while more follow. 300
		// becomes 0xAC 0x02: the cast to char keeps only the low 8 bits of value | 0x80, then 300
		// >> 7 leaves 2.
		while (value > 0x7F) {
			out += char(value | 0x80);
			value >>= 7;
		}
		out += char(value);
	}

	// Appends the value's bytes in the machine's own order, reversed when `bigEndian` is set. The
	// flag therefore means what it says only on a little-endian machine.
	template<class T>
	void putValue(std::string& out, T value, bool bigEndian = false)
	{
		char bytes[sizeof(T)];
		std::memcpy(bytes, &value, sizeof(T));
		if (bigEndian) {
			// Swaps from both ends towards the middle, so half the length is enough; a one-byte
			// value is left as it is.
			for (std::size_t i = 0; i < sizeof(T) / 2; i++) {
				std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
			}
		}
		out.append(bytes, sizeof(T));
	}

	// Overwrites a field in place. The whole field must already lie inside the string: a field
	// running over the end would make the string longer, and a start past the end throws.
	template<class T>
	void setValue(std::string& out, std::size_t at, T value, bool bigEndian = false)
	{
		std::string bytes;
		putValue(bytes, value, bigEndian);
		out.replace(at, sizeof(T), bytes);
	}

	// One index entry as encodeNode() writes it. The values are written unchecked, which lets the
	// tests describe entries that contradict the archive around them.
	struct Record
	{
		// Bit 0 marks a directory; the bits of 0xF00 hold the compression method, so 0x100 is
		// method 1, used here for deflated data.
		std::uint32_t flags;
		std::string name;
		// Absolute position of the file's data or, for a directory, of its child node.
		// encodeNode() turns it into a distance when the archive is relative.
		std::int64_t offset;
		// Written for files only; `packedSize` follows it only when the flags name a compression
		// method.
		std::uint32_t size = 0;
		std::uint32_t packedSize = 0;
		/** Written instead of the name's own length when set. */
		std::uint64_t nameLength = UINT64_MAX;
	};

	/** One index node; `mountPoint` non-null for the root. `count` overrides the record count. */
	std::string encodeNode(const std::vector<Record>& records, std::int64_t nodeStart, bool hashed, bool relative,
		const std::string* mountPoint, std::uint64_t count = UINT64_MAX)
	{
		std::string node;
		// An empty mount point still writes its zero length, while a null pointer writes nothing.
		// Child nodes pass null, as they start directly with the record count.
		if (mountPoint != nullptr) {
			putVariable(node, mountPoint->size());
			node += *mountPoint;
		}
		// An overriding count lets a node promise more records than it holds.
		putVariable(node, count != UINT64_MAX ? count : records.size());
		for (const Record& r : records) {
			putVariable(node, r.flags);
			// A hashed name gets no length in front, so nothing in the node says where it ends;
			// its width has to be fixed.
			if (hashed) {
				node += r.name;
			} else {
				putVariable(node, r.nameLength != UINT64_MAX ? r.nameLength : r.name.size());
				node += r.name;
			}
			if (relative) {
				const std::int64_t delta = r.offset - nodeStart;
				// Folds the sign into the lowest bit so that small distances stay short in either
				// direction: 3 becomes 6 and -3 becomes 5. Distances are often negative, because
				// data is placed before the node that refers to it.
				putVariable(node, (std::uint64_t(delta) << 1) ^ std::uint64_t(delta >> 63));
			} else {
				putVariable(node, std::uint64_t(r.offset));
			}
			// The reader decides from the flags which fields follow, so these conditions must
			// match the format: a field too many or too few would shift the records after it.
			if ((r.flags & 1) == 0) {
				putVariable(node, r.size);
				if ((r.flags & 0xF00) != 0) {
					putVariable(node, r.packedSize);
				}
			}
		}
		return node;
	}

	std::string deflateRaw(const std::string& data)
	{
		// The writer lives in an inner scope so that it is destroyed, and has written whatever it
		// holds back, before the target's bytes are copied out.
		MemoryStream target(0);
		{
			Haxel::IO::Compression::DeflateWriter writer(target, 9, true);
			writer.Write(data.data(), std::int64_t(data.size()));
		}
		return std::string(reinterpret_cast<const char*>(target.GetBuffer()), std::size_t(target.GetSize()));
	}

	// The last 12 bytes are the version at -12, the flags at -10 and the root offset at -8, all
	// counted from the end; the corruption cases patch them at these distances. Flag 0x1 goes with
	// deflated nodes, 0x8 with relative offsets.
	std::string footer(std::uint16_t flags, std::int64_t rootOffset, std::uint16_t version = 1)
	{
		std::string out;
		putValue(out, PakFile::Magic);
		putValue(out, version);
		putValue(out, flags);
		putValue(out, rootOffset);
		return out;
	}

	/** An archive being crafted: signature, then whatever is appended. */
	struct Crafted
	{
		std::string bytes = std::string("\xEF\xBB\xBF\xF0\x9F\x8C\xAA\x3A", 8);

		// Returns the offset at which the data begins, ready to be put in a Record. It is taken
		// before appending; the first call gives 8, right after the signature.
		std::int64_t Append(const std::string& data)
		{
			const std::int64_t at = std::int64_t(bytes.size());
			bytes += data;
			return at;
		}
		/** A plain root node with an empty mount point, then the footer. */
		void FinishRoot(const std::vector<Record>& records, std::uint64_t count = UINT64_MAX)
		{
			// Passed by address so that encodeNode() writes a zero-length mount point, which a
			// root node must have. Call this last: the footer has to end the file.
			const std::string empty;
			const std::int64_t root = std::int64_t(bytes.size());
			bytes += encodeNode(records, root, false, false, &empty, count);
			bytes += footer(0, root);
		}
	};

	/** A minimal ELF image of either class and byte order with the sections ".shstrtab" and `sectionName` holding `content`. */
	std::string makeElf(bool is64, bool bigEndian, const std::string& content, const std::string& sectionName)
	{
		// The length of 11 is given because the literal contains null bytes. It puts ".shstrtab"
		// at index 1 and the section's own name at index 11, the numbers passed to section()
		// below.
		const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + std::string(1, '\0');
		// Sizes fixed by the ELF format for the file header and for one section header, each as
		// 64-bit or 32-bit.
		const std::size_t headerSize = is64 ? 64 : 52;
		const std::size_t sectionHeaderSize = is64 ? 64 : 40;
		std::string image(headerSize, '\0');
		image[0] = 0x7F;
		image[1] = 'E';
		image[2] = 'L';
		image[3] = 'F';
		// Byte 4 is the ELF class (2 for 64-bit) and byte 5 the byte order (2 for big-endian). A
		// reader needs both before it can interpret any wider field.
		image[4] = char(is64 ? 2 : 1);
		image[5] = char(bigEndian ? 2 : 1);
		image[6] = 1;

		const std::size_t namesOffset = image.size();
		image += names;
		const std::size_t contentOffset = image.size();
		image += content;
		// Pads so that the section header table starts at a multiple of 8.
		while (image.size() % 8 != 0) {
			image += '\0';
		}
		const std::size_t tableOffset = image.size();

		// Appends one section header. Only name index, file offset and size are filled in; the
		// last two sit at different places and have different widths in the two classes.
		auto section = [&](std::uint32_t name, std::uint64_t offset, std::uint64_t size) {
			std::string header(sectionHeaderSize, '\0');
			setValue(header, 0, name, bigEndian);
			if (is64) {
				setValue(header, 24, offset, bigEndian);
				setValue(header, 32, size, bigEndian);
			} else {
				setValue(header, 16, std::uint32_t(offset), bigEndian);
				setValue(header, 20, std::uint32_t(size), bigEndian);
			}
			image += header;
		};
		// ELF reserves section 0 as an empty entry, so the name table becomes section 1 and the
		// content section 2.
		section(0, 0, 0);
		section(1, namesOffset, names.size());
		section(11, contentOffset, content.size());

		// The table's position is known only now, so the file header is patched afterwards: table
		// offset, then 3 sections, then 1 as the index of the section that holds the names.
		if (is64) {
			setValue(image, 40, std::uint64_t(tableOffset), bigEndian);
			setValue(image, 60, std::uint16_t(3), bigEndian);
			setValue(image, 62, std::uint16_t(1), bigEndian);
		} else {
			setValue(image, 32, std::uint32_t(tableOffset), bigEndian);
			setValue(image, 48, std::uint16_t(3), bigEndian);
			setValue(image, 50, std::uint16_t(1), bigEndian);
		}
		return image;
	}

	/** A minimal PE image with a ".text" section and a section named `sectionName` holding `content`. */
	std::string makePe(const std::string& content, const std::string& sectionName)
	{
		std::string image(0x40, '\0');
		image[0] = 'M';
		image[1] = 'Z';
		// The DOS header keeps the position of the PE signature at 0x3C; here it follows directly
		// at 0x40.
		setValue(image, 0x3C, std::uint32_t(0x40));
		image += std::string("PE\0\0", 4);
		image += std::string(20, '\0');
		// Both fields lie in the 20-byte header after the 4-byte signature: two sections, and an
		// optional header of size 0, so the section table starts right behind at 0x58.
		setValue(image, 0x40 + 6, std::uint16_t(2));
		setValue(image, 0x40 + 20, std::uint16_t(0));
		const std::size_t table = image.size();
		// Two section headers of 40 bytes. The ".text" entry stays empty apart from its name, so a
		// search has to go past the first section.
		image += std::string(80, '\0');
		image.replace(table, 5, ".text");
		// The name field has 8 bytes; a longer name would run into the fields after it.
		image.replace(table + 40, sectionName.size(), sectionName);
		const std::size_t contentOffset = image.size();
		image += content;
		// Offsets 16 and 20 of a section header hold the size and the file position of its raw
		// data.
		setValue(image, table + 40 + 16, std::uint32_t(content.size()));
		setValue(image, table + 40 + 20, std::uint32_t(contentOffset));
		// Something follows the section, as in real images, so that the archive does not end the file.
		image += std::string(64, '\0');
		return image;
	}

	// GoogleTest builds a new fixture object for each test, so no test sees a directory object
	// used by another. Within a test, writing the same name again replaces the file, which the
	// loops over cases rely on.
	class PakFileTest : public ::testing::Test
	{
	protected:
		std::string Write(const std::string& name, const std::string& bytes)
		{
			const std::string path = dir.file(name);
			// EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
			// functions that return void.
			EXPECT_TRUE(Testing::WriteFile(path, bytes));
			return path;
		}

		/** A small archive from the writer: three files (one deflated) in two levels. */
		std::string WriteSample(const std::string& name, bool hashed, bool relative)
		{
			const std::string path = dir.file(name);
			PakWriter writer(view(path), hashed, false, relative);
			for (const auto& [itemPath, content] : sample) {
				// `content` is const, so this makes a read-only view; it has to last only for the
				// AddFile() call.
				MemoryStream source(content.data(), std::int64_t(content.size()));
				EXPECT_TRUE(writer.AddFile(source, view(itemPath), itemPath == "Animations/Player/Run.aura"
					? PakPreferredCompression::Deflate : PakPreferredCompression::None));
			}
			EXPECT_TRUE(writer.Finalize());
			return path;
		}

		Testing::TempDir dir;
		// The first entry is the deflated one, and tests use it by index. "Run.aura" and
		// "idle.aura" differ in the case of their first letter, which makes the sort order
		// visible.
		const std::vector<std::pair<std::string, std::string>> sample = {
			{"Animations/Player/Run.aura", textOf(5000, 1)},
			{"Animations/Player/idle.aura", textOf(10, 2)},
			{"readme.txt", textOf(300, 3)},
		};
	};
}

TEST_F(PakFileTest, MountPointGetsItsTrailingSeparator)
{
	struct Case
	{
		std::string stored;
		std::string reported;
	};
	// A slash is added only when the stored text is not empty and ends in neither separator; a
	// final backslash is kept as it is.
	const std::vector<Case> cases = {
		{"Content", "Content/"},
		{"", ""},
		{"Content/", "Content/"},
		{"Data\\", "Data\\"},
	};
	for (const auto& c : cases) {
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		const std::int64_t root = std::int64_t(pak.bytes.size());
		pak.bytes += encodeNode({{0, "a", data, 10}}, root, false, false, &c.stored);
		pak.bytes += footer(0, root);
		PakFile file(view(Write("mount.pak", pak.bytes)));
		ASSERT_TRUE(file.IsValid()) << c.stored;
		EXPECT_EQ(std::string(file.GetMountPoint().data(), file.GetMountPoint().size()), c.reported);
		auto stream = file.OpenFile("a", 8192);
		ASSERT_NE(stream, nullptr);
		EXPECT_EQ(StreamTesting::ReadAll(*stream), "0123456789");
	}
}

TEST_F(PakFileTest, HashedLookupIgnoresCaseAndSeparators)
{
	PakFile file(view(WriteSample("hashed.pak", true, false)));
	ASSERT_TRUE(file.IsValid());
	EXPECT_TRUE(file.HasHashedNames());
	// A hashed archive has no directory level: all three files are in the root, found by the hash
	// of the whole path.
	EXPECT_EQ(file.GetRootItems().size(), 3u);

	const std::string& run = sample[0].second;
	for (const char* path : {"Animations\\Player//Run.aura", "animations/player/run.aura", "/Animations/Player/Run.aura",
			 "\\\\ANIMATIONS\\PLAYER\\RUN.AURA"}) {
		const PakFile::Item* item = file.FindItem(path);
		ASSERT_NE(item, nullptr) << path;
		EXPECT_EQ(item->size, run.size());
		auto stream = file.OpenFile(path, 8192);
		ASSERT_NE(stream, nullptr) << path;
		EXPECT_EQ(StreamTesting::ReadAll(*stream), run) << path;
	}
	// With no directories in the index, a directory path finds nothing, and a shortened name has
	// another hash.
	EXPECT_EQ(file.FindItem("Animations/Player"), nullptr);
	EXPECT_EQ(file.FindItem("Animations/Player/Run.aur"), nullptr);
	// Pins the hash value itself: archives already written store such hashes as names, so a
	// different result would make their items impossible to find.
	EXPECT_EQ(file.HashPath("ABC"), 0x78af5f94892f3950ull);
	// Leading separators are dropped, the doubled backslash counts as one slash, and 'B' is folded
	// to 'b'.
	EXPECT_EQ(file.HashPath("//a\\\\B/"), file.HashPath("a/b/"));
}

TEST_F(PakFileTest, NamedLookupWalksComponents)
{
	PakFile file(view(WriteSample("named.pak", false, false)));
	ASSERT_TRUE(file.IsValid());
	EXPECT_FALSE(file.HasHashedNames());

	struct Case
	{
		const char* path;
		const char* name;   // expected item name, or null for no item
		bool directory;
	};
	// Named lookup tolerates the same variations in separators as the hashed one but respects
	// case. A directory may be followed by a separator; a file with a further component after it
	// matches nothing.
	const std::vector<Case> cases = {
		{"Animations/Player/Run.aura", "Run.aura", false},
		{"/Animations\\Player//Run.aura", "Run.aura", false},
		{"Animations//Player", "Player", true},
		{"Animations/Player/", "Player", true},
		{"Animations", "Animations", true},
		{"readme.txt", "readme.txt", false},
		{"animations/player/run.aura", nullptr, false},
		{"Animations/Player/Run", nullptr, false},
		{"readme.txt/x", nullptr, false},
		{"Animations/Player/Run.aura/x", nullptr, false},
		{"", nullptr, false},
		{"Zzz", nullptr, false},
	};
	for (const auto& c : cases) {
		const PakFile::Item* item = file.FindItem(c.path);
		if (c.name == nullptr) {
			EXPECT_EQ(item, nullptr) << c.path;
			continue;
		}
		ASSERT_NE(item, nullptr) << c.path;
		EXPECT_EQ(std::string(item->name.data(), item->name.size()), c.name) << c.path;
		EXPECT_EQ(item->IsDirectory(), c.directory) << c.path;
	}

	// The listing is sorted by name, bytes compared without regard to case rules.
	const auto root = file.GetRootItems();
	ASSERT_EQ(root.size(), 2u);
	// Built from data() without a size, so these checks also require the item names to be
	// null-terminated.
	EXPECT_EQ(std::string(root[0].name.data()), "Animations");
	EXPECT_EQ(std::string(root[1].name.data()), "readme.txt");
	const auto& player = root[0].children[0].children;
	ASSERT_EQ(player.size(), 2u);
	// 'R' is 0x52 and 'i' is 0x69, so "Run.aura" comes first; an order that ignored case would put
	// "idle.aura" first.
	EXPECT_EQ(std::string(player[0].name.data()), "Run.aura");
	EXPECT_EQ(std::string(player[1].name.data()), "idle.aura");
}

TEST_F(PakFileTest, OpenFileGivesNullQuietlyForPathsThatAreNoFiles)
{
	PakFile file(view(WriteSample("named.pak", false, false)));
	// Started after the archive is open, so only records from the OpenFile() calls are judged.
	Testing::LogCapture capture;
	for (const char* path : {"", "readme.txt/", "Animations\\", "Animations", "Animations/Player", "missing.txt"}) {
		EXPECT_EQ(file.OpenFile(path, 8192), nullptr) << path;
	}
	for (const auto& record : capture.records()) {
		// Relies on the trace levels being ordered by severity. Lower levels may appear; a path
		// that names no file is an ordinary answer, not a problem worth a warning.
		EXPECT_LT(record.level, TraceLevel::Warning) << record.message;
	}
}

TEST_F(PakFileTest, ItemStreams)
{
	Crafted pak;
	const std::string stored = "0123456789";
	const std::string plain = textOf(20000, 9);
	const std::string packed = deflateRaw(plain);
	const std::int64_t storedAt = pak.Append(stored);
	const std::int64_t packedAt = pak.Append(packed);
	pak.FinishRoot({{0x100, "deflated", packedAt, std::uint32_t(plain.size()), std::uint32_t(packed.size())}, {0, "stored", storedAt, 10}});

	PakFile file(view(Write("items.pak", pak.bytes)));
	ASSERT_TRUE(file.IsValid());
	EXPECT_FALSE(file.IsIndexDamaged());

	auto storedStream = file.OpenFile("stored", 8192);
	ASSERT_NE(storedStream, nullptr);
	EXPECT_TRUE(storedStream->IsValid());
	EXPECT_EQ(storedStream->GetSize(), 10);
	char buffer[100];
	// The packed data follows directly in the archive, so getting 10 bytes for a request of 100
	// shows that the stream stops at the end of its item.
	EXPECT_EQ(storedStream->Read(buffer, 100), 10);
	EXPECT_EQ(std::string(buffer, 10), stored);
	EXPECT_EQ(storedStream->Read(buffer, 100), 0);

	auto deflated = file.OpenFile("deflated", 64);
	ASSERT_NE(deflated, nullptr);
	// Known before anything has been inflated.
	EXPECT_EQ(deflated->GetSize(), std::int64_t(plain.size()));
	EXPECT_TRUE(deflated->IsValid());
	// An inflating stream can move forward, but going back from 100 to 0 is refused. ReadAll()
	// below then starts at byte 100, which shows that the refused calls did not disturb the
	// position.
	EXPECT_EQ(deflated->Seek(100, Haxel::IO::SeekOrigin::Current), 100);
	EXPECT_EQ(deflated->GetPosition(), 100);
	EXPECT_EQ(deflated->Seek(0, Haxel::IO::SeekOrigin::Begin), Stream::OutOfRange);
	EXPECT_EQ(deflated->Write("x", 1), -1);
	EXPECT_EQ(deflated->SetSize(1), -1);
	EXPECT_TRUE(deflated->Flush());
	EXPECT_EQ(StreamTesting::ReadAll(*deflated), plain.substr(100));

	// Streams hold the archive's pool: they outlive the archive object.
	auto early = file.OpenItem(*file.FindItem("deflated"), 8192);
	// Opens the same file a second time while the first archive is still in use, then destroys
	// that second object before its stream has been read.
	auto second = std::make_unique<PakFile>(view(dir.file("items.pak")));
	auto late = second->OpenFile("stored", 8192);
	second.reset();
	EXPECT_EQ(StreamTesting::ReadAll(*late), stored);
	EXPECT_EQ(StreamTesting::ReadAll(*early), plain);
	early->Dispose();
	EXPECT_FALSE(early->IsValid());
}

TEST_F(PakFileTest, UnsupportedMethodsAreNamed)
{
	struct Case
	{
		std::uint32_t method;
		const char* name;
	};
	// The method has four bits, so 15 is the highest. Methods without a known name are reported as
	// "Unknown".
	const std::vector<Case> cases = {{2, "LZ4"}, {3, "LZMA2"}, {4, "Zstd"}, {9, "Unknown"}, {15, "Unknown"}};
	for (const auto& c : cases) {
		Crafted pak;
		const std::int64_t data = pak.Append("packed bytes");
		// Shifting by 8 moves the method into the 0xF00 bits, for example 2 to 0x200. The packed
		// size of 12 matches the appended text, so the index is in order and only opening the item
		// can fail.
		pak.FinishRoot({{c.method << 8, "item.bin", data, 100, 12}});
		PakFile file(view(Write("method.pak", pak.bytes)));
		ASSERT_TRUE(file.IsValid());
		ASSERT_NE(file.FindItem("item.bin"), nullptr);
		EXPECT_EQ(file.OpenItem(*file.FindItem("item.bin"), 8192), nullptr);

		// Created after the OpenItem() call, so the message checked must come from OpenFile(),
		// which knows the path to name.
		Testing::LogCapture capture;
		EXPECT_EQ(file.OpenFile("item.bin", 8192), nullptr);
		EXPECT_TRUE(capture.contains(TraceLevel::Error,
			std::string("File \"item.bin\" was compressed with an unsupported method (") + c.name + ")")) << c.method;
	}
}

// A damaged header or footer makes the whole archive invalid; a damaged index entry is reported and
// dropped, and the archive opens with the entries that read whole (`valid` and `rootItems`).
TEST_F(PakFileTest, CorruptHeadersAreRefusedAndCorruptIndexEntriesDropped)
{
	struct Case
	{
		// Labels the failing case in the output, and the last loop also uses it to recognise the
		// one case with an inexact item count.
		const char* what;
		std::string bytes;
		const char* message;
		bool valid;
		// Number of root entries that must survive; for the index bomb it is an upper limit
		// instead.
		std::size_t rootItems;
	};
	std::vector<Case> cases;
	const std::string empty;

	cases.push_back({"24 bytes", std::string(24, 'x'), "Invalid .pak file", false, 0});
	cases.push_back({"no magic, neither PE nor ELF", textOf(200, 1), "Invalid .pak file", false, 0});

	Crafted good;
	const std::int64_t goodData = good.Append("0123456789");
	good.FinishRoot({{0, "a", goodData, 10}});
	const std::string goodBytes = good.bytes;
	// The section is named "pax", so a search for "pak" must compare the whole name, not just its
	// beginning.
	cases.push_back({"ELF without a pak section", makeElf(true, false, goodBytes, "pax"), "Invalid .pak file", false, 0});
	cases.push_back({"PE without a pak section", makePe(goodBytes, "pax"), "Invalid .pak file", false, 0});
	cases.push_back({"ELF pak section of 15 bytes", makeElf(true, false, goodBytes.substr(0, 15), "pak"), "Invalid .pak file", false, 0});
	cases.push_back({"ELF pak section without the magic", makeElf(false, true, textOf(40, 2), "pak"), "Invalid .pak file", false, 0});

	{
		std::string bytes = goodBytes;
		setValue(bytes, bytes.size() - 12, std::uint16_t(2));
		cases.push_back({"version 2", bytes, "Unsupported .pak file version", false, 0});
	}
	{
		std::string bytes = goodBytes;
		// One past the last byte: the smallest offset that is already outside the file.
		setValue(bytes, bytes.size() - 8, std::int64_t(bytes.size()));
		cases.push_back({"root offset at the end", bytes, "Invalid root index offset", false, 0});
	}
	{
		std::string bytes = goodBytes;
		setValue(bytes, bytes.size() - 8, std::int64_t(-1));
		cases.push_back({"negative root offset", bytes, "Invalid root index offset", false, 0});
	}
	{
		std::string bytes = goodBytes;
		// Flag 0x8 makes the root offset a distance, so adding INT64_MAX to a position inside the
		// file would overflow.
		setValue(bytes, bytes.size() - 10, std::uint16_t(0x8));
		setValue(bytes, bytes.size() - 8, INT64_MAX);
		cases.push_back({"relative root offset overflowing", bytes, "Invalid root index offset", false, 0});
	}
	{
		Crafted pak;
		const std::string mountPoint(40000, 'm');
		const std::int64_t root = std::int64_t(pak.bytes.size());
		pak.bytes += encodeNode({}, root, false, false, &mountPoint);
		pak.bytes += footer(0, root);
		// The footer is in order, so the archive counts as valid, but nothing after the refused
		// mount point is read.
		cases.push_back({"mount point of 40000 bytes", pak.bytes, "Invalid mount point", true, 0});
	}
	{
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		Record huge{0, "b", data, 10};
		// Just above the accepted maximum of 0x7FFFFFFE. The entry before it has been read whole
		// and stays.
		huge.nameLength = 0x7FFFFFFF;
		pak.FinishRoot({{0, "a", data, 10}, huge});
		cases.push_back({"name length above 0x7FFFFFFE", pak.bytes, "Malformed .pak file", true, 1});
	}
	{
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		Record longName{0, "b", data, 10};
		// Within the limit, so the refusal has to come from comparing the length with the data
		// that is there.
		longName.nameLength = 0x7FFFFFF0;
		pak.FinishRoot({longName});
		cases.push_back({"name longer than the file", pak.bytes, "Malformed .pak file", true, 0});
	}
	{
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		// The impossible count is refused before any record is read, so even the intact entry "a"
		// is missing from the result.
		pak.FinishRoot({{0, "a", data, 10}}, 0xFFFFFFFF);
		cases.push_back({"item count beyond the file", pak.bytes, "Malformed .pak file", true, 0});
	}
	{
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		pak.FinishRoot({{0, "a", data, 10}, {0, "b", data, 1000}});
		cases.push_back({"stored data past the end", pak.bytes, "Malformed .pak file", true, 1});
	}
	{
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		pak.FinishRoot({{0x100, "a", data, 10, 0xFFFFFFF0}});
		cases.push_back({"packed data past the end", pak.bytes, "Malformed .pak file", true, 0});
	}
	{
		Crafted pak;
		// Offset plus size would exceed the signed 64-bit range, so a bounds check that simply
		// adds the two would itself overflow.
		pak.FinishRoot({{0, "a", INT64_MAX - 2, 10}});
		cases.push_back({"offset near the 64-bit limit", pak.bytes, "Malformed .pak file", true, 0});
	}
	{
		Crafted pak;
		// The node would start at 1,048,576, far past the end. An entry like this is dropped
		// entirely, unlike the looping directory below, which stays listed.
		pak.FinishRoot({{1, "dir", 1 << 20}});
		cases.push_back({"directory node past the end", pak.bytes, "Malformed .pak file", true, 0});
	}
	{
		// The directory's node is the root node itself: reading it again would never end.
		Crafted pak;
		const std::int64_t root = std::int64_t(pak.bytes.size());
		pak.bytes += encodeNode({{1, "loop", root}}, root, false, false, &empty);
		pak.bytes += footer(0, root);
		cases.push_back({"directory looping to the root", pak.bytes, "Malformed .pak file", true, 1});
	}
	{
		// Two directories share one node: every level doubling would make 2^63 reads.
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		// The node start of 0 has no effect here, because the offsets are absolute. Null omits the
		// mount point, which only the root carries.
		const std::int64_t shared = pak.Append(encodeNode({{0, "f", data, 10}}, 0, false, false, nullptr));
		const std::int64_t root = std::int64_t(pak.bytes.size());
		pak.bytes += encodeNode({{1, "x", shared}, {1, "y", shared}}, root, false, false, &empty);
		pak.bytes += footer(0, root);
		cases.push_back({"directories sharing a node", pak.bytes, "Malformed .pak file", true, 2});
	}
	{
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		const std::int64_t root = std::int64_t(pak.bytes.size());
		// With a node start of 0 the offset is written as the distance itself. Counted from the
		// root it leads to data - 100, and with the data at 8 that is -92, before the first byte.
		pak.bytes += encodeNode({{0, "a", data - root - 100, 10}}, 0, false, true, &empty);
		// With flag 0x8 the root offset counts from the start of the footer and is negative. The
		// size is read before the footer is appended, so it is that start: root at 18 and footer
		// at 26 give -8.
		pak.bytes += footer(0x8, root - std::int64_t(pak.bytes.size()));
		cases.push_back({"relative offset before the file", pak.bytes, "Malformed .pak file", true, 0});
	}
	{
		// A deflated node that ends after one of its two records.
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		const std::int64_t root = std::int64_t(pak.bytes.size());
		// The size of a deflated node is not known up front, so the false count of 2 shows only
		// when the data runs out; the record read until then is kept.
		pak.bytes += deflateRaw(encodeNode({{0, "a", data, 10}}, root, false, false, &empty, 2));
		pak.bytes += footer(0x1, root);
		cases.push_back({"deflated node cut short", pak.bytes, "Malformed .pak file", true, 1});
	}
	{
		// A few kilobytes that inflate to millions of records: refused long before memory runs out.
		Crafted pak;
		const std::int64_t data = pak.Append("0123456789");
		// With an empty name and small numbers a record takes 4 bytes, so the node is about 8 MB
		// before it is deflated to a tiny fraction of that.
		std::vector<Record> records(2'000'000, Record{0, "", data, 1});
		const std::int64_t root = std::int64_t(pak.bytes.size());
		pak.bytes += deflateRaw(encodeNode(records, root, false, false, &empty));
		pak.bytes += footer(0x1, root);
		// The archive's own size in bytes serves as the limit: the index may not yield more
		// entries than the file has bytes.
		cases.push_back({"deflated index bomb", pak.bytes, "Malformed .pak file", true, pak.bytes.size()});
	}

	for (const auto& c : cases) {
		const std::string path = Write("corrupt.pak", c.bytes);
		// Must exist before the archive is opened, because the constructor reads the index and
		// reports the damage.
		Testing::LogCapture capture;
		PakFile file(view(path));
		EXPECT_EQ(file.IsValid(), c.valid) << c.what;
		// Every archive here that passes the footer checks has its index refused somewhere.
		EXPECT_EQ(file.IsIndexDamaged(), c.valid) << c.what;
		EXPECT_TRUE(capture.contains(TraceLevel::Assert, c.message)) << c.what;
		// Exactly one report per archive, however many entries are affected.
		EXPECT_EQ(capture.count(TraceLevel::Assert), 1u) << c.what;
		if (std::string(c.what) == "deflated index bomb") {
			EXPECT_LE(file.GetRootItems().size(), c.rootItems) << c.what;
		} else {
			EXPECT_EQ(file.GetRootItems().size(), c.rootItems) << c.what;
		}
		// Where a case has an entry "b", it is the damaged one; elsewhere the name does not exist.
		// Either way nothing may be found or opened.
		EXPECT_EQ(file.FindItem("b"), nullptr) << c.what;
		EXPECT_EQ(file.OpenFile("b", 8192), nullptr) << c.what;
	}
}

TEST_F(PakFileTest, SharedAndLoopingNodesKeepWhatWasReadOnce)
{
	Crafted pak;
	const std::int64_t data = pak.Append("0123456789");
	const std::int64_t shared = pak.Append(encodeNode({{0, "f", data, 10}}, 0, false, false, nullptr));
	const std::string empty;
	const std::int64_t root = std::int64_t(pak.bytes.size());
	pak.bytes += encodeNode({{1, "x", shared}, {1, "y", shared}}, root, false, false, &empty);
	pak.bytes += footer(0, root);
	PakFile file(view(Write("shared.pak", pak.bytes)));
	ASSERT_TRUE(file.IsValid());
	auto stream = file.OpenFile("x/f", 8192);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(StreamTesting::ReadAll(*stream), "0123456789");
	ASSERT_NE(file.FindItem("y"), nullptr);
	// The first directory to reach the shared node gets its content. The second stays listed but
	// empty, so paths through it find nothing.
	EXPECT_TRUE(file.FindItem("y")->children.empty());
	EXPECT_EQ(file.FindItem("y/f"), nullptr);
}

TEST_F(PakFileTest, ManyRefusedDirectoriesAreReportedOnceAndStopTheIndex)
{
	// 300,000 directories all pointing at the root node, which has been read already: the first one
	// is refused and the walk ends there, with one report, instead of one report per directory.
	Crafted pak;
	const std::int64_t data = pak.Append("0123456789");
	const std::string empty;
	const std::int64_t root = std::int64_t(pak.bytes.size());
	std::vector<Record> records;
	records.push_back({0, "a", data, 10});
	for (int i = 0; i < 300000; i++) {
		// Starting at 100000 gives all the names six digits, from d100000 to d399999, so their
		// byte order is also their numeric order.
		records.push_back({1, "d" + std::to_string(100000 + i), root});
	}
	pak.bytes += encodeNode(records, root, false, false, &empty);
	pak.bytes += footer(0, root);

	Testing::LogCapture capture;
	PakFile file(view(Write("refused.pak", pak.bytes)));
	EXPECT_TRUE(file.IsValid());
	EXPECT_TRUE(file.IsIndexDamaged());
	EXPECT_EQ(capture.count(TraceLevel::Assert), 1u);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Malformed .pak file"));
	// The records of the root were read whole, so all 300,001 entries stay listed; only descending
	// into the directories stops.
	EXPECT_EQ(file.GetRootItems().size(), records.size());
	auto stream = file.OpenFile("a", 8192);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(StreamTesting::ReadAll(*stream), "0123456789");
}

TEST_F(PakFileTest, DirectoriesNestedPastTheDepthLimitStayEmpty)
{
	const std::string path = dir.file("deep.pak");
	std::string itemPath;
	for (int i = 1; i <= 64; i++) {
		itemPath += "d" + std::to_string(i) + "/";
	}
	// Drops the final slash, so the path names the directory d64 itself.
	const std::string deepest = itemPath.substr(0, itemPath.size() - 1);
	{
		// Finalize() is not called here: the archive is completed when the writer is destroyed at
		// the closing brace, which must happen before it is opened.
		PakWriter writer(view(path), false, false, false);
		MemoryStream source("x", 1);
		ASSERT_TRUE(writer.AddFile(source, view(itemPath + "file"), PakPreferredCompression::None));
		MemoryStream shallow("y", 1);
		// A file near the root, to show that cutting off the deep branch leaves the rest of the
		// index usable.
		ASSERT_TRUE(writer.AddFile(shallow, "d1/file", PakPreferredCompression::None));
	}
	Testing::LogCapture capture;
	PakFile file(view(path));
	ASSERT_TRUE(file.IsValid());
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Maximum directory structure depth reached"));
	EXPECT_TRUE(file.IsIndexDamaged());
	// The directory at depth 64 is listed in its parent, without children.
	const PakFile::Item* item = file.FindItem(view(deepest));
	ASSERT_NE(item, nullptr);
	EXPECT_TRUE(item->IsDirectory());
	EXPECT_TRUE(item->children.empty());
	EXPECT_EQ(file.FindItem(view(itemPath + "file")), nullptr);
	EXPECT_NE(file.OpenFile("d1/file", 8192), nullptr);
}

TEST_F(PakFileTest, RelativeArchiveOpensInsideALargerFile)
{
	// Written with relative offsets, because everything moves when the archive is placed inside
	// another file; distances between its parts stay the same, while absolute positions would be
	// off, by 12,345 in the first case.
	const std::string archive = Testing::ReadFile(WriteSample("relative.pak", false, true));
	ASSERT_FALSE(archive.empty());

	struct Case
	{
		const char* what;
		std::string bytes;
	};
	const std::vector<Case> cases = {
		{"after other bytes", textOf(12345, 4) + archive},
		{"ELF64 little-endian section", makeElf(true, false, archive, "pak")},
		{"ELF64 big-endian section", makeElf(true, true, archive, "pak")},
		{"ELF32 little-endian section", makeElf(false, false, archive, "pak")},
		{"ELF32 big-endian section", makeElf(false, true, archive, "pak")},
		{"PE section", makePe(archive, "pak")},
	};
	for (const auto& c : cases) {
		PakFile file(view(Write("embedded", c.bytes)));
		ASSERT_TRUE(file.IsValid()) << c.what;
		for (const auto& [itemPath, content] : sample) {
			auto stream = file.OpenFile(view(itemPath), 8192);
			ASSERT_NE(stream, nullptr) << c.what << " " << itemPath;
			EXPECT_EQ(StreamTesting::ReadAll(*stream), content) << c.what << " " << itemPath;
		}
	}
}

TEST_F(PakFileTest, ArchiveInAnExecutableSectionIsFound)
{
	const std::string archive = WriteSample("section.pak", true, true);
	const std::string executable = dir.file("program");
	// Uses a real executable instead of makeElf(), so the test needs objcopy and /bin/true on the
	// machine.
	const auto result = Testing::RunProgram({"objcopy", "--add-section", "pak=" + archive, "/bin/true", executable});
	ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;

	PakFile file(view(executable));
	ASSERT_TRUE(file.IsValid());
	for (const auto& [itemPath, content] : sample) {
		auto stream = file.OpenFile(view(itemPath), 8192);
		ASSERT_NE(stream, nullptr) << itemPath;
		EXPECT_EQ(StreamTesting::ReadAll(*stream), content) << itemPath;
	}
	// The program still runs: the section is only carried along.
	EXPECT_EQ(Testing::RunProgram({executable}).exitCode, 0);
}

TEST_F(PakFileTest, ItemsReadOnSeveralThreadsAtOnce)
{
	PakFile file(view(WriteSample("threads.pak", false, false)));
	ASSERT_TRUE(file.IsValid());
	std::atomic<int> mismatches{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		// The lambda captures by reference; that holds because the threads are joined before
		// `file` and `mismatches` go out of scope. All four share one PakFile, while a stream
		// belongs to the thread that opened it.
		threads.emplace_back([&] {
			for (int round = 0; round < 50; round++) {
				for (const auto& [itemPath, content] : sample) {
					auto stream = file.OpenFile(view(itemPath), 512);
					// Failures are counted in an atomic, and only the main thread asserts on it
					// after joining. That covers 4 x 50 x 3 = 600 opened streams.
					if (stream == nullptr || StreamTesting::ReadAll(*stream) != content) {
						mismatches++;
					}
				}
			}
		});
	}
	for (auto& thread : threads) {
		thread.join();
	}
	EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(PakFileTest, SafeRelativePaths)
{
	struct Case
	{
		std::string path;
		bool safe;
	};
	// ".." is refused only as a whole component, so "..a" and "b.." pass, while "a/.." is refused
	// even though it would end at the starting directory. Both separators count. The last path
	// needs its explicit length of 3 to carry the null byte inside it.
	const std::vector<Case> cases = {
		{"a/b.txt", true},
		{"a\\b.txt", true},
		{"..a/b..", true},
		{"a/./b", true},
		{"", false},
		{"/etc/passwd", false},
		{"\\etc", false},
		{"..", false},
		{"../x", false},
		{"a/../../x", false},
		{"a\\..\\x", false},
		{"a/..", false},
		{std::string("a\0b", 3), false},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(PakFile::IsSafeRelativePath(view(c.path)), c.safe) << c.path;
	}
}
