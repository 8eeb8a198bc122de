#pragma once

// Ombo's content for its tests and the program's drawing of its fading: every state and sound of the
// class's table, its frames 32 x 32 with the hotspot in the middle (its 20 x 24 hitbox stands 14
// pixels below it), the fireball's 16 x 16. Transitions play once in 0.1 s unless a test gives the
// tornado's start or the fading a length of its own. No test framework here.

#include "BossSheet.h"

#include <Zelk2/Actors/Bosses/Ombo.h>

namespace OmboContent
{
	using Assets = Zelk2::Actors::Bosses::Ombo::Assets;

	inline constexpr std::uint8_t BodyIndex = 50;
	inline constexpr std::uint8_t FireballIndex = 51;
	inline constexpr float TransitionSeconds = 0.1f;
	inline constexpr std::int32_t TransitionFrames = 6;
	/** A hitbox's bottom lies this far below the hotspot. */
	inline constexpr float FeetBelowHotspot = 14.0f;

	/** The lengths a test may choose. */
	struct Timing
	{
		float tornadoStartSeconds = TransitionSeconds;
		float fadeSeconds = TransitionSeconds;
	};

	inline void Write(const BossSheet::Writer& write, const Timing& timing = {})
	{
		static const BossSheet::Sheet body{"Bosses/Ombo.aura", 32, 32, 16, 16, BodyIndex};
		static const BossSheet::Sheet fireball{"Bosses/OmboFireball.aura", 16, 16, 8, 8, FireballIndex};
		BossSheet::writeSheet(write, body);
		BossSheet::writeSheet(write, fireball);
		const std::vector<BossSheet::Shown> shown = {
			{Assets::Idle, &body, false},
			{Assets::Rising, &body, false},
			{Assets::Falling, &body, false},
			{Assets::Sneeze, &body, true, TransitionSeconds},
			{Assets::JumpStart, &body, true, TransitionSeconds},
			{Assets::Landing, &body, true, TransitionSeconds},
			{Assets::SneezeEnd, &body, true, TransitionSeconds},
			{Assets::TornadoStart, &body, true, timing.tornadoStartSeconds},
			{Assets::Tornado, &body, false},
			{Assets::TornadoEnd, &body, true, TransitionSeconds},
			{Assets::TornadoFall, &body, false},
			{Assets::FireballFlight, &fireball, false},
			{Assets::Defeated, &body, true, timing.fadeSeconds},
		};
		BossSheet::writeMetadata(write, BossSheet::str(Assets::MetadataPaths[0]), shown,
			{BossSheet::str(Assets::JumpSound), BossSheet::str(Assets::SneezeSound), BossSheet::str(Assets::TornadoSound)});
	}
}
