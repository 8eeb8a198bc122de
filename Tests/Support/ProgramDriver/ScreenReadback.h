#pragma once

// The program driver's screen read-back, one definition per build: ScreenReadback.GL.cpp reads the
// back buffer before the frame is presented, ScreenReadback.Vulkan.cpp the presented image before
// the next frame begins. Only the configured build's file is compiled.

#include "Support/ProgramDriver.h"

namespace Testing::Implementation
{
	/** True when ReadScreen() is called at the end of the frame that drew, before presenting; false: at the start of the next. */
	bool ScreenReadsBeforePresent();
	/** The window's frame, rows from the top; false when it cannot be read. */
	bool ReadScreen(DriverImage& image);
}
