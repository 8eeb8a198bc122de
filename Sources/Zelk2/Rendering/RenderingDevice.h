#pragma once

#include "Vorn/ServiceLocator.h"
#include "Zelk2/ContentResolver.h"

namespace Zelk2::Rendering
{
	/**
		Whether textures and render targets can be made: a rendering device registered its
		capabilities and the run is not headless. Screens set up their passes and textures only then;
		without a device (a dedicated server, the tests of their frame logic) they still run their
		frames and draw nothing.
	*/
	inline bool HasRenderingDevice()
	{
		return !ContentResolver::Get().IsHeadless() &&
			Vorn::ServiceLocator::Get().GetRhiCapabilities().GetValue(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize) > 0;
	}
}
