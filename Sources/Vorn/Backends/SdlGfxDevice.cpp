/*
 * Opens and runs the program's single SDL window and keeps a list of monitors with their video
 * modes. Construction goes in two steps: initGraphics() starts SDL's video subsystem, lists the
 * monitors and sets the surface attributes, then initDevice() creates the window and its drawable
 * surface. Later size changes, asked for here or reported by the run loop, end in stored window
 * and drawable sizes, and most are passed on to RHI::WindowSurface. The window handle and the
 * display query table are shared by the whole process.
 */
#include "Vorn/Backends/SdlGfxDevice.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Graphics/ITextureLoader.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"

#include <algorithm>
#include <memory>

namespace Vorn::Backends
{
	namespace
	{
		/** A window coordinate the configuration leaves undefined. */
		constexpr int UndefinedPosition = 0x7FFFFFFF;

		// The entries are positional and follow the field order of DisplayQueries. Every field has
		// a different signature, so a swapped pair does not compile.
		const SdlGfxDevice::DisplayQueries SdlDisplayQueries = {
			&SDL_GetNumVideoDisplays, &SDL_GetDisplayName, &SDL_GetDisplayBounds, &SDL_GetDisplayDPI,
			&SDL_GetNumDisplayModes, &SDL_GetDisplayMode, &SDL_GetCurrentDisplayMode,
		};

		// Never null, so it is used without a check. The constructor already reads displays
		// through it, so a replacement table has to be set before the device is created to affect
		// the first listing.
		const SdlGfxDevice::DisplayQueries* displayQueries = &SdlDisplayQueries;

		void fillVideoMode(IGfxDevice::VideoMode& target, const SDL_DisplayMode& mode) noexcept
		{
			target.width = mode.w;
			target.height = mode.h;
			target.refreshRate = float(mode.refresh_rate);
			SdlGfxDevice::GetColorBits(mode.format, target.redBits, target.greenBits, target.blueBits);
		}
	}

	SDL_Window* SdlGfxDevice::_windowHandle = nullptr;

	void SdlGfxDevice::SetDisplayQueries(const DisplayQueries* queries) noexcept
	{
		displayQueries = (queries != nullptr ? queries : &SdlDisplayQueries);
	}

	void SdlGfxDevice::GetColorBits(std::uint32_t sdlPixelFormat, std::int32_t& red, std::int32_t& green, std::int32_t& blue) noexcept
	{
		switch (sdlPixelFormat) {
			case SDL_PIXELFORMAT_RGB332:
				red = 3, green = 3, blue = 2;
				break;
			case SDL_PIXELFORMAT_XRGB4444:
			case SDL_PIXELFORMAT_ARGB4444:
			case SDL_PIXELFORMAT_RGBA4444:
			case SDL_PIXELFORMAT_ABGR4444:
			case SDL_PIXELFORMAT_BGRA4444:
				red = 4, green = 4, blue = 4;
				break;
			case SDL_PIXELFORMAT_XRGB1555:
			case SDL_PIXELFORMAT_ARGB1555:
			case SDL_PIXELFORMAT_RGBA5551:
			case SDL_PIXELFORMAT_XBGR1555:
			case SDL_PIXELFORMAT_ABGR1555:
			case SDL_PIXELFORMAT_BGRA5551:
				red = 5, green = 5, blue = 5;
				break;
			case SDL_PIXELFORMAT_RGB565:
			case SDL_PIXELFORMAT_BGR565:
				red = 5, green = 6, blue = 5;
				break;
			case SDL_PIXELFORMAT_ARGB2101010:
				red = 10, green = 10, blue = 10;
				break;
			// Takes the 24-bit and 32-bit formats with 8 bits per colour, and also any format not
			// listed above, the zero of an unfilled mode included.
			default:
				red = 8, green = 8, blue = 8;
				break;
		}
	}

	SdlGfxDevice::SdlGfxDevice(int width, int height, bool fullScreen, int x, int y, bool resizable, bool windowScaling,
		const GLContextInfo& contextInfo, const DisplayMode& displayMode)
		: IGfxDevice(width, height, fullScreen, contextInfo, displayMode)
	{
		if (_windowHandle != nullptr) {
			// The handles are process-wide: a second window would take them from the first.
			LOGF("A window exists already; only one graphics device can exist at a time");
			return;
		}
		// A failed first step skips the second; _isValid then keeps its false.
		if (initGraphics(windowScaling)) {
			_isValid = initDevice(x, y, resizable);
		}
	}

	SdlGfxDevice::~SdlGfxDevice()
	{
		// False for a device that was refused because a window existed, or whose video start
		// failed. Going on would destroy the window and shut down SDL under the device that does
		// own them.
		if (!_ownsVideo) {
			return;
		}
		// The surface goes before the window it was made for. This also runs when window creation
		// failed and no surface was ever created.
		RHI::WindowSurface::Destroy();
		if (_windowHandle != nullptr) {
			SDL_DestroyWindow(_windowHandle);
		}
		_windowHandle = nullptr;
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		// Ends every SDL subsystem, joysticks included, which is why the input manager's
		// destructor asks SDL whether they are still running.
		SDL_Quit();
	}

	bool SdlGfxDevice::initGraphics(bool windowScaling)
	{
		// Both hints come before the subsystem starts, because SDL reads them while initialising
		// video.
		SDL_SetHint("SDL_APP_NAME", "Zelk² Solvane");
		if (windowScaling) {
			SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "1");
		}
		if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
			LOGF("SDL_InitSubSystem(SDL_INIT_VIDEO) failed: {}", SDL_GetError());
			return false;
		}
		// Set as soon as the subsystem runs, so that the destructor shuts it down even if a later
		// step fails.
		_ownsVideo = true;
		updateMonitors();
		// Has to come before initDevice(): SDL applies OpenGL attributes when a window is created,
		// not to one that exists.
		RHI::WindowSurface::SetAttributes(_glContextInfo, _displayMode);
		return true;
	}

	bool SdlGfxDevice::initDevice(int x, int y, bool resizable)
	{
		std::uint32_t flags;
		if (_width >= 1 && _height >= 1) {
			// With high DPI allowed, the drawable can have more pixels than the window has units:
			// a 1280x720 window at scale 2 can have a 2560x1440 drawable. That is why the two
			// sizes are stored apart.
			flags = RHI::WindowSurface::GetWindowFlags() | SDL_WINDOW_ALLOW_HIGHDPI;
			if (_isFullScreen) {
				flags |= SDL_WINDOW_FULLSCREEN;
			}
		} else {
			_isFullScreen = true;
			flags = SDL_WINDOW_FULLSCREEN_DESKTOP | RHI::WindowSurface::GetWindowFlags() | SDL_WINDOW_ALLOW_HIGHDPI;
		}

		// The title is set afterwards by the application.
		_windowHandle = SDL_CreateWindow("", x == UndefinedPosition ? int(SDL_WINDOWPOS_UNDEFINED) : x,
			y == UndefinedPosition ? int(SDL_WINDOWPOS_UNDEFINED) : y, _width, _height, flags);
		if (_windowHandle == nullptr) {
			LOGF("SDL_CreateWindow failed: {}", SDL_GetError());
			return false;
		}

		SDL_SetWindowResizable(_windowHandle, resizable ? SDL_TRUE : SDL_FALSE);
		// The fields still hold the requested size here, so this picks out the desktop full-screen
		// case, where the real size is known only once the window exists.
		if (_width < 1 || _height < 1) {
			SDL_GetWindowSize(_windowHandle, &_width, &_height);
		}
		readDrawableSize();
		// If this fails the window stays open but the device is invalid; the destructor closes the
		// window.
		return RHI::WindowSurface::Create(_windowHandle, _drawableWidth, _drawableHeight, _glContextInfo, _displayMode.hasVSync);
	}

	void SdlGfxDevice::readBackSizes()
	{
		// The window size is read first because readDrawableSize() falls back on it.
		SDL_GetWindowSize(_windowHandle, &_width, &_height);
		readDrawableSize();
		RHI::WindowSurface::OnDrawableSizeChanged(_drawableWidth, _drawableHeight);
	}

	void SdlGfxDevice::readDrawableSize()
	{
		RHI::WindowSurface::GetDrawableSize(_windowHandle, _drawableWidth, _drawableHeight);
		// One bad dimension replaces both, so the pair stays consistent: a drawable of 0x600 in an
		// 800x600 window is stored as 800x600, not as a mix of two sources.
		if (_drawableWidth < 1 || _drawableHeight < 1) {
			_drawableWidth = _width;
			_drawableHeight = _height;
		}
	}

	void SdlGfxDevice::setSwapInterval(int interval)
	{
		RHI::WindowSurface::SetSwapInterval(interval);
	}

	void SdlGfxDevice::setupGL()
	{
		RHI::WindowSurface::SetupRenderState();
	}

	void SdlGfxDevice::update()
	{
		RHI::WindowSurface::Present(_windowHandle);
	}

	void SdlGfxDevice::setFullScreen(bool fullScreen, int width, int height)
	{
		_isFullScreen = fullScreen;
		if (!fullScreen) {
			// Full screen is left before the size is set, so that the size applies to the ordinary
			// window. Without a positive size the window keeps what SDL restores.
			SDL_SetWindowFullscreen(_windowHandle, 0);
			if (width > 0 && height > 0) {
				_width = width;
				_height = height;
				SDL_SetWindowSize(_windowHandle, width, height);
			}
		} else if (width < 1 || height < 1) {
			SDL_SetWindowFullscreen(_windowHandle, SDL_WINDOW_FULLSCREEN_DESKTOP);
		} else {
			_width = width;
			_height = height;
			SDL_SetWindowFullscreen(_windowHandle, SDL_WINDOW_FULLSCREEN);
			SDL_SetWindowSize(_windowHandle, width, height);
		}
		// SDL may settle on another size than the one asked for; what it reports replaces the
		// values stored above and goes on to the surface.
		readBackSizes();
	}

	void SdlGfxDevice::setWindowPosition(int x, int y)
	{
		SDL_SetWindowPosition(_windowHandle, x, y);
	}

	void SdlGfxDevice::setWindowTitle(Haxel::Containers::StringView title)
	{
		// SDL wants zero-terminated text, and a view may cover only part of a longer one. The null
		// check gives SDL an empty title instead of a null pointer.
		const Haxel::Containers::String text(title);
		SDL_SetWindowTitle(_windowHandle, text.data() != nullptr ? text.data() : "");
	}

	void SdlGfxDevice::setWindowIcon(Haxel::Containers::StringView path)
	{
		std::unique_ptr<ITextureLoader> loader = ITextureLoader::createLoader(Haxel::IO::FileSystem::OpenRead(path, 8192), path);
		if (!loader->HasLoaded()) {
			LOGE("Cannot use \"{}\" as the window icon", path);
			return;
		}

		const std::int32_t width = loader->GetWidth();
		const std::int32_t height = loader->GetHeight();
		const std::uint8_t* pixels = loader->GetPixels();
		// SDL has no grey formats: one-byte pixels are grey and two-byte ones grey and alpha, spread
		// over the four-byte layout.
		std::unique_ptr<std::uint8_t[]> expanded;
		int depth, pitch;
		std::uint32_t format;
		const std::int32_t pixelFormat = std::int32_t(loader->GetPixelFormat());
		switch (pixelFormat) {
			case 3: case 5: case 8: case 10: case 15: case 19: case 20: case 25: case 28: case 30:
				// Three bytes per pixel with no padding between rows, so a 32-pixel row is 96
				// bytes.
				depth = 24, pitch = width * 3, format = SDL_PIXELFORMAT_RGB24;
				break;
			case 1: case 23:
			case 2: case 24: {
				const std::size_t stride = (pixelFormat == 1 || pixelFormat == 23 ? 1 : 2);
				const std::size_t count = std::size_t(width) * std::size_t(height);
				expanded.reset(new std::uint8_t[count * 4]);
				// A two-byte pixel of grey 200 and alpha 50 becomes 200, 200, 200, 50; a one-byte
				// pixel of 200 becomes 200, 200, 200, 255, which is opaque.
				for (std::size_t i = 0; i < count; i++) {
					const std::uint8_t grey = pixels[i * stride];
					expanded[i * 4] = grey;
					expanded[i * 4 + 1] = grey;
					expanded[i * 4 + 2] = grey;
					expanded[i * 4 + 3] = (stride == 2 ? pixels[i * stride + 1] : 255);
				}
				pixels = expanded.get();
				depth = 32, pitch = width * 4, format = SDL_PIXELFORMAT_ABGR8888;
				break;
			}
			default:
				depth = 32, pitch = width * 4, format = SDL_PIXELFORMAT_ABGR8888;
				break;
		}

		// The surface refers to the pixels without copying them, so the loader and the expanded
		// buffer must both live until the icon is set. SDL takes a non-const pointer, hence the
		// cast.
		SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels), width, height, depth, pitch, format);
		if (surface == nullptr) {
			LOGE("Cannot use \"{}\" as the window icon: {}", path, SDL_GetError());
			return;
		}
		SDL_SetWindowIcon(_windowHandle, surface);
		// SDL keeps its own copy of the icon, so the surface can go. Freeing it leaves the pixels
		// alone, as they belong to the loader or the expanded buffer.
		SDL_FreeSurface(surface);
	}

	void SdlGfxDevice::setResolution(int width, int height)
	{
		// Full-screen sizes are changed through setFullScreen() only; here such a call does
		// nothing.
		if (width == 0 || height == 0 || (width == _width && height == _height) || _isFullScreen) {
			return;
		}
		SDL_SetWindowSize(_windowHandle, width, height);
		readBackSizes();
	}

	IGfxDevice::Point SdlGfxDevice::windowPosition() const
	{
		Point position;
		SDL_GetWindowPosition(_windowHandle, &position.x, &position.y);
		return position;
	}

	void SdlGfxDevice::flashWindow() const
	{
		SDL_FlashWindow(_windowHandle, SDL_FLASH_UNTIL_FOCUSED);
	}

	int SdlGfxDevice::windowMonitorIndex() const
	{
		if (_windowHandle == nullptr) {
			return 0;
		}
		const int index = SDL_GetWindowDisplayIndex(_windowHandle);
		return (index < 0 ? 0 : index);
	}

	const IGfxDevice::VideoMode& SdlGfxDevice::currentVideoMode(std::uint32_t monitorIndex) const
	{
		// The result is one shared member: the next call overwrites it, whichever monitor it asks
		// about. When the query fails, the answer of the last successful call stays.
		SDL_DisplayMode mode = {};
		const int display = (monitorIndex < _numMonitors ? int(monitorIndex) : 0);
		if (displayQueries->getCurrentDisplayMode(display, &mode) == 0) {
			fillVideoMode(_currentVideoMode, mode);
		}
		return _currentVideoMode;
	}

	bool SdlGfxDevice::setVideoMode(std::uint32_t modeIndex)
	{
		int display = (_windowHandle != nullptr ? SDL_GetWindowDisplayIndex(_windowHandle) : 0);
		if (display < 0 || std::uint32_t(display) >= _numMonitors) {
			display = 0;
		}
		// The index counts within the list updateMonitors() stored for this display, so it is
		// checked against that list's clamped length.
		if (modeIndex >= std::uint32_t(_monitors[display].numVideoModes)) {
			return false;
		}
		SDL_DisplayMode mode = {};
		// Asks again for the full SDL mode, because the stored VideoMode keeps only colour bits
		// and not the pixel format SDL needs.
		if (displayQueries->getDisplayMode(display, int(modeIndex), &mode) != 0) {
			return false;
		}
		// SDL uses this mode while the window is in real full screen; a desktop full-screen or
		// ordinary window does not take its size from it.
		return SDL_SetWindowDisplayMode(_windowHandle, &mode) == 0;
	}

	void SdlGfxDevice::updateMonitors()
	{
		const int count = displayQueries->getNumVideoDisplays();
		// No displays or an error: the earlier list stays as it was.
		if (count < 1) {
			return;
		}
		_numMonitors = std::min(std::uint32_t(count), MaxMonitors);

		for (std::uint32_t i = 0; i < _numMonitors; i++) {
			Monitor& monitor = _monitors[i];
			monitor.name = displayQueries->getDisplayName(int(i));
			HX_DEBUG_ASSERT(_monitors[i].name != nullptr);

			SDL_Rect bounds = {};
			displayQueries->getDisplayBounds(int(i), &bounds);
			monitor.position = Point{bounds.x, bounds.y};

			// A display that reports no DPI counts as unscaled.
			float diagonal = 96.0f, horizontal = 96.0f, vertical = 96.0f;
			if (displayQueries->getDisplayDPI(int(i), &diagonal, &horizontal, &vertical) != 0) {
				// Restores the defaults in case the failed query wrote some of the values.
				horizontal = vertical = 96.0f;
			}
			// 96 DPI counts as scale 1, so 144 DPI gives 1.5.
			monitor.scaleX = horizontal / 96.0f;
			monitor.scaleY = vertical / 96.0f;

			const int modes = displayQueries->getNumDisplayModes(int(i));
			// A negative count, SDL's error answer, becomes 0, and modes beyond the fixed array
			// are left out.
			monitor.numVideoModes = std::clamp(modes, 0, MaxVideoModes);
			for (std::int32_t j = 0; j < monitor.numVideoModes; j++) {
				SDL_DisplayMode mode = {};
				displayQueries->getDisplayMode(int(i), j, &mode);
				fillVideoMode(monitor.videoModes[j], mode);
			}
		}
	}

	void SdlGfxDevice::setWindowSize(int width, int height)
	{
		// Nothing is read back here, so the drawable size stays as it is until
		// onWindowSizeChanged() or another read-back.
		_width = width;
		_height = height;
		SDL_SetWindowSize(_windowHandle, width, height);
	}

	void SdlGfxDevice::onWindowSizeChanged(int width, int height)
	{
		_width = width;
		_height = height;
		// SDL's desktop full-screen flag contains the SDL_WINDOW_FULLSCREEN bit, so this test is
		// true for both kinds of full screen.
		_isFullScreen = (_windowHandle != nullptr && (SDL_GetWindowFlags(_windowHandle) & SDL_WINDOW_FULLSCREEN) != 0);
		readDrawableSize();
		RHI::WindowSurface::OnDrawableSizeChanged(_drawableWidth, _drawableHeight);
	}
}
