#pragma once

#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Vorn
{
	/**
		The engine's window and presentation device: window and drawable sizes, the full-screen state,
		the requested context and framebuffer properties, and what is known of the monitors and their
		video modes. The application owns exactly one: the SDL device in windowed runs, the headless
		one for the dedicated server. Main thread only.

		The slot order of the virtual operations is fixed.
	*/
	class IGfxDevice
	{
	public:
		/** The rendering context that was asked for (not necessarily what was obtained). */
		struct GLContextInfo
		{
			std::int32_t majorVersion = 0;
			std::int32_t minorVersion = 0;
			bool coreProfile = false;
			bool forwardCompatible = false;
			bool debugContext = false;
		};

		/** The framebuffer that was asked for; eight bytes. */
		struct DisplayMode
		{
			std::uint8_t redBits = 0;
			std::uint8_t greenBits = 0;
			std::uint8_t blueBits = 0;
			std::uint8_t alphaBits = 0;
			std::uint8_t depthBits = 0;
			std::uint8_t stencilBits = 0;
			bool doubleBuffering = false;
			bool hasVSync = false;
		};

		struct VideoMode
		{
			std::int32_t width = 0;
			std::int32_t height = 0;
			/** Hz; 0 when unknown. */
			float refreshRate = 0.0f;
			std::int32_t redBits = 8;
			std::int32_t greenBits = 8;
			std::int32_t blueBits = 8;
		};

		/** Two int32: a position in screen coordinates. */
		struct Point
		{
			std::int32_t x = 0;
			std::int32_t y = 0;
		};

		static constexpr std::uint32_t MaxMonitors = 4;
		static constexpr std::int32_t MaxVideoModes = 128;

		struct Monitor
		{
			/** Owned by the platform; null until updateMonitors() names it. */
			const char* name = nullptr;
			/** The display's bounds x and y. */
			Point position;
			/** Horizontal and vertical DPI divided by 96. */
			float scaleX = 0.0f;
			float scaleY = 0.0f;
			std::int32_t numVideoModes = 0;
			VideoMode videoModes[MaxVideoModes];
		};

		/** The window and drawable size start as (width, height); the current video mode as that size with the display mode's colour depths. */
		IGfxDevice(int width, int height, bool fullScreen, const GLContextInfo& contextInfo, const DisplayMode& displayMode);
		virtual ~IGfxDevice();

		IGfxDevice(const IGfxDevice&) = delete;
		IGfxDevice& operator=(const IGfxDevice&) = delete;

		virtual void setSwapInterval(int interval) = 0;
		/** A size below 1 in full screen asks for the desktop's size. */
		virtual void setFullScreen(bool fullScreen, int width, int height) = 0;
		virtual void setWindowPosition(int x, int y) = 0;
		virtual void setWindowTitle(Haxel::Containers::StringView title) = 0;
		/** Sets the window's icon from an image file. */
		virtual void setWindowIcon(Haxel::Containers::StringView path) = 0;
		/** Resizes a window that is not full screen. */
		virtual void setResolution(int width, int height) = 0;
		/** Reserved; does nothing everywhere and keeps the slot order of the operations after it. */
		virtual void reserved() {}
		virtual Point windowPosition() const = 0;
		/** Drawable width / drawable height. */
		virtual float aspectRatio() const
		{
			return float(_drawableWidth) / float(_drawableHeight);
		}
		/** Asks for the user's attention until the window is focused. */
		virtual void flashWindow() const = 0;
		virtual int primaryMonitorIndex() const
		{
			return 0;
		}
		virtual int windowMonitorIndex() const = 0;
		/** Refreshes and returns the current video mode of a monitor (monitor 0 when the index is not below numMonitors()). */
		virtual const VideoMode& currentVideoMode(std::uint32_t monitorIndex) const = 0;
		/** Applies video mode `modeIndex` of the window's monitor; false when there is no such mode. */
		virtual bool setVideoMode(std::uint32_t modeIndex) = 0;
		/** Refreshes the monitor records and their video modes. */
		virtual void updateMonitors() = 0;
		/** Stores the size and resizes the window, unchecked. */
		virtual void setWindowSize(int width, int height) = 0;
		/** The rendering state the scene graph expects (no dithering, alpha blending, depth test); called once at start-up. */
		virtual void setupGL() = 0;
		/** Presents the frame. */
		virtual void update() = 0;

		/** Window size in screen coordinates. */
		int width() const noexcept
		{
			return _width;
		}
		int height() const noexcept
		{
			return _height;
		}
		/** Framebuffer size in pixels. */
		int drawableWidth() const noexcept
		{
			return _drawableWidth;
		}
		int drawableHeight() const noexcept
		{
			return _drawableHeight;
		}
		bool isFullScreen() const noexcept
		{
			return _isFullScreen;
		}
		const GLContextInfo& glContextInfo() const noexcept
		{
			return _glContextInfo;
		}
		const DisplayMode& displayMode() const noexcept
		{
			return _displayMode;
		}
		std::uint32_t numMonitors() const noexcept
		{
			return _numMonitors;
		}
		/** Index below MaxMonitors; only the first numMonitors() records are filled. */
		const Monitor& monitor(std::uint32_t index) const noexcept
		{
			return _monitors[index < MaxMonitors ? index : 0];
		}

	protected:
		std::int32_t _width;
		std::int32_t _height;
		std::int32_t _drawableWidth;
		std::int32_t _drawableHeight;
		bool _isFullScreen;
		GLContextInfo _glContextInfo;
		DisplayMode _displayMode;
		Monitor _monitors[MaxMonitors];
		std::uint32_t _numMonitors;
		/** Refilled by currentVideoMode(), which is a query. */
		mutable VideoMode _currentVideoMode;
	};
}
