#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include "Shared/Base/Base64.h"
#include "Shared/Base/CpuFeatures.h"
#include "Shared/Base/Format.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/FileStream.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>

#include <unistd.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Haxel::IO::Stream;

namespace Zelk2
{
	namespace
	{
		constexpr const char* DefaultOsReleasePath = "/etc/os-release";
		constexpr const char* FallbackOsReleasePath = "/usr/lib/os-release";

		// Set by tests before any other thread asks; atomics only so that a reader never sees a torn pointer.
		std::atomic<const char*> osReleasePath{nullptr};
		std::atomic<const char*> osReleaseFallbackPath{nullptr};

		/** Where the platform number of the description says which system sent it. */
		constexpr std::int32_t PlatformLinux = 4;

		std::int32_t getProcessorCode() noexcept
		{
			const Haxel::Implementation::CpuFeatures& features = Haxel::Implementation::GetCpuFeatures();
			std::int32_t code = 1;
			if (features.avx) {
				code |= 0x400;
			}
			if (features.avx2) {
				code |= 0x800;
			}
			if (features.avx512f) {
				code |= 0x1000;
			}
			return code;
		}

		String getHostName()
		{
			char name[256] = {};
			if (::gethostname(name, sizeof(name) - 1) != 0) {
				return {};
			}
			name[sizeof(name) - 1] = '\0';
			return String(name, std::strlen(name));
		}

		/** The name within a PRETTY_NAME value (everything after "=", line break included). */
		String cutPrettyName(StringView value)
		{
			std::size_t begin = 0;
			std::size_t end = value.size();
			if (end >= 1 && value[0] == '"') {
				begin = 1;
			} else if (end >= 2 && value[0] == '\\' && value[1] == '"') {
				begin = 2;
			}

			// An escaped value closes with \" too: only the quote goes, its backslash stays.
			while (end > begin) {
				const char c = value[end - 1];
				if (c != '\n' && c != '\r' && c != '\0' && c != '"') {
					break;
				}
				end--;
			}

			// A trailing parenthesised part is a code name ("(bookworm)"); the first character is never
			// taken for one, so a name cannot be cut to nothing by it.
			for (std::size_t i = end; i > begin + 1; i--) {
				if (value[i - 1] == '(') {
					end = i - 1;
					while (end > begin && value[end - 1] == ' ') {
						end--;
					}
					break;
				}
			}

			if (end - begin < 2) {
				return {};
			}
			return String(value.data() + begin, end - begin);
		}

		std::unique_ptr<Haxel::IO::FileStream> openOsRelease()
		{
			const char* primary = osReleasePath.load(std::memory_order_acquire);
			const char* fallback = osReleaseFallbackPath.load(std::memory_order_acquire);
			// Opened directly, not through FileSystem::OpenRead(), which would log a missing file as an error.
			if (::access(primary != nullptr ? primary : DefaultOsReleasePath, R_OK) == 0) {
				return FileSystem::OpenRead(primary != nullptr ? primary : DefaultOsReleasePath, 4096);
			}
			if (::access(fallback != nullptr ? fallback : FallbackOsReleasePath, R_OK) == 0) {
				return FileSystem::OpenRead(fallback != nullptr ? fallback : FallbackOsReleasePath, 4096);
			}
			return nullptr;
		}
	}

	String PreferencesCache::ReadOperatingSystemName(Stream& osRelease)
	{
		static constexpr StringView Key = "PRETTY_NAME=";
		// Lines longer than this are cut; no real name comes close to it.
		static constexpr std::size_t MaxLineLength = 1024;

		std::unique_ptr<char[]> content(new char[std::size_t(MaxOsReleaseSize)]);
		const std::int64_t size = std::max<std::int64_t>(osRelease.ReadFully(content.get(), MaxOsReleaseSize), 0);
		StringView rest(content.get(), std::size_t(size));
		while (!rest.empty()) {
			// A line with its line feed; the last one may lack it.
			const char* lineFeed = static_cast<const char*>(std::memchr(rest.data(), '\n', rest.size()));
			const std::size_t length = (lineFeed != nullptr ? std::size_t(lineFeed - rest.data()) + 1 : rest.size());
			const StringView line = rest.prefix(std::min(length, MaxLineLength));
			if (line.hasPrefix(Key)) {
				return cutPrettyName(line.exceptPrefix(Key.size()));
			}
			rest = rest.exceptPrefix(length);
		}
		return {};
	}

	void PreferencesCache::SetOsReleasePaths(const char* primary, const char* fallback)
	{
		osReleasePath.store(primary, std::memory_order_release);
		osReleaseFallbackPath.store(fallback, std::memory_order_release);
	}

	String PreferencesCache::GetDeviceDescription()
	{
		String osName;
		if (std::unique_ptr<Haxel::IO::FileStream> file = openOsRelease(); file != nullptr && file->IsValid()) {
			osName = ReadOperatingSystemName(*file);
		}
		if (osName.empty()) {
			osName = "Unix";
		}

		const String line = Haxel::format("{}|{}{}||{}|{}", getHostName(), osName, StringView(""), PlatformLinux, getProcessorCode());
		return Haxel::Base64::EncodeUrlSafe(line.begin(), line.end());
	}
}
