#pragma once

#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"

namespace Vorn::RHI::GL
{
	/**
		The capabilities of the OpenGL context current at construction: read once on the context's
		thread, logged, and only read afterwards through the operations of RhiCapabilitiesBase.
	*/
	class GLRhiCapabilities final : public RhiCapabilitiesBase
	{
	public:
		/** Needs a current context; logs "--- Rendering device info ---" and what follows. */
		GLRhiCapabilities();
	};
}
