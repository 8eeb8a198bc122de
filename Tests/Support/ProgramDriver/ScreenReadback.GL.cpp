/*
 * Copies the window's back buffer into a DriverImage through FrameCapture, at the drawable size
 * the graphics device reports.
 */
#include "Support/ProgramDriver/ScreenReadback.h"

#include "FrameCapture.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/IGfxDevice.h>

namespace Testing::Implementation
{
	bool ScreenReadsBeforePresent()
	{
		return true;
	}

	bool ReadScreen(DriverImage& image)
	{
		const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice();
		// A missing device or an empty drawable fails the read before any capture is tried.
		if (device == nullptr || device->drawableWidth() <= 0 || device->drawableHeight() <= 0) {
			return false;
		}
		const FrameCapture::Image frame = FrameCapture::captureWindow(device->drawableWidth(), device->drawableHeight());
		image.width = frame.width;
		image.height = frame.height;
		image.pixels = frame.pixels;
		return true;
	}
}
