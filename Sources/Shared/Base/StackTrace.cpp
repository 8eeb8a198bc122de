/*
 * Turns the running thread's call stack into addresses, and single addresses into module,
 * function, source line and inlined calls. CaptureStack only records addresses in the caller's
 * StackCapture; a SymbolResolver names them afterwards, one ResolvedFrame at a time. Resolve goes
 * through libdw once LoadDwarfLibrary has succeeded, which nothing here calls by itself, and
 * otherwise through dladdr, which gives names but no lines. Names, paths and inliner arrays are
 * carved from the ReportArena, so they stay valid only as long as its memory does. A full arena or
 * a failed lookup leaves fields unfilled and the frame is still returned.
 */
#include "StackTrace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <unwind.h>

// libdw is opened at run time, never linked: the program must start on systems without it. These
// are the few of its types that cross the calls below, as elfutils' public headers define them.
namespace
{
	using Dwarf_Addr = std::uint64_t;
	using Dwarf_Word = std::uint64_t;
	using GElf_Word = std::uint32_t;
	// Left incomplete because libdw hands these out and takes them back by pointer only; their
	// layout is never needed.
	struct Dwfl;
	struct Dwfl_Module;
	struct Dwarf_Line;
	struct Dwarf_Files;
	struct Elf;

	// Callers here put entries on their own stack and libdw writes into them, so size and field
	// order must match libdw's own definition exactly.
	struct Dwarf_Die
	{
		void* addr;
		void* cu;
		void* abbrev;
		long padding;
	};

	// Filled by dwarf_attr in the caller's storage, so this layout is also fixed by the library.
	struct Dwarf_Attribute
	{
		unsigned int code;
		unsigned int form;
		unsigned char* valp;
		void* cu;
	};

	using FindElf = int (*)(Dwfl_Module*, void**, const char*, Dwarf_Addr, char**, Elf**);
	using FindDebugInfo = int (*)(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**);

	// libdw reads this through the pointer given to dwfl_begin, so the order of the fields is part
	// of the binary interface.
	struct Dwfl_Callbacks
	{
		FindElf findElf;
		FindDebugInfo findDebugInfo;
		void* sectionAddress;
		char** debugInfoPath;
	};

	// These numbers belong to the DWARF format: tags are compared with what dwarf_tag returns,
	// attributes are passed to dwarf_attr and dwarf_hasattr.
	constexpr int DW_TAG_inlined_subroutine = 0x1D;
	constexpr int DW_TAG_subprogram = 0x2E;
	constexpr unsigned DW_AT_low_pc = 0x11;
	constexpr unsigned DW_AT_high_pc = 0x12;
	constexpr unsigned DW_AT_declaration = 0x3C;
	constexpr unsigned DW_AT_call_column = 0x57;
	constexpr unsigned DW_AT_call_file = 0x58;
	constexpr unsigned DW_AT_call_line = 0x59;

	// X(name, return type, parameter types): every entry point the resolver needs. A libdw that lacks
	// one of them is treated as absent.
#define HX_DWARF_FUNCTIONS(X)                                                                                   \
	X(dwfl_begin, Dwfl*, const Dwfl_Callbacks*)                                                                \
	X(dwfl_end, void, Dwfl*)                                                                                    \
	X(dwfl_report_begin, void, Dwfl*)                                                                           \
	X(dwfl_report_end, int, Dwfl*, int (*)(Dwfl_Module*, void*, const char*, Dwarf_Addr, void*), void*)         \
	X(dwfl_linux_proc_report, int, Dwfl*, pid_t)                                                                \
	X(dwfl_linux_proc_find_elf, int, Dwfl_Module*, void**, const char*, Dwarf_Addr, char**, Elf**)              \
	X(dwfl_standard_find_debuginfo, int, Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**) \
	X(dwfl_addrmodule, Dwfl_Module*, Dwfl*, Dwarf_Addr)                                                         \
	X(dwfl_module_info, const char*, Dwfl_Module*, void***, Dwarf_Addr*, Dwarf_Addr*, Dwarf_Addr*, Dwarf_Addr*, const char**, const char**) \
	X(dwfl_module_addrname, const char*, Dwfl_Module*, Dwarf_Addr)                                              \
	X(dwfl_module_addrdie, Dwarf_Die*, Dwfl_Module*, Dwarf_Addr, Dwarf_Addr*)                                   \
	X(dwfl_module_nextcu, Dwarf_Die*, Dwfl_Module*, Dwarf_Die*, Dwarf_Addr*)                                    \
	X(dwarf_getsrc_die, Dwarf_Line*, Dwarf_Die*, Dwarf_Addr)                                                    \
	X(dwarf_linesrc, const char*, Dwarf_Line*, Dwarf_Word*, Dwarf_Word*)                                        \
	X(dwarf_lineno, int, Dwarf_Line*, int*)                                                                     \
	X(dwarf_linecol, int, Dwarf_Line*, int*)                                                                    \
	X(dwarf_tag, int, Dwarf_Die*)                                                                               \
	X(dwarf_diename, const char*, Dwarf_Die*)                                                                   \
	X(dwarf_diecu, Dwarf_Die*, Dwarf_Die*, Dwarf_Die*, std::uint8_t*, std::uint8_t*)                            \
	X(dwarf_attr, Dwarf_Attribute*, Dwarf_Die*, unsigned int, Dwarf_Attribute*)                                 \
	X(dwarf_hasattr, int, Dwarf_Die*, unsigned int)                                                             \
	X(dwarf_formudata, int, Dwarf_Attribute*, Dwarf_Word*)                                                      \
	X(dwarf_formflag, int, Dwarf_Attribute*, bool*)                                                             \
	X(dwarf_lowpc, int, Dwarf_Die*, Dwarf_Addr*)                                                                \
	X(dwarf_highpc, int, Dwarf_Die*, Dwarf_Addr*)                                                               \
	X(dwarf_ranges, std::ptrdiff_t, Dwarf_Die*, std::ptrdiff_t, Dwarf_Addr*, Dwarf_Addr*, Dwarf_Addr*)          \
	X(dwarf_child, int, Dwarf_Die*, Dwarf_Die*)                                                                 \
	X(dwarf_siblingof, int, Dwarf_Die*, Dwarf_Die*)                                                             \
	X(dwarf_getsrcfiles, int, Dwarf_Die*, Dwarf_Files**, std::size_t*)                                          \
	X(dwarf_filesrc, const char*, Dwarf_Files*, std::size_t, Dwarf_Word*, Dwarf_Word*)

	/** The process-wide table of libdw entry points: not attempted, loaded (for good) or failed (never retried). */
	struct DwarfLibrary
	{
		// Non-null only when every entry point below was found, so testing it is enough before
		// calling any of them.
		void* handle = nullptr;
		bool failed = false;
// Each list entry becomes a function pointer member of the same name, so a call reads
// dwarf.dwfl_end(...) and its types are checked against the list.
#define HX_DWARF_POINTER(name, result, ...) result (*name)(__VA_ARGS__) = nullptr;
		HX_DWARF_FUNCTIONS(HX_DWARF_POINTER)
#undef HX_DWARF_POINTER
	};

	// Written by LoadDwarfLibrary alone; everything else only reads it.
	DwarfLibrary dwarf;

	/** Reads a whole small file into the arena; the text is null-terminated. Empty when unreadable. */
	Haxel::Containers::StringView readSmallFile(Haxel::CrashHandler::ReportArena& arena, const char* path, std::size_t limit)
	{
		const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
		if (fd < 0) {
			return {};
		}
		// One byte beyond the limit is reserved for the terminator. The whole limit is taken from
		// the arena, however short the file turns out to be.
		char* buffer = static_cast<char*>(arena.Allocate(limit + 1, 1));
		std::size_t size = 0;
		if (buffer != nullptr) {
			// A read may deliver less than asked for, so it repeats until end of file, an error or
			// the limit. Text read before an error is kept, and a file longer than the limit is
			// cut there without notice.
			while (size < limit) {
				const ssize_t result = ::read(fd, buffer + size, limit - size);
				if (result < 0 && errno == EINTR) {
					continue;
				}
				if (result <= 0) {
					break;
				}
				size += std::size_t(result);
			}
			buffer[size] = '\0';
		}
		::close(fd);
		return buffer != nullptr ? Haxel::Containers::StringView(buffer, size, Haxel::Containers::StringViewFlags::NullTerminated) : Haxel::Containers::StringView{};
	}

	// Passed through the unwinder to storeFrame. The index is the slot for the next frame and
	// starts at -1, so that the first frame reported, CaptureStack itself, is counted but not
	// stored.
	struct UnwindState
	{
		Haxel::CrashHandler::StackCapture* capture;
		std::size_t depth;
		std::ptrdiff_t index;
	};

	_Unwind_Reason_Code storeFrame(_Unwind_Context* context, void* argument)
	{
		UnwindState& state = *static_cast<UnwindState*>(argument);
		// Tested before storing, so at most `depth` slots are written. With a depth of 2 the calls
		// see -1, 0, 1 and 2: the first is dropped, two are stored and the last ends the walk with
		// the index at 2.
		if (state.index >= 0 && std::size_t(state.index) >= state.depth) {
			return _URC_END_OF_STACK;
		}
		int beforeInstruction = 0;
		std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
		if (state.index >= 0) {
			// The flag is set for a frame interrupted by a signal, whose address is already the
			// instruction concerned and must not be moved back.
			if (beforeInstruction == 0) {
				// A return address points past the call; one byte back lies inside it (0 becomes all ones).
				ip -= 1;
			}
			state.capture->addresses[state.index] = ip;
		}
		state.index++;
		return _URC_NO_REASON;
	}

	// A declaration has no code of its own, so the tree walks below do not descend into one. A
	// missing or unreadable attribute counts as a definition.
	bool isDeclaration(Dwarf_Die* die)
	{
		Dwarf_Attribute attribute;
		bool flag = false;
		return dwarf.dwarf_attr(die, DW_AT_declaration, &attribute) != nullptr && dwarf.dwarf_formflag(&attribute, &flag) == 0 && flag;
	}

	/** Whether the entry's address ranges hold `pc`. */
	bool holdsAddress(Dwarf_Die* die, Dwarf_Addr pc)
	{
		// One contiguous range is the simple case; code split into several pieces is described by
		// a range list instead and handled further down.
		if (dwarf.dwarf_hasattr(die, DW_AT_low_pc) != 0 && dwarf.dwarf_hasattr(die, DW_AT_high_pc) != 0) {
			Dwarf_Addr low = 0;
			if (dwarf.dwarf_lowpc(die, &low) != 0) {
				return false;
			}
			Dwarf_Addr high = 0;
			// The end may be stored as a length from the start rather than as an address. When
			// libdw does not convert it, the sum is made here: low 0x1000 with length 0x40 ends at
			// 0x1040, and since the end is exclusive 0x103F is inside and 0x1040 is not.
			if (dwarf.dwarf_highpc(die, &high) != 0) {
				Dwarf_Attribute attribute;
				Dwarf_Word length = 0;
				if (dwarf.dwarf_attr(die, DW_AT_high_pc, &attribute) == nullptr || dwarf.dwarf_formudata(&attribute, &length) != 0) {
					return false;
				}
				high = low + length;
			}
			return low <= pc && pc < high;
		}
		Dwarf_Addr base = 0;
		Dwarf_Addr start = 0;
		Dwarf_Addr end = 0;
		std::ptrdiff_t offset = 0;
		// The returned offset is the position of the next range; 0 marks the end of the list and a
		// negative value an error, and both stop the loop.
		while ((offset = dwarf.dwarf_ranges(die, offset, &base, &start, &end)) > 0) {
			if (start <= pc && pc < end) {
				return true;
			}
		}
		return false;
	}

	/** Whether a function or inlined call below `parent` holds `pc`; used to find the unit of a module without an address index. */
	bool findFunctionEntry(Dwarf_Die* parent, Dwarf_Addr pc)
	{
		Dwarf_Die child;
		if (dwarf.dwarf_child(parent, &child) != 0) {
			return false;
		}
		// The function's own ranges are tried before its children. Entries of other kinds, such as
		// namespaces, are not tested themselves but still searched, since functions may lie inside
		// them.
		do {
			const int tag = dwarf.dwarf_tag(&child);
			if ((tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) && holdsAddress(&child, pc)) {
				return true;
			}
			if (!isDeclaration(&child) && findFunctionEntry(&child, pc)) {
				return true;
			}
			// The current entry is copied so that the lookup's input and output are separate
			// objects.
			Dwarf_Die current = child;
			if (dwarf.dwarf_siblingof(&current, &child) != 0) {
				break;
			}
		} while (true);
		return false;
	}

	// Absent, unreadable and zero all give 0. Where 0 is a meaningful value the caller has to test
	// for the attribute separately.
	std::uint32_t readUnsigned(Dwarf_Die* die, unsigned name)
	{
		Dwarf_Attribute attribute;
		Dwarf_Word value = 0;
		if (dwarf.dwarf_attr(die, name, &attribute) == nullptr || dwarf.dwarf_formudata(&attribute, &value) != 0) {
			return 0;
		}
		return std::uint32_t(value);
	}

	/** "name()" for a debugging entry, or an empty view when it has no name. */
	Haxel::Containers::StringView entryFunctionName(Haxel::CrashHandler::ReportArena& arena, Dwarf_Die* die)
	{
		const char* name = dwarf.dwarf_diename(die);
		if (name == nullptr) {
			return {};
		}
		return arena.Concatenate(Haxel::Containers::StringView(name), "()");
	}

	/**
		Depth first over the children of `parent`: every branch that holds `pc` is visited after its
		own children, so inlined calls are appended innermost first and the enclosing function's name
		lands in frame.source.function.
	*/
	bool searchInliners(Haxel::CrashHandler::ReportArena& arena, Dwarf_Die* parent, Dwarf_Addr pc, Haxel::CrashHandler::ResolvedFrame& frame)
	{
		Dwarf_Die child;
		if (dwarf.dwarf_child(parent, &child) != 0) {
			return false;
		}
		bool found = false;
		do {
			// A branch also counts when only something below it holds the address, which covers
			// enclosing entries without ranges of their own. The recursion comes first because the
			// order of the inliner list depends on it.
			bool branchHolds = false;
			if (!isDeclaration(&child) && searchInliners(arena, &child, pc, frame)) {
				branchHolds = true;
			} else if (holdsAddress(&child, pc)) {
				branchHolds = true;
			}
			if (branchHolds) {
				found = true;
				const int tag = dwarf.dwarf_tag(&child);
				if (tag == DW_TAG_inlined_subroutine) {
					Haxel::CrashHandler::SourceLocation site;
					site.function = entryFunctionName(arena, &child);
					// DWARF 5 numbers the files from 0 (the unit's primary file, where clang puts most
					// call sites), so the attribute's presence tells, not its value.
					const std::uint32_t fileIndex = readUnsigned(&child, DW_AT_call_file);
					if (dwarf.dwarf_hasattr(&child, DW_AT_call_file) != 0) {
						Dwarf_Die unit;
						Dwarf_Files* files = nullptr;
						std::size_t fileCount = 0;
						// File numbers are relative to the unit that contains the entry, so the
						// unit's own file table is fetched, and the index is checked against its
						// size before use.
						if (dwarf.dwarf_diecu(&child, &unit, nullptr, nullptr) != nullptr && dwarf.dwarf_getsrcfiles(&unit, &files, &fileCount) == 0
							&& fileIndex < fileCount) {
							const char* file = dwarf.dwarf_filesrc(files, fileIndex, nullptr, nullptr);
							if (file != nullptr) {
								site.filename = arena.Copy(Haxel::Containers::StringView(file));
							}
						}
					}
					site.line = readUnsigned(&child, DW_AT_call_line);
					site.column = readUnsigned(&child, DW_AT_call_column);
					// With the arena full the frame goes without this inlined call.
					(void)frame.AddInliner(arena, site);
				} else if (tag == DW_TAG_subprogram) {
					// Outer entries are handled after inner ones, so with nested functions the
					// outermost named one remains. A nameless entry keeps the name already found.
					Haxel::Containers::StringView name = entryFunctionName(arena, &child);
					if (!name.empty()) {
						frame.source.function = name;
					}
				}
			}
			Dwarf_Die current = child;
			if (dwarf.dwarf_siblingof(&current, &child) != 0) {
				break;
			}
		} while (true);
		return found;
	}
}

namespace Haxel
{
	using Containers::StringView;
	using Containers::StringViewFlags;

	// `alignment` must be a power of two. The address is aligned rather than the offset: with a
	// base of 0x1000, 5 bytes used and alignment 8, the block starts at 0x1008, and a size of 16
	// leaves 24 bytes used. Null when it does not fit, with the arena unchanged.
	void* CrashHandler::ReportArena::Allocate(std::size_t size, std::size_t alignment) noexcept
	{
		const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(_begin);
		const std::uintptr_t start = (base + _used + alignment - 1) & ~std::uintptr_t(alignment - 1);
		const std::size_t offset = std::size_t(start - base);
		// The offset is checked first so that the subtraction cannot wrap, and the size is
		// compared with the remainder because adding it to the offset could overflow.
		if (_begin == nullptr || offset > _size || size > _size - offset) {
			return nullptr;
		}
		_used = offset + size;
		return _begin + offset;
	}

	StringView CrashHandler::ReportArena::Copy(StringView text) noexcept
	{
		return Concatenate(text, {}, {});
	}

	// Takes the total length plus one byte for the terminator, even when all pieces are empty.
	// When the arena is full the result is an empty view, never a shortened text.
	StringView CrashHandler::ReportArena::Concatenate(StringView a, StringView b, StringView c) noexcept
	{
		const std::size_t size = a.size() + b.size() + c.size();
		char* memory = static_cast<char*>(Allocate(size + 1, 1));
		if (memory == nullptr) {
			return {};
		}
		char* out = memory;
		for (StringView piece : {a, b, c}) {
			// An empty view may have a null pointer, which memcpy must not be given even for zero
			// bytes.
			if (!piece.empty()) {
				std::memcpy(out, piece.data(), piece.size());
				out += piece.size();
			}
		}
		*out = '\0';
		return StringView(memory, size, StringViewFlags::NullTerminated);
	}

	// Capacity grows 4, 8, 16 and so on. An outgrown array is not returned to the arena, so its
	// space stays used. If growing fails, the entries already listed remain intact and only the
	// new one is refused.
	bool CrashHandler::ResolvedFrame::AddInliner(ReportArena& arena, const SourceLocation& location) noexcept
	{
		if (inlinerCount == inlinerCapacity) {
			const std::uint32_t capacity = (inlinerCapacity == 0 ? 4 : inlinerCapacity * 2);
			SourceLocation* grown = arena.AllocateArray<SourceLocation>(capacity);
			if (grown == nullptr) {
				return false;
			}
			for (std::uint32_t i = 0; i < inlinerCount; i++) {
				grown[i] = inliners[i];
			}
			inliners = grown;
			inlinerCapacity = capacity;
		}
		inliners[inlinerCount++] = location;
		return true;
	}

	void CrashHandler::LoadDwarfLibrary() noexcept
	{
		if (dwarf.handle != nullptr || dwarf.failed) {
			return;
		}
		// The versioned name is tried first because the plain one is usually installed only with
		// development packages.
		void* handle = ::dlopen("libdw.so.1", RTLD_LAZY);
		if (handle == nullptr) {
			handle = ::dlopen("libdw.so", RTLD_LAZY);
		}
		if (handle == nullptr) {
			dwarf.failed = true;
			return;
		}
		bool complete = true;
// Uses the list entry both as the member to fill and, turned into a string, as the symbol to look
// up. One missing symbol clears `complete` for good.
#define HX_DWARF_LOOKUP(name, result, ...)                                                    \
		dwarf.name = reinterpret_cast<result (*)(__VA_ARGS__)>(::dlsym(handle, #name));       \
		complete = complete && dwarf.name != nullptr;
		HX_DWARF_FUNCTIONS(HX_DWARF_LOOKUP)
#undef HX_DWARF_LOOKUP
		if (!complete) {
			::dlclose(handle);
			// Clears pointers that were found before the gap was noticed; they would lead into the
			// library just closed.
			dwarf = DwarfLibrary{};
			dwarf.failed = true;
			return;
		}
		// Set last, because a non-null handle is what declares the whole table usable.
		dwarf.handle = handle;
	}

	bool CrashHandler::IsDwarfLibraryLoaded() noexcept
	{
		return dwarf.handle != nullptr;
	}

	// Must remain a real stack frame: storeFrame drops exactly one frame, and if this were inlined
	// the caller's frame would be lost instead.
	[[gnu::noinline]] void CrashHandler::CaptureStack(StackCapture& capture, std::size_t depth, void* context, void* errorAddress) noexcept
	{
		const pid_t threadId = ::gettid();
		// On Linux the main thread's id equals the process id; it is recorded as 0.
		capture.threadId = (threadId == ::getpid() ? 0 : threadId);
		capture.context = context;
		capture.errorAddress = errorAddress;
		capture.skip = 0;
		capture.count = 0;
		// The depth is limited to the size of the address array, which storeFrame relies on when
		// it writes.
		UnwindState state{&capture, depth < StackCapture::Capacity ? depth : StackCapture::Capacity, -1};
		_Unwind_Backtrace(storeFrame, &state);
		// An index still at -1 or at 0 means that no frame was stored.
		capture.count = (state.index > 0 ? std::size_t(state.index) : 0);
		if (capture.count > state.depth) {
			capture.count = state.depth;
		}
	}

	// Captures up to eight extra frames so that those above `start` do not use up the requested
	// depth. They stay in the array and are passed over by `skip`. With depth 32 and `start` found
	// at index 3, up to 40 frames are captured and the count is cut to 35. When `start` is not
	// found nothing is skipped.
	[[gnu::noinline]] void CrashHandler::CaptureStackFrom(StackCapture& capture, std::uintptr_t start, std::size_t depth, void* context, void* errorAddress) noexcept
	{
		CaptureStack(capture, depth + 8, context, errorAddress);
		for (std::size_t i = 0; i < capture.count; i++) {
			// An exact match against the stored values, in which return addresses have already
			// been moved back by one byte.
			if (capture.addresses[i] == start) {
				capture.skip = i;
				break;
			}
		}
		if (capture.count - capture.skip > depth) {
			capture.count = capture.skip + depth;
		}
	}

	// The resolver's libdw session: the callbacks must outlive the handle that points at them.
	struct CrashHandler::SymbolResolver::DwarfState
	{
		Dwfl_Callbacks callbacks;
		char* debugInfoPath;
		Dwfl* handle;
	};

	// Collects the two paths that ResolveWithLoader needs to recognise the executable. Either
	// stays unset when /proc cannot be read or the arena is full, and the constructor still
	// completes.
	CrashHandler::SymbolResolver::SymbolResolver(ReportArena& arena) noexcept : _arena(arena)
	{
		// argv[0] is the first NUL-terminated field; a path is at most PATH_MAX bytes.
		StringView commandLine = readSmallFile(arena, "/proc/self/cmdline", 4096);
		if (!commandLine.empty()) {
			_firstArgument = StringView(commandLine.data());
		}

		// readlink cuts long results silently and adds no terminator, so a result that fills the
		// buffer may be incomplete. A path of exactly 100 bytes is therefore read again with 200,
		// which also leaves room for the terminator. The last size tried is 51200.
		std::size_t size = 100;
		while (size <= 65536) {
			char* buffer = static_cast<char*>(arena.Allocate(size, 1));
			if (buffer == nullptr) {
				break;
			}
			const ssize_t length = ::readlink("/proc/self/exe", buffer, size);
			if (length < 0) {
				break;
			}
			if (std::size_t(length) < size) {
				buffer[length] = '\0';
				_executablePath = StringView(buffer, std::size_t(length), StringViewFlags::NullTerminated);
				break;
			}
			// Gives the failed attempt back before asking for twice as much. Subtracting the size
			// alone is right because alignment 1 adds no padding.
			arena.Rewind(arena.Mark() - size);
			size *= 2;
		}
	}

	// Ends the libdw session while its callbacks, which live in the arena, still exist, so the
	// arena must outlive the resolver. The demangling buffer comes from malloc and is released
	// separately.
	CrashHandler::SymbolResolver::~SymbolResolver()
	{
		if (_dwarf != nullptr && _dwarf->handle != nullptr && IsDwarfLibraryLoaded()) {
			dwarf.dwfl_end(_dwarf->handle);
		}
		std::free(_demangleBuffer);
	}

	// Expects a non-null name. "_ZN3foo3barEv" becomes "foo::bar()", while "main" or a name the
	// demangler rejects is copied unchanged.
	StringView CrashHandler::SymbolResolver::Demangle(const char* name) noexcept
	{
		// Only names with the C++ prefix: the demangler also reads plain words as type codes ("f" is "float").
		if (name[0] == '_' && name[1] == 'Z') {
			int status = -1;
			char* result = abi::__cxa_demangle(name, _demangleBuffer, &_demangleLength, &status);
			if (status == 0 && result != nullptr) {
				// The demangler may have reallocated the buffer, so the returned pointer replaces
				// the old one. The text is copied because the next call overwrites it.
				_demangleBuffer = result;
				return _arena.Copy(StringView(result));
			}
		}
		return _arena.Copy(StringView(name));
	}

	// Takes the frame by value and returns it filled in; the address must be set on entry. The
	// choice is made on each call.
	CrashHandler::ResolvedFrame CrashHandler::SymbolResolver::Resolve(ResolvedFrame frame) noexcept
	{
		return IsDwarfLibraryLoaded() ? ResolveWithDwarf(frame) : ResolveWithLoader(frame);
	}

	// Fills the frame from coarse to fine: module, symbol, unit, line, inlined calls. Each early
	// return keeps what was found so far, so a module without debugging information still gives
	// its file and symbol name.
	CrashHandler::ResolvedFrame CrashHandler::SymbolResolver::ResolveWithDwarf(ResolvedFrame frame) noexcept
	{
		if (!_initialised) {
			// Set before any step that can fail, so that the session is set up at most once per
			// resolver.
			_initialised = true;
			_dwarf = _arena.AllocateArray<DwarfState>(1);
			if (_dwarf == nullptr) {
				return frame;
			}
			_dwarf->callbacks.findElf = dwarf.dwfl_linux_proc_find_elf;
			_dwarf->callbacks.findDebugInfo = dwarf.dwfl_standard_find_debuginfo;
			_dwarf->callbacks.debugInfoPath = &_dwarf->debugInfoPath;
			_dwarf->handle = dwarf.dwfl_begin(&_dwarf->callbacks);
			if (_dwarf->handle == nullptr) {
				return frame;
			}
			// Modules can be reported only between begin and end, and address lookups need the
			// finished list. It describes the process as mapped at this moment.
			dwarf.dwfl_report_begin(_dwarf->handle);
			const int reported = dwarf.dwfl_linux_proc_report(_dwarf->handle, ::getpid());
			dwarf.dwfl_report_end(_dwarf->handle, nullptr, nullptr);
			if (reported < 0) {
				return frame;
			}
		} else if (_dwarf == nullptr || _dwarf->handle == nullptr) {
			return frame;
		}

		const Dwarf_Addr address = frame.address;
		Dwfl_Module* module = dwarf.dwfl_addrmodule(_dwarf->handle, address);
		if (module == nullptr) {
			return frame;
		}
		const char* moduleName = dwarf.dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
		if (moduleName != nullptr) {
			frame.objectFilename = _arena.Copy(StringView(moduleName));
		}
		const char* symbol = dwarf.dwfl_module_addrname(module, address);
		if (symbol != nullptr) {
			frame.objectFunction = Demangle(symbol);
		}

		Dwarf_Addr bias = 0;
		Dwarf_Die* unit = dwarf.dwfl_module_addrdie(module, address, &bias);
		frame.moduleBase = bias;
		if (unit == nullptr) {
			// A module without an address index of its units: the first unit with a function holding the address.
			Dwarf_Addr unitBias = 0;
			Dwarf_Die* candidate = nullptr;
			// Starting from null yields the first unit, and each result leads to the next. This
			// walks the entries of unit after unit, so it is much slower than the indexed lookup.
			while ((candidate = dwarf.dwfl_module_nextcu(module, candidate, &unitBias)) != nullptr) {
				if (findFunctionEntry(candidate, address - unitBias)) {
					unit = candidate;
					bias = unitBias;
					break;
				}
			}
			if (unit == nullptr) {
				return frame;
			}
		}

		// Debugging information uses the addresses of the file, not those of the loaded image.
		// Address 0x555555555139 with a bias of 0x555555554000 is looked up as 0x1139.
		const Dwarf_Addr pc = address - bias;
		if (Dwarf_Line* line = dwarf.dwarf_getsrc_die(unit, pc)) {
			const char* file = dwarf.dwarf_linesrc(line, nullptr, nullptr);
			if (file != nullptr) {
				frame.source.filename = _arena.Copy(StringView(file));
			}
			int number = 0;
			if (dwarf.dwarf_lineno(line, &number) == 0) {
				frame.source.line = std::uint32_t(number);
			}
			int column = 0;
			if (dwarf.dwarf_linecol(line, &column) == 0) {
				frame.source.column = std::uint32_t(column);
			}
		}

		searchInliners(_arena, unit, pc, frame);

		// Must come after the search and before the names are moved, since the enclosing
		// function's name is handed to the last inliner there.
		if (frame.source.function.empty()) {
			frame.source.function = frame.objectFunction;
		}

		// The line lies in the innermost inlined function and every call site in the function that
		// inlined it: the names move one place outward.
		if (frame.inlinerCount > 0) {
			// If main inlines A and A inlines B, the search leaves main as the source function and
			// the list B, A. Afterwards the source function is B and the list reads A, main, each
			// next to the call site inside it. Only names move; files and lines stay. The
			// outermost name is saved first because the next statement overwrites it.
			const StringView outermost = frame.source.function;
			frame.source.function = frame.inliners[0].function;
			for (std::uint32_t i = 0; i + 1 < frame.inlinerCount; i++) {
				frame.inliners[i].function = frame.inliners[i + 1].function;
			}
			frame.inliners[frame.inlinerCount - 1].function = outermost;
		}
		return frame;
	}

	CrashHandler::ResolvedFrame CrashHandler::SymbolResolver::ResolveWithLoader(ResolvedFrame frame) noexcept
	{
		Dl_info info{};
		// dladdr returns 0 when no loaded object contains the address; the frame then goes back as
		// it came.
		if (::dladdr(reinterpret_cast<void*>(frame.address), &info) == 0) {
			return frame;
		}
		frame.moduleBase = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
		if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
			// The loader names the executable by argv[0], which is no usable path when the program was found through PATH.
			if (!_firstArgument.empty() && std::strcmp(info.dli_fname, _firstArgument.data()) == 0) {
				// Needs no copy, as this text was already placed in the arena by the constructor.
				frame.objectFilename = _executablePath;
			} else {
				frame.objectFilename = _arena.Copy(StringView(info.dli_fname));
			}
		}
		// Null when no exported symbol matches, as for static functions; module and base are still
		// reported. The symbol also serves as the source function, because no better name is
		// available here.
		if (info.dli_sname != nullptr) {
			frame.objectFunction = Demangle(info.dli_sname);
			frame.source.function = frame.objectFunction;
		}
		return frame;
	}
}
