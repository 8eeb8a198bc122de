// The log-file side of the application's trace sink: the header line that identifies the run, one
// plain-text line per record, and the start-up buffer that keeps what was logged before the file
// was attached.

#include "Vorn/Application.h"

#include "Shared/Base/Base64.h"
#include "Shared/Base/CrashHandler.h"
#include "Shared/Base/DateTime.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/LogArchive.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/Version.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <unistd.h>

using Haxel::TraceLevel;
using Haxel::TraceLogger;
using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::MemoryStream;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Vorn
{
	namespace
	{
		constexpr std::int32_t LogFileBufferSize = 8192;
		/** A previous log that could not be archived is kept only up to the size the archive would hold. */
		constexpr std::int64_t KeptPreviousLogLimit = Haxel::IO::LogArchiveLimits::AppendByteLimit;
		constexpr std::uint8_t PlatformCode = 5;
		constexpr const char DefaultExecutableName[] = "zelk2";
		constexpr std::size_t LevelFieldWidth = 10;

		// ---- Lines ------------------------------------------------------------------------------

		char levelLetter(TraceLevel level)
		{
			switch (level) {
				case TraceLevel::Verbose:
				case TraceLevel::Debug: return 'D';
				case TraceLevel::Info: return 'I';
				case TraceLevel::Warning: return 'W';
				case TraceLevel::Error: return 'E';
				case TraceLevel::Assert: return 'A';
				case TraceLevel::Fatal: return 'F';
				default: return '?';
			}
		}

		/** Writes `value` (0-999) with exactly `digits` digits (2 or 3) and returns the end. */
		char* putDigits(char* p, std::int32_t value, int digits)
		{
			if (digits == 3) {
				*p++ = char('0' + value / 100 % 10);
			}
			*p++ = char('0' + value / 10 % 10);
			*p++ = char('0' + value % 10);
			return p;
		}

		/** Writes `value` in decimal, with a sign when negative, and returns the end. */
		char* putNumber(char* p, std::int32_t value)
		{
			char text[12];
			std::size_t n = 0;
			std::uint32_t magnitude = (value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value));
			do {
				text[sizeof(text) - 1 - n++] = char('0' + magnitude % 10);
				magnitude /= 10;
			} while (magnitude != 0);
			if (value < 0) {
				*p++ = '-';
			}
			std::memcpy(p, text + sizeof(text) - n, n);
			return p + n;
		}

		/**
			Appends `text` up to its first zero byte, as far as it fits; escape bytes become '?', so that
			the file replays no terminal sequences when it is shown.
		*/
		void appendWithoutEscapes(char* buffer, std::size_t& length, StringView text)
		{
			constexpr std::size_t Last = Application::LineBufferSize - 1;
			if (text.empty() || length >= Last) {
				buffer[length < Last ? length : Last] = '\0';
				return;
			}
			std::size_t size = text.size();
			if (const void* zero = std::memchr(text.data(), '\0', size)) {
				size = std::size_t(static_cast<const char*>(zero) - text.data());
			}
			size = std::min(size, Last - length);
			char* const start = buffer + length;
			std::memcpy(start, text.data(), size);
			for (char* p = start; (p = static_cast<char*>(std::memchr(p, '\x1b', std::size_t(start + size - p)))) != nullptr; p++) {
				*p = '?';
			}
			length += size;
			buffer[length] = '\0';
		}

		/**
			The local calendar fields of a record's time. The C library's conversion is made once per
			second and thread: the sink needs it twice for every line, and lines come in bursts.
		*/
		Haxel::DateTime localTime(std::uint64_t timestamp)
		{
			thread_local std::int64_t cachedSecond = -1;
			thread_local Haxel::DateTime cached;
			const std::int64_t milliseconds = std::int64_t(std::min<std::uint64_t>(timestamp / 1000000, INT64_MAX));
			const std::int64_t second = milliseconds / 1000;
			if (second != cachedSecond) {
				cached = Haxel::DateTime::FromUnixMilliseconds(second * 1000);
				cachedSecond = second;
			}
			Haxel::DateTime result = cached;
			result.millisecond = std::int32_t(milliseconds % 1000);
			return result;
		}

		std::int32_t dayKey(const Haxel::DateTime& time)
		{
			return (time.year * 12 + time.month) * 31 + time.day;
		}

		// ---- Header -----------------------------------------------------------------------------

		enum class VersionKind : std::uint8_t
		{
			Other = 0,
			Release = 1,
			Revision = 2,
		};

		struct ParsedVersion
		{
			VersionKind kind = VersionKind::Other;
			std::uint32_t numbers[3] = {};
			StringView hash;
		};

		/** Reads 1 to 9 decimal digits at `p`. */
		bool parseNumber(const char*& p, const char* end, std::uint32_t& value)
		{
			const char* start = p;
			value = 0;
			while (p != end && *p >= '0' && *p <= '9' && p - start < 9) {
				value = value * 10 + std::uint32_t(*p - '0');
				p++;
			}
			return p != start && (p == end || *p < '0' || *p > '9');
		}

		/** "major.minor.patch" (kind 1) or "major.minor.rREVISION-hash" (kind 2); anything else is kind 0. */
		ParsedVersion parseVersion(StringView text)
		{
			ParsedVersion result;
			const char* p = text.data();
			const char* const end = p + text.size();
			if (p == nullptr || !parseNumber(p, end, result.numbers[0]) || p == end || *p++ != '.' || !parseNumber(p, end, result.numbers[1]) ||
				p == end || *p++ != '.') {
				return {};
			}
			if (p != end && *p == 'r') {
				p++;
				if (!parseNumber(p, end, result.numbers[2]) || p == end || *p++ != '-') {
					return {};
				}
				const char* hash = p;
				while (p != end && ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) {
					p++;
				}
				if (p != end || p == hash || p - hash > 40) {
					return {};
				}
				result.hash = StringView(hash, std::size_t(p - hash));
				result.kind = VersionKind::Revision;
				return result;
			}
			if (!parseNumber(p, end, result.numbers[2]) || p != end) {
				return {};
			}
			result.kind = VersionKind::Release;
			return result;
		}

		constexpr char AlphabetA[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,-_:;/\\()[]{}=+*?!@#%&'\"<>";
		constexpr char AlphabetB[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
		static_assert(sizeof(AlphabetA) == 65 && sizeof(AlphabetB) == 65, "both alphabets hold 64 characters");

		struct AlphabetTable
		{
			std::int8_t indexA[128];
			std::int8_t indexB[128];

			constexpr AlphabetTable() : indexA(), indexB()
			{
				for (int i = 0; i < 128; i++) {
					indexA[i] = -1;
					indexB[i] = -1;
				}
				for (int i = 0; i < 64; i++) {
					indexA[int(AlphabetA[i])] = std::int8_t(i);
					indexB[int(AlphabetB[i])] = std::int8_t(i);
				}
			}
		};
		constexpr AlphabetTable Alphabets;

		/** Writes a compact string cut to at most `limit` bytes (never inside a UTF-8 character). */
		void writeCompactString(MemoryStream& output, StringView text, std::int64_t limit)
		{
			std::size_t size = text.size();
			if (limit <= 0) {
				size = 0;
			} else if (std::int64_t(size) > limit) {
				size = std::size_t(limit);
				while (size > 0 && (std::uint8_t(text[size]) & 0xC0) == 0x80) {
					size--;
				}
			}
			if (size == 0) {
				output.WriteVariableUint32(0);
				return;
			}

			const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
			bool raw = false;
			bool inA = true;
			bool inB = true;
			for (std::size_t i = 0; i < size; i++) {
				if (bytes[i] >= 0x80) {
					raw = true;
					break;
				}
				inA = inA && Alphabets.indexA[bytes[i]] >= 0;
				inB = inB && Alphabets.indexB[bytes[i]] >= 0;
			}
			const std::uint32_t encoding = (raw ? 0 : inA ? 2 : inB ? 3 : 1);
			output.WriteVariableUint32(std::uint32_t(size) * 4 + encoding);
			if (encoding == 0) {
				output.Write(bytes, std::int64_t(size));
				return;
			}

			const std::uint32_t bitsPerCharacter = (encoding == 1 ? 7 : 6);
			std::uint32_t held = 0;
			std::uint32_t heldBits = 0;
			for (std::size_t i = 0; i < size; i++) {
				const std::uint32_t code = (encoding == 1 ? bytes[i] : encoding == 2 ? std::uint32_t(Alphabets.indexA[bytes[i]]) : std::uint32_t(Alphabets.indexB[bytes[i]]));
				held |= code << heldBits;
				heldBits += bitsPerCharacter;
				while (heldBits >= 8) {
					output.WriteValue(std::uint8_t(held));
					held >>= 8;
					heldBits -= 8;
				}
			}
			if (heldBits != 0) {
				output.WriteValue(std::uint8_t(held));
			}
		}

		/** Local time minus UTC at `milliseconds`, in quarter hours rounded to the nearest; 0 when the conversion fails. */
		std::int32_t utcOffsetQuarterHours(std::int64_t milliseconds)
		{
			const std::time_t seconds = std::time_t(milliseconds / 1000);
			struct tm local;
			if (::localtime_r(&seconds, &local) == nullptr) {
				return 0;
			}
			const long difference = local.tm_gmtoff;
			return std::int32_t(difference >= 0 ? (difference + 450) / 900 : -((-difference + 450) / 900));
		}

		/** Decided once per process: 1 when running with other or elevated rights. */
		std::uint32_t privilegeFlag()
		{
			static const std::uint32_t flag = (::getuid() != ::geteuid() || ::geteuid() == 0 ? 1 : 0);
			return flag;
		}

		/** The whole of a small system file, read without logging (the header is written while logging starts up). */
		String readSystemFile(const char* path)
		{
			const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
			if (fd < 0) {
				return {};
			}
			std::size_t capacity = 4096;
			std::size_t size = 0;
			std::unique_ptr<char[]> data(new (std::nothrow) char[capacity]);
			while (data != nullptr) {
				if (size == capacity) {
					std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity * 2]);
					if (larger == nullptr) {
						break;
					}
					std::memcpy(larger.get(), data.get(), size);
					data = std::move(larger);
					capacity *= 2;
				}
				const ssize_t read = ::read(fd, data.get() + size, capacity - size);
				if (read < 0 && errno == EINTR) {
					continue;
				}
				if (read <= 0) {
					break;
				}
				size += std::size_t(read);
			}
			::close(fd);
			return (data != nullptr ? String(data.get(), size) : String());
		}

		bool isConnectSwitch(StringView argument)
		{
			return argument == StringView("/connect") || argument == StringView("--connect") || argument == StringView("-c");
		}
	}

	// ---- Header ---------------------------------------------------------------------------------

	String Application::JoinCommandLine(ArrayView<const StringView> arguments)
	{
		// The connection switches are followed by the server address and then its password, which
		// must not reach a log file. An empty address is skipped by the game, which then reads on
		// from the argument after it.
		auto forEach = [&](auto&& visit) {
			for (std::size_t i = 0; i < arguments.size(); i++) {
				visit(arguments[i]);
				if (isConnectSwitch(arguments[i]) && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
					visit(arguments[++i]);
					if (i + 1 < arguments.size()) {
						i++;
						visit(arguments[i].empty() ? arguments[i] : StringView(MaskedArgument));
					}
				}
			}
		};

		std::size_t total = 0;
		std::size_t count = 0;
		forEach([&](StringView text) {
			total += text.size();
			count++;
		});
		if (count > 1) {
			total += count - 1;
		}
		String result{Haxel::Containers::Uninitialized, total};
		char* cursor = result.data();
		bool first = true;
		forEach([&](StringView text) {
			if (!first) {
				*cursor++ = ' ';
			}
			first = false;
			if (!text.empty()) {
				std::memcpy(cursor, text.data(), text.size());
				cursor += text.size();
			}
		});
		return result;
	}

	std::size_t Application::EncodeLogFileHeader(const LogFileHeaderFields& fields, std::uint8_t* output)
	{
		MemoryStream stream(static_cast<void*>(output), std::int64_t(LogFileHeaderSize));
		const ParsedVersion version = parseVersion(fields.version);

		stream.WriteValue(std::uint8_t(1 + 32 * std::uint32_t(version.kind)));
		stream.WriteVariableUint32(fields.flags);
		stream.WriteValue(PlatformCode);
		stream.WriteVariableUint64(std::uint64_t(fields.startTime));
		stream.WriteVariableInt32(fields.utcOffset);
		stream.WriteVariableUint32(fields.processId);
		stream.WriteVariableInt64(fields.mainThreadId - std::int64_t(fields.processId));
		if (version.kind != VersionKind::Other) {
			for (std::uint32_t number : version.numbers) {
				stream.WriteVariableUint32(number);
			}
		}
		if (version.kind == VersionKind::Revision) {
			const StringView hash = version.hash;
			stream.WriteValue(std::uint8_t(hash.size()));
			for (std::size_t i = 0; i < hash.size(); i += 2) {
				auto nibble = [](char c) { return std::uint8_t(c <= '9' ? c - '0' : c - 'a' + 10); };
				const std::uint8_t high = nibble(hash[i]);
				const std::uint8_t low = (i + 1 < hash.size() ? nibble(hash[i + 1]) : 0);
				stream.WriteValue(std::uint8_t(high << 4 | low));
			}
		}

		const StringView strings[4] = {fields.executableName, fields.hostName, fields.arguments, fields.version};
		std::size_t count = 4;
		if (version.kind != VersionKind::Other) {
			count = 3;
			while (count > 0 && strings[count - 1].empty()) {
				count--;
			}
		}
		for (std::size_t i = 0; i < count; i++) {
			const std::int64_t limit = (std::int64_t(LogFileHeaderSize) - stream.GetPosition()) - 24 * std::int64_t(count - 1 - i) - 4;
			writeCompactString(stream, strings[i], limit);
		}
		return std::size_t(stream.GetPosition());
	}

	bool Application::WriteLogFileHeader(Stream& stream)
	{
		LogFileHeaderFields fields;
		fields.flags = 12 + privilegeFlag();
		fields.startTime = TraceLogger::GetStartTime();
		if (fields.startTime <= 0) {
			fields.startTime = Haxel::DateTime::UnixMillisecondsNow();
		}
		fields.utcOffset = utcOffsetQuarterHours(fields.startTime);
		fields.processId = std::uint32_t(::getpid());
		fields.mainThreadId = _mainThreadId;
		fields.version = ProgramVersion;

		const String executablePath = Haxel::IO::FileSystem::GetExecutablePath();
		fields.executableName = Haxel::IO::FileSystem::GetFileName(executablePath);
		if (fields.executableName.empty()) {
			fields.executableName = DefaultExecutableName;
		}

		char hostName[256];
		if (::gethostname(hostName, sizeof(hostName)) == 0) {
			hostName[sizeof(hostName) - 1] = '\0';
			fields.hostName = StringView(hostName, std::strlen(hostName));
		}

		// The arguments as the process received them: NUL-separated, the program path first.
		const String commandLine = readSystemFile("/proc/self/cmdline");
		Haxel::Containers::SmallVector<StringView, 16> arguments;
		const char* p = commandLine.data();
		const char* const end = p + commandLine.size();
		for (bool program = true; p != nullptr && p < end; program = false) {
			const char* zero = static_cast<const char*>(std::memchr(p, '\0', std::size_t(end - p)));
			const char* argumentEnd = (zero != nullptr ? zero : end);
			if (!program) {
				arguments.push_back(StringView(p, std::size_t(argumentEnd - p)));
			}
			p = argumentEnd + 1;
		}
		const String joined = JoinCommandLine(ArrayView<const StringView>(arguments.data(), arguments.size()));
		fields.arguments = joined;

		std::uint8_t record[LogFileHeaderSize];
		const std::size_t size = EncodeLogFileHeader(fields, record);
		const String encoded = Haxel::Base64::EncodeUrlSafe(record, record + size);
		const String line = String::concatenate(StringView(LogFileHeaderPrefix), encoded, '\n');
		return stream.Write(line.data(), std::int64_t(line.size())) == std::int64_t(line.size());
	}

	// ---- Lines ----------------------------------------------------------------------------------

	std::size_t Application::FormatLogFileLine(char* buffer, bool withDate, TraceLevel level, std::uint64_t timestamp,
		StringView threadId, StringView function, StringView message)
	{
		const Haxel::DateTime time = localTime(timestamp);

		// Date, time and the level letter take at most 31 bytes: written directly.
		char* p = buffer;
		if (withDate) {
			p = putNumber(p, time.year);
			*p++ = '/';
			p = putDigits(p, time.month + 1, 2);
			*p++ = '/';
			p = putDigits(p, time.day, 2);
			*p++ = ' ';
		}
		p = putDigits(p, time.hour, 2);
		*p++ = ':';
		p = putDigits(p, time.minute, 2);
		*p++ = ':';
		p = putDigits(p, time.second, 2);
		*p++ = '.';
		p = putDigits(p, time.millisecond, 3);
		*p++ = ' ';
		const std::size_t fieldStart = std::size_t(p - buffer);
		*p++ = '[';
		*p++ = levelLetter(level);
		*p++ = ']';
		std::size_t length = std::size_t(p - buffer);
		buffer[length] = '\0';

		if (!threadId.empty()) {
			AppendText(buffer, length, "{");
			appendWithoutEscapes(buffer, length, threadId);
			AppendText(buffer, length, "}");
		}
		while (length - fieldStart < LevelFieldWidth) {
			buffer[length++] = ' ';
		}
		buffer[length] = '\0';
		AppendText(buffer, length, " ");

		if (!function.empty()) {
			AppendFunctionName(buffer, length, function);
			AppendText(buffer, length, FunctionSeparator);
		}
		appendWithoutEscapes(buffer, length, message);
		buffer[length++] = '\n';
		return length;
	}

	void Application::WriteLogFileLine(char* buffer, TraceLevel level, std::uint64_t timestamp, StringView threadId,
		StringView function, StringView message)
	{
		std::lock_guard<std::mutex> lock(_logFileLock);

		std::uint32_t state = _startupState.load(std::memory_order_acquire);
		if (state == 1 && _startupState.compare_exchange_strong(state, 2, std::memory_order_acq_rel)) {
			_startupBuffer.reset();
			_startupFill = 0;
			state = 2;
		}
		if (_logTarget == nullptr && (state != 0 || _startupFill > StartupBufferSize)) {
			return;
		}

		const std::int32_t key = dayKey(localTime(timestamp));
		const bool withDate = (key != _lastDayKey);
		_lastDayKey = key;
		const std::size_t length = FormatLogFileLine(buffer, withDate, level, timestamp, threadId, function, message);

		if (_logTarget != nullptr) {
			if (_logTarget->Write(buffer, std::int64_t(length)) != std::int64_t(length)) {
				// The stream has logged why. Every later line would fail the same way and log again,
				// each failure feeding the next: the file takes no more lines this run.
				_logTarget = nullptr;
				LOGW("Log file \"{}\" stopped after a failed write; the rest of this run is logged to the console only", _logFile->GetPath());
			}
			return;
		}

		if (_startupBuffer == nullptr) {
			_startupBuffer.reset(new (std::nothrow) char[StartupBufferSize]);
			if (_startupBuffer == nullptr) {
				_startupFill = StartupBufferSize + 1;
				return;
			}
		}
		const std::size_t space = StartupBufferSize - _startupFill;
		const std::size_t taken = std::min(space, length);
		std::memcpy(_startupBuffer.get() + _startupFill, buffer, taken);
		_startupFill = (taken == length ? _startupFill + std::uint32_t(taken) : StartupBufferSize + 1);
	}

	void Application::FlushLogFile()
	{
		std::lock_guard<std::mutex> lock(_logFileLock);
		if (_logTarget != nullptr) {
			// A failed write stops the file on its own (see the write path); nothing more to do here.
			(void)_logTarget->Flush();
		}
	}

	// ---- Attaching and detaching ----------------------------------------------------------------

	void Application::LogFileDeleter::operator()(FileStream* stream) const noexcept
	{
		if (Haxel::CrashHandler::GetReportStream() == stream) {
			Haxel::CrashHandler::SetReportStream(nullptr);
		}
		delete stream;
	}

	std::int64_t Application::CurrentThreadId()
	{
		return std::int64_t(::gettid());
	}

	void Application::AttachLogFile(StringView path, bool archivePrevious)
	{
		std::unique_ptr<FileStream, LogFileDeleter> stream;
		bool appending = false;
		if (archivePrevious && !Haxel::IO::ArchivePreviousLogFile(path)) {
			// The previous run's log exists only in this file: overwriting it would lose it.
			stream.reset(new FileStream(path, FileAccess::ReadWrite, LogFileBufferSize));
			const std::int64_t size = stream->GetSize();
			if (stream->IsValid() && size <= KeptPreviousLogLimit && stream->Seek(0, SeekOrigin::End) == size) {
				appending = true;
				LOGW("The previous session stays in \"{}\" and this one is added after it", path);
				if (size > 0 && stream->Seek(-1, SeekOrigin::End) == size - 1) {
					char last = '\n';
					stream->Read(&last, 1);
					stream->Seek(0, SeekOrigin::End);
					if (last != '\n') {
						stream->Write("\n", 1);
					}
				}
			} else {
				if (stream->IsValid()) {
					LOGW("The previous session in \"{}\" is larger than the archive would keep and is overwritten", path);
				}
				stream.reset();
			}
		}
		if (!appending) {
			stream.reset(new FileStream(path, FileAccess::Write, LogFileBufferSize));
		}

		// A file whose header could not be written cannot be read back as a log: it is not attached.
		if (!stream->IsValid() || !WriteLogFileHeader(*stream)) {
			std::unique_ptr<FileStream, LogFileDeleter> previous;
			{
				std::lock_guard<std::mutex> lock(_logFileLock);
				_logTarget = nullptr;
				previous = std::move(_logFile);
			}
			Haxel::CrashHandler::SetReportStream(nullptr);
			return;
		}

		// Everything this thread logged so far is then in the start-up buffer (or in the earlier file).
		TraceLogger::Flush();

		// The buffer is copied out in pieces under the lock and written without it (a failing write
		// logs, and an Error record waits for the sink). The file takes over only once the buffer has
		// stopped growing, so no line falls between the replay and the first line written directly.
		std::unique_ptr<char[]> piece;
		std::uint32_t copied = 0;
		bool noteWritten = false;
		std::unique_ptr<FileStream, LogFileDeleter> previous;
		FileStream* attached = nullptr;
		while (true) {
			std::unique_lock<std::mutex> lock(_logFileLock);
			const bool collecting = (_startupState.load(std::memory_order_acquire) == 0);
			const std::uint32_t fill = _startupFill;
			const std::uint32_t available = std::min(fill, StartupBufferSize);
			if (collecting && available > copied && _startupBuffer != nullptr) {
				if (piece == nullptr) {
					piece.reset(new (std::nothrow) char[StartupBufferSize]);
					if (piece == nullptr) {
						copied = available;
						continue;
					}
				}
				const std::uint32_t size = available - copied;
				std::memcpy(piece.get(), _startupBuffer.get() + copied, size);
				lock.unlock();
				stream->Write(piece.get(), size);
				copied = available;
				continue;
			}
			if (collecting && fill > StartupBufferSize && !noteWritten) {
				lock.unlock();
				stream->Write(StartupOverflowNote, std::int64_t(sizeof(StartupOverflowNote) - 1));
				noteWritten = true;
				continue;
			}

			if (copied == 0) {
				// Nothing replayed: the file's first line must carry the date.
				_lastDayKey = -1;
			}
			previous = std::move(_logFile);
			_logFile = std::move(stream);
			_logTarget = _logFile.get();
			attached = _logFile.get();
			std::uint32_t expected = 0;
			_startupState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
			break;
		}
		Haxel::CrashHandler::SetReportStream(attached);
		previous.reset();
	}

	void Application::CloseStartupLogBuffer()
	{
		std::uint32_t expected = 0;
		_startupState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
	}

	void Application::DetachLogFile()
	{
		if (HasLogFile()) {
			TraceLogger::Flush();
		}
		std::unique_ptr<FileStream, LogFileDeleter> detached;
		{
			std::lock_guard<std::mutex> lock(_logFileLock);
			_logTarget = nullptr;
			detached = std::move(_logFile);
			_startupState.store(2, std::memory_order_release);
			_startupBuffer.reset();
			_startupFill = 0;
		}
		Haxel::CrashHandler::SetReportStream(nullptr);
		if (detached != nullptr) {
			// A failed write has been logged; the file is closed either way.
			(void)detached->Flush();
		}
	}

	bool Application::HasLogFile()
	{
		std::lock_guard<std::mutex> lock(_logFileLock);
		return _logTarget != nullptr;
	}
}
