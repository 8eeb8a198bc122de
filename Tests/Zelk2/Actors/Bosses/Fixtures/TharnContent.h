#pragma once

// Tharn's content for its tests: both looks (the holiday one painted with an index of its own) with
// every state and sound of the class's table, its frames 32 x 64 with the hotspot in the middle (its
// 20 x 60 hitbox reaches 30 pixels below and above it), the fireball's 16 x 16. Every transition
// plays once in 0.1 s. No test framework here.

#include "BossSheet.h"

#include <Zelk2/Actors/Bosses/Tharn.h>

namespace TharnContent
{
	using Content = Zelk2::Actors::Bosses::Tharn::Content;

	inline constexpr std::uint8_t BodyIndex = 40;
	inline constexpr std::uint8_t HolidayIndex = 42;
	inline constexpr std::uint8_t FireballIndex = 41;
	inline constexpr float TransitionSeconds = 0.1f;
	/** Frames of each of its transitions. */
	inline constexpr std::int32_t TransitionFrames = 6;

	inline void Write(const BossSheet::Writer& write)
	{
		static const BossSheet::Sheet body{"Bosses/Tharn.aura", 32, 64, 16, 32, BodyIndex};
		static const BossSheet::Sheet holiday{"Bosses/TharnXmas.aura", 32, 64, 16, 32, HolidayIndex};
		static const BossSheet::Sheet fireball{"Bosses/TharnFireball.aura", 16, 16, 8, 8, FireballIndex};
		for (const BossSheet::Sheet* sheet : {&body, &holiday, &fireball}) {
			BossSheet::writeSheet(write, *sheet);
		}
		const std::vector<std::string> sounds = {BossSheet::str(Content::AppearSound), BossSheet::str(Content::DisappearSound),
			BossSheet::str(Content::ThrowSound), BossSheet::str(Content::FireStartSound)};
		auto look = [&](const BossSheet::Sheet& sheet) {
			return std::vector<BossSheet::Shown>{
				{Content::Idle, &sheet, false},
				{Content::Appear, &sheet, true, TransitionSeconds},
				{Content::Vanish, &sheet, true, TransitionSeconds},
				{Content::Throw, &sheet, true, TransitionSeconds},
				{Content::ThrowEnd, &sheet, true, TransitionSeconds},
				{Content::FireballFlight, &fireball, false},
			};
		};
		BossSheet::writeMetadata(write, BossSheet::str(Content::RegularLook), look(body), sounds);
		BossSheet::writeMetadata(write, BossSheet::str(Content::Looks[0].Path), look(holiday), sounds);
	}
}
