#pragma once

// Vesk's content for his tests: every state and sound of the class's table, his frames 48 x 48 with
// the hotspot 32 pixels down and a 40 x 44 box (its bottom 14 pixels below the hotspot), the
// bullet's and the fireball's 8 x 8, the piece's 16 x 16. Transitions play once in 0.1 s. No test
// framework here.

#include "BossSheet.h"

#include <Zelk2/Actors/Bosses/Vesk.h>

namespace VeskContent
{
	using Content = Zelk2::Actors::Bosses::Vesk::Content;

	inline constexpr std::uint8_t BodyIndex = 60;
	inline constexpr std::uint8_t ProjectileIndex = 61;
	inline constexpr std::uint8_t DebrisIndex = 62;
	inline constexpr float TransitionSeconds = 0.1f;
	inline constexpr std::int32_t TransitionFrames = 6;
	inline constexpr float FeetBelowHotspot = 14.0f;
	inline constexpr float BoxWidth = 40.0f;

	inline void Write(const BossSheet::Writer& write)
	{
		static const BossSheet::Sheet body{"Bosses/Vesk.aura", 48, 48, 24, 32, BodyIndex};
		static const BossSheet::Sheet projectile{"Bosses/VeskShot.aura", 8, 8, 4, 4, ProjectileIndex};
		static const BossSheet::Sheet debris{"Bosses/VeskDebris.aura", 16, 16, 8, 8, DebrisIndex};
		for (const BossSheet::Sheet* sheet : {&body, &projectile, &debris}) {
			BossSheet::writeSheet(write, *sheet);
		}
		std::vector<BossSheet::Shown> shown = {
			{Content::Idle, &body, false},
			{Content::Run, &body, false},
			{Content::Ducked, &body, false},
			{Content::Wings, &body, false},
			{Content::Falling, &body, false},
			{Content::DebrisLook, &debris, false},
			{Content::BulletFlight, &projectile, false},
			{Content::FireballFlight, &projectile, false},
		};
		for (Zelk2::AnimState transition : {Content::BurstStart, Content::Shoot, Content::ShotRecoil, Content::BurstEnd, Content::DuckDown, Content::DuckUp,
				 Content::ThrowOff, Content::FallenDown, Content::FallenShake, Content::FallenEnd, Content::TakeOff, Content::Hit, Content::Turn, Content::Spit,
				 Content::SpitEnd, Content::RunEnd, Content::Appear}) {
			shown.push_back({transition, &body, true, TransitionSeconds});
		}
		BossSheet::writeMetadata(write, BossSheet::str(Content::MetadataPaths[0]), shown,
			{BossSheet::str(Content::ShootSound), BossSheet::str(Content::SpitSound), BossSheet::str(Content::WallPoofSound), BossSheet::str(Content::FlapSound)},
			"[40, 44]");
	}
}
