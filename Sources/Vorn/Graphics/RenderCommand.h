#pragma once

#include <cstdint>

namespace Vorn
{
	/**
		One draw: what a drawable node adds to a render queue. The queue orders commands by their
		sort key; transparent commands are drawn after the opaque ones, back to front.
	*/
	class RenderCommand
	{
	public:
		std::uint64_t sortKey = 0;
		bool isTransparent = false;
		/** Set when the command was drawn in the current frame. */
		bool isCommitted = false;
	};
}
