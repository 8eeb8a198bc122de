#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"

namespace Zelk2::Multiplayer
{
	/**
		The level's side that a server's announcements read (LAN discovery, the public list): the name
		that the level file gives. The multiplayer level handler answers it; the discovery holds it
		weakly and asks on its own thread, so the name must not change while the level runs.
	*/
	class ILevelInfoSource
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xAB1A6DBB9BAE7029ull)

		virtual ~ILevelInfoSource() = default;

		/** The level's display name (as the window title shows it), not its file name. */
		virtual Haxel::Containers::StringView GetLevelDisplayName() const = 0;
	};
}
