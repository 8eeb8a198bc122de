#include "CrashReport.h"
#include "SourceSnippets.h"

#include "Shared/Base/Format.h"
#include "Shared/IO/FileDescriptor.h"
#include "Shared/IO/Stream.h"

#include <cstring>
#include <string.h>

namespace Haxel
{
	using Containers::StringView;
	using Containers::StringViewFlags;

	namespace
	{
		constexpr std::size_t NotFound = ~std::size_t(0);

		/** Position of the first `needle` in `text` at or after `from` (at most the text's size), or NotFound. */
		std::size_t find(StringView text, StringView needle, std::size_t from)
		{
			const StringView found = text.exceptPrefix(from).find(needle);
			return found.data() != nullptr ? std::size_t(found.data() - text.data()) : NotFound;
		}

		void erase(char* text, std::size_t& length, std::size_t position, std::size_t count)
		{
			std::memmove(text + position, text + position + count, length - position - count);
			length -= count;
		}

		struct DefaultArguments
		{
			const char* container;
			const char* marker;
			std::size_t kept;
		};

		constexpr DefaultArguments DefaultArgumentRules[] = {
			{"std::vector", "std::allocator<", 1},
			{"std::deque", "std::allocator<", 1},
			{"std::list", "std::allocator<", 1},
			{"std::forward_list", "std::allocator<", 1},
			{"std::set", "std::less<", 1},
			{"std::map", "std::less<", 2},
			{"std::unordered_set", "std::hash<", 1},
			{"std::unordered_map", "std::hash<", 2},
		};

		void removeDefaultArguments(char* text, std::size_t& length, const DefaultArguments& rule)
		{
			const StringView name(rule.container);
			std::size_t position = 0;
			while (true) {
				const std::size_t found = find(StringView(text, length), name, position);
				if (found == NotFound) {
					return;
				}
				const std::size_t open = found + name.size();
				if (open >= length || text[open] != '<') {
					position = open;
					continue;
				}
				std::size_t close = NotFound;
				std::size_t depth = 1;
				for (std::size_t i = open + 1; i < length; i++) {
					if (text[i] == '<') {
						depth++;
					} else if (text[i] == '>' && --depth == 0) {
						close = i;
						break;
					}
				}
				if (close == NotFound) {
					position = open;
					continue;
				}
				std::ptrdiff_t nesting = 0;
				std::size_t commas = 0;
				for (std::size_t i = open + 1; i < close; i++) {
					const char c = text[i];
					if (c == '<') {
						nesting++;
					} else if (c == '>') {
						nesting--;
					} else if (c == ',' && nesting == 0 && ++commas == rule.kept) {
						// ", std::allocator<...> " up to the closing bracket: the defaults and the space before ">".
						if (find(StringView(text + i, close - i), rule.marker, 0) == 2) {
							erase(text, length, i, close - i);
						}
						break;
					}
				}
				position = open + 1;
			}
		}

		/** A simplified copy of a function name for printing, in the arena (the name itself when there is no room). */
		StringView simplifiedName(CrashHandler::ReportArena& arena, StringView name)
		{
			char* copy = static_cast<char*>(arena.Allocate(name.size() + 1, 1));
			if (copy == nullptr) {
				return name;
			}
			std::memcpy(copy, name.data(), name.size());
			const std::size_t length = CrashHandler::SimplifyTypeNames(copy, name.size());
			copy[length] = '\0';
			return StringView(copy, length, StringViewFlags::NullTerminated);
		}

		void writeFunction(const CrashHandler::ReportOptions& options, CrashHandler::ReportOutput& output, CrashHandler::ReportColors& colors, StringView function)
		{
			output.Write(", in ");
			colors.Set(CrashHandler::ReportColors::Bold);
			if (options.arena != nullptr) {
				const std::size_t mark = options.arena->Mark();
				output.Write(simplifiedName(*options.arena, function));
				options.arena->Rewind(mark);
			} else {
				output.Write(function);
			}
			colors.ResetColor();
		}

		void writeRepetitions(CrashHandler::ReportOutput& output, CrashHandler::ReportColors& colors, std::size_t repetitions)
		{
			colors.Set(CrashHandler::ReportColors::Dim);
			output.Write(' ');
			output.WriteDecimal(repetitions);
			output.Write("\xC3\x97");	// ×
			colors.ResetColor();
		}

		void printLibraryLine(const CrashHandler::ReportOptions& options, CrashHandler::ReportOutput& output, CrashHandler::ReportColors& colors,
			const CrashHandler::PathDisplayTable& paths, const CrashHandler::ResolvedFrame& frame, std::size_t repetitions)
		{
			using Colors = CrashHandler::ReportColors;
			if (!frame.objectFilename.empty()) {
				output.Write("   Library ");
				colors.Set(Colors::BrightGreen);
				output.Write('"');
				output.Write(paths.GetDisplayText(frame.objectFilename));
				if (frame.moduleBase != 0) {
					colors.Set(Colors::Green);
					output.Write("!0x");
					output.WriteHexadecimal(frame.address - frame.moduleBase, 8);
					colors.Set(Colors::BrightGreen);
				}
				output.Write('"');
				colors.ResetColor();
			} else {
				output.Write("   Source ");
				colors.Set(Colors::BrightGreen);
				output.Write("\"<unknown>\"");
				colors.ResetColor();
			}
			if (!frame.objectFunction.empty()) {
				writeFunction(options, output, colors, frame.objectFunction);
			}
			output.Write(" [0x");
			output.WriteHexadecimal(frame.address, 8);
			output.Write(']');
			if (repetitions != 1) {
				writeRepetitions(output, colors, repetitions);
			}
			output.Write('\n');
		}

		void printSnippetIfEnabled(const CrashHandler::ReportOptions& options, CrashHandler::ReportOutput& output, CrashHandler::ReportColors& colors,
			StringView indent, const CrashHandler::SourceLocation& location, std::int32_t color, std::int32_t lineCount)
		{
			if ((options.options & CrashHandler::ShowSourceSnippets) != 0 && options.snippetCache != nullptr) {
				CrashHandler::PrintSnippet(*options.snippetCache, output, indent, location, colors, color, lineCount);
			}
		}

		void printInliners(const CrashHandler::ReportOptions& options, CrashHandler::ReportOutput& output, CrashHandler::ReportColors& colors,
			const CrashHandler::PathDisplayTable& paths, const CrashHandler::ResolvedFrame& frame)
		{
			for (std::uint32_t i = 0; i < frame.inlinerCount; i++) {
				const bool last = (i + 1 == frame.inlinerCount);
				output.Write("   ");
				CrashHandler::PrintSourceLocation(options, output, colors, paths, last ? "   " : " \xE2\x94\x82 ", frame.inliners[i], 0, 1);
				printSnippetIfEnabled(options, output, colors, last ? "      " : "    \xE2\x94\x82 ", frame.inliners[i],
					CrashHandler::ReportColors::Magenta, options.inlinerSnippetLines);
			}
		}
	}

	void CrashHandler::ReportOutput::WriteDecimal(std::uint64_t value, std::size_t width, char fill)
	{
		char text[24];
		const std::size_t count = formatInto(text, sizeof(text), "{}", value);
		for (std::size_t i = count; i < width; i++) {
			Write(fill);
		}
		Write(text, count);
	}

	void CrashHandler::ReportOutput::WriteHexadecimal(std::uint64_t value, std::size_t minimumDigits)
	{
		char text[16];
		const std::size_t count = formatInto(text, sizeof(text), "{:X}", value);
		for (std::size_t i = count; i < minimumDigits; i++) {
			Write('0');
		}
		Write(text, count);
	}

	void CrashHandler::FileDescriptorOutput::Write(const char* data, std::size_t size)
	{
		while (size > 0) {
			if (_length == sizeof(_buffer)) {
				Flush();
			}
			std::size_t room = sizeof(_buffer) - _length;
			const std::size_t taken = (size < room ? size : room);
			std::memcpy(_buffer + _length, data, taken);
			_length += taken;
			data += taken;
			size -= taken;
		}
	}

	void CrashHandler::FileDescriptorOutput::Flush() noexcept
	{
		// A crash report has nowhere else to go: what cannot be written is lost.
		(void)IO::WriteFully(_fileDescriptor, _buffer, _length);
		_length = 0;
	}

	std::int64_t CrashHandler::StreamOutputBuffer::WriteRun(const char* data, std::int64_t size)
	{
		if (_stream == nullptr) {
			return 0;
		}
		return _stream->Write(data, size);
	}

	int CrashHandler::StreamOutputBuffer::WriteCharacter(int c)
	{
		if (c == EndOfFile || c == 0 || _stream == nullptr) {
			return EndOfFile;
		}
		const char byte = char(c);
		return _stream->Write(&byte, 1) == 1 ? c : EndOfFile;
	}

	void CrashHandler::ReportColors::Set(std::int32_t code)
	{
		if (_enabled) {
			_output.Write("\x1B[");
			_output.WriteDecimal(std::uint64_t(code));
			_output.Write('m');
		}
		_active = (code != Reset);
	}

	CrashHandler::PathDisplayTable::Node* CrashHandler::PathDisplayTable::FindChild(const Node& parent, StringView component)
	{
		for (Node* child = parent.firstChild; child != nullptr; child = child->nextSibling) {
			if (child->component == component) {
				return child;
			}
		}
		return nullptr;
	}

	CrashHandler::PathDisplayTable::Node* CrashHandler::PathDisplayTable::FindOrAddChild(Node& parent, StringView component)
	{
		if (Node* child = FindChild(parent, component)) {
			return child;
		}
		Node* child = _arena.AllocateArray<Node>(1);
		if (child == nullptr) {
			return nullptr;
		}
		child->component = component;
		child->nextSibling = parent.firstChild;
		parent.firstChild = child;
		return child;
	}

	const CrashHandler::PathDisplayTable::Entry* CrashHandler::PathDisplayTable::Find(StringView path) const
	{
		for (const Entry* entry = _first; entry != nullptr; entry = entry->next) {
			if (entry->path == path) {
				return entry;
			}
		}
		return nullptr;
	}

	void CrashHandler::RegisterPath(PathDisplayTable& paths, StringView path)
	{
		if (path.empty() || paths.Find(path) != nullptr) {
			return;
		}
		ReportArena& arena = paths._arena;
		PathDisplayTable::Entry* entry = arena.AllocateArray<PathDisplayTable::Entry>(1);
		if (entry == nullptr) {
			return;
		}
		entry->path = arena.Copy(path);
		if (entry->path.empty()) {
			return;
		}
		path = entry->path;

		std::size_t pieces = 1;
		for (char c : path) {
			if (c == '/' || c == '\\') {
				pieces++;
			}
		}
		entry->components = arena.AllocateArray<StringView>(pieces);
		if (entry->components == nullptr) {
			return;
		}
		std::uint32_t listed = 0;
		std::size_t start = 0;
		for (std::size_t i = 0; i <= path.size(); i++) {
			if (i != path.size() && path[i] != '/' && path[i] != '\\') {
				continue;
			}
			const StringView component = path.slice(start, i);
			start = i + 1;
			if (listed == 0) {
				entry->components[listed++] = component;
			} else if (component.empty() || component == ".") {
				// dropped
			} else if (component == "..") {
				const StringView previous = entry->components[listed - 1];
				if (previous == "." || previous == "..") {
					entry->components[listed++] = component;
				} else {
					listed--;
				}
			} else {
				entry->components[listed++] = component;
			}
		}
		entry->componentCount = listed;

		PathDisplayTable::Node* node = &paths._root;
		for (std::uint32_t i = listed; i > 0 && node != nullptr; i--) {
			node = paths.FindOrAddChild(*node, entry->components[i - 1]);
			if (node != nullptr) {
				node->count++;
			}
		}

		if (paths._last != nullptr) {
			paths._last->next = entry;
		} else {
			paths._first = entry;
		}
		paths._last = entry;
	}

	void CrashHandler::PathDisplayTable::ComputeDisplayTexts()
	{
		for (Entry* entry = _first; entry != nullptr; entry = entry->next) {
			const std::ptrdiff_t n = std::ptrdiff_t(entry->componentCount);
			if (n == 0) {
				entry->display = entry->path;
				continue;
			}
			// Collected from the file name towards the root, joined in path order below.
			const std::size_t mark = _arena.Mark();
			StringView* shown = _arena.AllocateArray<StringView>(std::size_t(n) + 1);
			if (shown == nullptr) {
				entry->display = entry->path;
				continue;
			}
			std::size_t shownCount = 0;
			shown[shownCount++] = entry->components[n - 1];
			const Node* node = FindChild(_root, entry->components[n - 1]);
			for (std::ptrdiff_t i = n - 2; i >= 1 && node != nullptr; i--) {
				if (node->count == 1 && i < n - 4) {
					break;
				}
				if (entry->components[i] == "Sources") {
					shown[shownCount++] = "\xE2\x80\xA6";	// …
					break;
				}
				shown[shownCount++] = entry->components[i];
				node = FindChild(*node, entry->components[i]);
			}
			std::size_t length = shownCount - 1;
			for (std::size_t i = 0; i < shownCount; i++) {
				length += shown[i].size();
			}
			char* text = static_cast<char*>(_arena.Allocate(length + 1, 1));
			if (text == nullptr) {
				_arena.Rewind(mark);
				entry->display = entry->path;
				continue;
			}
			char* out = text;
			for (std::size_t i = shownCount; i > 0; i--) {
				std::memcpy(out, shown[i - 1].data(), shown[i - 1].size());
				out += shown[i - 1].size();
				if (i != 1) {
					*out++ = '/';
				}
			}
			*out = '\0';
			entry->display = StringView(text, length, StringViewFlags::NullTerminated);
		}
	}

	StringView CrashHandler::PathDisplayTable::GetDisplayText(StringView path) const
	{
		const Entry* entry = Find(path);
		return entry != nullptr && !entry->display.empty() ? entry->display : path;
	}

	std::size_t CrashHandler::SimplifyTypeNames(char* text, std::size_t length) noexcept
	{
		for (const DefaultArguments& rule : DefaultArgumentRules) {
			removeDefaultArguments(text, length, rule);
		}
		std::size_t position = 0;
		while (true) {
			const std::size_t found = find(StringView(text, length), "> >", position);
			if (found == NotFound) {
				break;
			}
			erase(text, length, found + 1, 1);
			position = found + 2;
		}
		return length;
	}

	void CrashHandler::PrintSourceLocation(const ReportOptions& options, ReportOutput& output, ReportColors& colors, const PathDisplayTable& paths,
		StringView indent, const SourceLocation& location, std::uintptr_t address, std::size_t repetitions)
	{
		output.Write(indent);
		output.Write("Source ");
		colors.Set(ReportColors::BrightGreen);
		output.Write('"');
		output.Write(paths.GetDisplayText(location.filename));
		colors.Set(ReportColors::Green);
		output.Write(':');
		output.WriteDecimal(location.line);
		colors.Set(ReportColors::BrightGreen);
		output.Write('"');
		colors.ResetColor();
		if (!location.function.empty()) {
			writeFunction(options, output, colors, location.function);
		}
		if (address != 0) {
			output.Write(" [0x");
			output.WriteHexadecimal(address, 8);
			output.Write(']');
		}
		if (repetitions > 1) {
			writeRepetitions(output, colors, repetitions);
		}
		output.Write('\n');
	}

	void CrashHandler::PrintFrames(const ReportOptions& options, const ResolvedFrame* frames, std::size_t count, ReportOutput& output, ReportColors& colors)
	{
		ReportArena emptyArena;
		PathDisplayTable paths(options.arena != nullptr ? *options.arena : emptyArena);
		bool missingFunction = false;
		for (std::size_t j = 0; j < count; j++) {
			const ResolvedFrame& frame = frames[j];
			RegisterPath(paths, frame.objectFilename);
			RegisterPath(paths, frame.source.filename);
			for (std::uint32_t i = frame.inlinerCount; i > 0; i--) {
				RegisterPath(paths, frame.inliners[i - 1].filename);
			}
			if (frame.objectFunction.empty()) {
				missingFunction = true;
			}
		}
		paths.ComputeDisplayTexts();

		std::size_t j = 0;
		while (j < count) {
			const ResolvedFrame& frame = frames[j];
			std::size_t repetitions = 1;
			while (j + repetitions < count && frames[j + repetitions].address == frame.address) {
				repetitions++;
			}
			j += repetitions;
			if (frame.address == ~std::uintptr_t(0)) {
				continue;
			}

			output.Write('#');
			const std::size_t number = frame.index + 1;
			output.WriteDecimal(number);
			if (number < 10) {
				output.Write(' ');
			}

			if (!frame.source.filename.empty() && frame.inlinerCount == 0) {
				PrintSourceLocation(options, output, colors, paths, "   ", frame.source, frame.address, repetitions);
				printSnippetIfEnabled(options, output, colors, "      ", frame.source, ReportColors::Yellow, options.frameSnippetLines);
			} else if (!frame.source.filename.empty()) {
				PrintSourceLocation(options, output, colors, paths, " \xE2\x94\x82 ", frame.source, frame.address, repetitions);
				printSnippetIfEnabled(options, output, colors, "    \xE2\x94\x82 ", frame.source, ReportColors::Yellow, options.frameSnippetLines);
				printInliners(options, output, colors, paths, frame);
			} else {
				printLibraryLine(options, output, colors, paths, frame, repetitions);
				printInliners(options, output, colors, paths, frame);
			}
		}

		if (missingFunction) {
			colors.Set(ReportColors::BrightYellow);
			output.Write("Make sure debug symbols (e.g. the distribution's -dbgsym packages) and libdw.so.1 are installed to show full stack trace.");
			output.Write('\n');
		}
	}

	void CrashHandler::PrintReport(const ReportOptions& options, const StackCapture& capture, ReportOutput& output, int signal, ReportColors& colors)
	{
		colors.Set(ReportColors::Bold);
		output.Write("The application exited unexpectedly");
		colors.ResetColor();
		if (capture.threadId != 0) {
			output.Write(" in thread ");
			output.WriteDecimal(std::uint64_t(capture.threadId));
		}
		if (signal != 0) {
			output.Write(" due to signal ");
			output.WriteDecimal(std::uint64_t(signal));
			if (const char* abbreviation = ::sigabbrev_np(signal)) {
				output.Write(" (SIG");
				output.Write(StringView(abbreviation));
				output.Write(')');
			}
		}
		if (options.hasAddress) {
			output.Write(' ');
			output.Write(StringView(options.accessVerb != nullptr ? options.accessVerb : "when accessing"));
			colors.Set(ReportColors::BrightGreen);
			output.Write(" 0x");
			output.WriteHexadecimal(reinterpret_cast<std::uintptr_t>(options.address), 8);
			colors.ResetColor();
			if (options.description != nullptr) {
				output.Write(" (");
				output.Write(StringView(options.description));
				output.Write(')');
			}
		}
		output.Write(" with following stack trace:\n");
		// The first line is out before resolution starts, which is where a broken process most likely fails again.
		output.Flush();

		const std::size_t count = (capture.count > capture.skip ? capture.count - capture.skip : 0);
		ResolvedFrame* frames = (options.arena != nullptr ? options.arena->AllocateArray<ResolvedFrame>(count) : nullptr);
		if (frames == nullptr || options.resolver == nullptr) {
			return;
		}
		for (std::size_t j = 0; j < count; j++) {
			ResolvedFrame frame;
			frame.address = capture.addresses[capture.skip + j];
			frame.index = j;
			frames[j] = options.resolver->Resolve(frame);
		}
		PrintFrames(options, frames, count, output, colors);
	}
}
