#pragma once

// The program as a user runs it, driven by a test: the program's entry (the application's start-up,
// run loop and shutdown around the game's root controller) runs in a child process under the test
// run's X server, in either build. A fixed-step frame clock replaces the platform clock (every frame
// is 1/60 s long, and no frame waits), a date seam fixes the calendar, input arrives through SDL's
// own event queue (keys, text, touch) and SDL's virtual joysticks, and frames are read back from
// the screen target before they are presented (glReadPixels in the OpenGL build, ReadBackScreen in
// the Vulkan build). The child works in a folder of its own: a copy of the shipped content (the
// repository's Content folder), the user's folders, and a fake "xdg-open" on PATH that records what it
// was asked to open.
//
// A test gives a function that runs in the child at the start of every frame: it sees the root
// controller and the frame number, queues input for the next frame, asks for the frame to be
// captured, reports lines back and ends the run. Everything it reports and captures comes back to
// the test with the run's result. `CompareFrames` compares a capture with a picture the test paints
// and `CompareWithOtherBuild` the Vulkan build's frame with the OpenGL build's, leaving PNG files in
// the build's Frames folder when they differ (Tests/Zelk2/UI/CanvasScreenTest.cpp shows the use).
// `Options::audioDevice` puts a device of the test's in place of the program's audio device
// (Tests/Zelk2/UI/CinematicsScreenTest.cpp records what is played with it). A run of several steps
// is written as a ProgramWalk (ProgramWalk.h). Link the library `programdriver` (a test's .cmake
// does it).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GameEventHandler;

namespace Vorn
{
	class IAudioDevice;
}

namespace Testing
{
	/** A frame read back from the screen: rows from the top, each pixel red in the low byte, alpha in the high one. */
	struct DriverImage
	{
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<std::uint32_t> pixels;

		DriverImage() = default;
		DriverImage(std::int32_t w, std::int32_t h, std::uint32_t fill) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}

		std::uint32_t at(std::int32_t x, std::int32_t y) const
		{
			return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
		}
		/** Paints the pixels whose centres lie in [x0, x1) × [y0, y1), cut to the image. */
		void fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour);
		/** The part [x, x + w) × [y, y + h), cut to the image. */
		DriverImage crop(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
	};

	constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
	{
		return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | 0xFF000000u;
	}

	/** What runs in the child, once per frame. */
	class DriverContext
	{
	public:
		virtual ~DriverContext() = default;

		/** 0 for the first frame of the run loop. */
		virtual std::int32_t frame() const = 0;
		virtual GameEventHandler& root() = 0;

		// Input reaches the program at the start of the next frame, through SDL's event queue.
		/** `key` is an SDL key code (SDLK_...). */
		virtual void pressKey(std::int32_t key) = 0;
		virtual void releaseKey(std::int32_t key) = 0;
		virtual void typeText(const std::string& utf8) = 0;
		/** A finger `finger` goes down, moves or goes up at (x, y), fractions of the window. */
		virtual void touchDown(std::int32_t finger, float x, float y) = 0;
		virtual void touchMove(std::int32_t finger, float x, float y) = 0;
		virtual void touchUp(std::int32_t finger, float x, float y) = 0;
		/** Attaches an SDL virtual gamepad with a mapping of its own; returns its number, counted from 0 in attaching order. */
		virtual std::int32_t attachGamepad() = 0;
		/** `button` and `axis` are SDL's game-controller numbers (SDL_CONTROLLER_BUTTON_A...); an axis value is -1 to 1. */
		virtual void gamepadButton(std::int32_t pad, std::int32_t button, bool pressed) = 0;
		virtual void gamepadAxis(std::int32_t pad, std::int32_t axis, float value) = 0;

		/** Reads this frame back before it is presented; the test gets it under `name`. */
		virtual void capture(const std::string& name) = 0;
		/** A line for the test. */
		virtual void report(const std::string& line) = 0;
		/** Ends the run after this frame (the program shuts down as when its window closes). */
		virtual void quit() = 0;
	};

	class ProgramDriver
	{
	public:
		struct Options
		{
			/** After the program's name and "/no-vsync". */
			std::vector<std::string> arguments;
			/** Unix milliseconds the program reads as now; the wall clock when unset. */
			std::optional<std::int64_t> date;
			/** The run ends after this many frames when the test did not end it (the result says so). */
			std::int32_t maxFrames = 600;
			/** The child is killed after this long. */
			std::int32_t timeoutSeconds = 180;
			/**
				When set, called in the child once the program has made its audio device and before the
				root controller starts: the device it returns takes that one's place (a device that
				records what is played, for instance).
			*/
			std::function<std::unique_ptr<Vorn::IAudioDevice>()> audioDevice;
		};

		struct Result
		{
			bool exited = false;
			std::int32_t exitCode = -1;
			std::int32_t signal = 0;
			/** The frame limit ended the run. */
			bool hitFrameLimit = false;
			std::int32_t frames = 0;
			std::string out;
			std::string err;
			/** Lines the child reported, in order. */
			std::vector<std::string> reports;
			std::map<std::string, DriverImage> captures;
			/** One line per call of the fake "xdg-open": its arguments. */
			std::vector<std::string> opened;

			/**
				The validation layer's messages in the program's output (validationMessages() of
				BackgroundProgram.h): none in the OpenGL build, none in a clean Vulkan run.
			*/
			std::vector<std::string> validationMessages;

			/** Whether the program ended by itself with status 0 and the validation layer had nothing to say. */
			bool succeeded() const
			{
				return exited && exitCode == 0 && validationMessages.empty();
			}
			/** The run for a failure message: status, reports and the end of the log. */
			std::string describe() const;
		};

		/** Makes the child's working folder with the shipped content copied in. */
		ProgramDriver();
		explicit ProgramDriver(Options options);
		~ProgramDriver();
		ProgramDriver(const ProgramDriver&) = delete;
		ProgramDriver& operator=(const ProgramDriver&) = delete;

		/** The child's working folder: "Content", "Cache" and "Source" are looked up here. */
		const std::filesystem::path& workFolder() const noexcept
		{
			return _work;
		}

		/** Runs the program in a child, calling `everyFrame` at the start of each frame. */
		Result run(std::function<void(DriverContext&)> everyFrame);

	private:
		Options _options;
		std::filesystem::path _work;
	};

	/**
		Compares the colours of `captured` with `expected` (alpha is not compared): pixels whose
		channels differ by more than `tolerance`. Writes both as PNG files into the build's frames
		folder when they differ, named after `name`. Returns the count of differing pixels (all of
		them for images of different sizes).
	*/
	std::size_t CompareFrames(const DriverImage& captured, const DriverImage& expected, const std::string& name, std::uint8_t tolerance = 0);

	/**
		Records `captured` as this build's rendering of `name` and, in the Vulkan build, compares it
		with the OpenGL build's (which `make test` draws first): at most 2/255 apart per channel on
		all but 0.1 % of the pixels. Returns an empty text, or what failed.
	*/
	std::string CompareWithOtherBuild(const DriverImage& captured, const std::string& name);
}
