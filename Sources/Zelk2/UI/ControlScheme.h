#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Zelk2/PlayerAction.h"

#include <cstdint>

namespace Zelk2::UI
{
	/**
		One binding: bit 31 clear, an engine key code; bit 31 set, a gamepad target with the gamepad
		in bits 16-27, bit 30 for an axis (bit 29 its negative half) and the button or axis in bits
		0-15 (0xFFFF none).
	*/
	struct MappingTarget
	{
		std::uint32_t Data;

		friend constexpr bool operator==(const MappingTarget& a, const MappingTarget& b) noexcept = default;
	};

	/**
		The keyboard and gamepad bindings of every action of the four local players. The lists are
		global: the preferences store saves and restores them, the remapping menu edits them and the
		level reads them. Main thread only.
	*/
	class ControlScheme
	{
	public:
		static constexpr std::int32_t MaxSupportedPlayers = 4;
		static constexpr std::int32_t PlayerActionsCount = 21;

		/** Targets in insertion order; three fit without a heap allocation. */
		using MappingList = Haxel::Containers::SmallVector<MappingTarget, 3>;

		ControlScheme() = delete;

		/** Empties every list and fills the default keys and gamepad targets of each player. */
		static void Reset();

		/** The list of one player (0 to MaxSupportedPlayers - 1) and one action, for reading and editing. */
		static MappingList& GetMappings(std::int32_t playerIndex, PlayerAction action) noexcept
		{
			return _mappings[playerIndex * PlayerActionsCount + std::int32_t(action)];
		}

	private:
		/** Indexed player × PlayerActionsCount + action. */
		static MappingList _mappings[MaxSupportedPlayers * PlayerActionsCount];
	};
}
