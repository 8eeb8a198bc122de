#include "Vorn/Graphics/IGfxDevice.h"

namespace Vorn
{
	IGfxDevice::IGfxDevice(int width, int height, bool fullScreen, const GLContextInfo& contextInfo, const DisplayMode& displayMode)
		: _width(width), _height(height), _drawableWidth(width), _drawableHeight(height), _isFullScreen(fullScreen),
			_glContextInfo(contextInfo), _displayMode(displayMode), _numMonitors(0)
	{
		// Monitor names and mode counts are written first by updateMonitors(); the records stay
		// zeroed with 8-bit colour depths until then (the member initialisers).
		_currentVideoMode.width = width;
		_currentVideoMode.height = height;
		_currentVideoMode.redBits = displayMode.redBits;
		_currentVideoMode.greenBits = displayMode.greenBits;
		_currentVideoMode.blueBits = displayMode.blueBits;
	}

	IGfxDevice::~IGfxDevice() = default;
}
