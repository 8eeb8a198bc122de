#pragma once

// How the level's lights read their event parameters and leave the level's other business: the
// bytes as fractions of 255 and little-endian words, and the state bits of an actor that only shines.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Lighting
{
	/** The 16 parameter bytes of a light's activation, all 0 when it has none. Main thread. */
	class LightParameters
	{
	public:
		explicit LightParameters(const ActorActivationDetails& details) noexcept
			: _bytes(details.EventParams != nullptr ? details.EventParams : None)
		{
		}

		/** Byte `index` of 255. */
		float Fraction(std::int32_t index) const noexcept
		{
			return float(_bytes[index]) / 255.0f;
		}
		float Byte(std::int32_t index) const noexcept
		{
			return float(_bytes[index]);
		}
		/** The little-endian uint16 at bytes `index` and `index` + 1. */
		float Word(std::int32_t index) const noexcept
		{
			return float(std::uint32_t(_bytes[index]) | std::uint32_t(_bytes[index + 1]) << 8);
		}

		/** No gravity, no collisions of any kind, no freezing, no leaf in the broad phase. */
		static void MakeInvisible(ActorBase& light) noexcept
		{
			light.SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::Freezable, false);
			light.SetState(ActorState::NoTreeProxy, true);
		}

	private:
		static constexpr std::uint8_t None[EventParameterSize] = {};

		const std::uint8_t* _bytes;
	};
}
