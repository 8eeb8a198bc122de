#pragma once

#include "Shared/Containers/Function.h"
#include "Shared/Containers/String.h"

#include <cstddef>
#include <cstdint>

namespace Zelk2
{
	/**
		The dedicated server's console: standard input read line by line on a thread of its own. Each
		trimmed, non-empty line is handed on; "/exit" and "/quit" end it. Only the console thread
		touches a reader.
	*/
	class ServerConsole
	{
	public:
		/** The input buffer; a longer line is handed on in pieces of this size. */
		static constexpr std::size_t BufferSize = 4096;

		/** Reads from the descriptor `fd` (standard input in the program, a pipe in tests); it is not closed. */
		explicit ServerConsole(int fd) noexcept;

		/**
			The next line without its line feed, trimmed of blanks, tabs, form feeds, vertical tabs,
			carriage returns and line feeds; empty lines are skipped. A buffer full of BufferSize bytes
			without a line feed is one line, and so is what remains when the input ends without one. False at the end of the input or on a read error, after
			the Warning "Failed to read from stdin".
		*/
		bool ReadLine(Haxel::Containers::String& line);

		/**
			The console thread's loop: every line goes to `onLine` (by value, for the main thread)
			until the input ends or a line is exactly "/exit" or "/quit", which calls `onQuit` instead.
		*/
		void Run(Haxel::Containers::Function<void(Haxel::Containers::String&&)>& onLine, Haxel::Containers::Function<void()>& onQuit);

	private:
		int _fd;
		std::size_t _filled;
		char _buffer[BufferSize];
	};
}
