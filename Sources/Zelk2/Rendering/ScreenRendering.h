#pragma once

// What the screens that draw into an upscale pass of their own (the loading screen, the cinematics
// player) share: whether there is a device to draw with, and their pass set up for the window.

#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/ServiceLocator.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"

#include <cstdint>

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

	/**
		A screen's viewport set-up for a drawable of `width` × `height`: `pass` renders at the render
		size (ComputeRenderSize()) and is scaled to the drawable, its viewports join the frame's chain,
		and `content` hangs under it. Nothing without a device.
	*/
	inline void InitializeScreenPass(UpscaleRenderPass& pass, Vorn::SceneNode& content, std::int32_t width, std::int32_t height)
	{
		if (!HasRenderingDevice()) {
			return;
		}
		const Vorn::Vector2i size = ComputeRenderSize(width, height);
		pass.Initialize(size.X, size.Y, width, height, 1, false, false);
		pass.RegisterViewports();
		content.SetParent(pass.GetNode());
	}
}
