#pragma once

// The crash report's text: a first line that names the signal and the fault, then one block per
// frame with its module or source location, the chain of inlined calls and source snippets.
// Repeated frames are folded, paths are shortened to the part that tells them apart.
//
// Printing takes no lock and allocates nothing itself: it writes through a ReportOutput and keeps
// its tables in the report's arena.

#include "Shared/Base/StackTrace.h"

namespace Haxel
{
	/** Where a report goes. Writes are best effort: a failure is not reported. */
	class CrashHandler::ReportOutput
	{
	public:
		virtual ~ReportOutput() = default;
		virtual void Write(const char* data, std::size_t size) = 0;
		/** Writes out what is buffered, if anything. */
		virtual void Flush() noexcept {}

		void Write(Containers::StringView text) { Write(text.data(), text.size()); }
		void Write(char c) { Write(&c, 1); }
		/** `value` in decimal, padded with `fill` on the left to `width` characters. */
		void WriteDecimal(std::uint64_t value, std::size_t width = 0, char fill = ' ');
		/** `value` in upper-case hexadecimal with at least `minimumDigits` digits (zero-padded). */
		void WriteHexadecimal(std::uint64_t value, std::size_t minimumDigits);
	};

	/** A file descriptor (standard error) through a small buffer of its own, written out by Flush() and when full. */
	class CrashHandler::FileDescriptorOutput : public CrashHandler::ReportOutput
	{
	public:
		explicit FileDescriptorOutput(int fileDescriptor) noexcept : _fileDescriptor(fileDescriptor) {}
		~FileDescriptorOutput() override { Flush(); }

		void Write(const char* data, std::size_t size) override;
		using ReportOutput::Write;
		void Flush() noexcept override;

	private:
		int _fileDescriptor;
		std::size_t _length = 0;
		char _buffer[2048];
	};

	/**
		Forwards to a Haxel::IO::Stream without buffering of its own, so that the report reaches the
		log file. A run of characters is one Write() of the stream; a single character is written as
		one byte, except end-of-file and NUL, which write nothing.
	*/
	class CrashHandler::StreamOutputBuffer : public CrashHandler::ReportOutput
	{
	public:
		/** What the character operations return for end-of-file and failures. */
		static constexpr int EndOfFile = -1;

		explicit StreamOutputBuffer(IO::Stream* stream) noexcept : _stream(stream) {}

		void Write(const char* data, std::size_t size) override { WriteRun(data, std::int64_t(size)); }
		using ReportOutput::Write;

		/** Writes the run with one Write() of the stream and returns what it returned. */
		std::int64_t WriteRun(const char* data, std::int64_t size);
		/** Writes one byte; returns `c`, or EndOfFile when nothing was written (c is EndOfFile or NUL, or the write failed). */
		int WriteCharacter(int c);
		/** Nothing is ever read: always EndOfFile. */
		int ReadCharacter() const noexcept { return EndOfFile; }

	private:
		IO::Stream* _stream;
	};

	/**
		The colour state of one report: SGR escape sequences ("\x1B[<code>m") are written only when
		enabled; any code other than 0 leaves a colour active until the reset.
	*/
	class CrashHandler::ReportColors
	{
	public:
		static constexpr std::int32_t Reset = 0;
		static constexpr std::int32_t Bold = 1;
		static constexpr std::int32_t Dim = 2;
		static constexpr std::int32_t Green = 32;
		static constexpr std::int32_t Yellow = 33;
		static constexpr std::int32_t Magenta = 35;
		static constexpr std::int32_t BrightGreen = 92;
		static constexpr std::int32_t BrightYellow = 93;

		ReportColors(ReportOutput& output, bool enabled) noexcept : _output(output), _enabled(enabled) {}

		void Set(std::int32_t code);
		void ResetColor() { Set(Reset); }

		bool IsEnabled() const noexcept { return _enabled; }
		bool IsActive() const noexcept { return _active; }

	private:
		ReportOutput& _output;
		bool _enabled;
		bool _active = false;
	};

	/** What one print of a report needs besides the stack. Built by the handler for each report. */
	struct CrashHandler::ReportOptions
	{
		/** The option bits (Option); the log-file print clears UseColors. */
		std::uint32_t options = 0;
		std::int32_t inlinerSnippetLines = 5;
		std::int32_t frameSnippetLines = 7;
		bool hasAddress = false;
		void* address = nullptr;
		/** "while executing" when the fault was executing a bad address; null gives "when accessing". */
		const char* accessVerb = nullptr;
		/** The meaning of the signal's code, or null. */
		const char* description = nullptr;
		SymbolResolver* resolver = nullptr;
		SnippetCache* snippetCache = nullptr;
		/** Memory for the frames and path tables of each print. */
		ReportArena* arena = nullptr;
	};

	/**
		The display form of every path in one report: the file name and up to three directories
		above it, more only while another registered path shares the shown suffix, and a "Sources"
		folder of the build tree shown as "…" with nothing above it.
	*/
	class CrashHandler::PathDisplayTable
	{
	public:
		explicit PathDisplayTable(ReportArena& arena) noexcept : _arena(arena) {}

		/** Works out the display text of every registered path; later registrations need another call. */
		void ComputeDisplayTexts();
		/** The display text of a registered path, or the path itself when it is not in the table. */
		Containers::StringView GetDisplayText(Containers::StringView path) const;

	private:
		friend class CrashHandler;

		struct Node
		{
			Containers::StringView component;
			std::uint32_t count;
			Node* firstChild;
			Node* nextSibling;
		};

		struct Entry
		{
			Containers::StringView path;
			Containers::StringView* components;
			std::uint32_t componentCount;
			Containers::StringView display;
			Entry* next;
		};

		const Entry* Find(Containers::StringView path) const;
		[[nodiscard]] Node* FindOrAddChild(Node& parent, Containers::StringView component);
		static Node* FindChild(const Node& parent, Containers::StringView component);

		ReportArena& _arena;
		/** The tree's root; its children are keyed by file names. */
		Node _root{};
		Entry* _first = nullptr;
		Entry* _last = nullptr;
	};
}
