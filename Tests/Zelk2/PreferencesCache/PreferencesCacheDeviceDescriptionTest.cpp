// The device description: the operating system's name cut from os-release, and the encoded line.

#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <Shared/Base/CpuFeatures.h>
#include <Shared/IO/MemoryStream.h>

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

using Zelk2::PreferencesCache;

namespace
{
	std::string osNameOf(const std::string& osRelease)
	{
		Testing::KeepFuzzSeed("OsReleaseFuzzer", osRelease);
		Haxel::IO::MemoryStream stream(osRelease.data(), std::int64_t(osRelease.size()));
		return Testing::str(PreferencesCache::ReadOperatingSystemName(stream));
	}

	std::string decodeUrlSafeBase64(const std::string& text)
	{
		static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
		std::string out;
		std::uint32_t bits = 0;
		int count = 0;
		for (char c : text) {
			const std::size_t value = alphabet.find(c);
			EXPECT_NE(value, std::string::npos) << "not URL-safe: " << c;
			bits = (bits << 6) | std::uint32_t(value);
			count += 6;
			if (count >= 8) {
				count -= 8;
				out += char((bits >> count) & 0xFF);
			}
		}
		return out;
	}

	/** Points the device description at os-release files of the test while it lives. */
	class OsReleaseFiles
	{
	public:
		OsReleaseFiles(const std::string& primary, const std::string& fallback) : _primary(primary), _fallback(fallback)
		{
			PreferencesCache::SetOsReleasePaths(_primary.c_str(), _fallback.c_str());
		}
		~OsReleaseFiles()
		{
			PreferencesCache::SetOsReleasePaths(nullptr, nullptr);
		}

	private:
		std::string _primary;
		std::string _fallback;
	};

	std::string expectedLine(const std::string& osName)
	{
		char host[256] = {};
		if (gethostname(host, sizeof(host) - 1) != 0) {
			host[0] = '\0';
		}
		const auto& cpu = Haxel::Implementation::GetCpuFeatures();
		const int code = 1 | (cpu.avx ? 0x400 : 0) | (cpu.avx2 ? 0x800 : 0) | (cpu.avx512f ? 0x1000 : 0);
		return std::string(host) + "|" + osName + "||4|" + std::to_string(code);
	}
}

TEST(PreferencesCacheDeviceDescriptionTest, OperatingSystemNameIsCutFromPrettyName)
{
	const struct
	{
		const char* osRelease;
		const char* name;
	} cases[] = {
		{"NAME=\"Ubuntu\"\nPRETTY_NAME=\"Ubuntu 22.04.4 LTS\"\nID=ubuntu\n", "Ubuntu 22.04.4 LTS"},
		{"PRETTY_NAME=Arch Linux\n", "Arch Linux"},
		{"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12"},
		{"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\r\n", "Debian GNU/Linux 12"},
		// The escaped form keeps the backslash of its closing quote.
		{"PRETTY_NAME=\\\"Escaped Linux\\\"\n", "Escaped Linux\\"},
		// The only opening parenthesis is the second character: nothing of two characters is left.
		{"PRETTY_NAME=X(yz)\n", ""},
		{"PRETTY_NAME=X\n", ""},
		// The first character is never taken for the start of a code name.
		{"PRETTY_NAME=(Paren) OS\n", "(Paren) OS"},
		// The first line wins.
		{"PRETTY_NAME=First OS\nPRETTY_NAME=Second OS\n", "First OS"},
		// The last line may lack its line feed; a key elsewhere in a line does not count.
		{"ID=x\nPRETTY_NAME=Last Line", "Last Line"},
		{"# PRETTY_NAME=Commented\nNAME=Foo\n", ""},
		{"", ""},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(osNameOf(c.osRelease), c.name) << c.osRelease;
	}
}

TEST(PreferencesCacheDeviceDescriptionTest, LongLinesAreCutAndNothingBeyondTheLimitIsRead)
{
	constexpr std::size_t Limit = std::size_t(PreferencesCache::MaxOsReleaseSize);
	const auto filler = [](std::size_t size) { return std::string(size - 1, 'x') + "\n"; };
	// A line is kept to its first 1024 bytes.
	EXPECT_EQ(osNameOf("PRETTY_NAME=" + std::string(2000, 'a') + "\n"), std::string(1024 - 12, 'a'));
	// A line that ends at the limit is read whole; one the limit cuts ends there.
	EXPECT_EQ(osNameOf(filler(Limit - 20) + "PRETTY_NAME=Edge OS\nNAME=more\n"), "Edge OS");
	EXPECT_EQ(osNameOf(filler(Limit - 15) + "PRETTY_NAME=Edge OS\n"), "Edg");
	EXPECT_EQ(osNameOf(filler(Limit) + "PRETTY_NAME=Late OS\n"), "");
}

TEST(PreferencesCacheDeviceDescriptionTest, DescriptionEncodesHostSystemAndProcessor)
{
	Testing::TempDir dir;
	ASSERT_TRUE(Testing::WriteFile(dir.file("os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"));
	OsReleaseFiles files(dir.file("os-release"), dir.file("missing"));

	const std::string encoded = Testing::str(PreferencesCache::GetDeviceDescription());
	EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
	EXPECT_EQ(decodeUrlSafeBase64(encoded), expectedLine("Debian GNU/Linux 12"));
}

TEST(PreferencesCacheDeviceDescriptionTest, FallbackFileAndUnixWhenThereIsNoName)
{
	Testing::TempDir dir;
	ASSERT_TRUE(Testing::WriteFile(dir.file("fallback"), "PRETTY_NAME=Fallback OS\n"));
	{
		OsReleaseFiles files(dir.file("missing"), dir.file("fallback"));
		EXPECT_EQ(decodeUrlSafeBase64(Testing::str(PreferencesCache::GetDeviceDescription())), expectedLine("Fallback OS"));
	}
	{
		OsReleaseFiles files(dir.file("missing"), dir.file("also-missing"));
		EXPECT_EQ(decodeUrlSafeBase64(Testing::str(PreferencesCache::GetDeviceDescription())), expectedLine("Unix"));
	}
	ASSERT_TRUE(Testing::WriteFile(dir.file("nameless"), "NAME=Nameless\n"));
	{
		OsReleaseFiles files(dir.file("nameless"), dir.file("fallback"));
		EXPECT_EQ(decodeUrlSafeBase64(Testing::str(PreferencesCache::GetDeviceDescription())), expectedLine("Unix"));
	}
}
