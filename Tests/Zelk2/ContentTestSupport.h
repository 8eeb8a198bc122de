#pragma once

// A content cache folder of the tests' own making, with the resolver pointed at it, and a base
// palette of known colours.

#include <Zelk2/ContentResolver/ContentResolver.h>

#include <Support/TestSupport.h>

#include <filesystem>
#include <string>

namespace ContentTesting
{
	/**
		A temporary folder holding "Content/", "Cache/" and "Source/", made the resolver's roots for
		the fixture's life. Files go into the cache folder, where the converter puts them. The
		resolver's caches are emptied and its flags restored on both ends.
	*/
	class ContentFolder
	{
	public:
		ContentFolder()
		{
			for (const char* name : {"Content", "Cache", "Source"}) {
				std::filesystem::create_directories(_folder.file(name));
			}
			Reset();
			Zelk2::ContentResolver::Get().SetContentRoots("", Testing::view(_folder.file("Content")), Testing::view(_folder.file("Cache")),
				Testing::view(_folder.file("Source")));
			Zelk2::ContentResolver::Get().RemountPaks();
		}

		~ContentFolder()
		{
			Reset();
		}

		/** Writes `bytes` to "Cache/<relative>", folders included. */
		void Write(const std::string& relative, const std::string& bytes) const
		{
			const std::filesystem::path path = _folder.file("Cache/" + relative);
			std::filesystem::create_directories(path.parent_path());
			Testing::WriteFile(path.string(), bytes);
		}

		/** Writes `bytes` to "Content/<relative>", folders included: what a cache rebuild never touches. */
		void WriteContent(const std::string& relative, const std::string& bytes) const
		{
			const std::filesystem::path path = _folder.file("Content/" + relative);
			std::filesystem::create_directories(path.parent_path());
			Testing::WriteFile(path.string(), bytes);
		}

		/** Removes "Cache/<relative>", for a test of content that is missing. */
		void Remove(const std::string& relative) const
		{
			std::error_code ignored;
			std::filesystem::remove(_folder.file("Cache/" + relative), ignored);
		}

		/** An empty scope releases every cached graphic; the resolver draws again. */
		static void Reset()
		{
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetHeadless(false);
			resolver.BeginLoading();
			resolver.EndLoading();
		}

	private:
		Testing::TempDir _folder;
	};

	/** A base palette: entry 0 transparent black, entry i (r, g, b) = (i, 2i, 3i) opaque, with a few chosen ones. */
	inline std::vector<std::uint32_t> testPalette()
	{
		std::vector<std::uint32_t> colors(256);
		for (std::uint32_t i = 1; i < 256; i++) {
			colors[i] = (i & 0xFF) | ((2 * i) & 0xFF) << 8 | ((3 * i) & 0xFF) << 16 | 0xFF000000u;
		}
		colors[5] = 10 | 20 << 8 | 30 << 16 | 0xFF000000u;
		return colors;
	}
}
