/*
 * Runs the real program in a forked child and brings back what happened there as a Result. The
 * child redirects its output into files, hooks the clock, the date and the touch queries, and
 * starts the application with the game's root controller wrapped in a handler that adds the
 * driver's work to each frame. The hooks are free functions, so the handler, the hooks and the
 * test's context share one object through a global pointer that has to be set before the hooks are
 * installed. Parent and child talk through files in the "driver" folder: the parent waits or
 * kills, then rebuilds the result from them. The image comparisons at the end work on such frames
 * and leave pictures behind when they differ.
 */
#include "Support/ProgramDriver.h"

#include "Support/BackgroundProgram.h"
#include "Support/ProgramDriver/ScreenReadback.h"
#include "Support/TestSupport.h"
#include "Vorn/Graphics/PngTestSupport.h"

#include <Main/GameEventHandler.h>
#include <Shared/Base/DateTime.h>
#include <Vorn/Application.h>
#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/Backends/SdlInputManager.h>
#include <Vorn/Base/Clock.h>
#include <Vorn/IAppEventHandler.h>
#include <Vorn/Input/JoyMapping.h>
#include <Vorn/MainApplication.h>
#include <Vorn/ServiceLocator.h>

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace Testing
{
	namespace
	{
		/** The touch device the driver's fingers belong to. */
		constexpr SDL_TouchID DriverTouchId = 1;
		/** At most this far apart per channel, on at most this share of the pixels, from the OpenGL build's rendering. */
		constexpr int OtherBuildChannelTolerance = 2;
		constexpr double OtherBuildPixelShare = 0.001;

		// Where the child leaves its output, reports, frame count and captures for the parent.
		// Both sides get the path from here, so they cannot disagree on it.
		std::filesystem::path driverFolder(const std::filesystem::path& work)
		{
			return work / "driver";
		}

		// Layout: width and height as two 32-bit integers, then the raw pixels, all in the
		// machine's own byte order. A 640x480 image takes 8 + 640 * 480 * 4 = 1,228,808 bytes.
		// readImage() depends on exactly this layout.
		void writeImage(const std::filesystem::path& file, const DriverImage& image)
		{
			std::ofstream out(file, std::ios::binary | std::ios::trunc);
			const std::int32_t size[2] = {image.width, image.height};
			out.write(reinterpret_cast<const char*>(size), sizeof(size));
			out.write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size() * sizeof(std::uint32_t)));
		}

		/** What writeImage() wrote; empty when the file is missing or damaged. */
		DriverImage readImage(const std::filesystem::path& file)
		{
			std::ifstream in(file, std::ios::binary);
			std::int32_t size[2] = {};
			// The size is checked before the pixels are allocated, so a damaged header cannot ask
			// for an enormous buffer.
			if (!in.read(reinterpret_cast<char*>(size), sizeof(size)) || size[0] <= 0 || size[1] <= 0 || size[0] > 8192 || size[1] > 8192) {
				return {};
			}
			DriverImage image(size[0], size[1], 0);
			in.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size() * sizeof(std::uint32_t)));
			// A file cut short, as when the child died while writing, gives an empty image instead
			// of a partly black one.
			return (in.gcount() == std::streamsize(image.pixels.size() * sizeof(std::uint32_t)) ? image : DriverImage{});
		}

		void writePng(const DriverImage& image, const std::string& name)
		{
			const std::filesystem::path folder = ZELK2_FRAME_FOLDER;
			std::error_code error;
			std::filesystem::create_directories(folder, error);
			WriteFile((folder / (name + ".png")).string(), PngTesting::encodeRgba(image.width, image.height, image.pixels.data()));
		}

		// Looks at the three low bytes and leaves out alpha, which sits at shift 24. The bytes
		// become int before the subtraction so that the difference may be negative. Bytes 0x10 and
		// 0x12 are 2 apart: equal at tolerance 2, different at tolerance 1.
		bool channelsDiffer(std::uint32_t a, std::uint32_t b, int tolerance)
		{
			for (int shift = 0; shift < 24; shift += 8) {
				if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) {
					return true;
				}
			}
			return false;
		}

		/** The child's state: set up after the fork, read by the handler and the context. */
		struct ChildRun;
		// Stays null in the test process; runChild() sets it before it installs the hooks, which
		// dereference it without a check.
		ChildRun* child = nullptr;

		// Both the context handed to the test and the state behind the hooks. Key, text and touch
		// input waits in `pending` until pushPending(), while gamepad input goes straight to SDL's
		// virtual joystick.
		struct ChildRun final : DriverContext
		{
			std::function<void(DriverContext&)> everyFrame;
			std::function<std::unique_ptr<Vorn::IAudioDevice>()> audioDevice;
			std::filesystem::path folder;
			std::int32_t maxFrames = 0;
			// Starts at -1 because OnBeginFrame() counts up before anything else, which makes the
			// first frame 0. The number of frames begun is therefore this plus one, also when none
			// was.
			std::int32_t frameIndex = -1;
			GameEventHandler* game = nullptr;
			// The time the program sees, in ticks of the platform clock's frequency.
			std::uint64_t counter = 0;
			std::int64_t date = 0;
			std::vector<SDL_Event> pending;
			// Names asked for in the current frame. Where the screen can be read only after
			// presenting, OnPostRender() moves them to `captureNext`, and the next OnBeginFrame()
			// reads them.
			std::vector<std::string> captureNow;
			std::vector<std::string> captureNext;
			std::ofstream reports;
			bool quitRequested = false;
			bool hitFrameLimit = false;
			// A pad's index here is the number attachGamepad() returned for it; a failed attach
			// adds no entry.
			std::vector<SDL_Joystick*> pads;
			// The fingers now down, which driverFingerCount() and driverFinger() report in place
			// of SDL's own list.
			std::vector<SDL_Finger> fingers;

			std::int32_t frame() const override
			{
				return frameIndex;
			}
			GameEventHandler& root() override
			{
				return *game;
			}

			static std::uint32_t windowId()
			{
				return SDL_GetWindowID(Vorn::Backends::SdlGfxDevice::windowHandle());
			}

			// A pushed event does not pass through SDL's keyboard state, so SDL_GetKeyboardState()
			// does not show the key as held; the program learns of it from the event alone.
			void queueKey(std::uint32_t type, std::int32_t key)
			{
				SDL_Event event;
				SDL_zero(event);
				event.type = type;
				event.key.windowID = windowId();
				event.key.state = (type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED);
				event.key.keysym.sym = SDL_Keycode(key);
				// The scancode is looked up from the key code in the current keyboard layout, so
				// that code reading either field finds the same key.
				event.key.keysym.scancode = SDL_GetScancodeFromKey(SDL_Keycode(key));
				pending.push_back(event);
			}
			void pressKey(std::int32_t key) override
			{
				queueKey(SDL_KEYDOWN, key);
			}
			void releaseKey(std::int32_t key) override
			{
				queueKey(SDL_KEYUP, key);
			}
			void typeText(const std::string& utf8) override
			{
				SDL_Event event;
				SDL_zero(event);
				event.type = SDL_TEXTINPUT;
				event.text.windowID = windowId();
				// The copy stops one byte short of the buffer, and the zeroed event supplies the
				// terminator. Text beyond that size is dropped, so a long text needs several
				// calls.
				std::strncpy(event.text.text, utf8.c_str(), sizeof(event.text.text) - 1);
				pending.push_back(event);
			}
			void queueTouch(std::uint32_t type, std::int32_t finger, float x, float y)
			{
				SDL_Event event;
				SDL_zero(event);
				event.type = type;
				event.tfinger.windowID = windowId();
				event.tfinger.touchId = DriverTouchId;
				event.tfinger.fingerId = finger;
				event.tfinger.x = x;
				event.tfinger.y = y;
				event.tfinger.pressure = 1.0f;
				pending.push_back(event);
			}
			void touchDown(std::int32_t finger, float x, float y) override
			{
				queueTouch(SDL_FINGERDOWN, finger, x, y);
			}
			void touchMove(std::int32_t finger, float x, float y) override
			{
				queueTouch(SDL_FINGERMOTION, finger, x, y);
			}
			void touchUp(std::int32_t finger, float x, float y) override
			{
				queueTouch(SDL_FINGERUP, finger, x, y);
			}
			std::int32_t attachGamepad() override
			{
				SDL_VirtualJoystickDesc description;
				SDL_zero(description);
				description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
				description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
				description.naxes = SDL_CONTROLLER_AXIS_MAX;
				description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
				description.vendor_id = 0x1209;
				// Each pad gets a product number of its own (0x7A00, then 0x7A01). SDL puts that
				// number into the GUID, so each pad's mapping below is found under its own GUID.
				description.product_id = std::uint16_t(0x7A00 + pads.size());
				description.name = "Driver Pad";
				const int device = SDL_JoystickAttachVirtualEx(&description);
				// The -1 returned here can be passed on without harm: gamepadButton() and
				// gamepadAxis() ignore numbers outside `pads`.
				if (device < 0) {
					report(std::string("attachGamepad failed: ") + SDL_GetError());
					return -1;
				}
				// The game maps raw joysticks itself: tell it this one's layout before it connects (next frame).
				char guid[33];
				SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof(guid));
				// The raw buttons are laid out in the order of SDL's game-controller buttons, and
				// the axes likewise, so a test can pass SDL_CONTROLLER_ numbers as raw ones. "+a4"
				// and "+a5" use just the positive half of an axis: a trigger rests at 0 and is
				// fully pressed at 1.
				const std::string mapping = std::string(guid) +
					",Driver Pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,leftshoulder:b9,rightshoulder:b10,"
					"dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,";
				(void)Vorn::JoyMapping::AddMappingsFromStringInternal(Haxel::Containers::StringView(mapping.data(), mapping.size()), "ProgramDriver");
				// Kept open because the calls that set virtual buttons and axes take the opened
				// joystick, not its device index.
				pads.push_back(SDL_JoystickOpen(device));
				return std::int32_t(pads.size() - 1);
			}
			void gamepadButton(std::int32_t pad, std::int32_t button, bool pressed) override
			{
				if (pad >= 0 && std::size_t(pad) < pads.size()) {
					// This sets the virtual device's state; SDL turns it into events at its next
					// joystick update, so it does not go through `pending`.
					SDL_JoystickSetVirtualButton(pads[std::size_t(pad)], button, pressed ? SDL_PRESSED : SDL_RELEASED);
				}
			}
			void gamepadAxis(std::int32_t pad, std::int32_t axis, float value) override
			{
				if (pad >= 0 && std::size_t(pad) < pads.size()) {
					// Clamping comes first because a larger value would not fit in 16 bits. -1
					// becomes -32767, and 0.5 becomes 16384 (16383.5 rounded away from zero).
					const float clamped = std::clamp(value, -1.0f, 1.0f);
					SDL_JoystickSetVirtualAxis(pads[std::size_t(pad)], axis, Sint16(std::lround(clamped * 32767.0f)));
				}
			}
			void capture(const std::string& name) override
			{
				// Just notes the name; the frame is not drawn yet. The name becomes part of a file
				// name, and a name used again replaces the earlier picture.
				captureNow.push_back(name);
			}
			void report(const std::string& line) override
			{
				reports << line << '\n';
				// Flushed line by line so that the reports made before a crash or a kill still
				// reach the test.
				reports.flush();
			}
			void quit() override
			{
				// Sets a flag that OnPostRender() acts on, so the current frame is still drawn and
				// can still be captured.
				quitRequested = true;
			}

			// Reads the screen once per name. A failed read becomes a report line, and the list is
			// emptied either way so that nothing is tried twice.
			void readCaptures(std::vector<std::string>& names)
			{
				for (const std::string& name : names) {
					DriverImage image;
					if (Implementation::ReadScreen(image)) {
						writeImage(folder / ("capture-" + name), image);
					} else {
						report("capture failed: " + name);
					}
				}
				names.clear();
			}

			/** Pushes the queued events (the fingers SDL reports follow them) for the next frame's event pump. */
			void pushPending()
			{
				for (SDL_Event& event : pending) {
					// The finger list changes before the event is pushed, and the whole queue is
					// pushed at once. When the program handles the first event, the list already
					// shows the state after the last: a finger put down and lifted in the same
					// frame gives two events but a count of 0.
					if (event.type == SDL_FINGERDOWN || event.type == SDL_FINGERUP || event.type == SDL_FINGERMOTION) {
						auto found = std::find_if(fingers.begin(), fingers.end(), [&](const SDL_Finger& f) { return f.id == event.tfinger.fingerId; });
						if (event.type == SDL_FINGERUP) {
							if (found != fingers.end()) {
								fingers.erase(found);
							}
						} else {
							// A move of a finger that is not down adds it, just as a touch down
							// does; a second touch down of the same finger replaces its position.
							if (found == fingers.end()) {
								found = fingers.insert(fingers.end(), SDL_Finger{});
							}
							*found = SDL_Finger{event.tfinger.fingerId, event.tfinger.x, event.tfinger.y, 1.0f};
						}
					}
					SDL_PushEvent(&event);
				}
				pending.clear();
			}
		};

		// The time stands still within a frame: after start-up only OnPostRender() moves it on, so
		// code that measures a duration inside one frame gets 0.
		std::uint64_t driverCounter()
		{
			return child->counter;
		}

		std::int64_t driverDate()
		{
			return child->date;
		}

		// Any other touch device is reported as having no fingers, so a real touch screen does not
		// add to the test's input.
		int driverFingerCount(SDL_TouchID touchId)
		{
			return (touchId == DriverTouchId ? int(child->fingers.size()) : 0);
		}

		// The pointer leads into the `fingers` vector and holds only until pushPending() next
		// changes that list.
		SDL_Finger* driverFinger(SDL_TouchID touchId, int index)
		{
			return (touchId == DriverTouchId && index >= 0 && std::size_t(index) < child->fingers.size() ? &child->fingers[std::size_t(index)] : nullptr);
		}

		/** The game's root controller with the driver's work around each frame. */
		class DriverEventHandler final : public Vorn::IAppEventHandler
		{
		public:
			explicit DriverEventHandler(std::unique_ptr<Vorn::IAppEventHandler> game) : _game(std::move(game)) {}

			void OnPreInitialize(Vorn::AppConfiguration& config) override
			{
				_game->OnPreInitialize(config);
			}
			void OnInitialize() override
			{
				if (child->audioDevice) {
					Vorn::ServiceLocator::Get().RegisterAudioDevice(child->audioDevice());
				}
				_game->OnInitialize();
				// The first frame, like every other, starts 1/60 s after the one before.
				const std::uint64_t frequency = Vorn::Clock::Get().GetFrequency();
				child->counter = frequency + frequency / 60;
			}
			void OnBeginFrame() override
			{
				child->frameIndex++;
				// Read after the previous frame was presented and before this one draws anything.
				child->readCaptures(child->captureNext);
				// Called before the game's own OnBeginFrame(), so what the test changes through
				// root() counts in this frame. Input it queues is pushed in OnPostRender() and
				// acts one frame later.
				if (child->everyFrame) {
					child->everyFrame(*child);
				}
				_game->OnBeginFrame();
			}
			void OnEndFrame() override
			{
				_game->OnEndFrame();
			}
			void OnDrawViewport(Vorn::Viewport& viewport) override
			{
				_game->OnDrawViewport(viewport);
			}
			void OnPostRender() override
			{
				_game->OnPostRender();
				// Comes after the game's OnPostRender(), so that whatever the game draws there is
				// in the picture.
				if (Implementation::ScreenReadsBeforePresent()) {
					child->readCaptures(child->captureNow);
				} else {
					child->captureNext.insert(child->captureNext.end(), child->captureNow.begin(), child->captureNow.end());
					child->captureNow.clear();
				}
				child->pushPending();
				// Every frame lasts exactly 1/60 s.
				const std::uint64_t frequency = Vorn::Clock::Get().GetFrequency();
				// Computed from the frame number, multiplying before dividing, so that rounding
				// errors do not add up. At a frequency of 1,000,000,000 the frame after frame 0
				// sees 1,033,333,333 and the one after frame 1 sees 1,050,000,000. The + 2 carries
				// on from the value set in OnInitialize().
				child->counter = frequency + std::uint64_t(child->frameIndex + 2) * frequency / 60;
				// With maxFrames at 600 this holds in frame 599, the 600th. A quit() made in that
				// same frame still leaves the limit flag set.
				if (child->frameIndex + 1 >= child->maxFrames) {
					child->hitFrameLimit = true;
					child->quitRequested = true;
				}
				// A capture of the last frame needs one more frame where the screen is read after presenting.
				if (child->quitRequested && child->captureNext.empty()) {
					Vorn::GetApplication().Quit();
				}
			}
			void OnResizeWindow(int width, int height) override
			{
				_game->OnResizeWindow(width, height);
			}
			void OnShutdown() override
			{
				_game->OnShutdown();
			}
			void OnSuspend() override
			{
				_game->OnSuspend();
			}
			void OnResume() override
			{
				_game->OnResume();
			}

			// The cast holds because createDriverHandler() wraps what GameEventHandler::Create()
			// made; a handler of another type must not be put in here.
			GameEventHandler* game() const
			{
				return static_cast<GameEventHandler*>(_game.get());
			}

		private:
			std::unique_ptr<Vorn::IAppEventHandler> _game;
		};

		std::unique_ptr<Vorn::IAppEventHandler> createDriverHandler()
		{
			auto handler = std::make_unique<DriverEventHandler>(GameEventHandler::Create());
			Vorn::IAppEventHandler::RecordOverrides(*handler);
			// Borrowed, since the returned handler owns the game. It has to be set before the
			// first frame because root() dereferences it.
			child->game = handler->game();
			return handler;
		}

		/** The child's part: never returns. */
		[[noreturn]] void runChild(const std::filesystem::path& work, const ProgramDriver::Options& options, std::function<void(DriverContext&)> everyFrame)
		{
			const std::filesystem::path folder = driverFolder(work);
			// Redirecting the descriptors themselves also catches what libraries print. The files
			// are truncated, so a second run() starts with empty logs.
			const int out = ::open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			const int err = ::open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			::dup2(out, STDOUT_FILENO);
			::dup2(err, STDERR_FILENO);
			::close(out);
			::close(err);
			// The program finds "Content", "Cache" and "Source" relative to the current folder, so
			// there is no point in going on without it. _exit() skips the exit handlers inherited
			// from the test process.
			if (::chdir(work.c_str()) != 0) {
				::_exit(126);
			}
			// Keeps settings and saves away from the real user's folders. The folder lives as long
			// as the ProgramDriver, so a second run() finds what the first one saved.
			const std::string home = (work / "home").string();
			::setenv("HOME", home.c_str(), 1);
			::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
			::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
			// The driver's "bin" goes first so that its "xdg-open" is found before a real one; the
			// rest stays reachable.
			const char* path = std::getenv("PATH");
			::setenv("PATH", ((work / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
			// Without a display, SDL is left to choose its video driver itself.
			if (std::getenv("DISPLAY") != nullptr) {
				::setenv("SDL_VIDEODRIVER", "x11", 1);
			}
			// Windows of other tests on the same X server may hold the focus: SDL would drop the gamepad's events.
			::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);

			// Static, so that it outlives every use by the hooks; the process ends with _exit(),
			// which does not destroy it.
			static ChildRun run;
			child = &run;
			run.everyFrame = std::move(everyFrame);
			run.audioDevice = options.audioDevice;
			run.folder = folder;
			run.maxFrames = options.maxFrames;
			run.reports.open(folder / "reports.txt", std::ios::trunc);
			// Set before the clock is switched over, so the program's time begins at one second
			// and not at 0.
			run.counter = Vorn::Clock::Get().GetFrequency();
			Vorn::Clock::SetCounterSource(&driverCounter);
			if (options.date.has_value()) {
				run.date = *options.date;
				Haxel::DateTime::SetNowSource(&driverDate);
			}
			Vorn::Backends::SdlInputManager::SetTouchQueries(&driverFingerCount, &driverFinger);

			// `argv` points into these strings, so the vector must stay unchanged and alive until
			// Run() returns. The closing null is not counted: with one extra argument argc is 3
			// and argv has 4 entries.
			std::vector<std::string> arguments = {"zelk2", "/no-vsync"};
			arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
			std::vector<char*> argv;
			for (std::string& argument : arguments) {
				argv.push_back(argument.data());
			}
			argv.push_back(nullptr);

			Vorn::MainApplication& application = Vorn::GetMainApplication();
			application.Init(&createDriverHandler, int(arguments.size()), argv.data());
			const int status = application.Run();
			{
				// Written once the run loop has returned, as "600 1" for a run ended by a limit of
				// 600. The block closes the file here because _exit() would not flush it.
				std::ofstream frames(folder / "frames.txt", std::ios::trunc);
				frames << (run.frameIndex + 1) << ' ' << (run.hitFrameLimit ? 1 : 0) << '\n';
			}
			run.reports.close();
			// _exit() does not write out stdio's buffers, so the end of the log would be lost
			// without this.
			std::fflush(stdout);
			std::fflush(stderr);
			::_exit(status);
		}

		// A missing file gives an empty list, which is normal for opened.txt: it appears only once
		// "xdg-open" is called.
		std::vector<std::string> readLines(const std::filesystem::path& file)
		{
			std::vector<std::string> lines;
			std::ifstream in(file);
			std::string line;
			while (std::getline(in, line)) {
				lines.push_back(line);
			}
			return lines;
		}
	}

	void DriverImage::fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour)
	{
		for (std::int32_t y = std::max(y0, 0); y < y1 && y < height; y++) {
			for (std::int32_t x = std::max(x0, 0); x < x1 && x < width; x++) {
				pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
			}
		}
	}

	DriverImage DriverImage::crop(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const
	{
		// The position is clamped first because the room left for the size depends on it. From an
		// image 100 wide, x = 90 and w = 20 give a part 10 wide; a part wholly past the right edge
		// has width 0.
		x = std::clamp(x, 0, width);
		y = std::clamp(y, 0, height);
		w = std::clamp(w, 0, width - x);
		h = std::clamp(h, 0, height - y);
		DriverImage part(w, h, 0);
		for (std::int32_t row = 0; row < h; row++) {
			for (std::int32_t column = 0; column < w; column++) {
				part.pixels[std::size_t(row) * std::size_t(w) + std::size_t(column)] = at(x + column, y + row);
			}
		}
		return part;
	}

	std::string ProgramDriver::Result::describe() const
	{
		std::ostringstream text;
		text << (exited ? "exited with " + std::to_string(exitCode) : "killed by signal " + std::to_string(signal)) << " after " << frames << " frames"
			 << (hitFrameLimit ? " (frame limit)" : "") << "\n";
		for (const std::string& line : reports) {
			text << "report: " << line << "\n";
		}
		for (const std::string& line : validationMessages) {
			text << "validation: " << line << "\n";
		}
		// Keeps the last 6000 bytes, since the cause of a failure is usually at the end of a log.
		auto tail = [](const std::string& log) {
			return (log.size() > 6000 ? log.substr(log.size() - 6000) : log);
		};
		text << "--- stdout\n" << tail(out) << "--- stderr\n" << tail(err);
		return text.str();
	}

	ProgramDriver::ProgramDriver() : ProgramDriver(Options{}) {}

	ProgramDriver::ProgramDriver(Options options) : _options(std::move(options))
	{
		// mkdtemp() writes the unique name into this array, so it cannot be a constant. Each
		// driver gets its own folder, and tests running at once do not meet.
		char pattern[] = "/tmp/zelk2-driver-XXXXXX";
		const char* made = ::mkdtemp(pattern);
		_work = (made != nullptr ? std::filesystem::path(made) : std::filesystem::temp_directory_path() / "zelk2-driver");
		for (const char* name : {"driver", "bin", "home/config", "home/data", "Cache", "Source"}) {
			std::filesystem::create_directories(_work / name);
		}
		// A copy, so that a test may add content of its own without touching the committed files.
		std::filesystem::copy(ZELK2_CONTENT_DIR, _work / "Content", std::filesystem::copy_options::recursive);
		const std::filesystem::path opener = _work / "bin" / "xdg-open";
		// The script appends its arguments, joined by spaces, as one line per call; run() reads
		// them back into `opened`.
		WriteFile(opener.string(), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + (_work / "driver" / "opened.txt").string() + "\"\n");
		// The owner's execute bit is what lets the program start the script through PATH.
		std::filesystem::permissions(opener, std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
	}

	ProgramDriver::~ProgramDriver()
	{
		// Taking an error code keeps a failed removal from throwing out of the destructor.
		std::error_code error;
		std::filesystem::remove_all(_work, error);
	}

	ProgramDriver::Result ProgramDriver::run(std::function<void(DriverContext&)> everyFrame)
	{
		// Text still buffered at the fork would be copied into the child, which would later write
		// it into its own out.txt.
		std::fflush(stdout);
		std::fflush(stderr);
		const pid_t pid = ::fork();
		if (pid == 0) {
			runChild(_work, _options, std::move(everyFrame));
		}
		Result result;
		if (pid < 0) {
			result.err = std::string("fork failed: ") + std::strerror(errno);
			return result;
		}
		int status = 0;
		pid_t reaped = 0;
		// Checks every 20 ms, so 180 s allow 9000 checks. poll() without descriptors serves as the
		// sleep. The count covers the sleeps, not measured time, so the true limit is slightly
		// longer.
		for (std::int32_t waited = 0; waited < _options.timeoutSeconds * 1000; waited += 20) {
			reaped = ::waitpid(pid, &status, WNOHANG);
			if (reaped == pid) {
				break;
			}
			::poll(nullptr, 0, 20);
		}
		// A killed child must still be waited for, or it would remain as a zombie and its status
		// would be unknown. `reaped` is left as it was, so the log below can say that the run was
		// killed.
		if (reaped != pid) {
			::kill(pid, SIGKILL);
			status = Implementation::WaitForExit(pid);
		}
		int exitCode = -1, signal = 0;
		Implementation::DecodeExitStatus(status, result.exited, exitCode, signal);
		result.exitCode = exitCode;
		result.signal = signal;

		const std::filesystem::path folder = driverFolder(_work);
		result.out = ReadFile((folder / "out.txt").string());
		result.err = ReadFile((folder / "err.txt").string());
		if (reaped != pid) {
			result.err += "\n[killed: did not end in time]\n";
		}
		// The line break keeps the last line of one log from running into the first line of the
		// other.
		result.validationMessages = validationMessages(result.out + "\n" + result.err);
		result.reports = readLines(folder / "reports.txt");
		result.opened = readLines(folder / "opened.txt");
		{
			std::ifstream frames(folder / "frames.txt");
			std::int32_t limit = 0;
			// Without the file, as after a crash in a first run, both numbers stay 0.
			frames >> result.frames >> limit;
			result.hitFrameLimit = (limit != 0);
		}
		for (const auto& entry : std::filesystem::directory_iterator(folder)) {
			const std::string name = entry.path().filename().string();
			if (name.rfind("capture-", 0) == 0) {
				// "capture-" has 8 characters, so "capture-title" comes back as "title". A damaged
				// file still gets an entry, holding an empty image.
				result.captures[name.substr(8)] = readImage(entry.path());
			}
		}
		return result;
	}

	std::size_t CompareFrames(const DriverImage& captured, const DriverImage& expected, const std::string& name, std::uint8_t tolerance)
	{
		std::size_t differing = 0;
		if (captured.width != expected.width || captured.height != expected.height) {
			// The larger count is taken so that a missing capture cannot pass as equal: an empty
			// image against a 20x10 one gives 200.
			differing = std::max(captured.pixels.size(), expected.pixels.size());
		} else {
			for (std::size_t i = 0; i < captured.pixels.size(); i++) {
				differing += (channelsDiffer(captured.pixels[i], expected.pixels[i], tolerance) ? 1 : 0);
			}
		}
		if (differing != 0) {
			writePng(captured, name);
			writePng(expected, name + ".expected");
		}
		return differing;
	}

	std::string CompareWithOtherBuild(const DriverImage& captured, const std::string& name)
	{
		const std::string renderer = ZELK2_SCENE_RENDERER;
		const std::filesystem::path root = ZELK2_SCENE_RENDERINGS;
		std::error_code error;
		std::filesystem::create_directories(root / renderer, error);
		// Stored before any comparison, because the GL build's run has to leave the picture that
		// the other build reads later.
		writeImage(root / renderer / ("program-" + name), captured);
		if (renderer == "GL") {
			return {};
		}
		const DriverImage reference = readImage(root / "GL" / ("program-" + name));
		if (reference.pixels.empty()) {
			return "No rendering of \"" + name + "\" by the GL build in " + (root / "GL").string() + ": run its tests first (make test does)";
		}
		if (reference.width != captured.width || reference.height != captured.height) {
			return "\"" + name + "\" is " + std::to_string(captured.width) + "x" + std::to_string(captured.height) + ", the GL build's " +
				std::to_string(reference.width) + "x" + std::to_string(reference.height);
		}
		std::size_t differing = 0;
		for (std::size_t i = 0; i < captured.pixels.size(); i++) {
			differing += (channelsDiffer(captured.pixels[i], reference.pixels[i], OtherBuildChannelTolerance) ? 1 : 0);
		}
		// Of the 307,200 pixels of a 640x480 frame, 307 may differ; 308 exceed the share of 307.2
		// and fail.
		if (double(differing) > OtherBuildPixelShare * double(captured.pixels.size())) {
			writePng(captured, name + "." + renderer);
			writePng(reference, name + ".GL");
			return std::to_string(differing) + " pixels of \"" + name + "\" differ from the GL build's by more than " +
				std::to_string(OtherBuildChannelTolerance);
		}
		return {};
	}
}
