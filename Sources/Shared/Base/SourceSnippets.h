#pragma once

// Source lines around the locations of a crash report. Source files are rarely where the debugging
// information says (the program was built elsewhere), so they are looked up below the roots listed
// in "BACKWARD_CXX_SOURCE_PREFIXES" (separated by ':'), trying ever longer tails of the recorded
// path below each root before the recorded path itself.

#include "Shared/Base/CrashReport.h"

namespace Haxel
{
	/** Source roots to look for files under, in order. Views into text that outlives them. */
	struct CrashHandler::SourceRoots
	{
		static constexpr std::size_t Capacity = 32;

		Containers::StringView roots[Capacity];
		std::size_t count = 0;

		/** Splits at ':' and drops empty entries, wherever they stand; roots past Capacity are ignored. */
		static SourceRoots Parse(Containers::StringView value) noexcept;
		/** From "BACKWARD_CXX_SOURCE_PREFIXES", read once per process on first use; empty when unset. */
		static const SourceRoots& FromEnvironment() noexcept;
	};

	/**
		The source files opened for one report, each opened at most once (or found missing once) and
		read from the start for every snippet. Made by the crash handler for each report and shared by
		its two prints; closes its files when destroyed.
	*/
	class CrashHandler::SnippetCache
	{
	public:
		/** Called for each candidate path in order until it returns true; the candidate is null-terminated. */
		using CandidateVisitor = bool (*)(const char* path, void* context);

		/** `roots` null: the roots from the environment. The roots must outlive the cache. */
		explicit SnippetCache(ReportArena& arena, const SourceRoots* roots = nullptr) noexcept;
		~SnippetCache();

		SnippetCache(const SnippetCache&) = delete;
		SnippetCache& operator=(const SnippetCache&) = delete;

		/**
			Offers the paths to try for `path` to `visitor`, in order: every root joined with ever longer
			tails of the path (the file name first), then every root joined with the whole path, then
			the path itself. Without roots only the path itself. Returns whether the visitor accepted one.
		*/
		static bool VisitCandidates(const SourceRoots& roots, Containers::StringView path, char* buffer, std::size_t bufferSize,
			CandidateVisitor visitor, void* context);

		/**
			Reads the lines of `path` in the window of `lineCount` lines around `line` (blank lines at
			the window's start dropped, and at its end unless the file ended inside it) and calls
			`onLine` for each. Returns false, having called nothing, when the file cannot be opened or
			has no lines there.
		*/
		template<class OnLine>
		[[nodiscard]] bool ReadWindow(Containers::StringView path, std::int32_t line, std::int32_t lineCount, OnLine&& onLine);

		/** Number of distinct paths asked for so far; each was opened (or found missing) once. */
		std::size_t GetFileCount() const noexcept { return _fileCount; }

	private:
		struct File;
		struct Line
		{
			std::int32_t number;
			Containers::StringView text;
		};

		[[nodiscard]] File* Open(Containers::StringView path);
		/** Collects the window's lines into the arena; the count of lines, 0 when nothing. */
		std::size_t CollectWindow(File& file, std::int32_t line, std::int32_t lineCount, Line*& lines);

		ReportArena& _arena;
		const SourceRoots* _roots;
		File* _files = nullptr;
		std::size_t _fileCount = 0;
	};

	template<class OnLine>
	bool CrashHandler::SnippetCache::ReadWindow(Containers::StringView path, std::int32_t line, std::int32_t lineCount, OnLine&& onLine)
	{
		File* file = Open(path);
		if (file == nullptr) {
			return false;
		}
		const std::size_t mark = _arena.Mark();
		Line* lines = nullptr;
		const std::size_t count = CollectWindow(*file, line, lineCount, lines);
		for (std::size_t i = 0; i < count; i++) {
			onLine(lines[i].number, lines[i].text);
		}
		_arena.Rewind(mark);
		return count != 0;
	}
}
