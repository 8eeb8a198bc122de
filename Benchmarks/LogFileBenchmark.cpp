// The log file beside its natural peers:
// - LogFileLineFormat: building one log-file line (date check, local time, level field, function
//   display name, message) beside spdlog's pattern formatter with the same layout in local time.
// - SinkWithLogFile: one record through the application's sink, console line to /dev/null and
//   log-file line into the file's 8192-byte buffer, beside an spdlog logger with a console sink
//   and a file sink on /dev/null (spdlog gets the short function name ready-made).
// - ArchiveRun: adding a 64 KB log to an archive of 31 earlier runs (appended in place, the
//   archive then cut back for the next iteration) beside zlib's gzopen("ab") + gzwrite appending
//   the same log as a member. Both compress at level 6.
// After the run, our time is printed as a ratio of the peer's for every line.

#include <Shared/IO/LogArchive.h>
#include <Vorn/Application.h>

#include "BenchmarkSupport.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
	constexpr const char* Signature = "virtual bool Vorn::Backends::SdlInputManager::isJoyPresent(int) const";
	constexpr const char* ShortName = "Vorn::Backends::SdlInputManager::isJoyPresent";
	constexpr const char* Message = "Cannot open \"Data/Cache/Episode1/castle1.qzl\" (No such file or directory), skipping";
	constexpr const char* Pattern = "%H:%M:%S.%e [%L]{%t} %!() \xe2\x80\xa1 %v";

	std::uint64_t nowNanoseconds()
	{
		return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
	}

	/** Points standard output and error at /dev/null while it exists. */
	class SilencedConsole
	{
	public:
		SilencedConsole()
		{
			std::fflush(stdout);
			_out = ::dup(STDOUT_FILENO);
			_err = ::dup(STDERR_FILENO);
			const int null = ::open("/dev/null", O_WRONLY);
			::dup2(null, STDOUT_FILENO);
			::dup2(null, STDERR_FILENO);
			::close(null);
		}
		~SilencedConsole()
		{
			::dup2(_out, STDOUT_FILENO);
			::dup2(_err, STDERR_FILENO);
			::close(_out);
			::close(_err);
		}

	private:
		int _out;
		int _err;
	};

	void LogFileLineFormat_Vorn(benchmark::State& state)
	{
		const std::uint64_t timestamp = nowNanoseconds();
		for (auto _ : state) {
			char line[Vorn::Application::LineBufferSize];
			benchmark::DoNotOptimize(Vorn::Application::FormatLogFileLine(line, false, Haxel::TraceLevel::Warning, timestamp, "12345", Signature, Message));
			benchmark::ClobberMemory();
		}
	}

	void LogFileLineFormat_spdlog(benchmark::State& state)
	{
		spdlog::pattern_formatter formatter(Pattern, spdlog::pattern_time_type::local, "\n");
		const spdlog::details::log_msg record(spdlog::source_loc{"Input.cpp", 1, ShortName}, "", spdlog::level::warn, Message);
		for (auto _ : state) {
			spdlog::memory_buf_t formatted;
			formatter.format(record, formatted);
			benchmark::DoNotOptimize(formatted.data());
			benchmark::ClobberMemory();
		}
	}

	void SinkWithLogFile_Vorn(benchmark::State& state)
	{
		Vorn::Application application;
		SilencedConsole silenced;
		application.CloseStartupLogBuffer();
		application.AttachLogFile("/dev/null", false);
		const std::uint64_t timestamp = nowNanoseconds();
		for (auto _ : state) {
			application.OnTraceReceived(Haxel::TraceLevel::Warning, timestamp, "12345", Signature, Message);
		}
		application.DetachLogFile();
	}

	void SinkWithLogFile_spdlog(benchmark::State& state)
	{
		SilencedConsole silenced;
		FILE* null = std::fopen("/dev/null", "w");
		{
			auto console = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_nullmutex>>(null, spdlog::color_mode::never);
			auto file = std::make_shared<spdlog::sinks::basic_file_sink_st>("/dev/null", false);
			console->set_pattern("%! \xe2\x80\xa1 %v");
			file->set_pattern(Pattern);
			spdlog::logger logger("bench", {console, file});
			logger.set_level(spdlog::level::trace);
			for (auto _ : state) {
				logger.log(spdlog::source_loc{"Input.cpp", 1, ShortName}, spdlog::level::warn, Message);
			}
			logger.flush();
		}
		std::fclose(null);
	}

	// ---- Archive --------------------------------------------------------------------------------

	std::string logText()
	{
		std::string text;
		std::mt19937 random(7);
		while (text.size() < 65536) {
			text += "12:34:56.789 [I]{12345}  Vorn::Application::Run() \xe2\x80\xa1 Frame " + std::to_string(random() % 100000) + " took " +
				std::to_string(random() % 17) + " ms\n";
		}
		return text;
	}

	void writeFile(const std::string& path, const std::string& text)
	{
		FILE* f = std::fopen(path.c_str(), "wb");
		std::fwrite(text.data(), 1, text.size(), f);
		std::fclose(f);
	}

	std::string tempFolder()
	{
		char pattern[] = "/tmp/zelk2-bench-XXXXXX";
		return ::mkdtemp(pattern);
	}

	/**
		The files of one archive benchmark in a temporary folder, removed with it: the log of a run,
		its archive, and the text written as each run's log.
	*/
	struct ArchiveFiles
	{
		const std::string dir = tempFolder();
		const std::string log = dir + "/Zelk2.log";
		const std::string archive = log + ".gz";
		const std::string text = logText();
		/** The archive's size once the earlier runs are in; every iteration cuts it back to this. */
		off_t earlierSize = 0;

		~ArchiveFiles()
		{
			std::remove(archive.c_str());
			std::remove(log.c_str());
			::rmdir(dir.c_str());
		}

		/** Notes the archive's size as earlierSize and writes the log to be archived by the iterations. */
		void Prepare()
		{
			FILE* f = std::fopen(archive.c_str(), "rb");
			std::fseek(f, 0, SEEK_END);
			earlierSize = ::ftello(f);
			std::fclose(f);
			writeFile(log, text);
		}

		/** Cuts the archive back to the earlier runs, outside the timed part. */
		void CutBack(benchmark::State& state) const
		{
			state.PauseTiming();
			::truncate(archive.c_str(), earlierSize);
			state.ResumeTiming();
		}
	};

	void ArchiveRun_Vorn(benchmark::State& state)
	{
		ArchiveFiles files;
		for (int i = 0; i < 31; i++) {
			writeFile(files.log, files.text);
			Haxel::IO::ArchivePreviousLogFile(files.log.c_str());
		}
		files.Prepare();
		for (auto _ : state) {
			Haxel::IO::ArchivePreviousLogFile(files.log.c_str());
			files.CutBack(state);
		}
	}

	void ArchiveRun_zlib(benchmark::State& state)
	{
		ArchiveFiles files;
		for (int i = 0; i < 31; i++) {
			gzFile gz = gzopen(files.archive.c_str(), "ab6");
			gzwrite(gz, files.text.data(), unsigned(files.text.size()));
			gzclose(gz);
		}
		files.Prepare();
		for (auto _ : state) {
			// The same work as the archive: read the log, append it compressed, sync.
			FILE* in = std::fopen(files.log.c_str(), "rb");
			gzFile gz = gzopen(files.archive.c_str(), "ab6");
			char buffer[16384];
			std::size_t n;
			while ((n = std::fread(buffer, 1, sizeof(buffer), in)) != 0) {
				gzwrite(gz, buffer, unsigned(n));
			}
			std::fclose(in);
			gzflush(gz, Z_FINISH);
			gzclose(gz);
			const int fd = ::open(files.archive.c_str(), O_WRONLY);
			::fdatasync(fd);
			::close(fd);
			files.CutBack(state);
		}
	}
}

BENCHMARK(LogFileLineFormat_Vorn);
BENCHMARK(LogFileLineFormat_spdlog);
BENCHMARK(SinkWithLogFile_Vorn);
BENCHMARK(SinkWithLogFile_spdlog);
BENCHMARK(ArchiveRun_Vorn)->Unit(benchmark::kMicrosecond);
BENCHMARK(ArchiveRun_zlib)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Vorn", "Vorn time / peer time (below 1: Vorn is faster)");
}
