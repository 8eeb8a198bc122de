#pragma once

// A program started in the background, its output collected while the test talks to it: for the
// tests that start the built program itself as a user would (the program tests, the conversion's
// first start). The test chooses its environment and working folder, and a pipe as its standard
// input when it asks for one; it reads the output until a line arrives, then signals the program and
// reaps it. A windowed run of the OpenGL build goes through `withGlDriverKept`, which preloads
// Tests/Programs/keep-gl-driver: the GL driver then stays loaded to the end, so that the caches it
// keeps in its globals are not reported as leaks from frames LeakSanitizer can no longer name.
// `validationMessages` lists the Vulkan validation layer's messages in a program's output: a
// windowed test checks it after `finish()` (`ProgramDriver::Result::succeeded()` is false while
// there are any).

#include "Support/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Testing
{
	class BackgroundProgram
	{
	public:
		/**
			Starts `program` with `arguments`. `env` entries "NAME=value" set a variable, a bare "NAME"
			removes it; a non-empty `workingDirectory` is where the program starts. With `withInput` its
			standard input is a pipe the test writes to (writeInput()); otherwise it inherits the test's.
		*/
		BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments, const std::vector<std::string>& env,
			const std::string& workingDirectory = {}, bool withInput = false)
		{
			int out[2], err[2], in[2] = {-1, -1};
			if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || (withInput && ::pipe2(in, O_CLOEXEC) != 0)) {
				return;
			}
			_pid = ::fork();
			if (_pid == 0) {
				::dup2(out[1], STDOUT_FILENO);
				::dup2(err[1], STDERR_FILENO);
				if (withInput) {
					::dup2(in[0], STDIN_FILENO);
				}
				Implementation::ApplyEnvironment(env);
				if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
					::_exit(126);
				}
				std::vector<char*> argv{const_cast<char*>(program.c_str())};
				for (const std::string& argument : arguments) {
					argv.push_back(const_cast<char*>(argument.c_str()));
				}
				argv.push_back(nullptr);
				::execv(argv[0], argv.data());
				::_exit(127);
			}
			::close(out[1]);
			::close(err[1]);
			_out = out[0];
			_err = err[0];
			if (withInput) {
				::close(in[0]);
				_in = in[1];
			}
		}

		BackgroundProgram(const BackgroundProgram&) = delete;
		BackgroundProgram& operator=(const BackgroundProgram&) = delete;

		~BackgroundProgram()
		{
			if (_pid > 0 && !_reaped) {
				::kill(_pid, SIGKILL);
				::waitpid(_pid, nullptr, 0);
			}
			for (int fd : {_out, _err, _in}) {
				if (fd >= 0) {
					::close(fd);
				}
			}
		}

		/** Reads output until standard output contains `text`; false after `seconds` or when the program ended first. */
		bool waitForOutput(const std::string& text, int seconds)
		{
			for (int waited = 0; waited < seconds * 1000; waited += 20) {
				if (out.find(text) != std::string::npos) {
					return true;
				}
				if (!readSome(20)) {
					return out.find(text) != std::string::npos;
				}
			}
			return false;
		}

		void signal(int number)
		{
			::kill(_pid, number);
		}

		pid_t pid() const noexcept
		{
			return _pid;
		}

		/** Reads what the program wrote within `milliseconds`, if anything. */
		void drain(int milliseconds)
		{
			readSome(milliseconds);
		}

		/** True until the program has ended (it is reaped then; finish() still reads the rest). */
		bool isRunning()
		{
			if (_reaped) {
				return false;
			}
			int status = 0;
			if (::waitpid(_pid, &status, WNOHANG) == _pid) {
				_reaped = true;
				_status = status;
				return false;
			}
			return true;
		}

		/** Writes `text` to the program's standard input (only when it was started with one). */
		bool writeInput(const std::string& text)
		{
			// A program that is gone makes this false, and the test reports what it printed, instead of
			// the test process dying of SIGPIPE.
			static const bool pipeSignalIgnored = (::signal(SIGPIPE, SIG_IGN) != SIG_ERR);
			static_cast<void>(pipeSignalIgnored);
			std::size_t written = 0;
			while (_in >= 0 && written < text.size()) {
				const ssize_t n = ::write(_in, text.data() + written, text.size() - written);
				if (n <= 0) {
					return false;
				}
				written += std::size_t(n);
			}
			return _in >= 0;
		}

		/** Reads everything until the program ends (killing it after `seconds`), then reaps it. */
		ChildResult finish(int seconds)
		{
			int waited = 0;
			for (; waited < seconds * 1000 && readSome(20); waited += 20) {
			}
			// Closed pipes come a moment before the process can be reaped: wait for that too.
			int status = _status;
			pid_t reaped = (_reaped ? _pid : ::waitpid(_pid, &status, WNOHANG));
			for (; reaped == 0 && waited < seconds * 1000; waited += 20) {
				::poll(nullptr, 0, 20);
				reaped = ::waitpid(_pid, &status, WNOHANG);
			}
			if (reaped != _pid) {
				::kill(_pid, SIGKILL);
				status = Implementation::WaitForExit(_pid);
				err += "\n[killed: did not end in time]\n";
			}
			_reaped = true;
			ChildResult result;
			Implementation::DecodeExitStatus(status, result.exited, result.exitCode, result.signal);
			result.out = out;
			result.err = err;
			return result;
		}

		std::string out;
		std::string err;

	private:
		/** Polls both pipes for up to `milliseconds`; false once both are closed. */
		bool readSome(int milliseconds)
		{
			struct pollfd fds[2];
			int n = 0;
			int outIndex = -1, errIndex = -1;
			if (_out >= 0) {
				fds[n] = {_out, POLLIN, 0};
				outIndex = n++;
			}
			if (_err >= 0) {
				fds[n] = {_err, POLLIN, 0};
				errIndex = n++;
			}
			if (n == 0) {
				return false;
			}
			if (::poll(fds, nfds_t(n), milliseconds) <= 0) {
				return true;
			}
			drain(fds, outIndex, _out, out);
			drain(fds, errIndex, _err, err);
			return true;
		}

		/** Reads what entry `index` of `fds` has into `into`; closes `fd` (and sets it to -1) at its end. */
		static void drain(const struct pollfd* fds, int index, int& fd, std::string& into)
		{
			bool open = true;
			Implementation::DrainPolled(fds, index, open, into);
			if (!open) {
				::close(fd);
				fd = -1;
			}
		}

		pid_t _pid = -1;
		int _out = -1;
		int _err = -1;
		/** The writing end of the program's standard input; -1 when it inherited the test's. */
		int _in = -1;
		bool _reaped = false;
		/** The wait status, once isRunning() reaped the program. */
		int _status = 0;
	};

	/**
		`env` for the program started in a window: with `keeper` (ZELK2_GL_DRIVER_KEEPER, empty in the
		Vulkan build) preloaded, the OpenGL driver stays loaded until the program has ended, so that its
		caches are not reported as leaks (Tests/Programs/keep-gl-driver says why).
	*/
	inline std::vector<std::string> withGlDriverKept(std::vector<std::string> env, const std::string& keeper)
	{
		if (keeper.empty()) {
			return env;
		}
		env.push_back("LD_PRELOAD=" + keeper);
		// Preloaded, the library comes before the sanitizer runtime, which otherwise insists on coming first.
		const char* options = std::getenv("ASAN_OPTIONS");
		env.push_back("ASAN_OPTIONS=" + (options != nullptr && options[0] != '\0' ? std::string(options) + ":" : std::string()) +
			"verify_asan_link_order=0");
		return env;
	}

	/**
		The lines of a program's output that report the Vulkan validation layer's messages: the
		device's debug callback logs each as "Vulkan: ..." (at the Error or Warning level), and the
		layer writes "Validation ..." lines itself where no callback takes them. A run whose device
		was made without the layer gets a line saying so, so that the check never passes for want of
		a layer. Empty for the OpenGL build. Every object left alive when the device is destroyed is
		one such message, so the program tests check this after the program has ended.
	*/
	inline std::vector<std::string> validationMessages(const std::string& output)
	{
		std::vector<std::string> messages;
		std::size_t start = 0;
		while (start < output.size()) {
			std::size_t end = output.find('\n', start);
			if (end == std::string::npos) {
				end = output.size();
			}
			const std::string line = output.substr(start, end - start);
			if (line.find(" \xe2\x80\xa1 Vulkan: ") != std::string::npos || line.rfind("Validation ", 0) == 0) {
				messages.push_back(line);
			}
			start = end + 1;
		}
		if (output.find("Vulkan device ready") != std::string::npos &&
			output.find("Vulkan validation layer VK_LAYER_KHRONOS_validation enabled") == std::string::npos) {
			messages.push_back("The Vulkan device was made without the validation layer (Debian's vulkan-validationlayers)");
		}
		return messages;
	}

	/** The validation layer's messages in both outputs of a finished program. */
	inline std::vector<std::string> validationMessages(const ChildResult& result)
	{
		return validationMessages(result.out + "\n" + result.err);
	}

	/** How a finished program ended, with its output, for a failure message. */
	inline std::string describe(const ChildResult& result)
	{
		return "exited " + std::to_string(result.exited) + ", code " + std::to_string(result.exitCode) + ", signal " + std::to_string(result.signal) +
			"\n--- stdout\n" + result.out + "\n--- stderr\n" + result.err;
	}
}
