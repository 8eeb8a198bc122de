// Crashes in the way its first argument names, so that tests can read the crash handler's report.
//
//   crash-report-program <mode> [--log PATH] [--colors] [--no-stderr] [--no-snippets]
//
// Lines the tests look for carry a comment "crash-line: <name>"; the tests find their numbers in
// this file. Values pass through opaque() so that the compiler cannot see the fault coming and
// replace it with a trap of its own.

#include "Shared/Base/CrashHandler.h"
#include "Shared/IO/FileStream.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

volatile int sink = 0;

namespace
{
	template<class T>
	[[gnu::always_inline]] inline T opaque(T value)
	{
		asm volatile("" : "+r"(value));
		return value;
	}

	void say(const char* text)
	{
		ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
		(void)ignored;
	}

	void sayThreadId()
	{
		char text[64];
		std::snprintf(text, sizeof(text), "thread-id %d\n", int(::gettid()));
		say(text);
	}

	/** Not exported: without libdw the loader cannot name it. */
	[[gnu::noinline]] int ReadThroughNull()
	{
		return *opaque(static_cast<volatile int*>(nullptr));	// crash-line: null-read
	}

	[[gnu::noinline]] int Divide(int numerator)
	{
		return numerator / opaque(0);	// crash-line: divide
	}

	[[gnu::noinline]] int Overflow(int depth)
	{
		volatile char padding[512];
		padding[0] = char(depth);
		if (opaque(depth) < 0) {
			return 0;
		}
		const int result = Overflow(opaque(depth + 1));
		return result + padding[0];
	}

	void* OverflowOnThread(void*)
	{
		if (!Haxel::CrashHandler::EnsureAlternateStack()) {
			say("no alternate stack\n");
		}
		sayThreadId();
		sink = Overflow(1);
		return nullptr;
	}

	void* AbortOnThread(void*)
	{
		::pthread_setname_np(::pthread_self(), "crash-worker");
		sayThreadId();
		std::abort();	// crash-line: abort
	}

	/** The log stream of the two-thread modes: the first write tells that a report is being written, then takes its time. */
	class SlowStream : public Haxel::IO::Stream
	{
	public:
		std::atomic<bool> entered{false};

		void Dispose() override {}
		std::int64_t Seek(std::int64_t, Haxel::IO::SeekOrigin) override { return Invalid; }
		std::int64_t GetPosition() const override { return Invalid; }
		std::int64_t Read(void*, std::int64_t) override { return Invalid; }
		std::int64_t Write(const void*, std::int64_t size) override
		{
			entered.store(true);
			::sleep(30);
			return size;
		}
		bool Flush() override { return true; }
		bool IsValid() override { return true; }
		std::int64_t GetSize() const override { return Invalid; }
		std::int64_t SetSize(std::int64_t) override { return Invalid; }
	};

	SlowStream slowStream;
	bool sameSignal = false;

	void* FirstCrash(void*)
	{
		sink = ReadThroughNull();
		return nullptr;
	}

	void* SecondCrash(void*)
	{
		while (!slowStream.entered.load()) {
			::usleep(1000);
		}
		if (sameSignal) {
			sink = ReadThroughNull();
		} else {
			sink = Divide(1);
		}
		return nullptr;
	}

	void TwoThreads(bool same)
	{
		sameSignal = same;
		Haxel::CrashHandler::SetReportStream(&slowStream);
		pthread_t first;
		pthread_t second;
		::pthread_create(&second, nullptr, SecondCrash, nullptr);
		::pthread_create(&first, nullptr, FirstCrash, nullptr);
		::pthread_join(first, nullptr);
		::pthread_join(second, nullptr);
	}

	[[gnu::always_inline]] inline void InnerA(volatile int* target)
	{
		*target = 42;	// crash-line: inline-a
	}

	[[gnu::always_inline]] inline void MiddleB(volatile int* target)
	{
		InnerA(target);	// crash-line: inline-b
		sink = sink + 1;
	}

	[[gnu::noinline]] void OuterC()
	{
		MiddleB(opaque(static_cast<volatile int*>(nullptr)));	// crash-line: inline-c
		sink = sink + 1;
	}

	[[gnu::noinline]] int Recurse(int remaining)
	{
		if (remaining == 0) {
			*opaque(static_cast<volatile int*>(nullptr)) = 1;	// crash-line: recurse-bottom
			return 0;
		}
		const int result = Recurse(opaque(remaining - 1));	// crash-line: recurse-call
		sink = result;
		return result + 1;
	}

	using Callback = int (*)();

	[[gnu::noinline]] int CallThrough(Callback callback)
	{
		const int result = opaque(callback)();	// crash-line: bad-call
		sink = result;
		return result + 1;
	}
}

/** Exported (the program is linked with its symbols exported): the loader names it even without libdw. */
[[gnu::noinline]] int ExportedCrashEntry()
{
	const int value = ReadThroughNull();
	sink = value;
	return value + 1;
}

int main(int argc, char** argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: %s <mode> [--log PATH] [--colors] [--no-stderr] [--no-snippets]\n", argv[0]);
		return 2;
	}
	const char* mode = argv[1];

	Haxel::IO::FileStream* log = nullptr;
	for (int i = 2; i < argc; i++) {
		if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
			log = new Haxel::IO::FileStream(argv[++i], Haxel::IO::FileAccess::Write, 4096);
			Haxel::CrashHandler::SetReportStream(log);
		} else if (std::strcmp(argv[i], "--colors") == 0) {
			Haxel::CrashHandler::EnableColors();
		} else if (std::strcmp(argv[i], "--no-stderr") == 0) {
			Haxel::CrashHandler::SetOptions(Haxel::CrashHandler::GetOptions() & ~std::uint32_t(Haxel::CrashHandler::WriteToStandardError));
		} else if (std::strcmp(argv[i], "--no-snippets") == 0) {
			Haxel::CrashHandler::SetOptions(Haxel::CrashHandler::GetOptions() & ~std::uint32_t(Haxel::CrashHandler::ShowSourceSnippets));
		}
	}

	if (std::strcmp(mode, "null-read") == 0) {
		sink = ExportedCrashEntry();
	} else if (std::strcmp(mode, "null-call") == 0) {
		sink = CallThrough(nullptr);
	} else if (std::strcmp(mode, "bad-call") == 0) {
		sink = CallThrough(reinterpret_cast<Callback>(std::uintptr_t(0x10)));
	} else if (std::strcmp(mode, "abort-thread") == 0) {
		pthread_t thread;
		::pthread_create(&thread, nullptr, AbortOnThread, nullptr);
		::pthread_join(thread, nullptr);
	} else if (std::strcmp(mode, "divide") == 0) {
		sink = Divide(7);
	} else if (std::strcmp(mode, "overflow") == 0) {
		sink = Overflow(1);
	} else if (std::strcmp(mode, "overflow-thread") == 0) {
		pthread_t thread;
		::pthread_create(&thread, nullptr, OverflowOnThread, nullptr);
		::pthread_join(thread, nullptr);
	} else if (std::strcmp(mode, "inline") == 0) {
		OuterC();
	} else if (std::strcmp(mode, "recursion") == 0) {
		sink = Recurse(10);
	} else if (std::strcmp(mode, "two-threads-different") == 0) {
		TwoThreads(false);
	} else if (std::strcmp(mode, "two-threads-same") == 0) {
		TwoThreads(true);
	} else {
		std::fprintf(stderr, "unknown mode %s\n", mode);
		return 2;
	}
	delete log;
	return 0;
}
