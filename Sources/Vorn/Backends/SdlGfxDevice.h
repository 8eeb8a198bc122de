#pragma once

#include "Vorn/Graphics/IGfxDevice.h"

#include <SDL.h>

#include <cstdint>

namespace Vorn::Backends
{
	/**
		The graphics device of windowed runs: one SDL window, its sizes, full screen and the monitors.
		What is drawn on the window (an OpenGL 3.3 core context by default, or the Vulkan device) is the
		configured backend's part, reached through RHI::WindowSurface (Graphics/RHI/RenderBackend.h).
		There is one window per process, so its handle is process-wide. Construction shuts nothing down
		on failure: ask isValid() before any rendering. Destruction shuts SDL down. Main thread only.
	*/
	class SdlGfxDevice final : public IGfxDevice
	{
	public:
		/**
			Platform display queries, with SDL's signatures. Tests put in their own to describe displays
			that no machine here has; every pointer must be set.
		*/
		struct DisplayQueries
		{
			int (*getNumVideoDisplays)();
			const char* (*getDisplayName)(int displayIndex);
			int (*getDisplayBounds)(int displayIndex, SDL_Rect* rect);
			int (*getDisplayDPI)(int displayIndex, float* diagonal, float* horizontal, float* vertical);
			int (*getNumDisplayModes)(int displayIndex);
			int (*getDisplayMode)(int displayIndex, int modeIndex, SDL_DisplayMode* mode);
			int (*getCurrentDisplayMode)(int displayIndex, SDL_DisplayMode* mode);
		};

		/** Replaces the display queries; null restores SDL's. The pointed-to table must outlive its use. */
		static void SetDisplayQueries(const DisplayQueries* queries) noexcept;

		/** Red, green and blue bits of an SDL pixel format, as video modes report them. */
		static void GetColorBits(std::uint32_t sdlPixelFormat, std::int32_t& red, std::int32_t& green, std::int32_t& blue) noexcept;

		/**
			Opens the window and its context. A width or height below 1 gives a desktop full-screen
			window; a coordinate of 0x7FFFFFFF leaves the position to the system. Failures are logged
			at the Fatal level and leave the device invalid.
		*/
		SdlGfxDevice(int width, int height, bool fullScreen, int x, int y, bool resizable, bool windowScaling,
			const GLContextInfo& contextInfo, const DisplayMode& displayMode);
		~SdlGfxDevice() override;

		/** True when the window exists and the backend made it drawable. Start-up must stop when this is false. */
		bool isValid() const noexcept
		{
			return _isValid;
		}

		void setSwapInterval(int interval) override;
		void setFullScreen(bool fullScreen, int width, int height) override;
		void setWindowPosition(int x, int y) override;
		void setWindowTitle(Haxel::Containers::StringView title) override;
		void setWindowIcon(Haxel::Containers::StringView path) override;
		void setResolution(int width, int height) override;
		Point windowPosition() const override;
		void flashWindow() const override;
		int windowMonitorIndex() const override;
		const VideoMode& currentVideoMode(std::uint32_t monitorIndex) const override;
		/** True when SDL applied the mode. */
		bool setVideoMode(std::uint32_t modeIndex) override;
		void updateMonitors() override;
		void setWindowSize(int width, int height) override;
		void setupGL() override;
		void update() override;

		/**
			For the run loop's window-resize handling: stores the event's size as the window size, the
			window's full-screen flag, and the drawable size (the event's size when the drawable reports
			no positive size).
		*/
		void onWindowSizeChanged(int width, int height);

		/** The window; null while no device has one. Event windows are compared with it. */
		static SDL_Window* windowHandle() noexcept
		{
			return _windowHandle;
		}

	private:
		bool initGraphics(bool windowScaling);
		bool initDevice(int x, int y, bool resizable);
		/** Reads back the window size, then the drawable size. */
		void readBackSizes();
		/** Reads back the drawable size; a dimension below 1 gives the stored window size. */
		void readDrawableSize();

		static SDL_Window* _windowHandle;

		bool _isValid = false;
		/** This device initialised SDL's video subsystem and shuts it down. */
		bool _ownsVideo = false;
	};
}
