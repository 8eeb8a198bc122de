/*
 * Finds the source file of a location and prints the lines around it. On the first request for a
 * path, VisitCandidates joins its tails to the configured roots until tryOpen succeeds, and the
 * outcome is kept in the cache's list, failures included. CollectWindow reads from the first line
 * on and stores the wanted lines, which PrintSnippet writes with their numbers. Entries, buffers
 * and line texts come from the ReportArena, so it must outlive the cache and the lines.
 */
#include "SourceSnippets.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Haxel
{
	using Containers::StringView;
	using Containers::StringViewFlags;

	namespace
	{
		/** Longer source lines are cut in the snippet. */
		constexpr std::size_t MaxStoredLineLength = 4096;
		constexpr std::size_t FileBufferSize = 4096;
		constexpr std::size_t MaxCandidateLength = 4096;

		/** The environment's roots, copied once so that a later setenv cannot move them. */
		char environmentText[8192];
		// The roots are views into environmentText, which must not change once they are parsed.
		CrashHandler::SourceRoots environmentRoots;
		bool environmentRead = false;

		bool isSeparator(char c)
		{
			return c == '/' || c == '\\';
		}

		/** root + "/" + tail into the buffer (no "/" when the root ends with a separator); false when it does not fit. */
		bool joinPath(StringView root, StringView tail, char* buffer, std::size_t bufferSize)
		{
			const bool separator = !root.empty() && !isSeparator(root.back());
			const std::size_t length = root.size() + (separator ? 1 : 0) + tail.size();
			if (length + 1 > bufferSize) {
				return false;
			}
			char* out = buffer;
			std::memcpy(out, root.data(), root.size());
			out += root.size();
			if (separator) {
				*out++ = '/';
			}
			if (!tail.empty()) {
				std::memcpy(out, tail.data(), tail.size());
				out += tail.size();
			}
			*out = '\0';
			return true;
		}

		struct OpenContext
		{
			int fileDescriptor = -1;
		};

		bool tryOpen(const char* path, void* context)
		{
			int fd;
			do {
				fd = ::open(path, O_RDONLY | O_CLOEXEC);
			} while (fd < 0 && errno == EINTR);
			if (fd < 0) {
				return false;
			}
			static_cast<OpenContext*>(context)->fileDescriptor = fd;
			return true;
		}
	}

	// One requested path, listed even when nothing could be opened; fileDescriptor is then -1 and
	// the buffer must not be used.
	struct CrashHandler::SnippetCache::File
	{
		StringView path;
		int fileDescriptor;
		char* buffer;
		std::size_t begin;
		std::size_t end;
		File* next;

		void Rewind()
		{
			::lseek(fileDescriptor, 0, SEEK_SET);
			begin = 0;
			end = 0;
		}

		// Overwrites the buffer, so it may run only when begin has reached end. A read error
		// counts as the end of the file.
		bool Refill()
		{
			begin = 0;
			end = 0;
			while (true) {
				const ssize_t result = ::read(fileDescriptor, buffer, FileBufferSize);
				if (result < 0 && errno == EINTR) {
					continue;
				}
				if (result <= 0) {
					return false;
				}
				end = std::size_t(result);
				return true;
			}
		}

		/**
			Reads up to the next "\n" (dropped). False at the end of the file when nothing was read, so a
			last line without "\n" still counts. With an arena, the line is stored there (cut at
			MaxStoredLineLength); without one, it is skipped.
		*/
		bool ReadLine(ReportArena* arena, StringView* text)
		{
			char* stored = nullptr;
			std::size_t storedLength = 0;
			bool any = false;
			while (true) {
				if (begin == end && !Refill()) {
					break;
				}
				const char* start = buffer + begin;
				const std::size_t available = end - begin;
				const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
				const std::size_t taken = (newline != nullptr ? std::size_t(newline - start) : available);
				any = true;
				if (arena != nullptr) {
					if (stored == nullptr) {
						stored = static_cast<char*>(arena->Allocate(MaxStoredLineLength + 1, 1));
					}
					if (stored != nullptr) {
						const std::size_t room = MaxStoredLineLength - storedLength;
						const std::size_t copied = (taken < room ? taken : room);
						std::memcpy(stored + storedLength, start, copied);
						storedLength += copied;
					}
				}
				begin += taken + (newline != nullptr ? 1 : 0);
				if (newline != nullptr) {
					break;
				}
			}
			if (!any) {
				return false;
			}
			if (text != nullptr) {
				if (stored != nullptr) {
					stored[storedLength] = '\0';
					*text = StringView(stored, storedLength, StringViewFlags::NullTerminated);
				} else {
					*text = StringView();
				}
			}
			return true;
		}
	};

	// The roots are views into `value`, which must outlive them. "/a::/b" gives "/a" and "/b":
	// empty pieces are skipped, and roots beyond Capacity are dropped.
	CrashHandler::SourceRoots CrashHandler::SourceRoots::Parse(StringView value) noexcept
	{
		SourceRoots result;
		std::size_t start = 0;
		for (std::size_t i = 0; i <= value.size(); i++) {
			if (i == value.size() || value[i] == ':') {
				if (i > start && result.count < Capacity) {
					result.roots[result.count++] = value.slice(start, i);
				}
				start = i + 1;
			}
		}
		return result;
	}

	const CrashHandler::SourceRoots& CrashHandler::SourceRoots::FromEnvironment() noexcept
	{
		if (!environmentRead) {
			// Set before the lookup, so that an unset variable is not looked up again.
			environmentRead = true;
			const char* value = std::getenv("BACKWARD_CXX_SOURCE_PREFIXES");
			if (value != nullptr) {
				std::size_t length = std::strlen(value);
				if (length >= sizeof(environmentText)) {
					length = sizeof(environmentText) - 1;
				}
				std::memcpy(environmentText, value, length);
				environmentText[length] = '\0';
				environmentRoots = Parse(StringView(environmentText, length));
			}
		}
		return environmentRoots;
	}

	// A null `roots` selects the environment's; otherwise only the pointer is kept, so the roots
	// must outlive the cache.
	CrashHandler::SnippetCache::SnippetCache(ReportArena& arena, const SourceRoots* roots) noexcept
		: _arena(arena), _roots(roots != nullptr ? roots : &SourceRoots::FromEnvironment())
	{
	}

	CrashHandler::SnippetCache::~SnippetCache()
	{
		for (File* file = _files; file != nullptr; file = file->next) {
			if (file->fileDescriptor >= 0) {
				::close(file->fileDescriptor);
			}
		}
	}

	// For the root "/r" and the path "/b/src/a.cpp" the order is "/r/a.cpp", "/r/src/a.cpp",
	// "/r/b/src/a.cpp", "/r//b/src/a.cpp" and last the path itself. Each tail is tried under every
	// root before a longer one, and the first candidate the visitor accepts ends the search. All
	// candidates share `buffer`, so a visitor must not keep the pointer.
	bool CrashHandler::SnippetCache::VisitCandidates(const SourceRoots& roots, StringView path, char* buffer, std::size_t bufferSize,
		CandidateVisitor visitor, void* context)
	{
		if (roots.count != 0) {
			// Ever longer tails: the text after the last separator, then after the one before it, ...
			for (std::size_t i = path.size(); i > 0; i--) {
				if (!isSeparator(path[i - 1])) {
					continue;
				}
				const StringView tail = path.exceptPrefix(i);
				for (std::size_t r = 0; r < roots.count; r++) {
					if (joinPath(roots.roots[r], tail, buffer, bufferSize) && visitor(buffer, context)) {
						return true;
					}
				}
			}
			for (std::size_t r = 0; r < roots.count; r++) {
				if (joinPath(roots.roots[r], path, buffer, bufferSize) && visitor(buffer, context)) {
					return true;
				}
			}
		}
		if (path.size() + 1 > bufferSize) {
			return false;
		}
		std::memcpy(buffer, path.data(), path.size());
		buffer[path.size()] = '\0';
		return visitor(buffer, context);
	}

	// Gives the file positioned at its first line, or null. A path that failed before is answered
	// from its entry without trying the candidates again.
	CrashHandler::SnippetCache::File* CrashHandler::SnippetCache::Open(StringView path)
	{
		for (File* file = _files; file != nullptr; file = file->next) {
			if (file->path == path) {
				if (file->fileDescriptor < 0) {
					return nullptr;
				}
				file->Rewind();
				return file;
			}
		}

		File* file = _arena.AllocateArray<File>(1);
		if (file == nullptr) {
			return nullptr;
		}
		file->path = _arena.Copy(path);
		file->fileDescriptor = -1;
		char candidate[MaxCandidateLength];
		OpenContext context;
		// An empty path is not tried: joined to a root it would name the root itself.
		if (!file->path.empty() && VisitCandidates(*_roots, path, candidate, sizeof(candidate), tryOpen, &context)) {
			file->buffer = static_cast<char*>(_arena.Allocate(FileBufferSize, 1));
			if (file->buffer != nullptr) {
				// Stored only once the buffer exists, so a descriptor of 0 or more also means that
				// ReadLine has a buffer.
				file->fileDescriptor = context.fileDescriptor;
			} else {
				::close(context.fileDescriptor);
			}
		}
		file->next = _files;
		_files = file;
		_fileCount++;
		return file->fileDescriptor >= 0 ? file : nullptr;
	}

	// Expects the file at its start, since lines are counted from 1. Returns how many entries of
	// `lines` are filled, 0 when the file ends before the window.
	std::size_t CrashHandler::SnippetCache::CollectWindow(File& file, std::int32_t line, std::int32_t lineCount, Line*& lines)
	{
		if (lineCount <= 0) {
			return 0;
		}
		const std::int64_t start = std::int64_t(line) - lineCount / 2;
		std::int64_t number = 1;
		for (; number < start; number++) {
			if (!file.ReadLine(nullptr, nullptr)) {
				return 0;
			}
		}
		lines = _arena.AllocateArray<Line>(std::size_t(lineCount));
		if (lines == nullptr) {
			return 0;
		}
		std::size_t count = 0;
		bool endedInside = false;
		const std::int64_t last = start + lineCount - 1;
		for (number = (start > 1 ? start : 1); number <= last; number++) {
			StringView text;
			if (!file.ReadLine(&_arena, &text)) {
				endedInside = true;
				break;
			}
			// Leading blank lines are left out, but each stored line keeps its real number.
			if (count == 0 && text.trimmedPrefix().empty()) {
				continue;
			}
			lines[count++] = Line{std::int32_t(number), text};
		}
		// Trailing blank lines are dropped only when the window was read in full; if the file
		// ended inside it, they stay.
		if (!endedInside) {
			while (count > 0 && lines[count - 1].text.trimmedPrefix().empty()) {
				count--;
			}
		}
		return count;
	}

	void CrashHandler::PrintSnippet(SnippetCache& cache, ReportOutput& output, StringView indent, const SourceLocation& location,
		ReportColors& colors, std::int32_t color, std::int32_t lineCount)
	{
		if (location.filename.empty()) {
			return;
		}
		// A source that cannot be read simply gives no snippet.
		(void)cache.ReadWindow(location.filename, std::int32_t(location.line), lineCount, [&](std::int32_t number, StringView text) {
			// A location without a line number (0) marks no line.
			if (location.line != 0 && std::uint32_t(number) == location.line) {
				colors.Set(color);
				output.Write(indent);
				output.Write('>');
			} else {
				// The space stands where the marked line has its '>', so the text after it starts
				// in the same column.
				colors.Set(ReportColors::Dim);
				output.Write(indent);
				output.Write(' ');
			}
			output.WriteDecimal(std::uint64_t(number), 6);
			output.Write(": ");
			output.Write(text);
			output.Write('\n');
			colors.ResetColor();
		});
	}
}
