#pragma once

#include "Vorn/Graphics/IGfxDevice.h"

namespace Vorn
{
	/**
		The graphics device of runs without graphics (the dedicated server): no window, no context,
		nothing presented. Every operation does nothing or answers from the stored records, and no
		platform video code is ever touched.
	*/
	class HeadlessGfxDevice final : public IGfxDevice
	{
	public:
		/** Size 0 x 0, not full screen, zeroed context information and display mode, so the current video mode is all zero too. */
		HeadlessGfxDevice() : IGfxDevice(0, 0, false, GLContextInfo{}, DisplayMode{}) {}
		/** A device that reports a drawable of the given size and display mode, and still touches nothing. */
		HeadlessGfxDevice(int width, int height, const DisplayMode& mode) : IGfxDevice(width, height, false, GLContextInfo{}, mode) {}

		void setSwapInterval(int) override {}
		void setFullScreen(bool, int, int) override {}
		void setWindowPosition(int, int) override {}
		void setWindowTitle(Haxel::Containers::StringView) override {}
		void setWindowIcon(Haxel::Containers::StringView) override {}
		void setResolution(int, int) override {}
		Point windowPosition() const override
		{
			return Point{};
		}
		void flashWindow() const override {}
		int windowMonitorIndex() const override
		{
			return 0;
		}
		const VideoMode& currentVideoMode(std::uint32_t) const override
		{
			return _currentVideoMode;
		}
		bool setVideoMode(std::uint32_t) override
		{
			return false;
		}
		void updateMonitors() override {}
		void setWindowSize(int, int) override {}
		void setupGL() override {}
		void update() override {}
	};
}
