#pragma once

// Stack capture and resolution for the crash handler: return addresses become frames with their
// module, function, source line and chain of inlined calls. libdw (elfutils) is opened at run time
// when installed; without it the dynamic loader names modules and exported functions only.
//
// Everything here runs on the thread that handles a fatal signal and takes no lock. Texts and
// tables live in a ReportArena, memory reserved before the crash.

#include "Shared/Base/CrashHandler.h"
#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"

#include <new>
#include <sys/types.h>

namespace Haxel
{
	/**
		Bump allocation from a block the owner provides; nothing is freed until the arena is rewound.
		When the block is used up, allocations return null and copies come back empty, so a report
		on exhausted memory loses detail but never fails.
	*/
	class CrashHandler::ReportArena
	{
	public:
		constexpr ReportArena() noexcept = default;
		ReportArena(void* memory, std::size_t size) noexcept : _begin(static_cast<char*>(memory)), _size(memory != nullptr ? size : 0) {}

		/** `size` bytes aligned to `alignment` (a power of two), or null when the block is used up. */
		[[nodiscard]] void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) noexcept;

		/** `count` value-initialised objects, or null. The arena never runs destructors. */
		template<class T>
		[[nodiscard]] T* AllocateArray(std::size_t count) noexcept
		{
			static_assert(__has_trivial_destructor(T), "the arena never runs destructors");
			if (count > ~std::size_t(0) / sizeof(T)) {
				return nullptr;
			}
			T* objects = static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
			if (objects != nullptr) {
				for (std::size_t i = 0; i < count; i++) {
					new(objects + i) T();
				}
			}
			return objects;
		}

		/** A null-terminated copy of the text; empty when it does not fit. */
		Containers::StringView Copy(Containers::StringView text) noexcept;
		/** A null-terminated copy of the pieces joined; empty when it does not fit. */
		Containers::StringView Concatenate(Containers::StringView a, Containers::StringView b, Containers::StringView c = {}) noexcept;

		std::size_t Mark() const noexcept { return _used; }
		void Rewind(std::size_t mark) noexcept { _used = (mark <= _used ? mark : _used); }
		std::size_t GetUsed() const noexcept { return _used; }
		std::size_t GetSize() const noexcept { return _size; }

	private:
		char* _begin = nullptr;
		std::size_t _size = 0;
		std::size_t _used = 0;
	};

	/** A captured stack: the addresses innermost first, of which the first `skip` are not shown. */
	struct CrashHandler::StackCapture
	{
		/** Most addresses a capture holds: the shown frames and the handler's own above them. */
		static constexpr std::size_t Capacity = MaxFrames + 8;

		/** Kernel thread id of the capturing thread, 0 on the main thread. */
		pid_t threadId = 0;
		/** The interrupted context (ucontext_t) and the fault address, as the handler got them. */
		void* context = nullptr;
		void* errorAddress = nullptr;
		std::uintptr_t addresses[Capacity] = {};
		std::size_t count = 0;
		std::size_t skip = 0;
	};

	/** A place in the source. Texts are null-terminated and live in the resolver's arena. */
	struct CrashHandler::SourceLocation
	{
		/** The function; names from debugging entries are the entry's name followed by "()". */
		Containers::StringView function;
		/** The source path as the debugging information gives it (usually absolute). */
		Containers::StringView filename;
		/** 0 when not found. */
		std::uint32_t line = 0;
		std::uint32_t column = 0;
	};

	/** One printed frame. */
	struct CrashHandler::ResolvedFrame
	{
		/** The captured address: one byte back from the return address for ordinary frames. */
		std::uintptr_t address = 0;
		/** Position among the printed frames, from 0. */
		std::size_t index = 0;
		/** Path of the module that holds the address; empty when not found. */
		Containers::StringView objectFilename;
		/** The module's load base (libdw's bias or the loader's base); 0 when not found. */
		std::uint64_t moduleBase = 0;
		/** Demangled name of the symbol that covers the address; empty when not found. */
		Containers::StringView objectFunction;
		/** File, line and column of the address and the innermost function around it. */
		SourceLocation source;
		/** One entry per inlined call on the way to the address, innermost first: its call site and the function holding that site. */
		SourceLocation* inliners = nullptr;
		std::uint32_t inlinerCount = 0;
		std::uint32_t inlinerCapacity = 0;

		Containers::ArrayView<const SourceLocation> GetInliners() const noexcept { return {inliners, inlinerCount}; }
		/** Appends an inlined call, growing the list in `arena`; false (and nothing added) when the arena is used up. */
		[[nodiscard]] bool AddInliner(ReportArena& arena, const SourceLocation& location) noexcept;
	};

	/**
		Resolves frames for one report. Made by the crash handler for each report and shared by its two
		prints, so that libdw's view of the process and the demangling buffer are set up once.
		Reads the program's first argument from "/proc/self/cmdline" and the executable's path from
		"/proc/self/exe" when made.
	*/
	class CrashHandler::SymbolResolver
	{
	public:
		explicit SymbolResolver(ReportArena& arena) noexcept;
		~SymbolResolver();

		SymbolResolver(const SymbolResolver&) = delete;
		SymbolResolver& operator=(const SymbolResolver&) = delete;

		/** Completes a frame whose address and index are filled with whatever can be found; nothing found leaves the rest empty. */
		ResolvedFrame Resolve(ResolvedFrame frame) noexcept;

		/** argv[0] as the program was started; empty when unreadable. */
		Containers::StringView GetFirstArgument() const noexcept { return _firstArgument; }
		/** The target of "/proc/self/exe"; empty when unreadable. */
		Containers::StringView GetExecutablePath() const noexcept { return _executablePath; }

	private:
		struct DwarfState;

		ResolvedFrame ResolveWithDwarf(ResolvedFrame frame) noexcept;
		ResolvedFrame ResolveWithLoader(ResolvedFrame frame) noexcept;
		/** The demangled name in the arena, or a copy of `name` when it is not a mangled C++ name. */
		Containers::StringView Demangle(const char* name) noexcept;

		ReportArena& _arena;
		char* _demangleBuffer = nullptr;
		std::size_t _demangleLength = 0;
		Containers::StringView _firstArgument;
		Containers::StringView _executablePath;
		DwarfState* _dwarf = nullptr;
		bool _initialised = false;
	};
}
